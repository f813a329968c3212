// The SQLite store's tables checked with the sqlite3 tool: the schema texts, the rows and their "R"
// dependency rows, NULL data, rows that other writers left, a busy database and a database that exists
// already.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Res/Projects/ProjectTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Files/IFile.h"

namespace sqliteassetprojectstoretest {

using projecttest::crcOf;
using projecttest::memOf;
using projecttest::oidsOf;
using projecttest::StoreKind;
using projecttest::StoreUnderTest;

// These tests pair the store's C++ interface with a separate sqlite3 command on the same database
// file, so a mistake shared by the store's writing and reading still shows. Data goes in through
// put() and is looked at through cli(), or rows are planted through cli() and read back through
// the store. The fixture's store has already run Init() when a test body starts, so the tables are
// there. The last two tests build a store over a path of their own, because they need a database
// that is prepared differently or cannot be opened.
class SQLiteAssetProjectStoreTest : public testing::Test {
protected:
    std::string cli(const std::string& sql) { return sqlitetest::cli(m_store.dbPath(), sql); }
    // The crc is passed on as given and is not computed from the bytes, so tests can use plain
    // numbers such as 5 and 6 to stand for old and new content. The store's own result is
    // returned, which lets a test expect a refusal.
    bool put(uint32_t oid, const char* name, const ByteString& bytes, uint32_t crc, uint32_t version,
             std::initializer_list<uint32_t> depends) {
        MemStorage data = memOf(bytes);
        return m_store->updateProj(oid, name, crc, version, data, oidsOf(depends));
    }

    // Declared before m_store so that it is built first and destroyed last: the store's destructor
    // still unregisters its database while this state is held.
    sqlitetest::ScopedSQLiteState m_sqliteState;
    StoreUnderTest m_store{StoreKind::SQLite};
};

// The length is given because the third byte is zero, where a C string would end. The hex escape
// stops at 'z', which is no hex digit, so the five bytes read back as 1F8B007A7A.
const ByteString kSQLiteStoreData(reinterpret_cast<const unsigned char*>("\x1f\x8b\x00zz"), 5);

TEST_F(SQLiteAssetProjectStoreTest, SchemaTextsAsTheToolShowsThem) {
    // SQLite keeps the text of a CREATE statement, so this pins the spacing inside the parentheses
    // as well as the columns. Ordering by rowid also pins the order of creation, each table ahead
    // of its indexes.
    EXPECT_EQ(
        cli("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid;"),
        "table|dependency|dependency|CREATE TABLE dependency ( epid int,dependid  int,type  text )\n"
        "index|dependency_epid_idx|dependency|CREATE INDEX dependency_epid_idx on dependency(epid)\n"
        "table|asset_project_res|asset_project_res|CREATE TABLE asset_project_res ( oid       int,name      "
        "text,crc       int,version   int,data      blob )\n"
        "index|asset_project_res_oid_idx|asset_project_res|CREATE INDEX asset_project_res_oid_idx on "
        "asset_project_res(oid)\n"
        "index|asset_project_res_name_idx|asset_project_res|CREATE INDEX asset_project_res_name_idx on "
        "asset_project_res(name)\n");
}

TEST_F(SQLiteAssetProjectStoreTest, RowsAndDependencyRowsAsTheToolShowsThem) {
    // Both numbers have the top bit set: 0x80000007 is 2147483655, and less 4294967296 that is
    // -2147483641, while 0xFFFFFFFF becomes -1. The dependencies are passed as 12, 2 but their
    // rows are expected in ascending order.
    ASSERT_TRUE(put(0x80000007u, "lessons", kSQLiteStoreData, 0xFFFFFFFFu, 3, {12, 2}));
    EXPECT_EQ(cli("SELECT oid, name, crc, version, hex(data) FROM asset_project_res;"),
              "-2147483641|lessons|-1|3|1F8B007A7A\n")
        << "oid and crc stored as signed 32-bit numbers";
    EXPECT_EQ(cli("SELECT epid, dependid, type FROM dependency ORDER BY rowid;"),
              "-2147483641|2|R\n-2147483641|12|R\n");

    // A newer version whose dependencies shrank leaves exactly the new rows.
    ASSERT_TRUE(put(0x80000007u, "lessons", kSQLiteStoreData, 0xFFFFFFFFu, 4, {12}));
    EXPECT_EQ(cli("SELECT epid, dependid, type FROM dependency;"), "-2147483641|12|R\n");
    // Rows of another type are not this store's.
    cli("INSERT INTO dependency VALUES (-2147483641, 99, 'X');");
    OidSet depends;
    QXString<char> name;
    uint32_t crc = 0;
    uint32_t version = 0;
    EXPECT_TRUE(m_store->loadProjInfo(0x80000007u, name, crc, version, depends, false));
    EXPECT_EQ(depends, oidsOf({12}));
    EXPECT_TRUE(m_store->eraseProj(0x80000007u));
    // Erasing has to match on the type as well as on epid: the 'X' row has the erased project's
    // epid and must survive.
    EXPECT_EQ(cli("SELECT count(*) FROM asset_project_res; SELECT epid, dependid, type FROM dependency;"),
              "0\n-2147483641|99|X\n");
}

TEST_F(SQLiteAssetProjectStoreTest, EmptyDataWithANewCrcIsNull) {
    ASSERT_TRUE(put(7, "P", kSQLiteStoreData, 5, 1, {}));
    EXPECT_TRUE(m_store->dataExists(7));
    ASSERT_TRUE(put(7, "P", ByteString(), 6, 2, {}));
    // IS NULL gives 1 only for a real NULL; a blob of length zero would give 0. The old bytes must
    // not stay beside the new crc.
    EXPECT_EQ(cli("SELECT data IS NULL, crc, version FROM asset_project_res;"), "1|6|2\n");
    EXPECT_FALSE(m_store->dataExists(7));
    EXPECT_FALSE(m_store->dataExists(8)) << "no row";
}

TEST_F(SQLiteAssetProjectStoreTest, RowsOtherWritersLeft) {
    // A row whose crc and version are 0 exists but is not a complete record; storing the project updates
    // that row instead of adding a second one.
    cli("INSERT INTO asset_project_res (oid, name, crc, version) VALUES (7, 'P', 0, 0);");
    QXString<char> name;
    uint32_t crc = 1;
    uint32_t version = 1;
    // The name is filled in although the call fails, so a caller has to go by the return value and
    // not by a filled name.
    EXPECT_FALSE(m_store->loadProjInfo(7, name, crc, version));
    EXPECT_EQ(name, "P");
    ASSERT_TRUE(put(7, "P", kSQLiteStoreData, 5, 1, {3}));
    EXPECT_EQ(cli("SELECT count(*), crc, version FROM asset_project_res WHERE oid = 7;"), "1|5|1\n");
    uint32_t oid = 0;
    EXPECT_TRUE(m_store->loadProjOid("P", oid));

    // Two rows of one name: the name is not found.
    cli("INSERT INTO asset_project_res (oid, name, crc, version) VALUES (8, 'twice', 1, 1), (9, 'twice', 1, "
        "1);");
    // The name column has a plain index and not a unique one, so duplicates can exist; the lookup
    // refuses instead of picking 8 or 9.
    EXPECT_FALSE(m_store->loadProjOid("twice", oid));
}

TEST_F(SQLiteAssetProjectStoreTest, ABusyDatabaseFailsTheStoreAndKeepsNothing) {
    ASSERT_TRUE(put(7, "P", kSQLiteStoreData, 5, 1, {3}));
    sqlitetest::CliSession holder(m_store.dbPath());
    // BEGIN IMMEDIATE takes the write lock at once, not at the first write. 'held' is printed only
    // after that, so waiting for it ensures the lock is in place before put() runs.
    holder.send("BEGIN IMMEDIATE; SELECT 'held';\n");
    ASSERT_TRUE(holder.waitForOutput("held"));
    CapturedLog log;
    EXPECT_FALSE(put(7, "P", kSQLiteStoreData, 6, 2, {4}));
    EXPECT_EQ(log.linesWith("While trying to update a definition, caught << ").size(), 1u);
    holder.send("ROLLBACK;\n");
    EXPECT_TRUE(holder.finish());
    // Row and dependency must both be the old ones; crc 6 beside dependency 3, or 5 beside 4,
    // would mean half an update was kept.
    EXPECT_EQ(cli("SELECT crc, version FROM asset_project_res; SELECT dependid FROM dependency;"),
              "5|1\n3\n");
    EXPECT_TRUE(put(7, "P", kSQLiteStoreData, 6, 2, {4})) << "free again";
}

TEST_F(SQLiteAssetProjectStoreTest, AnExistingDatabaseIsUsedUnchanged) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "existing.db";
    // The tables have the store's columns but none of its indexes, which leaves Init() something
    // to add while the planted rows must stay readable.
    sqlitetest::cli(path,
                    "CREATE TABLE dependency ( epid int,dependid  int,type  text ); "
                    "CREATE TABLE asset_project_res ( oid int,name text,crc int,version int,data blob ); "
                    "INSERT INTO asset_project_res VALUES (7, 'P', 5, 1, x'00'); "
                    "INSERT INTO dependency VALUES (7, 3, 'R');");
    SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
    info->name("projecttest_existing_" + std::to_string(getpid()));
    info->fileName(path);
    {
        SmartPointer<SQLiteAssetProjectStore> store(new SQLiteAssetProjectStore(info));
        ASSERT_TRUE(store->Init());
        MemStorage data(true);
        OidSet depends;
        EXPECT_TRUE(store->loadProjData(7, data, depends));
        EXPECT_EQ(data.m_buffer.size(), 1u);
        EXPECT_EQ(depends, oidsOf({3}));
    }
    // The inner scope has released the store by now; the name is unregistered only once no store
    // uses it.
    SQLiteDB::unregisterDB(info->name());
    EXPECT_EQ(sqlitetest::cli(path, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name;"),
              "asset_project_res_name_idx\nasset_project_res_oid_idx\ndependency_epid_idx\n")
        << "the missing indexes are added";
}

// A database whose file cannot be made (its folder is not there): the store goes on in memory for the run,
// says so with the reason, and keeps what it is given there; nothing appears at the path.
TEST(SQLiteAssetProjectStore, ADatabaseThatCannotBeOpenedGoesOnInMemory) {
    sqlitetest::ScopedSQLiteState sqliteState;
    testsupport::ScopedTempDir dir;
    SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
    info->name("projecttest_unopenable_" + std::to_string(getpid()));
    // SQLite creates a missing file but not a missing folder, so opening this path fails.
    info->fileName(dir / "missing/project.db");
    SmartPointer<SQLiteAssetProjectStore> store(new SQLiteAssetProjectStore(info));
    store->deleteAllData(); // before Init: nothing to work on
    CapturedLog log;
    // Init() succeeds even here, so only the log tells a caller that nothing will be on disk.
    EXPECT_TRUE(store->Init());
    EXPECT_EQ(log.linesWith("Could not prepare the project database " + std::string(info->name().c_str()) +
                            ": " + dir / "missing/project.db: ")
                  .size(),
              1u)
        << testing::PrintToString(log.lines());
    EXPECT_EQ(log.linesWith("This run keeps it in memory.").size(), 1u);
    MemStorage data = memOf(kSQLiteStoreData);
    OidSet depends;
    depends.insert(9);
    depends.insert(11);
    EXPECT_TRUE(store->updateProj(7, "P", 5, 1, data, depends));
    QXString<char> name;
    uint32_t crc = 0;
    uint32_t version = 0;
    MemStorage read(true);
    OidSet readDepends;
    // Read through the same store object, since the data has no file from which a second one could
    // load it.
    EXPECT_TRUE(store->loadProj(7, name, crc, version, read, readDepends));
    EXPECT_EQ(name, "P");
    EXPECT_EQ(read.m_buffer, data.m_buffer);
    EXPECT_EQ(readDepends, depends);
    EXPECT_FALSE(IFile::exists(dir / "missing"));
    store = nullptr;
    SQLiteDB::unregisterDB(info->name());
}

} // namespace sqliteassetprojectstoretest
