/*
 * Checks how cached objects are kept on disk, first as one file per object and then as rows of an
 * SQLite table. A test opens one of the two stores, saves through proxies or plants raw files and
 * rows, and then looks at the result both through another proxy and from outside, with xxd, Python
 * or the sqlite3 tool. The proxies share the static store and cipher list of ACachedObjectProxy,
 * so open() comes before they are used, and direct calls of the store are made with sm_copLock
 * held. Closing and reopening a store within a test makes its start-up checks run again.
 */
#include <fstream>
#include <sstream>

#include "NetClient/CachedObjectTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Crypto/QXBlockCipherProvider.h"
#include "Utils/Storage/MemStorage.h"

namespace costoretest {

using cachedobjecttest::CachedObjectFixture;
using Header = ACachedObjectProxy::DataHeader;

// A file that can't be opened gives an empty string, the same as an empty file, so a test that
// expects something to be absent from the bytes must first assert that the file exists.
std::string coFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The parent folders are made first because an output stream doesn't create them; this lets a test
// plant an object before the store has made its type folder. Old content is replaced, not appended
// to.
void coWriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A record as the store writes it, with the body enciphered by the cipher at `cipherIndex`.
std::string coRecord(const Header& h, const VDictionary& values, int cipherIndex) {
    // The four fields go in clear and in this order, which is also the order the Python reader
    // prints: oid, ccoVersion, localRevision, generation.
    MemStorage header(true);
    header << h.oid << h.ccoVersion << h.localRevision << h.generation;
    // Index 0 is the cipher the store writes with, index 1 the legacy one it still reads. The body
    // follows the header directly, with no length between them.
    const ByteString body = ACachedObjectProxy::sm_BlockCiphers->getCipher(cipherIndex)
                                ->encipher(ACOStore::encodeBody(values, {}));
    const ByteString all = header.m_buffer + body;
    return std::string(reinterpret_cast<const char*>(all.data()), all.size());
}

VDictionary coOne(const char* name, int value) {
    VDictionary d;
    d[name] = IVariant(value);
    return d;
}

class COFSStoreTest : public CachedObjectFixture {
protected:
    // The oid becomes eight hex digits padded with zeros, so 42 gives "0000002a.bin". That is 12
    // characters and the terminator, which fits the 16 bytes for all 32-bit oids.
    std::string file(const char* type, uint32_t oid) const {
        char name[16];
        std::snprintf(name, sizeof name, "%08x.bin", oid);
        return cco() + "/" + type + "/" + name;
    }
    // Calls the store directly, without the proxy's load(), so that a test chooses the header the
    // stored record is compared with. The lock is held until readData has returned.
    bool read(CachedObjectProxy& p, Header header) {
        QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
        return ACachedObjectProxy::sm_coStoreImpl->readData(&p, header);
    }
    // Writes the proxy as it stands, past save() and commit(), so that a test can set header and
    // flags by hand and see whether the store refuses.
    bool write(CachedObjectProxy& p) {
        QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
        return ACachedObjectProxy::sm_coStoreImpl->writeData(&p);
    }
};

TEST_F(COFSStoreTest, FirstStartWritesVersionSixAndNamesFilesByOid) {
    open("files", false);
    // xxd prints the whole file as hex, so this also proves that the version is a single byte, 6,
    // and not text.
    EXPECT_EQ(testsupport::runProgram({"xxd", "-p", cco() + "/version"}), "06\n");
    // 0x1a2b is 6699 in decimal: the file name shows the oid in hex, while the header read below
    // gives it as 6699, with local revision 1 after the one commit.
    CountedPointer<CachedObjectProxy> p = proxy("AGData", 0x1a2b);
    p->save(0x1a2b, "Alpha", IVariant(1));
    p->commit(false);
    ASSERT_TRUE(std::filesystem::exists(file("AGData", 0x1a2b)));
    EXPECT_EQ(std::filesystem::path(file("AGData", 0x1a2b)).filename(), "00001a2b.bin");
    // The clear header, read by Python from the file.
    EXPECT_EQ(python({"header", file("AGData", 0x1a2b)}), "6699 0 1 0\n");
    // The body is enciphered: the value's name is not in the file.
    EXPECT_EQ(coFileBytes(file("AGData", 0x1a2b)).find("Alpha"), std::string::npos);
}

TEST_F(COFSStoreTest, VersionRules) {
    // Data is dropped when the version is readable and different, or missing beside stored
    // objects. A version file that exists but is empty proves nothing about the data, so the
    // objects stay.
    const struct {
        const char* name;
        bool versionFile;
        std::string version; // bytes of "version"
        bool otherFile;      // a stored object besides
        bool purged;
    } cases[] = {
        {"another number", true, "\x05", true, true},
        {"no version beside data", false, "", true, true},
        {"unreadable version", true, "", true, false},
        {"current version", true, "\x06", true, false},
    };
    for (const auto& c : cases) {
        // The folder is emptied so that nothing left by the previous case, above all its version
        // file, decides this one.
        std::filesystem::remove_all(cco());
        if (c.versionFile)
            coWriteFile(cco() + "/version", c.version);
        if (c.otherFile)
            coWriteFile(cco() + "/AGData/0000002a.bin", "old");
        // Lies beside the type folders, to show that a purge clears more than the stored objects.
        coWriteFile(cco() + "/cop.log", "");
        // Made anew in each round, so the count of purge messages below is for this case alone.
        testsupport::LogCapture log;
        open("files", false);
        EXPECT_EQ(!std::filesystem::exists(cco() + "/AGData/0000002a.bin"), c.purged) << c.name;
        EXPECT_EQ(!std::filesystem::exists(cco() + "/cop.log"), c.purged) << c.name;
        if (c.purged) {
            EXPECT_EQ(testsupport::runProgram({"xxd", "-p", cco() + "/version"}), "06\n") << c.name;
            EXPECT_EQ(log.matching("Purging cache version ").size(), 1u) << c.name;
        }
        // Shuts the store down so that the next round's open() goes through the version check
        // again.
        ACachedObjectProxy::deinitialize();
    }
}

TEST_F(COFSStoreTest, ReadRules) {
    open("files", false);
    testsupport::LogCapture log;
    CountedPointer<CachedObjectProxy> p = proxy();

    // Nothing stored and a zero header: an empty, clean, not stale copy; false.
    (*p->m_modules)["x"] = IVariant(1);
    // Set beforehand, so that the checks below show the read cleared the flags and not that they
    // were never set.
    p->m_dirty = p->m_stale = true;
    EXPECT_FALSE(read(*p, Header{42, 0, 0, 0}));
    EXPECT_TRUE(p->m_modules->empty());
    EXPECT_FALSE(p->m_dirty || p->m_stale);

    coWriteFile(file("AGData", 42), coRecord(Header{42, 5, 2, 1}, coOne("Alpha", 1), 0));
    // Equal header: not read, the copy untouched.
    (*p->m_modules)["mine"] = IVariant(2);
    // False here means "nothing newer", not a failure; the entry "mine" would be gone if the body
    // had been loaded.
    EXPECT_FALSE(read(*p, Header{42, 5, 2, 1}));
    EXPECT_EQ(p->m_modules->count("mine"), 1u);
    // Newer by the local revision alone: read.
    EXPECT_TRUE(read(*p, Header{42, 5, 1, 1}));
    EXPECT_EQ(p->m_modules->count("Alpha"), 1u);
    EXPECT_EQ(p->m_header, (Header{42, 5, 2, 1}));

    // A header naming another oid: removed after "Corrupt header".
    coWriteFile(file("AGData", 43), coRecord(Header{44, 5, 2, 1}, coOne("Alpha", 1), 0));
    EXPECT_FALSE(read(*p, Header{43, 0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(file("AGData", 43)));
    EXPECT_FALSE(log.matching("Corrupt header").empty());

    // A body no cipher reads: removed; the copy is empty under the stored header, and it is no found copy.
    std::string damaged = coRecord(Header{45, 3, 0, 0}, coOne("Alpha", 1), 0);
    // Flips one bit near the end, which lies in the enciphered body. The header stays readable,
    // which is why the proxy ends up with version 3 although its values are empty.
    damaged[damaged.size() - 3] ^= 0x40;
    coWriteFile(file("AGData", 45), damaged);
    EXPECT_FALSE(read(*p, Header{45, 0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(file("AGData", 45)));
    EXPECT_TRUE(p->m_modules->empty());
    EXPECT_EQ(p->m_header, (Header{45, 3, 0, 0}));
    EXPECT_FALSE(p->m_dirty || p->m_stale);
    EXPECT_FALSE(log.matching("Removing cached AGData object for user 45").empty());

    // Cut headers are removed too.
    coWriteFile(file("AGData", 46), "\xfe");
    EXPECT_FALSE(read(*p, Header{46, 0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(file("AGData", 46)));
}

TEST_F(COFSStoreTest, LegacyCipherFilesAreReadThenRewrittenWithTheDefault) {
    open("files", false);
    coWriteFile(file("AGData", 42), coRecord(Header{42, 2, 0, 0}, coOne("Alpha", 7), 1));
    CountedPointer<CachedObjectProxy> p = proxy();
    // The record was enciphered with cipher 1, so finding "Alpha" shows that the load tries more
    // than the default cipher.
    EXPECT_EQ(p->load(42, true)->count("Alpha"), 1u);
    p->save(42, "Beta", IVariant(8));
    p->commit(false);
    // Only the default cipher reads the new file.
    const std::string bytes = coFileBytes(file("AGData", 42));
    const ByteString record(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    Header h;
    uint64_t bodyStart = 0;
    // Gives the offset where the clear header ends; the ciphers must get the bytes from there on,
    // since the header was never enciphered.
    ASSERT_TRUE(ACOStore::readRecordHeader(record, h, bodyStart));
    const ByteString body = record.substr(bodyStart);
    EXPECT_NO_THROW(ACachedObjectProxy::sm_BlockCiphers->getCipher(0)->decipher(body));
    EXPECT_THROW(ACachedObjectProxy::sm_BlockCiphers->getCipher(1)->decipher(body), IException);
}

// What a write does to the other live proxies, and when a stale proxy may write.
TEST_F(COFSStoreTest, StaleProxyRules) {
    open("files", false);
    CountedPointer<CachedObjectProxy> writer = proxy();
    CountedPointer<CachedObjectProxy> same = proxy();
    CountedPointer<CachedObjectProxy> otherType = proxy("ConfigData");
    same->load(42, true);
    otherType->load(42, true);
    // Cleared after the loads, so that a flag found set below can come only from the writer's
    // commit. Both proxies hold oid 42, and the type alone tells them apart.
    same->m_stale = otherType->m_stale = false;
    writer->save(42, "Alpha", IVariant(1));
    writer->commit(false);
    EXPECT_TRUE(same->m_stale);
    EXPECT_FALSE(otherType->m_stale);

    // The writer's commit left the stored header at 42 0 1 0. The first proxy has the same local
    // revision and is refused, the second has 0 and is older, and the third wins by version 9
    // against 0, its local revision going from 0 to 1. The case that writes comes last because it
    // changes the stored header the others are measured against.
    const struct {
        const char* name;
        Header proxyHeader;
        bool expected;
    } cases[] = {
        {"stale with local changes", Header{42, 0, 1, 0}, false},
        {"stale, stored copy newer than it", Header{42, 0, 0, 0}, false},
        {"stale, its copy newer than the stored one", Header{42, 9, 0, 0}, true},
    };
    for (const auto& c : cases) {
        CountedPointer<CachedObjectProxy> p = proxy();
        p->m_header = c.proxyHeader;
        p->m_stale = true;
        (*p->m_modules)["Mine"] = IVariant(3);
        EXPECT_EQ(write(*p), c.expected) << c.name;
        if (c.expected) {
            EXPECT_EQ(p->m_header.localRevision, c.proxyHeader.localRevision + 1) << c.name;
            EXPECT_FALSE(p->m_stale) << c.name;
        }
        p->m_dirty = false;
    }
}

class COSQLiteStoreTest : public CachedObjectFixture {};

TEST_F(COSQLiteStoreTest, OneRowPerObjectAndTheToolReadsIt) {
    open("sqlite", false);
    {
        CountedPointer<CachedObjectProxy> p = proxy();
        p->save(42, "Alpha", IVariant(1));
        p->commit(false);
        // The second commit of the same object must replace its row and raise the local revision
        // to 2, which the header check below expects as "42 0 2 0".
        p->save(42, "Beta", IVariant(2));
        p->commit(false);
        // Same oid under another type: it must get a row of its own, since type and name together
        // identify an object.
        CountedPointer<CachedObjectProxy> c = proxy("ConfigData");
        c->save(42, "Gamma", IVariant(3));
        c->commit(false);
    }
    EXPECT_EQ(sqlitetest::cli(dbPath(), "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(sqlitetest::cli(dbPath(), "select type, name, count(*) from cached_objects group by type, name "
                                        "order by type;"),
              "AGData|0000002a|1\nConfigData|0000002a|1\n");
    // The clear header of the blob, read by Python from the tool's hex.
    const std::string hex =
        sqlitetest::cli(dbPath(), "select hex(data) from cached_objects where type = 'AGData';");
    const std::string blobFile = dir().path() + "/blob.bin";
    {
        std::ofstream out(blobFile, std::ios::binary);
        // Takes two hex digits per byte, "2A" giving 42, and stops at the newline that ends the
        // tool's output. The enclosing block closes the stream, so the bytes are on disk before
        // Python reads them.
        for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
            out.put(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    EXPECT_EQ(python({"header", blobFile}), "42 0 2 0\n");
    // Read back by a new proxy.
    CountedPointer<CachedObjectProxy> reader = proxy();
    // Alpha and Beta; Gamma belongs to the ConfigData object and must not show up here.
    EXPECT_EQ(reader->load(42, true)->size(), 2u);
}

// A row whose blob is damaged is deleted, and the peer sees no found copy.
TEST_F(COSQLiteStoreTest, DamagedRowIsDeleted) {
    open("sqlite", false);
    {
        CountedPointer<CachedObjectProxy> p = proxy();
        p->save(42, "Alpha", IVariant(1));
        p->commit(false);
    }
    // Changes the blob alone. Type and name stay, so the lookup still finds the row and the
    // failure comes from reading its content.
    sqlitetest::cli(dbPath(), "update cached_objects set data = x'2a000100DEADBEEF';");
    CountedPointer<CachedObjectProxy> reader = proxy();
    ACachedObjectProxy::DataHeader header{42, 0, 0, 0};
    {
        QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
        EXPECT_FALSE(ACachedObjectProxy::sm_coStoreImpl->readData(reader.get(), header));
    }
    EXPECT_EQ(sqlitetest::cli(dbPath(), "select count(*) from cached_objects;"), "0\n");
}

// A store file made before the table had its index (written here by the sqlite3 tool): opening it adds the
// index, the lookups use it, and the objects in it are still read and replaced.
TEST_F(COSQLiteStoreTest, AStoreWithoutTheIndexGetsItOnOpenAndKeepsItsObjects) {
    open("sqlite", false);
    {
        CountedPointer<CachedObjectProxy> p = proxy();
        p->save(42, "Alpha", IVariant(1));
        p->commit(false);
    }
    std::string hex = sqlitetest::cli(dbPath(), "select hex(data) from cached_objects;");
    // Must come before pop_back(), which is undefined on an empty string. The character taken off
    // is the tool's closing newline, which would break the x'...' literal below.
    ASSERT_FALSE(hex.empty());
    hex.pop_back();
    closeStore();
    // The "-wal" and "-shm" files belong to the deleted database and must not meet the new one of
    // the same name. Removing a file that doesn't exist isn't an error here.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(dbPath() + suffix);
    // The AGData row reuses the blob the store wrote, so it can still be deciphered. The
    // ConfigData row is there to be counted and is never loaded.
    sqlitetest::cli(dbPath(), "CREATE TABLE cached_objects ( type text,name text,data blob ); "
                              "INSERT INTO cached_objects VALUES ('AGData', '0000002a', x'" +
                                  hex + "'), ('ConfigData', '00000007', x'00');");
    ASSERT_EQ(sqlitetest::cli(dbPath(), "select count(*) from sqlite_master where type = 'index';"), "0\n");

    open("sqlite", false);
    EXPECT_EQ(sqlitetest::cli(dbPath(), "select count(*) from sqlite_master where type = 'index' and "
                                        "tbl_name = 'cached_objects';"),
              "1\n");
    for (const char* lookup : {"select data from cached_objects where name = '0000002a' and type = 'AGData';",
                               "delete from cached_objects where name = '0000002a' and type = 'AGData';"}) {
        // "explain query plan" describes the statement without running it, so the delete leaves
        // the row in place for the load below.
        const std::string plan = sqlitetest::cli(dbPath(), std::string("explain query plan ") + lookup);
        EXPECT_NE(plan.find("USING INDEX"), std::string::npos) << lookup << "\n" << plan;
    }
    CountedPointer<CachedObjectProxy> reader = proxy();
    ASSERT_EQ(reader->load(42, true)->size(), 1u);
    reader->save(42, "Beta", IVariant(2));
    reader->commit(false);
    // Still one AGData row: the commit replaced the one the tool had inserted, and the other
    // type's row was left alone.
    EXPECT_EQ(sqlitetest::cli(dbPath(), "select type, name, count(*) from cached_objects group by type, name "
                                        "order by type;"),
              "AGData|0000002a|1\nConfigData|00000007|1\n");
    EXPECT_EQ(sqlitetest::cli(dbPath(), "PRAGMA integrity_check;"), "ok\n");
    closeStore();
    // Opening once more shows that a table which already has its index is accepted, and that Alpha
    // from the old row and Beta from the new commit were both kept.
    open("sqlite", false);
    EXPECT_EQ(proxy()->load(42, true)->size(), 2u);
}

} // namespace costoretest
