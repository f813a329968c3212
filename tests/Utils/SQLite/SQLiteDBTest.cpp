// Named databases, their settings and PRAGMAs, and the pool of handles.
#include <barrier>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport/ConfigTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SQLiteTestSupport.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace sqlitedbtest {

using sqlitetest::cli;
using sqlitetest::ScopedDatabase;
using sqlitetest::ScopedSQLiteState;

// The value of a one-value query on a connection.
std::string queryText(SQLiteConnection& connection, const std::string& sql) {
    // A query without a row gives an empty string. Numbers come back as text through toString, so
    // callers compare with "1" and not with 1.
    SmartPointer<SQLitePreparedStatement> statement = connection.prepare(sql);
    std::string text;
    if (statement->step() == SQLITE_ROW) {
        IVariant value;
        statement->column(0, value);
        text = value.toString();
    }
    statement->reset();
    return text;
}

// Runs `body` on a thread of its own and waits for it.
template <class F> void onOtherThread(F body) {
    // A thread's pooled connections share one handle, so a test needs a second thread to get a
    // second one. Joining before the return lets the body capture the caller's locals by
    // reference, and the caller can read its results at once.
    std::thread(body).join();
}

class SQLiteDBTest : public testing::Test {
protected:
    ScopedSQLiteState m_state;
};

TEST_F(SQLiteDBTest, SettingsFromADictionary) {
    VDictionary settings;
    settings["name"] = "store";
    settings["filename"] = "/tmp/x.db";
    settings["pragma2"] = "synchronous = OFF;";
    settings["aPRAGma1"] = "journal_mode = WAL;";
    settings["other"] = "not a pragma";
    settings["PRAGMA3"] = 7;
    SQLiteConnectionInfo info(&settings);
    EXPECT_EQ(info.name(), "store");
    EXPECT_EQ(info.fileName(), "/tmp/x.db");
    // Key order: "PRAGMA3" < "aPRAGma1" < "pragma2" (byte order).
    EXPECT_EQ(info.pragmas(),
              (SQLiteConnectionInfo::PragmaList{"7", "journal_mode = WAL;", "synchronous = OFF;"}));

    // Settings may be incomplete: without a "filename" the file name is the text of a null
    // IVariant, and a null dictionary leaves the name empty.
    VDictionary nameOnly;
    nameOnly["name"] = "n";
    SQLiteConnectionInfo partial(&nameOnly);
    EXPECT_EQ(partial.fileName(), IVariant::null.toString());
    EXPECT_TRUE(partial.pragmas().empty());

    SQLiteConnectionInfo none(nullptr);
    EXPECT_TRUE(none.name().empty());
}

TEST_F(SQLiteDBTest, GetDBSharesOneObjectPerName) {
    ScopedDatabase a;
    ScopedDatabase b;
    // The pool and its generation are reached through this object, so users of one name have to
    // get the same one to share handles.
    EXPECT_EQ(SQLiteDB::getDB(a.name()).get(), SQLiteDB::getDB(a.name()).get());
    EXPECT_NE(SQLiteDB::getDB(a.name()).get(), SQLiteDB::getDB(b.name()).get());
    EXPECT_EQ(SQLiteDB::getDB(a.name())->name(), a.name());
}

TEST_F(SQLiteDBTest, UnknownNamesAndUnopenableFilesThrow2050) {
    const QXString<char> unknown = "sqlitetest_never_registered";
    // Pooled and unpooled connections must fail alike, with the same code and the same message.
    for (bool pooled : {true, false}) {
        try {
            SQLiteDB::getDB(unknown)->connection(pooled);
            // Without this line a call that returns normally would let the test pass.
            ADD_FAILURE() << "no exception, pooled " << pooled;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 2050);
            EXPECT_EQ(e.message(),
                      "SQLiteConnection: Unknown DB name specified: sqlitetest_never_registered");
        }
    }
    {
        // The failed attempts must leave no entry behind, or the map would grow with each wrong
        // name. The lock covers only this look at the map.
        QX::MutexLock hold(SQLiteDB::sm_dbMapMutex);
        EXPECT_EQ(SQLiteDB::sm_dbMap.count(unknown), 0u);
    }
    // Unregistering a name that was never registered is allowed.
    SQLiteDB::unregisterDB(unknown);

    testsupport::ScopedTempDir dir;
    SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
    info->name("sqlitetest_unopenable");
    // SQLite makes an absent file but not an absent folder, so this open is bound to fail.
    info->fileName(dir / "missing-folder/x.db");
    SQLiteDB::registerDB(info);
    for (bool pooled : {true, false}) {
        try {
            SQLiteDB::getDB(info->name())->connection(pooled);
            ADD_FAILURE() << "no exception, pooled " << pooled;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 2050);
            EXPECT_EQ(e.message(), "SQLiteConnection::open failed for: " + dir / "missing-folder/x.db");
        }
    }
    // This database was registered by hand, without a ScopedDatabase, so the test also takes it
    // out by hand.
    SQLiteDB::unregisterDB(info->name());
}

TEST_F(SQLiteDBTest, RegisteringAgainReplacesTheFile) {
    ScopedDatabase db;
    SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
    info->name(db.name());
    info->fileName(db.dir() / "second.db");
    SQLiteDB::registerDB(info);
    // The connection makes the file, not the registration, so a registration replaced before the
    // first connection leaves nothing at the old path.
    db.db()->connection(true);
    EXPECT_TRUE(std::filesystem::exists(db.dir() / "second.db"));
    EXPECT_FALSE(std::filesystem::exists(db.path()));
}

// A database made through the wrappers carries the built-in PRAGMAs that persist in the file (WAL journal),
// its schema and rows, as the sqlite3 tool sees them.
TEST_F(SQLiteDBTest, CreatedDatabasesOpenInTheSqliteTool) {
    ScopedDatabase db;
    {
        SmartPointer<SQLiteConnection> connection = db.db()->connection(true);
        ASSERT_EQ(connection->execute("CREATE TABLE t (oid INTEGER PRIMARY KEY, name TEXT);"), SQLITE_OK);
        ASSERT_EQ(connection->execute("INSERT INTO t (name) VALUES ('first'), ('second');"), SQLITE_OK);
        // These three settings belong to a handle and not to the file, so they have to be asked of
        // this connection. In SQLite's numbering a temp_store of 2 means memory, and a positive
        // cache_size counts pages. The journal mode is kept in the file, which is why the tool can
        // report it below.
        EXPECT_EQ(queryText(*connection, "PRAGMA synchronous;"), "1"); // NORMAL
        EXPECT_EQ(queryText(*connection, "PRAGMA temp_store;"), "2");
        EXPECT_EQ(queryText(*connection, "PRAGMA cache_size;"), "2000");
    }
    EXPECT_EQ(db.db()->cachedHandleCount(), 1u); // the creating handle joined the pool
    EXPECT_EQ(cli(db.path(), "PRAGMA journal_mode;"), "wal\n");
    EXPECT_EQ(cli(db.path(), ".schema"), "CREATE TABLE t (oid INTEGER PRIMARY KEY, name TEXT);\n");
    EXPECT_EQ(cli(db.path(), "SELECT oid, name FROM t ORDER BY oid;"), "1|first\n2|second\n");
}

TEST_F(SQLiteDBTest, ADatabasesOwnPragmasReplaceTheDefaults) {
    ScopedDatabase db({"synchronous = OFF;"});
    {
        SmartPointer<SQLiteConnection> connection = db.db()->connection(true);
        connection->execute("CREATE TABLE t (a);");
        EXPECT_EQ(queryText(*connection, "PRAGMA synchronous;"), "0");
        EXPECT_EQ(queryText(*connection, "PRAGMA temp_store;"), "0"); // SQLite's own, not the built-in 2
    }
    EXPECT_EQ(cli(db.path(), "PRAGMA journal_mode;"), "delete\n"); // no WAL from the built-in list
}

// Every handle retries a locked database for half a second, unless the database was registered with a
// busy_timeout of its own: the handle that makes the file and the pooled ones opened later alike.
TEST_F(SQLiteDBTest, ABusyTimeoutOfTheDatabasesOwnOutlastsTheHalfSecond) {
    // The expected values are milliseconds. In the second case the database's own list replaces
    // the defaults and has no busy_timeout, so the 500 cannot come from either list.
    const struct {
        std::vector<std::string> pragmas;
        const char* expected;
    } cases[] = {{{"busy_timeout = 10000;"}, "10000"}, {{"synchronous = OFF;"}, "500"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedDatabase db(c.pragmas);
        SmartPointer<SQLiteDB> database = db.db();
        // This connection must stay open to the end of the loop body. Were its handle idle, the
        // other thread would be given that one instead of a new one.
        SmartPointer<SQLiteConnection> first = database->connection(true); // makes the file
        EXPECT_EQ(queryText(*first, "PRAGMA busy_timeout;"), c.expected);
        // While the first is in use, another thread's handle is opened afresh for the pool.
        std::string pooled;
        sqlite3* other = nullptr;
        onOtherThread([&] {
            SmartPointer<SQLiteConnection> connection = database->connection(true);
            other = connection->handle();
            pooled = queryText(*connection, "PRAGMA busy_timeout;");
        });
        // The first handle is still open, so its address cannot have been used again for the other
        // one.
        EXPECT_NE(other, first->handle());
        EXPECT_EQ(pooled, c.expected);
    }
}

TEST_F(SQLiteDBTest, InitReplacesTheDefaultPragmasFromTheSqliteSection) {
    MemoryConfig config;
    config.insert("sqlite", "pragmaB", IVariant("synchronous = OFF;"));
    config.insert("sqlite", "PRAGMA_a", IVariant("journal_mode = MEMORY;"));
    config.insert("sqlite", "other", IVariant("temp_store = 1;"));
    SQLiteDB::init(config);
    {
        // The block ends the lock before another database is registered below, which changes these
        // maps too.
        QX::MutexLock hold(SQLiteDB::sm_dbMapMutex);
        EXPECT_EQ(SQLiteDB::sm_registeredDBMap["DEFAULT"]->pragmas(),
                  (SQLiteConnectionInfo::PragmaList{"journal_mode = MEMORY;", "synchronous = OFF;"}));
    }
    ScopedDatabase db;
    SmartPointer<SQLiteConnection> connection = db.db()->connection(true);
    EXPECT_EQ(queryText(*connection, "PRAGMA synchronous;"), "0");
    EXPECT_EQ(queryText(*connection, "PRAGMA journal_mode;"), "memory");

    // Without the section nothing changes.
    MemoryConfig empty;
    SQLiteDB::init(empty);
    QX::MutexLock hold(SQLiteDB::sm_dbMapMutex);
    EXPECT_EQ(SQLiteDB::sm_registeredDBMap["DEFAULT"]->pragmas().size(), 2u);
}

TEST_F(SQLiteDBTest, ASqliteSectionWithoutPragmasLeavesHandlesWithNone) {
    MemoryConfig config;
    config.insert("sqlite", "CacheLimit", IVariant("3"));
    SQLiteDB::init(config);
    ScopedDatabase db;
    SmartPointer<SQLiteConnection> connection = db.db()->connection(true);
    EXPECT_EQ(queryText(*connection, "PRAGMA synchronous;"), "2");
    EXPECT_EQ(queryText(*connection, "PRAGMA journal_mode;"), "delete");
}

TEST_F(SQLiteDBTest, OnlyPlainSettingsPragmasRun) {
    struct Case {
        const char* body;
        bool allowed;
    };
    // An allowed text is a known name in any letter case, alone or with one plain value after "="
    // or in parentheses, and at most one closing semicolon. The name itself matters: "user_version
    // = 5" has the right form and is still refused. The value is not judged, so a page_size of
    // 8196 passes although SQLite wants a power of two.
    const Case cases[] = {
        {"journal_mode = WAL;", true},
        {"synchronous=NORMAL", true},
        {"  cache_size = -2000 ;  ", true},
        {"temp_store(2)", true},
        {"page_size = 8196;", true},
        {"JOURNAL_MODE = wal", true},
        {"foreign_keys = ON;", true},
        {"journal_mode", true},
        {"journal_mode = WAL; DROP TABLE t;", false},
        {"journal_mode = 'WAL'", false},
        {"cache_size = 1.5", false},
        {"cache_size = 2000 2000", false},
        {"temp_store(2", false},
        {"writable_schema = 1", false},
        {"user_version = 5", false},
        {"main.journal_mode = WAL", false},
        {"table_info(t)", false},
        {"", false},
        {";", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SQLiteDB::isAllowedPragma(c.body), c.allowed) << c.body;
}

TEST_F(SQLiteDBTest, RefusedPragmasAreLoggedAndNotRun) {
    testsupport::ScopedTempDir dir;
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(std::string(dir / "p.db").c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE t (a);", nullptr, nullptr, nullptr), SQLITE_OK);
    testsupport::LogCapture log;
    // Refused entries do not make the call fail, and they do not keep the later ones from running:
    // the second of the three is applied between two refusals.
    EXPECT_TRUE(SQLiteDB::applyPragmasToNativeConnection(
        handle, {"synchronous = OFF; DROP TABLE t;", "synchronous = OFF;", "no_such_pragma = 1"}));
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        lines.push_back(std::to_string(line.level) + " " + line.text);
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "4 Download: From (SQLiteDB::setPragmaHelper): Refused PRAGMA synchronous = OFF; DROP TABLE t;",
            "7 Download: From (SQLiteDB::setPragmaHelper): PRAGMA synchronous = OFF;",
            "4 Download: From (SQLiteDB::setPragmaHelper): Refused PRAGMA no_such_pragma = 1",
        }));
    sqlite3_stmt* statement = nullptr;
    // SQLite looks up table names while preparing, so this call would already fail if the refused
    // text had dropped the table.
    ASSERT_EQ(sqlite3_prepare_v2(handle, "SELECT count(*) FROM t;", -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW); // the table is still there
    sqlite3_finalize(statement);
    sqlite3_close_v2(handle);
}

TEST_F(SQLiteDBTest, PooledOpensLogTheirPragmas) {
    ScopedDatabase db({"synchronous = OFF;"});
    db.db()->connection(true); // creates the file
    // The creating handle is idle by now and would simply be handed out again. Purging it forces
    // the next connection to open a new one, and the capture starts late enough to leave out the
    // lines of the creation.
    db.db()->purgeCache();
    testsupport::LogCapture log;
    db.db()->connection(true); // opened through the pool
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        lines.push_back(line.text);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Download: From (SQLiteDB::openSQLiteDB): Setting PRAGMA s for " + db.name(),
                         "Download: From (SQLiteDB::setPragmaHelper): PRAGMA synchronous = OFF;",
                     }));
}

TEST_F(SQLiteDBTest, AttachBindsTheFileName) {
    testsupport::ScopedTempDir dir;
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(std::string(dir / "main.db").c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE keep (a);", nullptr, nullptr, nullptr), SQLITE_OK);
    // Pasted into the text of an ATTACH, the quote would end the string and the rest would run as
    // SQL, dropping the table. Bound as a value, it is just an odd file name.
    const std::string hostile = dir / "it's'; DROP TABLE keep; --.db";
    EXPECT_EQ(SQLiteDB::attachHelper(handle, "other", hostile), SQLITE_OK);
    // Reading "keep" fails if the table is gone. Creating a table in the attached database makes
    // SQLite write its file, which is then looked for under the exact name.
    EXPECT_EQ(
        sqlite3_exec(handle, "CREATE TABLE other.x (b); SELECT * FROM keep;", nullptr, nullptr, nullptr),
        SQLITE_OK);
    EXPECT_TRUE(std::filesystem::exists(hostile));
    // An alias is a plain identifier or nothing is run.
    EXPECT_EQ(SQLiteDB::attachHelper(handle, "x; DROP TABLE keep", dir / "y.db"), SQLITE_ERROR);
    EXPECT_EQ(SQLiteDB::attachHelper(nullptr, "other2", dir / "y.db"), SQLITE_ERROR);
    EXPECT_FALSE(std::filesystem::exists(dir / "y.db"));
    sqlite3_close_v2(handle);
}

TEST_F(SQLiteDBTest, AttachedDatabasesReachEveryLaterHandle) {
    ScopedDatabase db;
    const std::string extra = db.dir() / "extra.db";
    ASSERT_TRUE(cli(extra, "CREATE TABLE e (v); INSERT INTO e VALUES (42);").empty());
    EXPECT_FALSE(db.db()->attachDatabase("bad alias", extra));
    // The handle made here is idle when the second database is attached. ATTACH holds only for the
    // handle it runs on, so handing this one out again unchanged would fail the query below.
    db.db()->connection(true); // creates the main file
    ASSERT_TRUE(db.db()->attachDatabase("extra", extra));
    SmartPointer<SQLiteConnection> pooled = db.db()->connection(true);
    EXPECT_EQ(queryText(*pooled, "SELECT v FROM extra.e;"), "42");
    // An unpooled connection opens a handle of its own, which needs the attached database just as
    // much.
    SmartPointer<SQLiteConnection> own = db.db()->connection(false);
    EXPECT_EQ(queryText(*own, "SELECT v FROM extra.e;"), "42");
}

// Connections of one thread share its handle; the handle goes back to the pool only when the last of them,
// and the last statement prepared through them, lets go.
TEST_F(SQLiteDBTest, AThreadsConnectionsShareOneHandleUntilTheLastLetsGo) {
    ScopedDatabase db;
    SmartPointer<SQLiteDB> database = db.db();
    database->connection(true); // create the file; its handle is now idle
    ASSERT_EQ(database->cachedHandleCount(), 1u);

    SmartPointer<SQLiteConnection> first = database->connection(true);
    SmartPointer<SQLiteConnection> second = database->connection(true);
    // The connection objects differ although the handle below them is the same, so closing one
    // does not close the other.
    EXPECT_NE(first.get(), second.get());
    ASSERT_NE(first->handle(), nullptr);
    EXPECT_EQ(first->handle(), second->handle());
    EXPECT_EQ(database->cachedHandleCount(), 0u);

    sqlite3* otherThreads = nullptr;
    // The connection is a temporary and ends with the statement, so only the handle's address
    // leaves the thread, to be compared and not used.
    onOtherThread([&] { otherThreads = database->connection(true)->handle(); });
    EXPECT_NE(otherThreads, first->handle());
    EXPECT_EQ(database->cachedHandleCount(), 1u); // the other thread's handle is idle again

    sqlite3* shared = first->handle();
    first->close();
    EXPECT_EQ(database->cachedHandleCount(), 1u); // still in use by `second`
    EXPECT_EQ(second->execute("CREATE TABLE t (a);"), SQLITE_OK);
    SmartPointer<SQLitePreparedStatement> statement = second->prepare("SELECT count(*) FROM t;");
    second->close();
    EXPECT_EQ(database->cachedHandleCount(), 1u); // still in use by the statement
    // Had the shared handle gone back too early, this thread could be given it while the statement
    // still reads through it.
    sqlite3* meanwhile = nullptr;
    onOtherThread([&] { meanwhile = database->connection(true)->handle(); });
    EXPECT_NE(meanwhile, shared);
    EXPECT_EQ(statement->step(), SQLITE_ROW);
    // Dropping the statement lets go of the last hold on the shared handle, which joins the one
    // already idle: 1 + 1 = 2.
    statement = SmartPointer<SQLitePreparedStatement>();
    EXPECT_EQ(database->cachedHandleCount(), 2u);

    // Two handles are idle at this point, yet an unpooled connection does not take one of them.
    SmartPointer<SQLiteConnection> unpooled = database->connection(false);
    EXPECT_NE(unpooled->handle(), nullptr);
    EXPECT_NE(unpooled->handle(), shared);
    unpooled->close();
    EXPECT_EQ(database->cachedHandleCount(), 2u); // closed, not pooled
}

TEST_F(SQLiteDBTest, AtMostSixIdleHandles) {
    ScopedDatabase db;
    SmartPointer<SQLiteDB> database = db.db();
    // Makes the file first, so that the threads all open an existing database through the pool.
    database->connection(true);
    // One more than the pool keeps, so exactly one handle must be closed instead of kept.
    constexpr int kThreads = 7;
    std::barrier allHold(kThreads);
    std::mutex mutex;
    std::set<sqlite3*> handles;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            SmartPointer<SQLiteConnection> connection = database->connection(true);
            {
                std::lock_guard<std::mutex> hold(mutex);
                handles.insert(connection->handle());
            }
            // Without this wait an early thread could finish and pass its handle on to a later
            // one, and the set would hold fewer than seven.
            allHold.arrive_and_wait(); // all seven hold a handle at once
        });
    // After the joins no thread touches the set any more, so it is read without the mutex, and
    // each connection has let go of its handle.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(handles.size(), 7u);
    EXPECT_EQ(database->cachedHandleCount(), 6u);
}

TEST_F(SQLiteDBTest, PurgeClosesIdleHandlesAndRefusesOlderOnes) {
    ScopedDatabase db;
    SmartPointer<SQLiteDB> database = db.db();
    database->connection(true);
    // The idle handle is not tied to the thread that opened it. The other thread takes it and
    // gives it back, so the count stays at one.
    onOtherThread([&] { database->connection(true); });
    EXPECT_EQ(database->cachedHandleCount(), 1u);

    SmartPointer<SQLiteConnection> held = database->connection(true);
    const int32_t before = database->generation();
    database->purgeCache();
    EXPECT_EQ(database->generation(), before + 1);
    EXPECT_EQ(database->cachedHandleCount(), 0u);

    // The thread still works on its old handle, and its new connections share it.
    SmartPointer<SQLiteConnection> later = database->connection(true);
    EXPECT_EQ(later->handle(), held->handle());
    // A new connection reports the current generation even while it works on the thread's older
    // handle. That handle is still judged by its own age when it is let go.
    EXPECT_EQ(later->generation(), before + 1);
    later->close();
    held->close();
    EXPECT_EQ(database->cachedHandleCount(), 0u); // from the old generation: closed

    // The thread no longer holds the old handle, so this one is opened in the new generation and
    // may be kept.
    database->connection(true);
    EXPECT_EQ(database->cachedHandleCount(), 1u);
    // Unlike purgeCache, this call leaves the idle handle in the pool.
    database->releaseDBCache();
    EXPECT_EQ(database->cachedHandleCount(), 1u);
}

// The pool operations on handles opened elsewhere: six are taken in, the seventh and one of an older
// generation are refused.
TEST_F(SQLiteDBTest, ReturnToCacheRefusesPastTheLimitAndOldGenerations) {
    ScopedDatabase db;
    SmartPointer<SQLiteDB> database = db.db();
    const int32_t generation = database->generation();
    // Handles 0 to 5 fill the pool, 6 is one too many and 7 is kept for the change of generation.
    // In-memory databases serve here because only the handles matter.
    std::vector<sqlite3*> handles(8, nullptr);
    for (sqlite3*& h : handles)
        ASSERT_EQ(sqlite3_open(":memory:", &h), SQLITE_OK);
    for (int i = 0; i < 7; ++i) {
        // A handle is marked as used before it is offered back, and both calls are given the
        // generation it belongs to.
        database->markUsed(handles[i], generation);
        EXPECT_EQ(database->returnToCache(handles[i], generation), i < 6) << i;
    }
    // A refused handle stays the caller's to close. The six accepted ones belong to the pool, and
    // purgeCache disposes of them.
    sqlite3_close_v2(handles[6]);
    database->markUsed(handles[7], generation);
    // The purge also empties the pool, so the refusal that follows comes from the old generation
    // and not from the limit.
    database->purgeCache();
    EXPECT_FALSE(database->returnToCache(handles[7], generation));
    sqlite3_close_v2(handles[7]);
    EXPECT_EQ(database->cachedHandleCount(), 0u);
}

TEST_F(SQLiteDBTest, ShutdownPurgesEveryPoolAndKeepsRegistrations) {
    ScopedDatabase a;
    ScopedDatabase b;
    a.db()->connection(true);
    b.db()->connection(true);
    const int32_t generation = a.db()->generation();
    SQLiteDB::shutdown();
    EXPECT_EQ(a.db()->cachedHandleCount(), 0u);
    EXPECT_EQ(b.db()->cachedHandleCount(), 0u);
    // The generation moves on as with purgeCache, so a handle still in use during the shutdown
    // would not be pooled afterwards.
    EXPECT_EQ(a.db()->generation(), generation + 1);
    EXPECT_NE(a.db()->connection(true)->handle(), nullptr);
}

TEST_F(SQLiteDBTest, DirectConnectionsOpenFilesAndNeverPool) {
    testsupport::ScopedTempDir dir;
    SQLiteConnection connection;
    EXPECT_FALSE(connection.isOpen());
    // A connection that was not given out by a named database reports -1 as its generation.
    EXPECT_EQ(connection.generation(), -1);
    ASSERT_EQ(connection.open(dir / "direct.db"), SQLITE_OK);
    EXPECT_EQ(connection.execute("CREATE TABLE t (a); INSERT INTO t VALUES (1);"), SQLITE_OK);
    EXPECT_EQ(connection.lastInsertedRowID(), 1);
    EXPECT_EQ(connection.beginTransaction(), SQLITE_OK);
    EXPECT_EQ(connection.execute("INSERT INTO t VALUES (2);"), SQLITE_OK);
    EXPECT_EQ(connection.endTransaction(), SQLITE_OK);
    // A faulty statement is answered with SQLite's error code, not with an exception.
    EXPECT_EQ(connection.execute("no sql at all"), SQLITE_ERROR);
    connection.close();
    EXPECT_EQ(SQLiteDB::getDB("")->cachedHandleCount(), 0u);
    // One row comes from the first execute and one from the transaction. The tool reads the file
    // from another process, so a count of 2 shows that the transaction was committed.
    EXPECT_EQ(cli(dir / "direct.db", "SELECT count(*) FROM t;"), "2\n");

    // The same object can be opened again after close. A direct open returns an error code, where
    // a named database throws 2050.
    EXPECT_NE(connection.open(dir / "no-folder/x.db"), SQLITE_OK);
    EXPECT_FALSE(connection.isOpen());
    SQLiteDB::unregisterDB("");
}

} // namespace sqlitedbtest
