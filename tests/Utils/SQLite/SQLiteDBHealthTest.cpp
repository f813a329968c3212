// Databases that go bad or cannot be written: a damaged file is set aside and made afresh before it is used,
// a write the drive refuses is said in the system's words, and the database goes on in memory for the run
// with what its file held. The sqlite3 tool checks the files.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FailingWrites.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/SQLiteTestSupport.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"

namespace sqlitedbhealthtest {

using sqlitetest::cli;
using sqlitetest::ScopedDatabase;
using sqlitetest::ScopedSQLiteState;

std::string countRows(const SmartPointer<SQLiteDB>& db) {
    SmartPointer<SQLiteConnection> connection = db->connection(true);
    SmartPointer<SQLitePreparedStatement> statement = connection->prepare("SELECT count(*) FROM t;");
    std::string text = "no table";
    if (statement->step() == SQLITE_ROW) {
        IVariant value;
        statement->column(0, value);
        text = value.toString();
    }
    statement->reset();
    return text;
}

// A database file of the sqlite3 tool's making: a table of 300 rows, several pages long.
void makeDatabase(const std::string& path) {
    cli(path,
        "CREATE TABLE t (name TEXT, data BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM n WHERE i < 300) INSERT INTO t SELECT 'row' || i, randomblob(200) FROM n;");
}

class SQLiteDBHealth : public testing::Test {
protected:
    ScopedSQLiteState m_state;
};

TEST_F(SQLiteDBHealth, ADamagedFileIsSetAsideAndADatabaseIsMadeAfresh) {
    struct Damage {
        const char* name;
        void (*apply)(const std::string& path);
    } damages[] = {
        {"random bytes",
         [](const std::string& path) {
             testsupport::writeFile(path, testsupport::randomBytes(std::filesystem::file_size(path), 161));
         }},
        {"cut to half",
         [](const std::string& path) {
             std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        ScopedDatabase db;
        makeDatabase(db.path());
        damage.apply(db.path());
        const std::string damagedBytes = testsupport::readFile(db.path());
        std::string said;
        const int status = testsupport::runProgramStatus({"sqlite3", db.path(), "PRAGMA quick_check;"}, said);
        ASSERT_TRUE(status != 0 || said != "ok\n") << "the tool finds the damage too";
        CapturedLog log;
        EXPECT_TRUE(db.db()->checkFile());
        EXPECT_FALSE(db.db()->inMemory());
        // Kept as it was, beside the new one.
        EXPECT_EQ(testsupport::readFile(db.path() + ".damaged"), damagedBytes);
        EXPECT_EQ(log.linesWith("The database " + db.name() + " is damaged: " + db.path() +
                                ": the file is "
                                "damaged")
                      .size(),
                  1u)
            << testing::PrintToString(log.lines());
        EXPECT_EQ(log.linesWith("set aside as " + db.path() + ".damaged and made afresh").size(), 1u);
        // The new database takes writes, and the tool reads them.
        {
            SmartPointer<SQLiteConnection> connection = db.db()->connection(true);
            ASSERT_EQ(connection->execute("CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('fresh');"),
                      SQLITE_OK);
        }
        SQLiteDB::shutdown();
        EXPECT_EQ(cli(db.path(), "SELECT name FROM t;"), "fresh\n");
    }
    // A sound file is left as it is.
    ScopedDatabase sound;
    makeDatabase(sound.path());
    EXPECT_TRUE(sound.db()->checkFile());
    EXPECT_FALSE(IFile::exists(sound.path() + ".damaged"));
    EXPECT_EQ(countRows(sound.db()), "300");
}

TEST_F(SQLiteDBHealth, AWriteTheDriveRefusesIsSaidAndTheDatabaseGoesOnInMemory) {
    for (int error : {ENOSPC, EIO, EROFS, EACCES}) {
        SCOPED_TRACE(std::strerror(error));
        ScopedDatabase db;
        makeDatabase(db.path());
        EXPECT_EQ(countRows(db.db()), "300"); // a handle of the pool, left idle
        int rc = SQLITE_OK;
        LocalFailure why;
        std::string refused;
        ASSERT_TRUE(testsupport::withFailingWrites(
            error,
            [&] {
                SmartPointer<SQLiteConnection> connection = db.db()->connection(true);
                rc = connection->execute("INSERT INTO t VALUES ('new', NULL);");
                why = connection->lastFailure();
            },
            &refused))
            << refused;
        EXPECT_NE(rc, SQLITE_OK);
        EXPECT_TRUE(why.lasts());
        EXPECT_EQ(std::string(why.reason()), std::strerror(error)) << why.text();
        EXPECT_EQ(std::string(why.path()), db.path());

        CapturedLog log;
        ASSERT_TRUE(db.db()->keepInMemory(why));
        EXPECT_TRUE(db.db()->inMemory());
        EXPECT_EQ(log.linesWith("The database " + db.name() + " cannot be used: " + db.path() + ": " +
                                std::strerror(error) + ". This run keeps it in memory.")
                      .size(),
                  1u)
            << testing::PrintToString(log.lines());
        // Every thread's handle from now on is the memory database's, with what the file held.
        std::thread([&] {
            SmartPointer<SQLiteConnection> connection = db.db()->connection(true);
            EXPECT_EQ(connection->execute("INSERT INTO t VALUES ('kept', NULL);"), SQLITE_OK);
        }).join();
        EXPECT_EQ(countRows(db.db()), "301");
        // Registered again (a store starting again), it stays there.
        SmartPointer<SQLiteConnectionInfo> again(new SQLiteConnectionInfo);
        again->name(db.name());
        again->fileName(db.path());
        SQLiteDB::registerDB(again);
        EXPECT_EQ(countRows(db.db()), "301");
        // The file is as the drive left it.
        EXPECT_EQ(cli(db.path(), "SELECT count(*) FROM t;"), "300\n");
    }
}

TEST_F(SQLiteDBHealth, FailuresOfSQLiteAreSaidInTheSystemsWords) {
    ScopedDatabase db;
    makeDatabase(db.path());
    testsupport::writeFile(db.path(), testsupport::randomBytes(4096, 7));
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.path().c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(handle, "SELECT * FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
    const LocalFailure damaged = SQLiteDB::failureOf(handle, db.path());
    EXPECT_EQ(damaged.kind(), LocalFailure::Kind::kDamaged);
    EXPECT_EQ(std::string(damaged.reason()), "the file is damaged (file is not a database)");
    sqlite3_close_v2(handle);
    EXPECT_EQ(std::string(SQLiteDB::failureOf(nullptr, "/x.db").reason()), "the database is not open");
}

} // namespace sqlitedbhealthtest
