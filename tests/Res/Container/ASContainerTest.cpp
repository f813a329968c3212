/*
 * Exercises the on-disk asset container: a .qxc data file of records and a .qxi index that is
 * written on a flush or on close. A file begins as a pending record made by create and is served
 * once its reserved bytes have been written; replacing or removing it leaves its bytes in the data
 * file as unused until prune or Purge. Tests close and reopen the same path to compare what the
 * index says with what a rebuild finds in the data. Others damage one of the two files, or kill a
 * writer process, and then expect completed files to survive.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Res/Container/ContainerTestSupport.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/Hex.h"
#include "TestSupport/ScopedFileSizeLimit.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/SelfProcess.h"
#include "Utils/Files/IFile.h"
#include "Utils/Values/IException.h"

namespace ascontainertest {

using namespace restest;
using testsupport::ScopedTempDir;

TEST(ASContainer, NewStoreAndEmptyIndexAreByteExact) {
    ScopedTempDir dir;
    {
        CountedPointer<ASContainer> store = openStore(dir / "cache");
        EXPECT_TRUE(store->isWriteable());
        EXPECT_TRUE(store->isContainer());
        EXPECT_EQ(dump(dir / "cache.qxc"), expectedDump("container_new.xxd"));
        // Creating the store writes the data file; the index appears with a flush or when the
        // store closes.
        EXPECT_FALSE(IFile::exists(dir / "cache.qxi"));
        // Bits 0x8 and 0x4 of the argument each get the index written; this test uses the first,
        // the example file test the second.
        store->flushCache(0x8);
        EXPECT_EQ(dump(dir / "cache.qxi"), expectedDump("container_empty_index.xxd"));
    }
    // The index written by the flush matches the data file: reopening loads it without a rebuild.
    CapturedLog log;
    // The temporary is destroyed at the end of the statement, so the store is opened and closed
    // again while the log is captured.
    openStore(dir / "cache.qxc");
    EXPECT_TRUE(log.linesWith("Building Index").empty());
}

TEST(ASContainer, CreateWriteAndCompleteTheExampleFile) {
    ScopedTempDir dir;
    CountedPointer<ASContainer> store = openStore(dir / "cache");
    CountedPointer<AssetFileHandle> h = store->create(FileVer("a/b/c.bin", 5, 10));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->filename(), ""); // the container keeps names in its index
    // create has already written the record and reserved its 10 bytes, before any data arrives.
    EXPECT_EQ(dump(dir / "cache.qxc"), expectedDump("container_abc_created.xxd"));
    EXPECT_FALSE(store->open(FileVer("a/b/c.bin", 0, 0), false)) << "pending files are not served";
    EXPECT_TRUE(store->open(FileVer("a/b/c.bin", 0, 0), true)) << "unless partial files are accepted";

    EXPECT_EQ(h->FileSeekWrite(reinterpret_cast<const unsigned char*>("01234"), 5, 0), 5);
    EXPECT_FALSE(store->open(FileVer("a/b/c.bin", 0, 0), false));
    // The second half brings the written count to 10 of 10, which turns the pending file into a
    // served one.
    EXPECT_EQ(h->FileSeekWrite(reinterpret_cast<const unsigned char*>("56789"), 5, 5), 5);
    EXPECT_EQ(dump(dir / "cache.qxc"), expectedDump("container_abc_written.xxd"));

    // Revision 0 accepts whatever revision is live, 5 matches exactly, and 6 asks for one the
    // store lacks.
    for (uint32_t revision : {0u, 5u})
        EXPECT_EQ(get(*store, "a/b/c.bin", revision), "0123456789");
    EXPECT_EQ(get(*store, "a/b/c.bin", 6), "<none>");
    EXPECT_EQ(get(*store, "a\\b\\c.bin"), "0123456789") << "backslashes separate components too";
    EXPECT_EQ(get(*store, "A/b/c.bin"), "<none>") << "names are case-sensitive";

    // files appends to the caller's vector, so the earlier entry stays in front, and it lists bare
    // names without their folder.
    std::vector<QXString<char>> names{"kept"};
    EXPECT_TRUE(store->files("a/b", names));
    EXPECT_EQ(names, (std::vector<QXString<char>>{"kept", "c.bin"}));
    EXPECT_FALSE(store->files("a/x", names));
    EXPECT_FALSE(store->files("", names)) << "the root has no name";
    FileVerRegistry all;
    EXPECT_TRUE(store->allFiles(all));
    FileVer entry;
    ASSERT_TRUE(all.getEntryByIndex(0, entry));
    // allFiles reports the full path with a leading slash, though create was given none.
    EXPECT_EQ(entry.name, "/a/b/c.bin");
    EXPECT_EQ(entry.revision, 5u);
    EXPECT_EQ(entry.size, 10u);

    // Writes beyond the reserved area are refused.
    EXPECT_EQ(h->FileSeekWrite(reinterpret_cast<const unsigned char*>("xy"), 2, 9), 0);
    // The write above would end at 9 + 2 = 11, past the 10 reserved bytes, and is refused whole,
    // not shortened. A negative offset would fall into the record's own header.
    EXPECT_EQ(h->FileSeekWrite(reinterpret_cast<const unsigned char*>("xy"), 2, -1), 0);

    store->flushCache(0x4);
    EXPECT_EQ(dump(dir / "cache.qxi"), expectedDump("container_abc_index.xxd"));
    // The data file still equals the dump compared before the refused writes, so neither they nor
    // the flush changed it.
    EXPECT_EQ(dump(dir / "cache.qxc"), expectedDump("container_abc_written.xxd"));
}

TEST(ASContainer, CreateRefusesServedRevisionsAndSharesPendingRecords) {
    ScopedTempDir dir;
    CountedPointer<ASContainer> store = openStore(dir / "cache");
    ASSERT_TRUE(put(*store, "x/f", 5, "five"));
    // Revision 5 is live, so neither the same revision nor an older one may be created again.
    EXPECT_FALSE(store->create(FileVer("x/f", 5, 4)));
    EXPECT_FALSE(store->create(FileVer("x/f", 4, 4)));
    // Two requests for the same pending revision get one handle, so both callers fill one record;
    // revision 2 gets a record of its own.
    CountedPointer<AssetFileHandle> first = store->create(FileVer("x/g", 1, 8));
    CountedPointer<AssetFileHandle> second = store->create(FileVer("x/g", 1, 8));
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    CountedPointer<AssetFileHandle> other = store->create(FileVer("x/g", 2, 8));
    ASSERT_TRUE(other);
    EXPECT_NE(first.get(), other.get());
    // Names the files cannot hold are refused rather than written.
    EXPECT_FALSE(store->create(FileVer("", 1, 1)));
    // A path of separators alone has no file name in it.
    EXPECT_FALSE(store->create(FileVer("//", 1, 1)));
    // The longest accepted name has 8192 characters; one more is refused.
    EXPECT_FALSE(store->create(FileVer(std::string(8193, 'n'), 1, 1)));
    EXPECT_TRUE(store->create(FileVer(std::string(8192, 'n'), 1, 1)));
}

TEST(ASContainer, ReplacingARevisionMarksTheOldRecordRemoved) {
    ScopedTempDir dir;
    CountedPointer<ASContainer> store = openStore(dir / "cache");
    ASSERT_TRUE(put(*store, "f", 5, "old!"));
    EXPECT_EQ(store->unusedBytes(), 0u);
    ASSERT_TRUE(put(*store, "f", 6, "newer"));
    EXPECT_EQ(get(*store, "f"), "newer");
    // The 4 bytes of "old!" count as unused, and the total of 9 is those 4 plus the 5 of "newer";
    // names and headers are not part of these counters.
    EXPECT_EQ(store->unusedBytes(), 4u);
    EXPECT_EQ(store->totalBytes(), 9u);
    // The first record's state field (5th number of its header) is 1 on disk.
    const std::string data = testsupport::readFile(dir / "cache.qxc");
    // Skips the 6-byte file header, the 4-byte name length and the 1-character name, which puts
    // the record header at offset 11. Its fifth 32-bit number starts 16 bytes on, at offset 27.
    const size_t header = 6 + 4 + 1;
    ASSERT_GT(data.size(), header + 20);
    EXPECT_EQ(data.substr(header + 16, 4), std::string("\x01\x00\x00\x00", 4));
    // An older revision completing late does not displace the newer one.
    CountedPointer<AssetFileHandle> late = store->create(FileVer("g", 5, 4));
    // Revision 6 completes while revision 5 is still pending. When 5 then gets its last byte, Save
    // reports success, but the record does not take the place of the newer one.
    ASSERT_TRUE(put(*store, "g", 6, "six"));
    EXPECT_EQ(late->Save(reinterpret_cast<const unsigned char*>("five"), 4), 4);
    EXPECT_EQ(get(*store, "g"), "six");
    EXPECT_EQ(store->open(FileVer("g", 5, 0), true)->revision(), 6u) << "nor stays pending";
}

TEST(ASContainer, RemoveTakesLiveAndPendingCopies) {
    ScopedTempDir dir;
    CountedPointer<ASContainer> store = openStore(dir / "cache");
    ASSERT_TRUE(put(*store, "d/live", 3, "abc"));
    CountedPointer<AssetFileHandle> pending = store->create(FileVer("d/pend", 2, 10));
    ASSERT_TRUE(pending);
    // A nonzero revision must fit the copy in the store: the live one is at 3, not 4, and the
    // pending one at 2 is beyond a request for 1.
    EXPECT_FALSE(store->remove(FileVer("d/live", 4, 0))) << "another revision";
    EXPECT_FALSE(store->remove(FileVer("d/pend", 1, 0))) << "pending revision above";
    EXPECT_TRUE(store->remove(FileVer("d/live", 3, 0)));
    EXPECT_EQ(get(*store, "d/live"), "<none>");
    EXPECT_TRUE(store->remove(FileVer("d/pend", 2, 0)));
    EXPECT_FALSE(store->open(FileVer("d/pend", 0, 0), true));
    EXPECT_EQ(store->deprecatedCount(), 1u) << "the caller still holds the pending handle";
    // A handle to a removed record can still write into its own reserved bytes, which stay in the
    // data file as unused space.
    EXPECT_EQ(pending->FileSeekWrite(reinterpret_cast<const unsigned char*>("x"), 1, 0), 1);
    ASSERT_TRUE(put(*store, "d/any", 9, "z"));
    EXPECT_TRUE(store->remove(FileVer("d/any", 0, 0))) << "revision 0 removes whatever revision is live";
    std::vector<QXString<char>> names;
    EXPECT_TRUE(store->files("d", names));
    // d/pend, removed before it was complete, is not in the list.
    EXPECT_EQ(names, (std::vector<QXString<char>>{"any", "live"})) << "removed files stay listed";
    // 3 bytes of d/live, the 10 reserved for d/pend although one was written, and 1 of d/any: 14
    // in all.
    EXPECT_EQ(store->unusedBytes(), 3u + 10u + 1u);
    store = nullptr;
    // Removed files are gone after reopening (from the index, and after a rebuild).
    for (bool rebuild : {false, true}) {
        // The first round reads the index written on close; the second has none and scans the data
        // file. The store is closed at the end of a round so that the index can be deleted before
        // the next opening.
        if (rebuild)
            IFile::remove(dir / "cache.qxi");
        store = openStore(dir / "cache");
        names.clear();
        store->files("d", names); // the folder itself may be gone
        EXPECT_TRUE(names.empty());
        store = nullptr;
    }
}

TEST(ASContainer, DeprecatedHandlesAreReleasedByTheTimerCallback) {
    ScopedTempDir dir;
    CountedPointer<ASContainer> store = openStore(dir / "cache");
    EXPECT_TRUE(store->hasDeprecationTimer());
    ASSERT_TRUE(put(*store, "f", 1, "one"));
    CountedPointer<AssetFileHandle> held = store->open(FileVer("f", 0, 0), false);
    // Completing revision 2 replaces revision 1, whose handle goes on the deprecated list because
    // "held" still refers to it.
    ASSERT_TRUE(put(*store, "f", 2, "two"));
    EXPECT_EQ(store->deprecatedCount(), 1u);
    unsigned char buffer[3];
    EXPECT_EQ(held->Load(buffer, 3), 3) << "a replaced file stays readable while held";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "one");
    // Called directly, so the test does not wait for the timer. The callback lets go of handles
    // that have no other holder.
    store->timerCallback();
    EXPECT_EQ(store->deprecatedCount(), 1u) << "still held";
    held = nullptr;
    store->timerCallback();
    EXPECT_EQ(store->deprecatedCount(), 0u);
}

TEST(ASContainer, SizeZeroFileCompletesWithAnEmptyWrite) {
    ScopedTempDir dir;
    CountedPointer<ASContainer> store = openStore(dir / "cache");
    CountedPointer<AssetFileHandle> h = store->create(FileVer("empty", 1, 0));
    ASSERT_TRUE(h);
    EXPECT_FALSE(store->open(FileVer("empty", 0, 0), false));
    // The file stays pending until a write call arrives, even one of 0 bytes. The returned 0 is
    // also what a refused write gives, so completion has to be checked by opening the file.
    EXPECT_EQ(h->FileSeekWrite(reinterpret_cast<const unsigned char*>(""), 0, 0), 0);
    EXPECT_EQ(get(*store, "empty"), "");
}

TEST(ASContainer, PathsWithAndWithoutExtensionAreOneStore) {
    ScopedTempDir dir;
    {
        // Folder x does not exist yet, and this opening checks nothing but that construction does
        // not throw.
        CountedPointer<ASContainer> store = openStore(dir / "x/../cache.qxc");
        (void)store;
    }
    mkdir((dir / "x").c_str(), 0755);
    CountedPointer<ASContainer> a = openStore(dir / "x/cache.qxc");
    ASSERT_TRUE(put(*a, "f", 1, "data"));
    a = nullptr;
    CountedPointer<ASContainer> b = openStore(dir / "x/cache");
    // basePath drops the .qxc, which is how both spellings lead to the same data and index files.
    EXPECT_EQ(b->basePath(), dir / "x/cache");
    EXPECT_EQ(get(*b, "f"), "data");
}

TEST(ASContainer, MissingFolderGivesAnEmptyReadOnlyStore) {
    ScopedTempDir dir;
    CountedPointer<ASContainer> store = openStore(dir / "missing/cache");
    EXPECT_FALSE(store->isWriteable());
    EXPECT_FALSE(store->create(FileVer("f", 1, 1)));
    EXPECT_EQ(get(*store, "f"), "<none>");
    // In a writable store the flush and the destructor write the index; here neither may create
    // the file or its folder.
    store->flushCache(0xC);
    store = nullptr;
    EXPECT_FALSE(IFile::exists(dir / "missing")) << "the container creates no directories";
}

TEST(ASContainer, BadHeadersThrowFromTheConstructor) {
    ScopedTempDir dir;
    struct Case {
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"not a container", "Not a valid container."},
        {std::string("\xFF\x67\x45", 3), "Not a valid container."},
        {std::string("\xFF\x67\x45\x23\x01\x02", 6), "Invalid format"},
        {std::string("\xFF\x97\xBA\xDC\xFE\x01", 6), "Not a valid container."},
    };
    // The first two cases fail on the magic, the second because it is just 3 bytes long. The third
    // has an accepted magic but a version byte of 2, and the fourth has a different magic with
    // version 1.
    for (const Case& c : cases) {
        testsupport::writeFile(dir / "bad.qxc", c.bytes);
        try {
            openStore(dir / "bad");
            // ADD_FAILURE records the failure without throwing, so the handler below sees
            // exceptions from opening the store.
            ADD_FAILURE() << "no exception";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 4098);
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // Version 0 and a magic written most significant byte first are accepted.
    for (const std::string& header :
         {std::string("\xFF\x67\x45\x23\x01\x00", 6), std::string("\xFF\x01\x23\x45\x67\x01", 6)}) {
        // The two headers hold the same four magic bytes in opposite order, followed by version 0
        // and version 1.
        testsupport::writeFile(dir / "ok.qxc", header);
        EXPECT_NO_THROW(openStore(dir / "ok"));
    }
}

TEST(ASContainer, TruncatedDataLosesOnlyItsLastRecord) {
    // Cut inside the last record's data, its header, its name, and its name's length.
    for (uint64_t cutFromEnd : {5u, 11u + 10u, 11u + 28u + 2u, 11u + 28u + 5u + 2u}) {
        // The last record, "three", takes 4 bytes of name length, 5 of name, 28 of header and 11
        // of data, 48 in all. Cuts of 5, 21, 41 and 46 bytes from the end thus land in its data,
        // header, name and name length.
        ScopedTempDir dir;
        {
            CountedPointer<ASContainer> store = openStore(dir / "cache");
            ASSERT_TRUE(put(*store, "one", 1, "first file"));
            ASSERT_TRUE(put(*store, "two", 1, "second file"));
            ASSERT_TRUE(put(*store, "three", 1, "third file!"));
        } // writes the index
        ASSERT_TRUE(IFile::exists(dir / "cache.qxi"));
        const uint64_t full = IFile::size(dir / "cache.qxc");
        ASSERT_EQ(truncate((dir / "cache.qxc").c_str(), off_t(full - cutFromEnd)), 0);
        CapturedLog log;
        CountedPointer<ASContainer> store = openStore(dir / "cache");
        EXPECT_EQ(log.linesWith("Building Index").size(), 1u)
            << "the index is rejected by its recorded length";
        // The rebuild reports the damage once, naming the base path without an extension.
        EXPECT_EQ(log.linesWith("From (ASContainer::buidIndex): Corruption detected in container " +
                                dir / "cache" + ". Truncating")
                      .size(),
                  1u);
        EXPECT_EQ(get(*store, "one"), "first file");
        EXPECT_EQ(get(*store, "two"), "second file");
        EXPECT_EQ(get(*store, "three"), "<none>");
        const uint64_t recordStart = full - (4 + 5 + 28 + 11);
        // Whatever was left of the 48 bytes goes as well: a cut of 5 leaves 43 bytes of the
        // record, and they are dropped.
        EXPECT_EQ(IFile::size(dir / "cache.qxc"), recordStart) << cutFromEnd;
        // The store goes on from the cut.
        EXPECT_TRUE(store->isWriteable());
        // The new record has to start where the cut was made; leftover bytes in front of it would
        // make a later scan misread it.
        ASSERT_TRUE(put(*store, "three", 2, "again"));
        store = nullptr;
        store = openStore(dir / "cache");
        EXPECT_EQ(get(*store, "three"), "again");
        EXPECT_EQ(get(*store, "one"), "first file");
    }
}

TEST(ASContainer, IndexesThatDisagreeWithTheDataAreRebuilt) {
    ScopedTempDir dir;
    {
        CountedPointer<ASContainer> store = openStore(dir / "cache");
        ASSERT_TRUE(put(*store, "d/one", 1, "first"));
        ASSERT_TRUE(put(*store, "d/e/two", 1, "second"));
        // With 3 of 6 bytes written the file stays pending across the close. Its count must come
        // back after a rebuild, so it has to be kept in the data file as well as in the index.
        CountedPointer<AssetFileHandle> partial = store->create(FileVer("d/part", 3, 6));
        ASSERT_EQ(partial->FileSeekWrite(reinterpret_cast<const unsigned char*>("par"), 3, 0), 3);
    }
    const std::string good = testsupport::readFile(dir / "cache.qxi");
    ASSERT_FALSE(good.empty());
    std::string wrongLength = good;
    // Changing one bit in the last byte alters the data file length that the index records.
    wrongLength[wrongLength.size() - 1] ^= 1;
    std::string hugeDirCount = good;
    // Root block: 0 files, then the directory count (1 byte) at offset 7: make it FF FF FF FF FF (compact).
    hugeDirCount.replace(7, 1, std::string("\xFF\xFF\xFF\xFF\x7F", 5));
    std::string oversizedDirCount = good;
    oversizedDirCount.replace(7, 1, std::string("\xFE\x00\x10", 3));
    std::string bytesBeyondCapacity = good; // "one": written 5 -> 9 (its capacity is 5)
    // The written count sits 4 bytes after the start of the name, so the entry is located by
    // searching for the name.
    const size_t one = good.find("one");
    ASSERT_NE(one, std::string::npos);
    bytesBeyondCapacity[one + 4] = 9;
    // Six bad indexes, among them one cut after 10 bytes and one that is plain text, are put
    // beside the same data file. None may be used in part: each leads to one rebuild that finds
    // the same files.
    for (const std::string& index : {wrongLength, hugeDirCount, oversizedDirCount, bytesBeyondCapacity,
                                     good.substr(0, 10), std::string("junk")}) {
        testsupport::writeFile(dir / "cache.qxi", index);
        CapturedLog log;
        CountedPointer<ASContainer> store = openStore(dir / "cache");
        EXPECT_EQ(log.linesWith("Building Index").size(), 1u) << testsupport::hex(index, " ");
        EXPECT_EQ(get(*store, "d/one"), "first");
        EXPECT_EQ(get(*store, "d/e/two"), "second");
        CountedPointer<AssetFileHandle> partial = store->open(FileVer("d/part", 0, 0), true);
        ASSERT_TRUE(partial);
        EXPECT_EQ(partial->bytesWritten(), 3u);
        EXPECT_FALSE(IFile::exists(dir / "cache.qxi")) << "a rebuilt index is dirty until written";
    }
    // The rounds above left the data file matching the first index, which therefore loads without
    // a rebuild.
    testsupport::writeFile(dir / "cache.qxi", good);
    CapturedLog log;
    CountedPointer<ASContainer> store = openStore(dir / "cache");
    EXPECT_TRUE(log.linesWith("Building Index").empty());
    EXPECT_EQ(get(*store, "d/e/two"), "second");
}

TEST(ASContainer, StatisticsLine) {
    ScopedTempDir dir;
    {
        CapturedLog log;
        // An empty store has a total of 0; the line must still print 0% instead of the result of a
        // division by zero.
        openStore(dir / "cache");
        EXPECT_EQ(log.linesWith(" stats: 0% of 0k unused").size(), 1u);
    }
    {
        CountedPointer<ASContainer> store = openStore(dir / "cache");
        // 29 unused bytes of 100 come out as 28%: the ratio 0.29 times 100 is 28.999... in double
        // arithmetic and loses its fraction. The total of 100 bytes is under 1024 and prints as
        // 0k.
        ASSERT_TRUE(put(*store, "a", 1, std::string(29, 'a')));
        ASSERT_TRUE(put(*store, "b", 1, std::string(71, 'b')));
        ASSERT_TRUE(store->remove(FileVer("a", 1, 0)));
    }
    for (bool rebuild : {false, true}) {
        // Index and rebuild must arrive at the same counters, so the size of the removed record
        // has to be found again from the data file.
        if (rebuild)
            IFile::remove(dir / "cache.qxi");
        CapturedLog log;
        openStore(dir / "cache");
        EXPECT_TRUE(log.contains("Download: From (ASContainer::ASContainer): " + dir / "cache" +
                                 " stats: 28% of 0k unused"))
            << testing::PrintToString(log.lines());
    }
    // Counters from a damaged index (unused far above total) are printed as they are.
    ScopedTempDir other;
    // Flushing an empty store gives a 15-byte index with the total at offset 9 and the unused
    // count at offset 10, one byte each.
    openStore(other / "cache")->flushCache(0x8);
    std::string index = testsupport::readFile(other / "cache.qxi");
    ASSERT_EQ(index.size(), 15u);
    // The total keeps its one byte, while the unused count grows to FF followed by four bytes.
    // 4294967295 / 1 * 100 gives the 429496729500 expected below.
    index.replace(9, 2, std::string("\x01\xFF\xFF\xFF\xFF\xFF", 6)); // total 1, unused 0xFFFFFFFF
    testsupport::writeFile(other / "cache.qxi", index);
    CapturedLog log;
    openStore(other / "cache");
    EXPECT_EQ(log.linesWith(" stats: 429496729500% of 0k unused").size(), 1u);
}

TEST(ASContainer, PurgeLeavesAnEmptyDataFile) {
    ScopedTempDir dir;
    CountedPointer<ASContainer> store = openStore(dir / "cache");
    ASSERT_TRUE(put(*store, "a/b", 1, "bytes"));
    CountedPointer<AssetFileHandle> held = store->create(FileVer("a/c", 1, 5));
    store->Purge();
    EXPECT_EQ(dump(dir / "cache.qxc"), expectedDump("container_new.xxd"));
    EXPECT_EQ(get(*store, "a/b"), "<none>");
    FileVerRegistry all;
    // allFiles returns false when the store has nothing to list.
    EXPECT_FALSE(store->allFiles(all));
    // A write through the old handle would put the bytes of a record that is gone into the emptied
    // data file.
    EXPECT_EQ(held->FileSeekWrite(reinterpret_cast<const unsigned char*>("xxxxx"), 5, 0), 0)
        << "handles of the purged store write nothing";
    ASSERT_TRUE(put(*store, "a/b", 2, "fresh"));
    EXPECT_EQ(get(*store, "a/b"), "fresh");
}

TEST(ASContainer, PruneKeepsLiveFilesAndDropsTheRest) {
    ScopedTempDir dir;
    CountedPointer<ASContainer> store = openStore(dir / "cache");
    ASSERT_TRUE(put(*store, "keep/a", 1, std::string(100, 'a')));
    ASSERT_TRUE(put(*store, "keep/b", 1, std::string(200, 'b')));
    ASSERT_TRUE(put(*store, "keep/b", 2, std::string(50, 'B')));
    ASSERT_TRUE(put(*store, "gone", 1, std::string(300, 'g')));
    ASSERT_TRUE(store->remove(FileVer("gone", 1, 0)));
    CountedPointer<AssetFileHandle> pending = store->create(FileVer("pending", 1, 10));
    const uint64_t before = IFile::size(dir / "cache.qxc");
    // Keeps the two live files, 100 and 50 bytes, and leaves out revision 1 of keep/b (200 bytes),
    // the removed "gone" (300) and the 10 pending bytes, so the data file shrinks and nothing is
    // unused.
    store->prune();
    EXPECT_LT(IFile::size(dir / "cache.qxc"), before);
    EXPECT_EQ(store->unusedBytes(), 0u);
    EXPECT_EQ(get(*store, "keep/a"), std::string(100, 'a'));
    EXPECT_EQ(get(*store, "keep/b", 2), std::string(50, 'B'));
    EXPECT_EQ(get(*store, "gone"), "<none>");
    EXPECT_FALSE(store->open(FileVer("pending", 0, 0), true)) << "unfinished files are not copied";
    // Neither file of the working copy, named with _#_, may stay behind.
    EXPECT_FALSE(IFile::exists(dir / "cache_#_.qxc"));
    EXPECT_FALSE(IFile::exists(dir / "cache_#_.qxi"));
    store = nullptr;
    CapturedLog log;
    // Reopening shows that the pruned content is on disk and not just in the store object that did
    // the pruning.
    store = openStore(dir / "cache");
    EXPECT_EQ(get(*store, "keep/b"), std::string(50, 'B'));
}

TEST(ASContainer, AFullDiskCutsTheDataFileBackAndKeepsEarlierFiles) {
    ScopedTempDir dir;
    CountedPointer<ASContainer> store = openStore(dir / "cache");
    ASSERT_TRUE(put(*store, "small", 1, "fits"));
    const uint64_t length = IFile::size(dir / "cache.qxc");
    {
        // The record of "big" needs 4 + 3 + 28 = 35 bytes before its data. These fit in the 40
        // spare bytes, the 1000 reserved ones do not, so create has to undo a partly written
        // record.
        testsupport::ScopedFileSizeLimit limit(length + 40);
        CapturedLog log;
        EXPECT_FALSE(store->create(FileVer("big", 1, 1000)));
        EXPECT_EQ(log.linesWith("From (ASContainer::create): Caught").size(), 1u);
    }
    // Without the cut, the remains would lie between "small" and the next record.
    EXPECT_EQ(IFile::size(dir / "cache.qxc"), length);
    EXPECT_EQ(get(*store, "small"), "fits");
    ASSERT_TRUE(put(*store, "big", 1, std::string(1000, 'b')));
    store = nullptr;
    store = openStore(dir / "cache");
    EXPECT_EQ(get(*store, "big"), std::string(1000, 'b'));
}

// The child: writes files "f<i>" of `size` bytes in two halves and reports each completed one on `report`,
// until it is killed.
[[noreturn]] void writeUntilKilled(const std::string& path, int report, size_t size) {
    // The destructor does not run when the process is killed, so no index is written on close and
    // the next opening depends on the data file.
    CountedPointer<ASContainer> store(new ASContainer(path));
    for (unsigned i = 0;; ++i) {
        const std::string name = "dir/f" + std::to_string(i);
        const std::string bytes = testsupport::randomBytes(size, i);
        CountedPointer<AssetFileHandle> h = store->create(FileVer(name, 1, uint32_t(size)));
        if (!h)
            _exit(3);
        const int32_t half = int32_t(size / 2);
        h->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()), half, 0);
        h->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()) + half, int32_t(size) - half,
                         half);
        // A file is reported after it is served, and the parent relies on each reported file
        // surviving the kill. Bytes already handed to the kernel outlive the process; bytes in a
        // buffer of the process would not.
        if (!store->open(FileVer(name, 1, 0), false))
            _exit(4);
        const uint32_t done = i;
        // A write this small goes into a pipe in one piece, so the parent does not see half a
        // number.
        if (write(report, &done, sizeof done) != sizeof done)
            _exit(5);
    }
}

// Runs the writer in a process of its own (this test program started again on the test below, so that the
// child begins with no threads and no locks held), until it has completed at least `wanted` files and is
// killed, or until the file size limit kills it; returns the number of files it reported complete.
unsigned runWriter(const std::string& path, unsigned wanted, size_t size, rlim_t fileLimit) {
    int pipeEnds[2];
    // EXPECT and not ASSERT, which does not compile in a function that returns a value.
    EXPECT_EQ(pipe(pipeEnds), 0);
    // The child inherits the write end under the same descriptor number, so passing the number is
    // enough. A limit of 0 stands for none.
    const pid_t child = testsupport::spawnSelf(
        "ContainerWriterProcess.WritesUntilKilled",
        {"ORR_WRITER_PATH=" + path, "ORR_WRITER_FD=" + std::to_string(pipeEnds[1]),
         "ORR_WRITER_SIZE=" + std::to_string(size), "ORR_WRITER_LIMIT=" + std::to_string(fileLimit)});
    // The parent's copy of the write end must be closed, or the read loop would wait forever after
    // the child's death instead of seeing the end of the pipe.
    close(pipeEnds[1]);
    if (child <= 0) { // never signal or wait for "every process" below
        close(pipeEnds[0]);
        return 0;
    }
    unsigned complete = 0;
    uint32_t done = 0;
    while (read(pipeEnds[0], &done, sizeof done) == sizeof done) {
        // A report carries the file's number counted from 0, so 39 means 40 complete files. The
        // loop goes on after the kill to collect reports still in the pipe; killing again does no
        // harm, as the child keeps its process id until waitpid.
        complete = done + 1;
        if (fileLimit == 0 && complete >= wanted)
            kill(child, SIGKILL);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that gave up through _exit(3), (4) or (5) ends here as not signalled, and the
    // printed status holds its code.
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), fileLimit == 0 ? SIGKILL : SIGXFSZ);
    }
    return complete;
}

// The first opening repairs the store, and the expected contents are generated again from the
// file's number as seed. The second pass, after a reopening, checks that adding a file to the
// repaired store left the earlier ones intact.
void expectCompleteFilesServed(const std::string& path, unsigned complete, size_t size) {
    CountedPointer<ASContainer> store(new ASContainer(path));
    for (unsigned i = 0; i < complete; ++i)
        ASSERT_EQ(get(*store, "dir/f" + std::to_string(i)), testsupport::randomBytes(size, i)) << i;
    // The store takes new files after its repair.
    ASSERT_TRUE(put(*store, "after", 1, "repaired"));
    store = nullptr;
    store = CountedPointer<ASContainer>(new ASContainer(path));
    EXPECT_EQ(get(*store, "after"), "repaired");
    for (unsigned i = 0; i < complete; ++i)
        ASSERT_EQ(get(*store, "dir/f" + std::to_string(i)), testsupport::randomBytes(size, i)) << i;
}

// The writer process of the two tests below; does nothing in a normal run.
TEST(ContainerWriterProcess, WritesUntilKilled) {
    const char* path = getenv("ORR_WRITER_PATH");
    if (path == nullptr)
        return;
    // runWriter sets the four variables together, so the path being present implies the other
    // three.
    const rlim_t limit = std::stoull(getenv("ORR_WRITER_LIMIT"));
    if (limit != 0) {
        std::signal(SIGXFSZ, SIG_DFL); // the kernel kills the writer inside the write that crosses it
        struct rlimit fileSize {
            limit, limit
        };
        setrlimit(RLIMIT_FSIZE, &fileSize);
    }
    writeUntilKilled(path, std::stoi(getenv("ORR_WRITER_FD")), std::stoul(getenv("ORR_WRITER_SIZE")));
}

TEST(ASContainer, AWriterKilledMidWriteLeavesARepairableStore) {
    ScopedTempDir dir;
    const unsigned complete = runWriter(dir / "cache", 40, 3000, 0);
    // The child goes on writing between its 40th report and the kill, so more than 40 files may be
    // complete.
    EXPECT_GE(complete, 40u);
    expectCompleteFilesServed(dir / "cache", complete, 3000);
}

TEST(ASContainer, AWriterKilledInsideAWriteLeavesARepairableStore) {
    // The size limit falls inside the data of the ninth file (each record is 4 + 7 + 28 + 5000 bytes).
    ScopedTempDir dir;
    // The limit allows the 6-byte file header, eight whole records and 2500 bytes of the ninth, so
    // f0 to f7 are complete and the count is exact, unlike in the test above.
    const unsigned complete = runWriter(dir / "cache", 0, 5000, 6 + 8 * 5039 + 2500);
    EXPECT_EQ(complete, 8u);
    CapturedLog log;
    expectCompleteFilesServed(dir / "cache", complete, 5000);
    // The helper opens the store twice: the first opening has to rebuild, the second finds the
    // index written by the close in between.
    EXPECT_EQ(log.linesWith("Building Index").size(), 1u);
}

TEST(ASContainer, ConcurrentWritersAndReaders) {
    ScopedTempDir dir;
    CountedPointer<ASContainer> store = openStore(dir / "cache");
    constexpr unsigned kFiles = 60;
    std::thread writer([&] {
        for (unsigned i = 0; i < kFiles; ++i)
            put(*store, "w/" + std::to_string(i), 1, testsupport::randomBytes(500 + i, i));
    });
    std::thread reader([&] {
        unsigned seen = 0;
        while (seen < kFiles) {
            const std::string content = get(*store, "w/" + std::to_string(seen));
            // To the reader a file is either absent or whole, so it polls until the next one
            // appears. The marker cannot be mistaken for content, since the shortest file has 500
            // bytes.
            if (content == "<none>")
                continue;
            EXPECT_EQ(content, testsupport::randomBytes(500 + seen, seen));
            ++seen;
        }
    });
    // Writes the index repeatedly while records are being added, so flushing has to cope with
    // files that are pending at that moment.
    std::thread flusher([&] {
        for (int i = 0; i < 20; ++i)
            store->flushCache(0xC);
    });
    writer.join();
    reader.join();
    flusher.join();
    // Closing writes the final index; the reopened store must serve all 60 files, including those
    // completed after the last flush.
    store = nullptr;
    store = openStore(dir / "cache");
    for (unsigned i = 0; i < kFiles; ++i)
        EXPECT_EQ(get(*store, "w/" + std::to_string(i)), testsupport::randomBytes(500 + i, i));
}

} // namespace ascontainertest
