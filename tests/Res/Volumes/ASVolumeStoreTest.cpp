/*
 * Tests a cache that packs files into numbered volume files and finds them through an index file,
 * vindex.bin. A batch is created as handles, filled, then committed by done, which appends records
 * to a volume and then to the index. Constructing a store over the same folder reads the index
 * again, prunes removed records and cuts off damage; many tests rely on this to see what really
 * reached the disk. The rest cover choosing between revisions, recovery, collecting old volumes,
 * threads, use inside a tee, and creation from configuration.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Res/Files/ASFileSystem.h"
#include "Res/Integrity/ContentDigests.h"
#include "Res/Manager/ManagerTestSupport.h"
#include "Res/Stores/ASSQLite.h"
#include "Res/Stores/ASTee.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Res/Volumes/ASVolumeStore.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/SQLiteTestSupport.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/SQLite/SQLiteDB.h"

namespace asvolumestoretest {

using testsupport::runProgram;

// One file to store. Its declared size is taken from bytes, so tests of a wrong length create
// their handles by hand.
struct Stored {
    std::string name;
    uint32_t revision;
    std::string bytes;
};

// A volume store in a temporary folder, with helpers that store batches and show the files as xxd does.
class VolumeStore : public ::testing::Test {
protected:
    // Volumes of 10 MB keep the small tests in volume 0, and a maximum of 0 turns collection off.
    void SetUp() override { m_store = make(10, 0); }
    // Each call opens the same folder, so assigning the result to m_store acts as a restart. The
    // new store is built before the old one is released; tests that change the files from outside
    // first set m_store to null.
    CountedPointer<ASVolumeStore> make(unsigned volumeMB, unsigned maxMB) {
        return CountedPointer<ASVolumeStore>(new ASVolumeStore(m_dir.path() + "/cache", volumeMB, maxMB));
    }
    std::string path(const std::string& name) const { return m_dir.path() + "/cache/" + name; }
    // The file's bytes as one line of lower-case hex.
    std::string hex(const std::string& name) const {
        // The huge column count keeps the dump on one line. Each byte takes two digits, so
        // positions in the checks are twice the byte offset.
        std::string out = runProgram({"xxd", "-p", "-c", "1000000", path(name)});
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    uint64_t sizeOf(const std::string& name) const {
        const std::string out = runProgram({"stat", "-c", "%s", path(name)});
        // No output from stat counts as size 0, so a missing file doesn't make the number
        // conversion throw.
        return out.empty() ? 0 : std::stoull(out);
    }
    bool present(const std::string& name) const { return IFile::exists(path(name)); }
    // Overwrites one byte in place with `xxd -r`.
    void patch(const std::string& name, uint64_t at, const std::string& byteHex) {
        char address[32];
        // xxd -r reads a hexadecimal address, a colon and the bytes: position 8 with "ff" becomes
        // "00000008: ff".
        std::snprintf(address, sizeof address, "%08llx: ", static_cast<unsigned long long>(at));
        const std::string script =
            "echo '" + std::string(address) + byteHex + "' | xxd -r - '" + path(name) + "'";
        runProgram({"sh", "-c", script});
    }
    // Creates and fills the handles without committing them. Nothing is served until the returned
    // batch is handed to done.
    static std::vector<CountedPointer<AssetFileHandle>> fill(ASVolumeStore& store,
                                                             const std::vector<Stored>& files) {
        std::vector<CountedPointer<AssetFileHandle>> batch;
        for (const Stored& f : files) {
            CountedPointer<AssetFileHandle> h =
                store.create(FileVer(f.name, f.revision, uint32_t(f.bytes.size())));
            EXPECT_TRUE(h) << f.name;
            // A refused file has already failed the check above, and skipping it lets the rest of
            // the batch go on.
            if (!h)
                continue;
            if (!f.bytes.empty()) {
                EXPECT_EQ(
                    h->Save(reinterpret_cast<const unsigned char*>(f.bytes.data()), int32_t(f.bytes.size())),
                    int32_t(f.bytes.size()));
            }
            batch.push_back(h);
        }
        return batch;
    }
    // One call is one batch. Tests that need separate commits, for example for two revisions, call
    // it twice.
    static void put(ASVolumeStore& store, const std::vector<Stored>& files) {
        store.done(fill(store, files));
    }
    // The whole file as the store serves it; "<none>" without a handle.
    static std::string get(ASVolumeStore& store, const std::string& name, uint32_t revision = 0) {
        CountedPointer<AssetFileHandle> h = store.open(FileVer(name, revision, 0), false);
        if (!h)
            return "<none>";
        std::string out(h->size(), '\0');
        const int32_t got = h->Load(reinterpret_cast<unsigned char*>(out.data()), int32_t(out.size()));
        // A negative result from Load becomes an empty string; converted directly to size_t it
        // would ask for an enormous length.
        out.resize(size_t(std::max(got, 0)));
        return out;
    }
    static std::string hexOf(const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        // Reading the bytes as unsigned keeps values from 0x80 up from turning into negative table
        // positions.
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

    // The folder is declared before the store because members are destroyed in reverse order: the
    // store has to be gone before its directory is removed.
    testsupport::ScopedTempDir m_dir;
    CountedPointer<ASVolumeStore> m_store;
};

// Two files in one batch into an empty store: volume 0 with both records back to back, and the index header
// followed by one record per file.
TEST_F(VolumeStore, FilesAreByteExact) {
    // A new index is just its 8-byte header: the magic 0xFEDCBA97 and the number 2, both
    // little-endian.
    EXPECT_EQ(hex("vindex.bin"), "97badcfe02000000");
    EXPECT_EQ(m_store->indexEnd(), 8u);
    put(*m_store, {{"a/x", 3, "ABCD"}, {"a/yy", 7, "abcdef"}});
    // A volume record is a 4-byte size, the content and a 4-byte trailer, so it takes 8 bytes more
    // than the file. "ABCD" fills bytes 0 to 11, and the second record starts at 12.
    EXPECT_EQ(hex("vol_00000.bin"), "04000000414243446745230106000000616263646566"
                                    "67452301");
    // An index record holds the size, a one-byte name length, the name, the revision, a two-byte
    // volume number, the offset and a closing magic byte. That is 16 bytes plus the name: 19 for
    // "a/x" and 20 for "a/yy".
    EXPECT_EQ(hex("vindex.bin"), "97badcfe02000000"
                                 "04000000"
                                 "03"
                                 "612f78"
                                 "03000000"
                                 "0000"
                                 "00000000"
                                 "0e"
                                 "06000000"
                                 "04"
                                 "612f7979"
                                 "07000000"
                                 "0000"
                                 "0c000000"
                                 "0e");
    EXPECT_EQ(m_store->indexEnd(), 8u + 19 + 20);
    // The mark is where the last live record of a volume ends: 12 + 14 = 26.
    EXPECT_EQ(m_store->highWaterMarks(), (std::map<uint32_t, uint64_t>{{0, 26}}));
    ASSERT_EQ(m_store->entriesOf("a/yy").size(), 1u);
    // The position of an entry is where its index record starts, right after the header and the
    // first record. Removal needs it to change that record in place.
    EXPECT_EQ(m_store->entriesOf("a/yy")[0].indexPosition, 8u + 16 + 3);
    EXPECT_EQ(get(*m_store, "a/x"), "ABCD");
    EXPECT_EQ(get(*m_store, "a/yy"), "abcdef");

    // A second store over the same folder reads what the first wrote, and appends behind it.
    m_store = make(10, 0);
    EXPECT_EQ(m_store->indexEnd(), 47u);
    EXPECT_EQ(get(*m_store, "a/yy"), "abcdef");
    put(*m_store, {{"b", 1, "Z"}});
    // 52 digits skip the 26 bytes already there, so this shows that reopening appended and left
    // the old records alone.
    EXPECT_EQ(hex("vol_00000.bin").substr(52), "010000005a67452301");
    // 94 digits skip the earlier 47 bytes of index. The offset 1a is 26, the old high-water mark.
    EXPECT_EQ(hex("vindex.bin").substr(94), "01000000"
                                            "01"
                                            "62"
                                            "01000000"
                                            "0000"
                                            "1a000000"
                                            "0e");
}

// Large files are written from their handles, small ones and the record words from a copy: the records
// still lie back to back in batch order.
TEST_F(VolumeStore, LargeAndSmallFilesShareAVolumeInOrder) {
    std::string big(100000, 'B');
    // Different first and last bytes reveal content that is shifted or cut by even one byte, which
    // a run of equal letters would hide.
    big[0] = '<';
    big.back() = '>';
    put(*m_store, {{"s1", 1, "x"}, {"big", 1, big}, {"s2", 1, "yz"}});
    // The records take 1 + 8, 100000 + 8 and 2 + 8 bytes. An exact total rules out padding between
    // them.
    EXPECT_EQ(sizeOf("vol_00000.bin"), 9u + (big.size() + 8) + 10);
    EXPECT_EQ(m_store->entriesOf("s2")[0].offset, 9u + big.size() + 8);
    EXPECT_EQ(hex("vol_00000.bin").substr(2 * (9 + big.size() + 8)), "02000000797a67452301");
    // Reopening makes the reads depend on what was written to disk and not on anything the first
    // store remembered.
    m_store = make(10, 0);
    EXPECT_EQ(get(*m_store, "s1"), "x");
    EXPECT_EQ(get(*m_store, "big"), big);
    EXPECT_EQ(get(*m_store, "s2"), "yz");
}

TEST_F(VolumeStore, RevisionsCreateAndListings) {
    put(*m_store, {{"snd/a.wav", 5, "five!"}, {"snd/b.wav", 1, "b"}, {"img/c", 2, "cc"}});
    EXPECT_EQ(get(*m_store, "snd/a.wav", 3), "five!") << "a later revision answers";
    EXPECT_EQ(get(*m_store, "snd/a.wav", 6), "<none>");
    EXPECT_EQ(get(*m_store, "snd/zzz"), "<none>");
    CountedPointer<AssetFileHandle> h = m_store->open(FileVer("snd/a.wav", 0, 0), false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->revision(), 5u);
    EXPECT_EQ(h->bytesWritten(), 5u);
    EXPECT_FALSE(m_store->create(FileVer("snd/a.wav", 5, 5))) << "that revision is stored";
    // Storing revision 6 adds a copy beside revision 5. Both stay listed, the newest last, and
    // that one answers a request without a revision.
    put(*m_store, {{"snd/a.wav", 6, "six!!!"}});
    std::vector<FileRegistry::Entry> copies = m_store->entriesOf("snd/a.wav");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1].revision, 6u) << "the newer is current";
    EXPECT_EQ(get(*m_store, "snd/a.wav"), "six!!!");

    std::vector<QXString<char>> names;
    EXPECT_TRUE(m_store->files("snd/", names));
    // The prefix is removed from the names, and a.wav appears once although two copies are stored.
    EXPECT_EQ(names, (std::vector<QXString<char>>{"a.wav", "b.wav"}));
    FileVerRegistry all;
    EXPECT_TRUE(m_store->allFiles(all));
    // Four copies give three entries, because each name is reported once with its current
    // revision.
    EXPECT_EQ(all.size(), 3u);
    unsigned index = 0;
    FileVer a;
    ASSERT_TRUE(all.findIndexOf("snd/a.wav", index));
    ASSERT_TRUE(all.getEntryByIndex(index, a));
    EXPECT_EQ(a.revision, 6u);
    EXPECT_EQ(a.size, 6u);
}

// The copy served is the most recently stored one the publisher made. Copies of revisions 1 then 2 (2
// current), under digest tables listing various revisions, asked for revision 1 and 2: a revision the
// table does not list (of a name it lists) is passed over by open and by a group's preLoad alike; a name the
// table does not list at all, or no table, keeps the rule of the newest copy.
TEST_F(VolumeStore, TheCurrentCopyIsTheNewestThePublisherMade) {
    put(*m_store, {{"QX\\Main\\Hello.irt", 1, "rev one"}});
    put(*m_store, {{"QX\\Main\\Hello.irt", 2, "rev two"}});
    // The entries carry empty digests; these cases depend only on which name and revision pairs
    // the table lists.
    const auto tableOf = [](const std::vector<uint32_t>& revisions, const char* name) {
        ContentDigests::Entries entries;
        for (uint32_t revision : revisions)
            entries.emplace(std::make_pair(QXString<char>(name), revision), ContentDigests::Entry{});
        return ContentDigests::write(entries);
    };
    // With revision 1 listed, copy 2 is passed over because the table knows the name but not that
    // revision. Copy 1 then answers a request for 1 but is too old for a request for 2. With only
    // 3 listed, both copies are passed over. The table's names are lower case while the stored one
    // is mixed, so matching ignores case.
    const struct {
        const char* what;
        std::vector<uint32_t> listed;
        const char* name;
        std::string forOne; // served for revision 1
        std::string forTwo; // served for revision 2
    } cases[] = {
        {"no table", {}, "", "rev two", "rev two"},
        {"revision 1 published", {1}, "qx\\main\\hello.irt", "rev one", "<none>"},
        {"revision 2 published", {2}, "qx\\main\\hello.irt", "rev two", "rev two"},
        {"both published", {1, 2}, "qx\\main\\hello.irt", "rev two", "rev two"},
        {"only revision 3 published", {3}, "qx\\main\\hello.irt", "<none>", "<none>"},
        {"another name published", {7}, "qx\\main\\other.irt", "rev two", "rev two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is shared state and would otherwise carry over from the case before; the first
        // case needs there to be none.
        ContentDigests::reset();
        QXString<char> why;
        if (!c.listed.empty()) {
            ASSERT_TRUE(ContentDigests::accept(tableOf(c.listed, c.name), 0, true, why)) << why;
        }
        EXPECT_EQ(get(*m_store, "QX\\Main\\Hello.irt", 1), c.forOne);
        EXPECT_EQ(get(*m_store, "QX\\Main\\Hello.irt", 2), c.forTwo);
        for (uint32_t revision : {1u, 2u}) {
            CountedPointer<AssetGroup> group(new AssetGroup(""));
            group->Add(FileVer("QX\\Main\\Hello.irt", revision, 0));
            AssetStoreChain chain;
            m_store->preLoad(chain, *group);
            // preLoad must agree with open: a file leaves the wanted list exactly when open would
            // serve it. Otherwise a group could count a file as present that can't then be opened.
            EXPECT_EQ(group->wanted().empty(), (revision == 1 ? c.forOne : c.forTwo) != "<none>") << revision;
        }
    }
    // Later tests in the same process would otherwise be judged by the last table.
    ContentDigests::reset();
    EXPECT_EQ(m_store->entriesOf("QX\\Main\\Hello.irt").size(), 2u) << "nothing is removed by reading";
}

TEST_F(VolumeStore, EmptyBatchesAndRefusedHandlesWriteNothing) {
    put(*m_store, {{"keep", 1, "K"}});
    // Snapshots of both files, compared below to show that new records were added behind the old
    // bytes without changing them.
    const std::string index = hex("vindex.bin");
    const std::string volume = hex("vol_00000.bin");
    CapturedLog log;
    m_store->done({});
    put(*m_store, {{"empty", 1, ""}});
    // A handle holding fewer bytes than it declares is refused; the rest of its batch is stored.
    CountedPointer<AssetFileHandle> shortOne = m_store->create(FileVer("short", 1, 5));
    EXPECT_EQ(shortOne->Save(reinterpret_cast<const unsigned char*>("abc"), 3), 3);
    // Offset 3 plus 3 bytes reaches 6, above the declared 5. The write is refused whole, so
    // nothing is copied, not even the part that would fit.
    EXPECT_EQ(shortOne->FileSeekWrite(reinterpret_cast<const unsigned char*>("xyz"), 3, 3), 0)
        << "a write beyond the declared size";
    CountedPointer<AssetFileHandle> foreign = m_store->create(FileVer("long", 1, 2));
    foreign->Save(reinterpret_cast<const unsigned char*>("ab"), 2);
    // The batch mixes a short handle, a good one and a null one; the bad ones must not keep the
    // good one from being stored.
    m_store->done({shortOne, foreign, nullptr});
    // The index grows by one record, 16 + 4 bytes for "long", counted in hex digits. Neither the
    // empty file nor the short one got a record.
    EXPECT_EQ(hex("vindex.bin").size(), index.size() + 2 * (16 + 4));
    EXPECT_EQ(hex("vindex.bin").substr(0, index.size()), index);
    EXPECT_EQ(get(*m_store, "short"), "<none>");
    EXPECT_EQ(get(*m_store, "empty"), "<none>");
    EXPECT_EQ(get(*m_store, "long"), "ab");
    // Only the short file is reported. The empty one matches its declared size of 0 and is left
    // out without this message.
    EXPECT_EQ(log.linesWith("its bytes differ in length from its declared size").size(), 1u);
    EXPECT_FALSE(present("vol_00001.bin"));
    EXPECT_EQ(hex("vol_00000.bin").substr(0, volume.size()), volume);
}

TEST_F(VolumeStore, RemovalInvalidatesAndTheNextReadPrunes) {
    put(*m_store, {{"gone", 1, "GONE"}, {"stays", 2, "here"}});
    EXPECT_FALSE(m_store->remove(FileVer("gone", 2, 0))) << "no such revision";
    EXPECT_FALSE(m_store->remove(FileVer("nothing", 1, 0)));
    EXPECT_TRUE(m_store->remove(FileVer("gone", 1, 0)));
    EXPECT_EQ(get(*m_store, "gone"), "<none>");
    // Digits 16 to 23 are bytes 8 to 11, the size field of the first record. A size of 0 marks a
    // record as removed.
    EXPECT_EQ(hex("vindex.bin").substr(16, 8), "00000000") << "the size field is zeroed in place";
    // The index keeps its length, because removal overwrites a field and leaves the cleaning up to
    // the next time the index is read.
    EXPECT_EQ(sizeOf("vindex.bin"), 8u + 20 + 21);

    m_store = make(10, 0);
    // The dead record is gone and "stays" has moved up to byte 8 of the index. Its offset is still
    // 12, since pruning rewrites the index and leaves the volume as it was.
    EXPECT_EQ(hex("vindex.bin"), "97badcfe02000000"
                                 "04000000"
                                 "05"
                                 "7374617973"
                                 "02000000"
                                 "0000"
                                 "0c000000"
                                 "0e");
    EXPECT_FALSE(present("vindex.bin.temp"));
    EXPECT_NE(hex("vol_00000.bin").find(hexOf("GONE")), std::string::npos) << "the bytes stay in the volume";
    EXPECT_EQ(get(*m_store, "stays"), "here");
    EXPECT_EQ(m_store->indexEnd(), 8u + 21);
}

// Damaged files: a bad trailer, a cut volume and a deleted volume each empty the store; a cut or damaged
// index keeps every record before the damage and heals at the next write.
TEST_F(VolumeStore, DamagedTrailerEmptiesTheStore) {
    put(*m_store, {{"one", 1, "1111"}, {"two", 1, "22"}});
    // Byte 8 follows the 4-byte size and the 4 bytes of content, so it is the first byte of the
    // trailer of "one".
    patch("vol_00000.bin", 8, "ff");
    CapturedLog log;
    EXPECT_EQ(get(*m_store, "one"), "<none>");
    EXPECT_EQ(log.linesWith("Invalid magic number in volume entry").size(), 1u);
    EXPECT_EQ(
        log.linesWith("Found errors reading from local cache (volume store). Resetting from file.").size(),
        1u);
    EXPECT_EQ(hex("vindex.bin"), "97badcfe02000000");
    EXPECT_FALSE(present("vol_00000.bin"));
    // The record of "two" was intact, but the reset discards the whole cache and not just the
    // damaged file.
    EXPECT_EQ(get(*m_store, "two"), "<none>");
    // The emptied store can be used at once, without being reopened.
    put(*m_store, {{"three", 1, "3"}});
    EXPECT_EQ(get(*m_store, "three"), "3");
}

TEST_F(VolumeStore, TruncatedVolumeEmptiesTheStoreAtTheCutRecord) {
    put(*m_store, {{"one", 1, "1111"}, {"two", 1, "22"}});
    // "one" fills bytes 0 to 11 and "two" should end at 22. Cutting at 16 leaves the size word of
    // "two" with nothing after it.
    runProgram({"truncate", "-s", "16", path("vol_00000.bin")});
    EXPECT_EQ(get(*m_store, "one"), "1111") << "the record before the cut is whole";
    EXPECT_EQ(get(*m_store, "two"), "<none>");
    EXPECT_EQ(hex("vindex.bin"), "97badcfe02000000");
    // "one" was readable a moment ago, but the failed read of "two" has emptied the store.
    EXPECT_FALSE(m_store->open(FileVer("one", 0, 0), false));
}

TEST_F(VolumeStore, DeletedVolumeDiscardsTheWholeCache) {
    m_store = make(1, 0);
    const std::string mib(1 << 20, 'm');
    // The first record takes 1 MiB + 8 bytes, which is over the 1 MB threshold, so the second file
    // goes to volume 1.
    put(*m_store, {{"first", 1, mib}, {"second", 1, mib}});
    EXPECT_EQ(m_store->highWaterMarks(),
              (std::map<uint32_t, uint64_t>{{0, mib.size() + 8}, {1, mib.size() + 8}}));
    ASSERT_TRUE(present("vol_00000.bin"));
    // The store is released first so that the volume is deleted between two runs and the loss is
    // found when the index is read again.
    m_store = nullptr;
    ASSERT_TRUE(IFile::remove(path("vol_00001.bin")));
    CapturedLog log;
    m_store = make(1, 0);
    EXPECT_EQ(log.linesWith("Index entry points to volume that doesn't exist:  1").size(), 1u);
    EXPECT_FALSE(present("vol_00000.bin")) << "present volumes go too";
    EXPECT_EQ(hex("vindex.bin"), "97badcfe02000000");
    EXPECT_EQ(get(*m_store, "first"), "<none>");
}

TEST_F(VolumeStore, CutIndexKeepsEarlierRecordsAndHeals) {
    // Two batches, so each record is appended to the index on its own and the second can be cut
    // without touching the first.
    put(*m_store, {{"one", 1, "1111"}});
    put(*m_store, {{"two", 1, "22"}});
    m_store = nullptr;
    // The header and the first record take 27 bytes; the 10 more leave the second record
    // incomplete at 10 of its 19 bytes.
    runProgram({"truncate", "-s", std::to_string(8 + 19 + 10), path("vindex.bin")});
    m_store = make(10, 0);
    EXPECT_EQ(m_store->indexEnd(), 27u) << "the start of the cut record";
    EXPECT_EQ(get(*m_store, "one"), "1111");
    EXPECT_EQ(get(*m_store, "two"), "<none>");
    // The volume file still holds 22 bytes, but the mark counts only records the index knows, and
    // that leaves the 12 bytes of "one".
    EXPECT_EQ(m_store->highWaterMarks(), (std::map<uint32_t, uint64_t>{{0, 12}}));
    put(*m_store, {{"new", 4, "NEW"}});
    // The new file is placed above the high-water mark of the live records, over the lost one's bytes.
    EXPECT_EQ(m_store->entriesOf("new")[0].offset, 12u);
    m_store = make(10, 0);
    EXPECT_EQ(get(*m_store, "new"), "NEW");
    EXPECT_EQ(get(*m_store, "one"), "1111");
    // The new 19-byte record starts at 27 and covers the 10 leftover bytes, so no trace of the cut
    // record remains in the index.
    EXPECT_EQ(sizeOf("vindex.bin"), 27u + 19);
}

TEST_F(VolumeStore, IndexHeaderAndRecordChecks) {
    put(*m_store, {{"one", 1, "1111"}, {"two", 1, "22"}});
    m_store = nullptr;
    // A larger magic is accepted.
    patch("vindex.bin", 0, "98");
    m_store = make(10, 0);
    EXPECT_EQ(get(*m_store, "two"), "22");
    m_store = nullptr;
    // A damaged record magic stops the reading there, keeping the records before it.
    patch("vindex.bin", 27 + 15 + 3, "0f");
    m_store = make(10, 0);
    EXPECT_EQ(get(*m_store, "one"), "1111");
    EXPECT_EQ(get(*m_store, "two"), "<none>");
    EXPECT_EQ(m_store->indexEnd(), 27u);
    m_store = nullptr;
    // A smaller magic: a new, empty index; the volumes stay until a new volume 0 replaces them.
    patch("vindex.bin", 0, "96");
    CapturedLog log;
    m_store = make(10, 0);
    EXPECT_EQ(log.linesWith("Error reading header: ").size(), 1u);
    EXPECT_EQ(hex("vindex.bin"), "97badcfe02000000");
    EXPECT_TRUE(present("vol_00000.bin"));
    put(*m_store, {{"z", 1, "z"}});
    // The new file starts at offset 0 and is all the volume contains, so the old records were
    // replaced and not appended to.
    EXPECT_EQ(hex("vol_00000.bin"), "010000007a67452301");
}

TEST_F(VolumeStore, ThresholdsAreSixtyFourBit) {
    CountedPointer<ASVolumeStore> big = make(4096, 4096);
    // 4096 shifted left by 20 is 2 to the power of 32, which would become 0 in 32 bits and read as
    // having no limit.
    EXPECT_EQ(big->volumeSizeThreshold(), 4096ull << 20);
    EXPECT_EQ(big->maxSizeThreshold(), 4096ull << 20);
    // Index records store offsets in 4 bytes, so this is the largest offset they can express.
    EXPECT_EQ(big->maxVolumeOffset(), 0xFFFFFFFFu);
    CountedPointer<ASVolumeStore> usual = make(10, 100);
    EXPECT_EQ(usual->maxVolumeIndex(), 409u);
    EXPECT_EQ(usual->maxVolumeOffset(), 104857600u);
}

// Garbage collection in preLoad: whole volumes, lowest first, while the total is above the maximum and a
// volume is not in use.
class VolumeCollection : public VolumeStore {
protected:
    // The files are put straight on the wanted list, so a test can ask for the same name at two
    // revisions. What remains is copied to m_left because the group ends with this call.
    void preLoad(ASVolumeStore& store, const std::vector<FileVer>& wanted = {}) {
        CountedPointer<AssetGroup> group(new AssetGroup("g"));
        for (const FileVer& v : wanted)
            group->wanted().push_back(v);
        AssetStoreChain chain;
        store.preLoad(chain, *group);
        m_left.assign(group->wanted().begin(), group->wanted().end());
    }
    // An index naming two sparse volumes, each with one 16-byte record ending near 4 GiB.
    static constexpr uint32_t kNearEnd = 0xFFFFFF00u;
    void writeNearlyFullVolumes() {
        // The running store is released before its index is replaced from outside.
        m_store = nullptr;
        MemStorage index(true);
        // The index needs integers of fixed width; with compact ones the header and the records
        // would not have the expected layout.
        index.m_compactInts = false;
        index << 0xFEDCBA97u << 2u;
        ASVolumeStore::writeIndexRecord(index, FileRegistry::Entry(FileVer("low", 1, 16), 8, 0, kNearEnd));
        // 27 is where this record starts in the index: the 8-byte header plus 19 bytes for "low".
        ASVolumeStore::writeIndexRecord(index, FileRegistry::Entry(FileVer("high", 1, 16), 27, 1, kNearEnd));
        IDir::makeDir(m_dir.path() + "/cache");
        IFileUnix out(path("vindex.bin"), IFile::WriteOnly, IFile::CreateAlways, IFile::SeekStart);
        ASSERT_EQ(out.write(index.m_buffer.data(), index.m_buffer.size()), int64_t(index.m_buffer.size()));
        // Each volume is extended to just where its record ends, so the index doesn't point past
        // the end of the file. Nothing is written, so the files stay sparse and take up almost no
        // disk space.
        for (const char* volume : {"vol_00000.bin", "vol_00001.bin"})
            runProgram({"truncate", "-s", std::to_string(uint64_t(kNearEnd) + 24), path(volume)});
    }
    std::vector<FileVer> m_left;
};

TEST_F(VolumeCollection, CollectsLowestVolumesAboveTheMaximum) {
    const std::string mib(1 << 20, 'v');
    m_store = make(1, 2);
    put(*m_store, {{"v0", 1, mib}, {"v1", 1, mib}, {"v2", 1, mib}});
    // Volumes this store made are in use until the registries are rebuilt.
    preLoad(*m_store);
    EXPECT_TRUE(present("vol_00000.bin"));
    // Reopening rebuilds the registries, so no volume counts as in use and collection can begin.
    m_store = make(1, 2);
    CapturedLog log;
    // The total starts at 3 MiB + 24. Without volume 0 it is 2 MiB + 16, still above the 2 MiB
    // maximum, so volume 1 goes too and 1 MiB + 8 remains. "v0" stays wanted, so collection
    // happens before the wanted files are matched against the store.
    preLoad(*m_store, {FileVer("v2", 1, 0), FileVer("v0", 1, 0), FileVer("v2", 2, 0)});
    EXPECT_EQ(log.linesWith("--> Removed old cache volume. Time Spent = ").size(), 2u);
    EXPECT_FALSE(present("vol_00000.bin"));
    EXPECT_FALSE(present("vol_00001.bin"));
    EXPECT_TRUE(present("vol_00002.bin"));
    ASSERT_EQ(m_left.size(), 2u) << "v2 at revision 1 is here";
    EXPECT_EQ(m_left[0].name, "v0");
    EXPECT_EQ(m_left[1].revision, 2u);
    // Finding the wanted "v2" marked volume 2 as in use, which protects it from later collection.
    EXPECT_EQ(m_store->volumesInUse(), (std::map<uint32_t, bool>{{2, true}}));
    EXPECT_EQ(get(*m_store, "v0"), "<none>");
    EXPECT_EQ(get(*m_store, "v2"), mib);
    // The invalidated records are pruned at the next synchronisation.
    m_store = make(1, 2);
    // The header and one record of 16 + 2 bytes for "v2" are left.
    EXPECT_EQ(sizeOf("vindex.bin"), 8u + 18);
}

TEST_F(VolumeCollection, NothingCollectedWithoutMaximumOrWhenEveryVolumeIsInUse) {
    const std::string mib(1 << 20, 'w');
    m_store = make(1, 0);
    put(*m_store, {{"v0", 1, mib}, {"v1", 1, mib}});
    m_store = make(1, 0);
    preLoad(*m_store);
    EXPECT_TRUE(present("vol_00000.bin"));
    // Both volumes together exceed this maximum of 1 MB, so what saves them is being in use.
    m_store = make(1, 1);
    // Reading a file marks its volume as in use, and these two reads cover both volumes.
    EXPECT_EQ(get(*m_store, "v0"), mib);
    EXPECT_EQ(get(*m_store, "v1"), mib);
    preLoad(*m_store);
    EXPECT_TRUE(present("vol_00000.bin"));
    EXPECT_TRUE(present("vol_00001.bin"));
}

// A maximum of 4096 MB is 4 GiB, not 0: two sparse volumes whose records end near 4 GiB each make a total
// above it (a sum that 32 bits would wrap), and the lower volume is collected.
TEST_F(VolumeCollection, MaximumOf4096MBCollectsAboveFourGiB) {
    writeNearlyFullVolumes();
    m_store = make(0, 4096);
    EXPECT_EQ(m_store->highWaterMarks(),
              (std::map<uint32_t, uint64_t>{{0, uint64_t(kNearEnd) + 24}, {1, uint64_t(kNearEnd) + 24}}));
    // The two marks add up to 8 GiB - 464. Kept in 32 bits, the sum would be 4 GiB - 464, below
    // the maximum, and nothing would be collected.
    preLoad(*m_store);
    EXPECT_FALSE(present("vol_00000.bin"));
    EXPECT_TRUE(present("vol_00001.bin")) << "4 GiB - 232 bytes is within the maximum";
    EXPECT_EQ(m_store->entriesOf("low").size(), 0u);
    EXPECT_EQ(m_store->entriesOf("high").size(), 1u);
}

// Without a volume limit the plausibility limit is volumes 0 and 1: with both near 4 GiB, a file that fits
// in neither is refused (logged) instead of being written where the next reading would stop.
TEST_F(VolumeCollection, FileWithoutRoomIsRefused) {
    writeNearlyFullVolumes();
    m_store = make(0, 0);
    const uint64_t indexSize = sizeOf("vindex.bin");
    CapturedLog log;
    // Each volume has 232 bytes left below 4 GiB. "fits" needs 100 + 8 and goes in; "toobig" needs
    // 300 + 8 and fits in neither.
    put(*m_store, {{"fits", 1, std::string(100, 'f')}, {"toobig", 1, std::string(300, 't')}});
    EXPECT_EQ(log.linesWith("the cache has no room in volume 2").size(), 1u);
    // One record is added, 16 + 4 bytes for "fits"; the refused file leaves nothing in the index.
    EXPECT_EQ(sizeOf("vindex.bin"), indexSize + 16 + 4);
    EXPECT_FALSE(present("vol_00002.bin"));
    m_store = make(0, 0);
    EXPECT_EQ(get(*m_store, "fits"), std::string(100, 'f'));
    EXPECT_EQ(get(*m_store, "toobig"), "<none>");
}

// Stores, reads, removals, listings and collection from several threads at once (run under
// ThreadSanitizer too): every thread finds its own last batch.
TEST_F(VolumeStore, ConcurrentUse) {
    m_store = make(1, 3);
    std::vector<std::thread> threads;
    // Each thread writes to its own slot of a vector that isn't resized, so the results need no
    // lock.
    std::vector<std::string> failures(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &failures] {
            for (int round = 0; round < 20; ++round) {
                // The thread number in the name keeps the threads' files apart, while the five
                // names repeat, so later rounds add newer revisions.
                const std::string name = "t" + std::to_string(t) + "/f" + std::to_string(round % 5);
                // The length tells the rounds apart and the letter the threads, so stale or
                // foreign content can't pass for the expected bytes.
                const std::string bytes(1000 + round, char('a' + t));
                put(*m_store, {{name, uint32_t(round + 1), bytes}});
                if (get(*m_store, name) != bytes)
                    failures[t] = "round " + std::to_string(round);
                std::vector<QXString<char>> names;
                m_store->files("t" + std::to_string(t) + "/", names);
                if (round % 4 == 3)
                    m_store->remove(FileVer(name, uint32_t(round + 1), 0));
                bool collected = false;
                bool failed = false;
                // All batches together come to about 81,000 bytes, far below the 3 MB maximum.
                // These calls compete for the store's state without removing files the threads
                // still want.
                m_store->garbageCollectSingleVolume(collected, failed);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& failure : failures)
        EXPECT_EQ(failure, "");
    // f3 was written in rounds 3, 8, 13 and 18. Only the first of these was removed again, so the
    // copy from round 18 answers, with 1000 + 18 bytes.
    EXPECT_EQ(get(*m_store, "t2/f3"), std::string(1018, 'c'));
}

// A tee of the SQLite store (primary) and the volume store: a batch reaches both, reads are timed on both,
// and a name only the SQLite store holds is a difference.
TEST_F(VolumeStore, TeeOfSQLiteAndVolumeStores) {
    sqlitetest::ScopedSQLiteState state;
    // The process number keeps the registered name distinct between test runs going on at the same
    // time.
    const std::string dbName = "asvolumestoretest" + std::to_string(getpid());
    const std::string dbPath = m_dir.path() + "/localstore.db";
    SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
    info->name(dbName);
    info->fileName(dbPath);
    CountedPointer<ASSQLite> sqlite(new ASSQLite(info));
    CountedPointer<ASTee> tee(new ASTee);
    // The order matters: the first delegate is the primary, whose results the tee returns, and the
    // second is the one compared with it.
    tee->addDelegate(CountedPointer<LocalStore>(sqlite));
    tee->addDelegate(CountedPointer<LocalStore>(m_store));
    CapturedLog log;
    CountedPointer<AssetFileHandle> h = tee->create(FileVer("t/a.bin", 2, 3));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->FileSeekWrite(reinterpret_cast<const unsigned char*>("abc"), 3, 0), 3);
    h->MarkEOF();
    tee->done({h});
    // The handle is let go before the database and the volume are inspected from outside.
    h = nullptr;
    EXPECT_EQ(hex("vol_00000.bin"), "03000000616263"
                                    "67452301");
    EXPECT_EQ(sqlitetest::cli(
                  dbPath, "select status, hex(data) from as_file f, as_resource_blob b where b.oid = f.oid;"),
              "0|616263\n");
    CountedPointer<AssetFileHandle> r = tee->open(FileVer("t/a.bin", 2, 0), false);
    ASSERT_TRUE(r);
    unsigned char buffer[3] = {};
    EXPECT_EQ(r->FileSeekRead(buffer, 3, 0), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
    r = nullptr;
    EXPECT_EQ(log.linesWith("FileSeekWrite primary = ").size(), 1u);
    EXPECT_EQ(log.linesWith("FileSeekRead primary = ").size(), 1u);
    // One write and one read went through the tee, and each is logged with the times of both
    // stores.
    EXPECT_EQ(log.linesWith(" millsec vs secondary = ").size(), 2u);
    // Created directly on the SQLite store, past the tee, so the volume store has nothing to
    // remove. The tee still answers true, as its primary did, and logs the other's failure.
    ASSERT_TRUE(sqlite->create(FileVer("only/sql.bin", 1, 1)));
    EXPECT_TRUE(tee->remove(FileVer("only/sql.bin", 1, 0)));
    EXPECT_EQ(log.linesWith("ASTee: From (B::remove failed!): remove failed!").size(), 1u);
    EXPECT_TRUE(tee->remove(FileVer("t/a.bin", 2, 0)));
    // The count covers the whole log, so still finding one line means that this second removal
    // added none.
    EXPECT_EQ(log.linesWith("remove failed!").size(), 1u) << "both delegates removed it";
    // Both owners of the SQLite store are released before its database is unregistered; the check
    // that follows then reads a file no longer used by this test.
    tee = nullptr;
    sqlite = nullptr;
    SQLiteDB::unregisterDB(dbName);
    EXPECT_EQ(sqlitetest::cli(dbPath, "PRAGMA integrity_check;"), "ok\n");
}

// The fuzz target's seeds are store folders this writer made (2 bytes little-endian index length, the
// index, volume 0): each is made again here and must match. ORRINDAL_WRITE_VOLUME_SEEDS=1 rewrites them.
TEST_F(VolumeStore, FuzzSeedsAreWhatTheStoreWrites) {
    // "empty" matches none of the branches, so its seed is a bare 8-byte index with no volume
    // behind it.
    const auto seedOf = [](const std::string& scenario) {
        testsupport::ScopedTempDir dir;
        CountedPointer<ASVolumeStore> store(new ASVolumeStore(dir.path(), 10, 0));
        if (scenario == "two_files") {
            put(*store, {{"a/x", 3, "ABCD"}, {"a/yy", 7, "abcdef"}});
        } else if (scenario == "invalidated") {
            put(*store, {{"snd/one.wav", 1, "one"}, {"snd/two.wav", 2, "two!"}, {"img/p", 9, "PPPPPPPP"}});
            // The store isn't reopened after this, so the seed keeps the zeroed record that
            // pruning would take out.
            store->remove(FileVer("snd/two.wav", 2, 0));
        } else if (scenario == "revisions") {
            put(*store, {{"scene\\main", 1, "first"}});
            put(*store, {{"scene\\main", 4, "fourth"}, {"s", 1, "1"}});
        }
        store = nullptr;
        const std::string index = testsupport::runProgram({"cat", dir.path() + "/vindex.bin"});
        const std::string volume = IFile::exists(dir.path() + "/vol_00000.bin")
                                       ? runProgram({"cat", dir.path() + "/vol_00000.bin"})
                                       : "";
        // The low byte comes first: the 47-byte index of "two_files" gives 2f 00. Two bytes allow
        // an index of up to 65535 bytes.
        return std::string{char(index.size() & 0xFF), char(index.size() >> 8)} + index + volume;
    };
    const char* rewrite = std::getenv("ORRINDAL_WRITE_VOLUME_SEEDS");
    for (const char* scenario : {"empty", "two_files", "invalidated", "revisions"}) {
        const std::string seed = seedOf(scenario);
        const std::string file = testsupport::dataPath("Res/volume_store_fuzz_seeds/") + scenario + ".bin";
        if (rewrite != nullptr && std::string(rewrite) == "1") {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << seed;
            // Nothing is compared in this mode, since the file has just been written from the same
            // bytes.
            continue;
        }
        // Comparing hex keeps a failure readable, as the seeds contain zero and other unprintable
        // bytes.
        EXPECT_EQ(hexOf(runProgram({"cat", file})), hexOf(seed)) << scenario;
    }
}

// The base fixture supplies the configuration, its set helper and the temporary folder.
class VolumeFactory : public managertest::StoreManagerFixture {};

TEST_F(VolumeFactory, TypeVolumeMakesTheConfiguredStore) {
    // The kind has to be registered first, because the manager looks up the configured type when
    // it creates the store.
    ASVolumeStore::registerStoreKind();
    set("cache", "type", "volume");
    set("cache", "Path", IVariant(QXString<char>(m_dir.path() + "/vols")));
    set("cache", "VolumeSizeThreshold", IVariant(5));
    set("cache", "MaxSizeThreshold", IVariant(4096));
    CountedPointer<AssetStore> made = AssetStoreMgr::findOrCreateStore("cache", m_config);
    CountedPointer<ASVolumeStore> store;
    // The manager returns the general store type. The cast gives null if another kind was built,
    // and the check below then stops the test.
    store = dynamic_cast<ASVolumeStore*>(made.get());
    ASSERT_TRUE(store);
    // The configured path has no trailing slash; the store adds one so that file names can be
    // appended directly.
    EXPECT_EQ(store->storeDirectory(), m_dir.path() + "/vols/");
    EXPECT_EQ(store->volumeSizeThreshold(), 5ull << 20);
    EXPECT_EQ(store->maxSizeThreshold(), 4096ull << 20);
    // Creating the store is enough to write the index; no file has been stored yet.
    EXPECT_TRUE(IFile::exists(m_dir.path() + "/vols/vindex.bin"));
    EXPECT_TRUE(store->isWriteable());
}

} // namespace asvolumestoretest
