// The file store's own rules: its files checked with gzip, Python's configparser and zlib; the layout version
// file; the CRC-32 check on load; one cache per name server; folders and writes that fail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Res/Projects/ProjectTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedFileSizeLimit.h"

namespace fileassetprojectstoretest {

using projecttest::crcOf;
using projecttest::memOf;
using projecttest::oidsOf;

// Sets the name server for the scope and puts the previous one back.
class ScopedNameServer {
public:
    ScopedNameServer(const char* host, unsigned short port) {
        // The current server has to be read before it is replaced, or there would be nothing to
        // restore.
        NetApp::getNSLocation(m_previous);
        NetApp::nameService(host, port);
    }
    ~ScopedNameServer() { NetApp::nameService(m_previous.host, m_previous.port); }

private:
    Endpoint m_previous;
};

// Runs a script in a separate Python process and returns its output. The script finds `args` from
// sys.argv[1] on.
std::string python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProgram(argv);
}

// Writes one project with values above the signed 32-bit range, then has outside tools read the
// files, so that a mistake made alike in writing and reading cannot go unnoticed.
TEST(FileAssetProjectStore, FilesReadWithGzipConfigparserAndZlib) {
    // Set before the store is made, because the cache folder is named after host and port, here
    // "ns.test_4100".
    ScopedNameServer ns("ns.test", 4100);
    testsupport::ScopedTempDir root;
    SmartPointer<FileAssetProjectStore> store(new FileAssetProjectStore(root.path()));
    ASSERT_TRUE(store->Init());
    EXPECT_EQ(store->cacheDir(), root / "res/ns.test_4100");
    // The version is a single byte with the value 2, not the character "2".
    EXPECT_EQ(testsupport::readFile(root / "res/ns.test_4100/version"), std::string("\x02", 1));

    const ByteString data = projecttest::rootDataOf({{"/", 1}, {"lessons", 0x80000001u}});
    MemStorage bytes = memOf(data);
    const uint32_t oid = 0xFFFFFFFEu; // written as -2
    // Oids, checksums and versions are recorded as signed numbers: version 0x90000000 is
    // 2415919104, less 4294967296 gives -1879048192. Dependencies are the exception, written
    // unsigned and in ascending order, so 0xFFFFFFF0 comes last as 4294967280.
    ASSERT_TRUE(store->updateProj(oid, "/", crcOf(data), 0x90000000u, bytes, oidsOf({0xFFFFFFF0u, 3, 12})));
    AssetProjectData lists;
    lists.m_oidToName = {{1, "/"}, {0x80000001u, "lessons"}};
    lists.m_nameToOid = {{"/", 1}, {"lessons", 0x80000001u}};
    // The update above tied "/" to the oid written as -2, and these lists tie it to 1. In the
    // records both oids keep their name, while the name "/" leads to 1.
    store->updateProjLists(lists);

    const std::string bin = store->dataFilePath(oid).c_str();
    // The file name uses the unsigned form of the oid, unlike the records.
    EXPECT_EQ(bin, store->cacheDir() + "/project_4294967294.bin");
    EXPECT_TRUE(testsupport::readFile(bin) == std::string(data.begin(), data.end()))
        << "the bytes as received";
    // With `sh -c` the argument after the script is $0, so the path needs no quoting of its own.
    // "ok" is printed only if gzip accepts the file.
    EXPECT_EQ(testsupport::runProgram({"sh", "-c", "gzip -t \"$0\" && echo ok", bin}), "ok\n");

    // Strict parsing fails on a repeated key or section, and the plain `str` transform keeps the
    // case of names, which configparser would otherwise lower. Items are sorted as text, which is
    // why -2 comes before -2147483647.
    const std::string records =
        python("import configparser, sys\n"
               "c = configparser.ConfigParser(delimiters=('=',), interpolation=None, strict=True)\n"
               "c.optionxform = str\n"
               "c.read(sys.argv[1])\n"
               "sections = {s.strip(): s for s in c.sections()}  # headers are written as [ name ]\n"
               "for s in ['Names', 'Oids', 'CRCs', 'Versions', 'Depends']:\n"
               "    print(s, sorted(c[sections[s]].items()))\n",
               {store->cacheDir() + "/projects.dat"});
    EXPECT_EQ(records, "Names [('-2', '/'), ('-2147483647', 'lessons'), ('1', '/')]\n"
                       "Oids [('/', '1'), ('lessons', '-2147483647')]\n"
                       "CRCs [('-2', '" +
                           std::to_string(int32_t(crcOf(data))) +
                           "')]\n"
                           "Versions [('-2', '-1879048192')]\n"
                           "Depends [('-2', '3,12,4294967280')]\n");
    // The checksum covers the file as stored, in compressed form, not the unpacked content.
    const std::string zlibCrc =
        python("import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))", {bin});
    EXPECT_EQ(zlibCrc, std::to_string(crcOf(data)) + "\n");

    store = nullptr; // destroyed: a new store reads the same records
    SmartPointer<FileAssetProjectStore> again(new FileAssetProjectStore(root.path()));
    MemStorage loaded(true);
    OidSet depends;
    // Init was not called on this store, so loading has to open the cache itself.
    EXPECT_TRUE(again->loadProjData(oid, loaded, depends));
    EXPECT_EQ(depends, oidsOf({3, 12, 0xFFFFFFF0u}));
    uint32_t found = 0;
    EXPECT_TRUE(again->loadProjOid("lessons", found));
    EXPECT_EQ(found, 0x80000001u);
}

// Runs once with an old layout version, which must empty the folder, and once with the current
// one, which must leave it alone.
TEST(FileAssetProjectStore, OtherLayoutVersionsAreEmptied) {
    ScopedNameServer ns("ns.test", 4100);
    for (const char version : {'\x01', '\x02'}) {
        testsupport::ScopedTempDir root;
        const std::string dir = root / "res/ns.test_4100";
        // Nested folders, because emptying must also remove folders that are not empty themselves.
        ASSERT_EQ(system(("mkdir -p '" + dir + "/sub/deeper'").c_str()), 0);
        testsupport::writeFile(dir + "/version", std::string(1, version));
        testsupport::writeFile(dir + "/project_5.bin", "old");
        CapturedLog log;
        SmartPointer<FileAssetProjectStore> store(new FileAssetProjectStore(root.path()));
        ASSERT_TRUE(store->Init());
        const bool purged = version == '\x01';
        EXPECT_EQ(testsupport::readFile(dir + "/version"), std::string("\x02", 1));
        EXPECT_EQ(access((dir + "/project_5.bin").c_str(), F_OK) == 0, !purged);
        EXPECT_EQ(access((dir + "/sub").c_str(), F_OK) == 0, !purged);
        EXPECT_EQ(log.linesWith("Purging cache version 1.  Creating new version 2").size(), purged ? 1u : 0u);
    }
}

// A project whose data cannot be trusted is removed completely, file and record, so that it counts
// as absent and can be fetched again.
TEST(FileAssetProjectStore, ChangedDataFailsTheCrcAndIsErased) {
    testsupport::ScopedTempDir root;
    SmartPointer<FileAssetProjectStore> store(new FileAssetProjectStore(root.path()));
    ASSERT_TRUE(store->Init());
    const ByteString data = projecttest::projectDescsOf({"P.a"});
    MemStorage bytes = memOf(data);
    ASSERT_TRUE(store->updateProj(7, "P", crcOf(data), 1, bytes, oidsOf({})));
    std::string changed = testsupport::readFile(store->dataFilePath(7).c_str());
    // Flips one bit in the middle. The length stays the same, so only the checksum can reveal the
    // change.
    changed[changed.size() / 2] ^= 0x20;
    testsupport::writeFile(store->dataFilePath(7).c_str(), changed);

    MemStorage loaded(true);
    OidSet depends;
    EXPECT_FALSE(store->loadProjData(7, loaded, depends));
    EXPECT_FALSE(store->dataExists(7)) << "the file is deleted";
    uint32_t oid = 0;
    EXPECT_FALSE(store->loadProjOid("P", oid)) << "and the record";

    // A record without its data file: reported missing and erased.
    bytes = memOf(data);
    ASSERT_TRUE(store->updateProj(8, "Q", crcOf(data), 1, bytes, oidsOf({})));
    // Deleted behind the store's back, so the record still claims a file that is gone.
    ASSERT_EQ(unlink(store->dataFilePath(8).c_str()), 0);
    CapturedLog log;
    EXPECT_FALSE(store->loadProjData(8, loaded, depends));
    EXPECT_EQ(log.linesWith("Could not open " + std::string(store->dataFilePath(8).c_str())).size(), 1u);
    EXPECT_FALSE(store->loadProjOid("Q", oid));
}

// The same root folder and the same oid under two name servers must not mix, since an oid of one
// server may mean another project on the next.
TEST(FileAssetProjectStore, OneCachePerNameServer) {
    testsupport::ScopedTempDir root;
    const ByteString data = projecttest::projectDescsOf({"P.a"});
    std::string first;
    {
        ScopedNameServer ns("one.test", 1);
        SmartPointer<FileAssetProjectStore> store(new FileAssetProjectStore(root.path()));
        ASSERT_TRUE(store->Init());
        MemStorage bytes = memOf(data);
        ASSERT_TRUE(store->updateProj(7, "P", crcOf(data), 1, bytes, oidsOf({})));
        // Copied into a string, because the store is gone by the time it is compared.
        first = store->cacheDir().c_str();
    }
    // The largest port number, which must appear in full in the folder name.
    ScopedNameServer ns("two.test", 65535);
    SmartPointer<FileAssetProjectStore> store(new FileAssetProjectStore(root.path()));
    ASSERT_TRUE(store->Init());
    EXPECT_EQ(store->cacheDir(), root / "res/two.test_65535");
    EXPECT_NE(store->cacheDir().c_str(), first);
    EXPECT_FALSE(store->dataExists(7)) << "the second server's cache starts empty";
}

TEST(FileAssetProjectStore, FailuresOfTheFolderAndOfWrites) {
    testsupport::ScopedTempDir root;
    // A plain file named "res" makes it impossible to create the cache folder below it.
    testsupport::writeFile(root / "res", "a file where the folder should be");
    SmartPointer<FileAssetProjectStore> store(new FileAssetProjectStore(root.path()));
    EXPECT_FALSE(store->Init());
    uint32_t oid = 0;
    // The store stays usable without its folder: a lookup reports that nothing was found.
    EXPECT_FALSE(store->loadProjOid("P", oid));
    store->deleteAllData(); // nothing open: does nothing
    ASSERT_EQ(unlink((root / "res").c_str()), 0);
    // The earlier failure is not remembered, so the same object recovers once the obstacle is
    // gone.
    EXPECT_TRUE(store->Init()) << "a later call tries again";

    // A data file that cannot be written: logged, false, no record.
    const std::string big(20000, 'x');
    const ByteString data(reinterpret_cast<const unsigned char*>(big.data()), big.size());
    MemStorage bytes = memOf(data);
    CapturedLog log;
    {
        // The data has 20000 bytes and files may grow to 8192, so the write fails partway. The
        // braces lift the limit again before the checks.
        testsupport::ScopedFileSizeLimit limit(8192);
        EXPECT_FALSE(store->updateProj(7, "P", crcOf(data), 1, bytes, oidsOf({})));
    }
    EXPECT_EQ(log.linesWith("While trying to update a definition, caught << ").size(), 1u);
    QXString<char> name;
    uint32_t crc = 0;
    uint32_t version = 0;
    // Neither a record nor a partial file may stay behind, or a later load would find a project
    // that was never completely stored.
    EXPECT_FALSE(store->loadProjInfo(7, name, crc, version));
    EXPECT_FALSE(store->dataExists(7));
}

// Decodes comma-separated lists as they stand in the "Depends" records and drops items that are
// not valid oids, without giving up the rest.
TEST(FileAssetProjectStore, DependencyListsSkipWhatIsNoOid) {
    struct Case {
        const char* text;
        std::vector<uint32_t> oids;
    };
    // Blanks around numbers and empty items do no harm. In the fourth list "x" is no number, -1
    // and 0 are below the range, and 4294967296 is one above the largest 32-bit value, so 7 and 8
    // remain. The last row shows that the largest value itself is accepted.
    const Case cases[] = {
        {"", {}},
        {"3,12", {3, 12}},
        {" 4 , 5,,6 ", {4, 5, 6}},
        {"7,x,-1,0,4294967296,99999999999,8", {7, 8}},
        {"4294967295", {4294967295u}},
    };
    for (const Case& c : cases) {
        // Starts with 99, which none of the lists contains, so the comparison also shows that
        // decoding replaces the old contents, even for an empty text.
        OidSet out = oidsOf({99});
        FileAssetProjectStore::decodeOidString(out, c.text);
        EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), c.oids) << c.text;
    }
}

} // namespace fileassetprojectstoretest
