/*
 * Runs the SQLite-backed asset store on a real database file and checks it from two sides: through
 * the store's own handles, and through a separate SQLite shell that reads the tables. The usual
 * path is create, FileSeekWrite on the handle, a query of the rows, then open and read. The
 * fixture must drop the store before its database name is unregistered and the file inspected.
 * Other tests lock the database from a second session, point a store at an unopenable path, put
 * the store under a tee, and build one from configuration.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "Res/Stores/ASSQLite.h"
#include "Res/Stores/ASTee.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/SQLiteTestSupport.h"
#include "Utils/Files/FileVer.h"
#include "Utils/SQLite/SQLiteDB.h"

namespace assqlitetest {

using sqlitetest::cli;

// A store over a database file of its own in a temporary folder; the database is unregistered at the end
// and checked with `PRAGMA integrity_check`.
class SQLiteStore : public ::testing::Test {
protected:
    // The process id keeps names apart between test processes running at once, and the counter
    // between tests of one process, so no two stores share a registered database name.
    void SetUp() override {
        static int counter = 0;
        m_name = "assqlitetest" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        m_path = m_dir.path() + "/localstore.db";
        SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
        info->name(m_name);
        info->fileName(m_path);
        m_store = CountedPointer<ASSQLite>(new ASSQLite(info));
    }
    // The store goes first, then the registration, so the integrity check looks at a file the test
    // has finished with. Damage fails the test even when its own expectations passed.
    void TearDown() override {
        m_store = nullptr;
        SQLiteDB::unregisterDB(m_name);
        EXPECT_EQ(cli(m_path, "PRAGMA integrity_check;"), "ok\n");
    }
    // Asks through a connection other than the store's, so a change shows up here only once it is
    // committed.
    std::string sql(const std::string& statement) { return cli(m_path, statement); }
    // The pointer refers to the string's own characters, so the string must outlive its use. A
    // temporary is fine as an argument of the write call, because it lasts until the full
    // expression ends.
    static const unsigned char* bytes(const std::string& s) {
        return reinterpret_cast<const unsigned char*>(s.data());
    }
    // A negative return is raised to 0 before the resize, because converted to size_t it would ask
    // for an enormous string.
    std::string readAll(AssetFileHandle& h) {
        std::string out(h.size(), '\0');
        unsigned char* into = reinterpret_cast<unsigned char*>(out.data());
        out.resize(size_t(std::max(h.read(into, int32_t(out.size()), 0), 0)));
        return out;
    }

    sqlitetest::ScopedSQLiteState m_state;
    testsupport::ScopedTempDir m_dir;
    std::string m_name;
    std::string m_path;
    CountedPointer<ASSQLite> m_store;
};

// `.schema` is a command of the SQLite shell that prints the CREATE statements as they were kept,
// spacing included, so changing a single blank in the store's statements fails here. The unique
// index over directory, name and revision lets revisions of a file stand side by side but bars a
// second row for the same one.
TEST_F(SQLiteStore, SchemaIsTheStoresOwn) {
    EXPECT_EQ(sql(".schema"),
              "CREATE TABLE as_directory ( oid  INTEGER PRIMARY KEY,path text not null );\n"
              "CREATE UNIQUE INDEX as_directory_path_idx on as_directory(path);\n"
              "CREATE TABLE as_file ( oid       INTEGER PRIMARY KEY,dir_oid   int,name      text ,revision  "
              "int,size      int,status    int,bytes_written int ,greatest_pos_written int );\n"
              "CREATE UNIQUE INDEX as_file_dirnamerevision_idx on as_file(dir_oid, name, revision);\n"
              "CREATE TABLE as_resource_blob ( oid       INTEGER PRIMARY KEY ,data      blob );\n");
    EXPECT_TRUE(m_store->isSQLite());
    EXPECT_TRUE(m_store->isWriteable());
}

// Follows one 10-byte file by its row. Status is 1 while the file is incomplete and 0 once it is
// whole, bytes_written adds up the lengths written, and greatest_pos_written ends at the last
// position of the latest write.
TEST_F(SQLiteStore, DownloadMovesTheRowThroughItsStates) {
    const FileVer ver("sounds/a1.wav", 3, 10);
    CountedPointer<AssetFileHandle> h = m_store->create(ver);
    ASSERT_TRUE(h);
    // The name is split after the slash, the byte count is still NULL, and the blob already has
    // its full size: 10 zero bytes, or 20 hex digits.
    EXPECT_EQ(sql("select d.path, f.name, f.revision, f.size, f.status, quote(f.bytes_written), "
                  "hex(b.data) from as_file f, as_directory d, as_resource_blob b "
                  "where f.dir_oid = d.oid and b.oid = f.oid;"),
              "sounds/|a1.wav|3|10|1|NULL|00000000000000000000\n");
    EXPECT_FALSE(m_store->open(FileVer("sounds/a1.wav", 3, 0), false));
    CountedPointer<AssetFileHandle> partial = m_store->open(FileVer("sounds/a1.wav", 3, 0), true);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->bytesWritten(), 0u);
    EXPECT_EQ(partial->filename(), "a1.wav");

    EXPECT_EQ(h->FileSeekWrite(bytes("ABCD"), 4, 0), 4);
    EXPECT_EQ(m_store->create(ver).get() != nullptr, true) << "resumes the row being written";
    EXPECT_EQ(h->FileSeekWrite(bytes("EFGHIJ"), 6, 4), 6);
    const char* state = "select status, bytes_written, greatest_pos_written, hex(data) from as_file f, "
                        "as_resource_blob b where b.oid = f.oid;";
    EXPECT_EQ(sql(state), "0|10|9|4142434445464748494A\n");
    // The requested revision is a minimum, so asking for 1 finds the complete revision 3.
    CountedPointer<AssetFileHandle> done = m_store->open(FileVer("sounds/a1.wav", 1, 0), false);
    ASSERT_TRUE(done);
    EXPECT_EQ(readAll(*done), "ABCDEFGHIJ");
    EXPECT_FALSE(m_store->create(ver)) << "complete at that revision";

    // The count becomes 10 + 2 = 12 although the file holds 10 bytes, and the position falls back
    // to 0 + 2 - 1 = 1. In the blob only 4142 changes, to 7879.
    EXPECT_EQ(h->FileSeekWrite(bytes("xy"), 2, 0), 2);
    EXPECT_EQ(sql(state), "1|12|1|7879434445464748494A\n") << "a write that does not advance reopens the row";
    // Two bytes at 9 would end at 11, beyond the declared 10. The write is refused whole, not cut
    // to the one byte that fits.
    EXPECT_EQ(h->FileSeekWrite(bytes("zz"), 2, 9), 0) << "past the declared size";
}

TEST_F(SQLiteStore, CreateRefusals) {
    CapturedLog log;
    EXPECT_FALSE(m_store->create(FileVer("empty.txt", 1, 0)));
    EXPECT_EQ(log.linesWith("Did not try to create 0 byte file empty.txt").size(), 1u);
    EXPECT_EQ(sql("select count(*) from as_file;"), "0\n");

    CountedPointer<AssetFileHandle> h = m_store->create(FileVer("d/x.bin", 5, 2));
    ASSERT_TRUE(h);
    ASSERT_EQ(h->FileSeekWrite(bytes("ok"), 2, 0), 2);
    EXPECT_FALSE(m_store->create(FileVer("d/x.bin", 3, 2))) << "a newer revision is complete";
}

TEST_F(SQLiteStore, RevisionsListingsAndRemoval) {
    for (uint32_t revision : {3u, 5u}) {
        CountedPointer<AssetFileHandle> h = m_store->create(FileVer("d/x.bin", revision, 1));
        ASSERT_TRUE(h);
        ASSERT_EQ(h->FileSeekWrite(bytes(std::to_string(revision)), 1, 0), 1);
    }
    // Revision 4 was never stored; 5 satisfies the request because it is newer. For 6 both rows
    // are too old.
    CountedPointer<AssetFileHandle> four = m_store->open(FileVer("d/x.bin", 4, 0), false);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->revision(), 5u);
    EXPECT_FALSE(m_store->open(FileVer("d/x.bin", 6, 0), false));
    std::vector<QXString<char>> names;
    // One name comes back per row, so a file with two revisions is listed twice, while the
    // registry filled by allFiles ends with one entry at the highest revision.
    EXPECT_TRUE(m_store->files("d", names));
    EXPECT_EQ(names, (std::vector<QXString<char>>{"x.bin", "x.bin"}));
    FileVerRegistry all;
    EXPECT_TRUE(m_store->allFiles(all));
    FileVerList listed;
    all.copyTo(listed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().name, "d/x.bin");
    EXPECT_EQ(listed.front().revision, 5u);

    four = nullptr;
    // The revision does not narrow the removal: asking for 3 deletes 5 as well.
    EXPECT_TRUE(m_store->remove(FileVer("d/x.bin", 3, 0)));
    EXPECT_EQ(sql("select count(*) from as_file; select count(*) from as_resource_blob;"), "0\n0\n")
        << "both revisions, with their blobs";

    // A name without a slash is stored whole as the directory path with an empty file name, and
    // open has to find it under that same split.
    CountedPointer<AssetFileHandle> readme = m_store->create(FileVer("readme", 1, 2));
    ASSERT_TRUE(readme);
    ASSERT_EQ(readme->FileSeekWrite(bytes("hi"), 2, 0), 2);
    EXPECT_EQ(sql("select d.path, quote(f.name) from as_file f, as_directory d where f.dir_oid = d.oid;"),
              "readme|''\n");
    EXPECT_EQ(sql("select quote(name) from as_file;"), "''\n");
    CountedPointer<AssetFileHandle> found = m_store->open(FileVer("readme", 1, 0), false);
    ASSERT_TRUE(found);
    EXPECT_EQ(readAll(*found), "hi");

    m_store->Purge();
    EXPECT_EQ(sql("select count(*) from as_file; select count(*) from as_directory;"), "0\n0\n");
}

// At 5000 bytes the file is larger than the 4096-byte window, so a read can lie inside it, cross
// its end or be too long for it. The letters repeat every 26 bytes and 4096 is no multiple of 26,
// so data taken one window off does not match.
TEST_F(SQLiteStore, ReadsThroughTheWindowAndAroundIt) {
    std::string content(5000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char('a' + i % 26);
    CountedPointer<AssetFileHandle> h = m_store->create(FileVer("big.bin", 1, 5000));
    ASSERT_TRUE(h);
    ASSERT_EQ(h->FileSeekWrite(bytes(content), 5000, 0), 5000);
    CountedPointer<AssetFileHandle> r = m_store->open(FileVer("big.bin", 1, 0), false);
    ASSERT_TRUE(r);
    std::string part(100, '\0');
    unsigned char* into = reinterpret_cast<unsigned char*>(part.data());
    ASSERT_EQ(r->read(into, 10, 0), 10); // fills the window at 0
    EXPECT_EQ(part.substr(0, 10), content.substr(0, 10));
    ASSERT_EQ(r->read(into, 100, 4050), 100); // 46 from the window, 54 from one refilled at 4096
    EXPECT_EQ(part, content.substr(4050, 100));
    ASSERT_EQ(r->read(into, 100, 4900), 100);
    EXPECT_EQ(part, content.substr(4900, 100));
    std::string whole(5000, '\0');
    unsigned char* all = reinterpret_cast<unsigned char*>(whole.data());
    ASSERT_EQ(r->read(all, 5000, 0), 5000) << "straight from the blob";
    EXPECT_EQ(whole, content);
    EXPECT_EQ(r->read(into, 10, 5000), 0) << "nothing past the end";
}

// BEGIN IMMEDIATE takes SQLite's write lock at once. The create needs a thread of its own, since
// it blocks until this thread ends the other session's transaction.
TEST_F(SQLiteStore, BusyDatabaseIsRetried) {
    sqlitetest::CliSession other(m_path);
    other.send("BEGIN IMMEDIATE;\nselect 'held';\n");
    // The shell works through its input in order, so seeing `held` proves that the lock is taken.
    ASSERT_TRUE(other.waitForOutput("held"));
    CountedPointer<AssetFileHandle> made;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration took{};
    std::thread creator([&] {
        made = m_store->create(FileVer("busy/x.bin", 1, 4));
        took = std::chrono::steady_clock::now() - start;
    });
    // Nothing between starting and joining the thread may leave the test early, because destroying
    // a joinable std::thread terminates the process. The join also makes it correct to read made
    // and took without a lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    other.send("COMMIT;\n");
    creator.join();
    EXPECT_TRUE(other.finish());
    ASSERT_TRUE(made) << "the store waits out the other writer and then makes the row";
    EXPECT_GE(took, std::chrono::milliseconds(2400));
    EXPECT_EQ(made->FileSeekWrite(bytes("abcd"), 4, 0), 4);
    EXPECT_EQ(sql("select status, hex(data) from as_file f, as_resource_blob b where b.oid = f.oid;"),
              "0|61626364\n");
}

// SQLite does not create missing folders, so this database cannot be opened. Constructing the
// store must still succeed, and the calls on it then report failure by their return values.
TEST_F(SQLiteStore, UnopenableFileGivesAnEmptyStore) {
    SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
    info->name(m_name + "_missing");
    info->fileName(m_dir.path() + "/no/such/folder/x.db");
    CountedPointer<ASSQLite> store(new ASSQLite(info));
    std::vector<QXString<char>> names;
    EXPECT_FALSE(store->create(FileVer("a", 1, 1)));
    EXPECT_FALSE(store->open(FileVer("a", 1, 0), true));
    EXPECT_FALSE(store->files("", names));
    EXPECT_EQ(store->databaseName(), "");
}

// A tee with the SQLite store as primary and a file-system store as secondary: the answers are the SQLite
// store's, writes reach both, differences and the times of both sides are logged.
TEST_F(SQLiteStore, TeeOverTheSQLiteStoreLogsDifferencesAndTimings) {
    CountedPointer<ASFileSystem> files(new ASFileSystem(m_dir.path() + "/fs", 100));
    CountedPointer<ASTee> tee(new ASTee);
    // The order of these calls decides the roles: the first delegate added is the primary.
    tee->addDelegate(CountedPointer<LocalStore>(m_store));
    tee->addDelegate(CountedPointer<LocalStore>(files));
    CapturedLog log;
    CountedPointer<AssetFileHandle> h = tee->create(FileVer("t/a.bin", 2, 3));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->FileSeekWrite(bytes("abc"), 3, 0), 3);
    h->MarkEOF();
    EXPECT_EQ(sql("select status, hex(data) from as_file f, as_resource_blob b where b.oid = f.oid;"),
              "0|616263\n");
    EXPECT_EQ(testsupport::runProgram({"cat", m_dir.path() + "/fs/t/a.bin"}), "abc");
    h = nullptr;
    CountedPointer<AssetFileHandle> r = tee->open(FileVer("t/a.bin", 2, 0), false);
    ASSERT_TRUE(r);
    unsigned char buffer[3] = {};
    EXPECT_EQ(r->FileSeekRead(buffer, 3, 0), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
    EXPECT_EQ(log.linesWith("FileSeekWrite primary = ").size(), 1u);
    EXPECT_EQ(log.linesWith("FileSeekRead primary = ").size(), 1u);
    r = nullptr;
    // The caller sees the primary's names only.
    std::vector<QXString<char>> names;
    EXPECT_TRUE(tee->files("t", names));
    EXPECT_EQ(names, (std::vector<QXString<char>>{"a.bin"}));
    // Removal of a name only the SQLite store holds is a difference.
    ASSERT_TRUE(m_store->create(FileVer("only/sql.bin", 1, 1)));
    EXPECT_TRUE(tee->remove(FileVer("only/sql.bin", 1, 0)));
    EXPECT_EQ(log.linesWith("ASTee: From (B::remove failed!): remove failed!").size(), 1u);
}

class SQLiteFactory : public managertest::StoreManagerFixture {};

// The store kind is registered first, because the manager picks the class by the configured type.
// The name and filename settings then reach the connection.
TEST_F(SQLiteFactory, TypeSqliteOpensTheConfiguredDatabase) {
    sqlitetest::ScopedSQLiteState state;
    ASSQLite::registerStoreKind();
    const std::string path = m_dir.path() + "/assets.db";
    const std::string name = "assqlitefactory" + std::to_string(getpid());
    set("db", "type", "sqlite");
    set("db", "name", IVariant(QXString<char>(name)));
    set("db", "filename", IVariant(QXString<char>(path)));
    CountedPointer<AssetStore> made = AssetStoreMgr::findOrCreateStore("db", m_config);
    CountedPointer<ASSQLite> store;
    store = dynamic_cast<ASSQLite*>(made.get());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->databaseFile(), path);
    CountedPointer<AssetFileHandle> h = store->create(FileVer("a/b", 1, 1));
    ASSERT_TRUE(h);
    EXPECT_EQ(cli(path, "select name from as_file;"), "b\n");
    // The handle and both references to the store are let go before the name is unregistered, the
    // same order as in the other fixture's TearDown.
    h = nullptr;
    store = nullptr;
    made = nullptr;
    SQLiteDB::unregisterDB(name);
}

} // namespace assqlitetest
