/*
 * Runs a file store over a temporary folder and checks both the files left on disk and what the
 * handles report. Normally create() makes a data file and, for a size above zero, a "_#_" sidecar
 * with revision and size; writes fill it, and reaching the size deletes the sidecar and records
 * the revision in the folder's "idx", unless the content carries its own. Until then an open for
 * reading is refused. A handle stays registered under its name while held, so tests drop handles
 * before reopening a name afresh. A new store on the same root stands for a later run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <list>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <limits.h>
#include <sys/stat.h>

#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Files/IFile.h"

namespace asfilesystemtest {

using testsupport::ScopedTempDir;

// The pointer borrows the string's storage. A temporary passed in, as in bytes(std::string(60,
// 'p')), lives until the end of the full expression, which covers the write call it is an argument
// of; the pointer must not be kept beyond that.
const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The revision cache tests pass a capacity of 2 or 3 so that a handful of names is enough to
// overflow it; the default of 1000 keeps eviction out of the other tests.
CountedPointer<ASFileSystem> openStore(const std::string& root, uint32_t capacity = 1000) {
    return CountedPointer<ASFileSystem>(new ASFileSystem(root, capacity));
}

std::string readAll(ASFileSystem& store, const std::string& name, uint32_t revision = 0) {
    CountedPointer<AssetFileHandle> h = store.open(FileVer(name, revision, 0), false);
    if (!h)
        return "<none>";
    std::string out(h->bytesWritten(), '\0');
    // Load() may return fewer bytes than asked or a negative value. The string is cut to what was
    // really read, and max() keeps a negative result from turning into a huge size_t.
    out.resize(
        size_t(std::max(h->Load(reinterpret_cast<unsigned char*>(out.data()), int32_t(out.size())), 0)));
    return out;
}

// The paths below `root`, sorted.
std::vector<std::string> listing(const std::vector<std::string>& findArgs) {
    // find prints one path per line, so a name holding a line break would come out as two entries;
    // the names used here have none.
    std::istringstream lines(testsupport::runProgram(findArgs));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    // find reports names in the order the directory yields them, which differs between file
    // systems; sorting is what lets callers compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// Plain hex without offsets, followed by a line break, which is why the expected strings end in
// "\n". Two bytes 0x07 0x64 come out as "0764\n".
std::string xxd(const std::string& path) {
    return testsupport::runProgram({"xxd", "-p", path});
}

// A known-type file carrying `revision` in its bytes 8 to 11.
std::string sceneFile(uint32_t revision, size_t length = 16) {
    // The four zero bytes are added as a counted string because a literal would end at the first
    // of them. They fill bytes 4 to 7, so the revision pushed next lands at 8, high byte first: 5
    // becomes 00 00 00 05. A length below 12 would cut the revision off.
    std::string s = "SCEN" + std::string(4, '\0');
    for (int shift : {24, 16, 8, 0})
        s.push_back(char(revision >> shift));
    s.resize(length, 'x');
    return s;
}

TEST(ASFileSystem, LayoutOfAnUnfinishedAndACompleteFile) {
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> store = openStore(dir / "root");
    EXPECT_TRUE(store->isWriteable());
    EXPECT_TRUE(store->isFileStore());
    // The backslash is taken as a folder separator: the file appears as "b.bin" inside folder "a",
    // and the same file is found below under "a/b.bin" as well as "a\\b.bin".
    CountedPointer<AssetFileHandle> h = store->create(FileVer("a\\b.bin", 7, 100));
    ASSERT_TRUE(h);
    EXPECT_EQ(listing({"find", dir / "root", "-type", "f"}),
              (std::vector<std::string>{dir / "root/a/_#_b.bin", dir / "root/a/b.bin"}));
    EXPECT_EQ(IFile::size(dir / "root/a/b.bin"), 0u);
    // The sidecar holds revision 7 and then size 100 (0x64), one byte each because both are below
    // 128.
    EXPECT_EQ(xxd(dir / "root/a/_#_b.bin"), "0764\n");
    EXPECT_EQ(readAll(*store, "a/b.bin"), "<none>") << "unfinished";
    EXPECT_EQ(h->FileSeekWrite(bytes(std::string(60, 'p')), 60, 0), 60);
    EXPECT_TRUE(IFile::exists(dir / "root/a/_#_b.bin"));
    // 60 + 40 reaches the size of 100, so this write itself completes the file: the sidecar is
    // gone while the handle is still open, and the reads below succeed without dropping it first.
    EXPECT_EQ(h->FileSeekWrite(bytes(std::string(40, 'q')), 40, 60), 40);
    EXPECT_FALSE(IFile::exists(dir / "root/a/_#_b.bin"));
    // "idx": count 1, the name "a/b.bin" (7 bytes), revision 7.
    EXPECT_EQ(xxd(dir / "root/a/idx"), "0107612f622e62696e07\n");
    EXPECT_EQ(readAll(*store, "a/b.bin", 7), std::string(60, 'p') + std::string(40, 'q'));
    EXPECT_EQ(readAll(*store, "a/b.bin", 8), "<none>");
    // The handle goes before its store, and the store before the new one is opened. The new store
    // starts with nothing in memory, so revision 7 has to come from "idx".
    h = nullptr;
    store = nullptr;
    store = openStore(dir / "root");
    EXPECT_EQ(readAll(*store, "a\\b.bin", 7).size(), 100u) << "the index gives the revision after a restart";
}

// Writes in order, out of order, repeated and empty, with reads between them that move the descriptor: the
// file holds each byte last written there, and the length counts only bytes written.
TEST(ASFileSystem, WritesAtAnyOffsetBetweenReads) {
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> store = openStore(dir / "root");
    CountedPointer<AssetFileHandle> h = store->create(FileVer("w", 2, 12));
    ASSERT_TRUE(h);
    std::string expected(12, '\0');
    unsigned char scratch[4];
    unsigned char* into = scratch;
    struct Step {
        int32_t offset;
        std::string data; // empty: a zero-length write
        int32_t readAt;   // -1: no read after the write
        uint32_t length;  // bytes written after the step
    };
    // Traced through, "abcdefgh" becomes "abXYefgh", then "abXYEFgh", "abXYEFGH" and at last
    // "abXYEFGHijkl". Overwrites inside the file leave the length at 8, and so does the empty
    // write at 10, past the end. After the read at 0 that follows "EF", a write trusting the
    // descriptor's position would put "GH" at 2 instead of 6.
    const Step steps[] = {
        {0, "abcd", -1, 4}, {4, "efgh", 0, 8}, {2, "XY", -1, 8},  {8, "", -1, 8},     {10, "", 2, 8},
        {4, "EF", 0, 8},    {6, "GH", -1, 8},  {8, "ij", -1, 10}, {10, "kl", -1, 12},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(h->FileSeekWrite(bytes(step.data), int32_t(step.data.size()), step.offset),
                  int32_t(step.data.size()))
            << step.offset;
        // The expected string has its full 12 bytes from the start, so the offsets 8 and 10 are
        // valid positions for replace() even while the file itself is still 8 bytes long.
        expected.replace(size_t(step.offset), step.data.size(), step.data);
        if (step.readAt >= 0) {
            EXPECT_EQ(h->read(into, 2, step.readAt), 2);
        }
        EXPECT_EQ(h->bytesWritten(), step.length) << step.offset;
        // The size on disk is compared too, because a write that extended the file with a hole
        // could still report the right count of bytes written.
        EXPECT_EQ(IFile::size(dir / "root/w"), uint64_t(step.length)) << step.offset;
    }
    h = nullptr;
    EXPECT_EQ(testsupport::readFile(dir / "root/w"), expected);
    EXPECT_EQ(readAll(*store, "w", 2), expected);
}

// Every file in the tree below `root` as path -> bytes (sidecars and index files included).
std::map<std::string, std::string> treeOf(const std::string& root) {
    // The root is cut from the front of each path and the slash after it stays, as in "/a/idx".
    // Trees below two different roots can therefore be compared directly.
    std::map<std::string, std::string> out;
    for (const std::string& path : listing({"find", root, "-type", "f"}))
        out[path.substr(root.size())] = testsupport::readFile(path);
    return out;
}

// The numbers of a handle, for comparing two handles of the same file.
std::string numbersOf(const AssetFileHandle* h) {
    if (!h)
        return "<none>";
    // The cast is unchecked, so the handle must come from an ASFileSystem. The cast is needed to
    // reach what the store's own handle type adds to the general one.
    const auto& f = static_cast<const ASFileSystemFile&>(*h);
    std::ostringstream out;
    out << "revision " << f.revision() << " size " << f.size() << " written " << f.bytesWritten() << " valid "
        << f.isValid() << " unfinished " << f.unfinished() << " readOnly " << f.readOnly();
    return out.str();
}

// A new file's handle comes from create() without reading the file and its sidecar back: its numbers are
// those of a handle another store opens from the disk afterwards, for sizes and revisions of every kind, and
// it is the registered handle of its name while held.
TEST(ASFileSystem, ANewFilesHandleMatchesTheFileOnDisk) {
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> store = openStore(dir / "root");
    // The fixed seed repeats the same number sequence on each run, so a failing case can be
    // reproduced.
    std::mt19937 random(11);
    // The sizes are merely declared: nothing is written through these handles, so even 0xFFFFFFFF
    // takes no such space on disk. Size 0 covers files that are complete at creation, the others
    // files that stay unfinished with a sidecar.
    std::vector<FileVer> cases{{"a", 0, 0},   {"b", 5, 0},          {"c", 0xFFFFFFFF, 0}, {"d/e", 0, 7},
                               {"d/f", 9, 1}, {"g", 0xFFFFFFFF, 3}, {"h", 4, 0xFFFFFFFF}};
    for (int i = 0; i < 40; ++i)
        cases.emplace_back(("r/" + std::to_string(i)).c_str(), uint32_t(random() % 4 == 0 ? 0 : random()),
                           uint32_t(random() % 3 == 0 ? 0 : random() % 5000));
    for (const FileVer& ver : cases) {
        CountedPointer<AssetFileHandle> created = store->create(ver);
        if (ver.size == 0 && ver.revision == AssetFileHandle::kInvalidRevision) {
            // Made, but its index entry reads back as revision 0, below the one asked for.
            EXPECT_FALSE(created) << ver.name;
            // The / binds tighter than the +, so this is the path of "root/" with the name
            // appended.
            EXPECT_TRUE(IFile::exists(dir / "root/" + ver.name)) << ver.name;
            continue;
        }
        ASSERT_TRUE(created) << ver.name;
        EXPECT_EQ(store->open(ver, true).get(), created.get()) << ver.name;
        // A second store on the same root has no handle and no cached revision for the name, so
        // its numbers must come from the sidecar, the index or the file. The first store would
        // simply hand back the handle it has registered.
        CountedPointer<ASFileSystem> other = openStore(dir / "root");
        // Opened for writing because an unfinished file is refused for reading, and because
        // numbersOf() includes readOnly, which would otherwise differ from the created handle.
        CountedPointer<AssetFileHandle> fromDisk = other->open(FileVer(ver.name, 0, 0), true);
        EXPECT_EQ(numbersOf(created.get()), numbersOf(fromDisk.get())) << ver.name;
    }
}

// Gathered writes leave the same files, sidecars, index, numbers and counts as one FileSeekWrite per buffer:
// random contents split at random (empty buffers too) into files of random sizes, written whole, in two
// parts, past the size, at an offset after reads; a buffer list longer than the system's gather limit; and a
// read-only handle.
TEST(ASFileSystem, GatheredWritesEqualOneWritePerBuffer) {
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> gathered = openStore(dir / "gathered");
    CountedPointer<ASFileSystem> single = openStore(dir / "single");
    std::mt19937 random(5);
    // Cuts data into exactly `parts` adjacent buffers: the two ends plus parts - 1 random cuts,
    // sorted, each neighbouring pair being one buffer. Ten bytes with cuts 0, 4, 4, 10 give
    // lengths 4, 0 and 6, so a repeated cut yields an empty buffer. The buffers point into data,
    // which must outlive them.
    auto splitOf = [&](const std::string& data, size_t parts) {
        std::vector<size_t> cuts{0, data.size()};
        for (size_t i = 0; i + 1 < parts; ++i)
            cuts.push_back(data.empty() ? 0 : random() % (data.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        std::vector<AssetFileHandle::WriteBuffer> buffers;
        for (size_t i = 0; i + 1 < cuts.size(); ++i)
            buffers.push_back({bytes(data) + cuts[i], int32_t(cuts[i + 1] - cuts[i])});
        return buffers;
    };
    for (int round = 0; round < 48; ++round) {
        const std::string name = "f/" + std::to_string(round);
        const uint32_t size = round == 0 ? 1 : uint32_t(random() % 3000);
        const uint32_t revision = uint32_t(random() % 50);
        // Up to 39 bytes more than the declared size, so that shapes 0 to 2 can write past it.
        // What a write past the size does is not fixed here, only that both ways of writing do the
        // same.
        std::string data(size + random() % 40, '\0'); // may run past the size
        for (char& c : data)
            c = char(random());
        const int shape = round % 4;
        CountedPointer<AssetFileHandle> g = gathered->create(FileVer(name, revision, size));
        CountedPointer<AssetFileHandle> s = single->create(FileVer(name, revision, size));
        ASSERT_TRUE(g && s);
        // shape 0: whole; 1: two gathered writes; 2: a read first, then from an offset; 3: only up to the
        // size.
        std::vector<std::pair<int32_t, std::string>> writes;
        // The check for empty data avoids a remainder by zero. Otherwise the cut is below the
        // length, so the second part holds at least one byte.
        const size_t cut = data.empty() ? 0 : random() % data.size();
        if (shape == 1 || shape == 2) {
            writes.emplace_back(0, data.substr(0, cut));
            writes.emplace_back(int32_t(cut), data.substr(cut));
        } else {
            writes.emplace_back(0, shape == 3 ? data.substr(0, size) : data);
        }
        for (const auto& [offset, part] : writes) {
            // The read moves the descriptor away from where the first write ended, so the second
            // write must go to its own offset. A cut of 0 leaves nothing written yet, hence
            // nothing to read.
            if (shape == 2 && offset > 0 && g->bytesWritten() > 0) {
                unsigned char scratch[1];
                unsigned char* into = scratch;
                g->read(into, 1, 0);
                s->read(into, 1, 0);
            }
            const auto buffers = splitOf(part, 1 + random() % 6);
            int32_t expected = 0;
            int32_t at = offset;
            for (const auto& b : buffers) {
                const int32_t n = s->FileSeekWrite(b.data, b.len, at);
                expected += n;
                // Advances by the buffer's length and not by n, so each buffer goes to the offset
                // it has in the gathered layout even if an earlier write took fewer bytes.
                at += b.len;
            }
            EXPECT_EQ(g->FileSeekWriteGather(buffers.data(), buffers.size(), offset), expected) << name;
            // Compared after each write with the handles still open, so the state between two
            // partial writes has to agree as well, not just the finished file.
            EXPECT_EQ(numbersOf(g.get()), numbersOf(s.get())) << name;
        }
    }
    // More buffers than one writev takes.
    std::string many(IOV_MAX * 2 + 7, '\0');
    for (char& c : many)
        c = char(random());
    std::vector<AssetFileHandle::WriteBuffer> ones;
    for (size_t i = 0; i < many.size(); ++i)
        ones.push_back({bytes(many) + i, 1});
    CountedPointer<AssetFileHandle> g = gathered->create(FileVer("many", 3, uint32_t(many.size())));
    CountedPointer<AssetFileHandle> s = single->create(FileVer("many", 3, uint32_t(many.size())));
    EXPECT_EQ(g->FileSeekWriteGather(ones.data(), ones.size(), 0), int32_t(many.size()));
    EXPECT_EQ(s->FileSeekWrite(bytes(many), int32_t(many.size()), 0), int32_t(many.size()));
    EXPECT_EQ(numbersOf(g.get()), numbersOf(s.get()));
    // Both writers are released so that the open for reading further down gets a read-only handle
    // and not the one still registered for writing.
    g = s = nullptr;
    EXPECT_EQ(readAll(*gathered, "many", 3), many);
    // A read-only handle writes nothing; a buffer of negative length stops the write where it stands.
    CountedPointer<AssetFileHandle> reader = gathered->open(FileVer("many", 0, 0), false);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->FileSeekWriteGather(ones.data(), 3, 0), 0);
    CountedPointer<AssetFileHandle> odd = gathered->create(FileVer("odd", 1, 10));
    const std::string text = "abcdxyef";
    // The first buffer's "abcd" is written, the length of -1 ends the write, and the "ef" after it
    // is not reached: 4 is returned, and the file stays unfinished at 4 of 10 bytes.
    const AssetFileHandle::WriteBuffer bad[] = {
        {bytes(text), 4}, {bytes(text) + 4, -1}, {bytes(text) + 6, 2}};
    EXPECT_EQ(odd->FileSeekWriteGather(bad, 3, 0), 4);
    EXPECT_EQ(odd->bytesWritten(), 4u);
    odd = reader = nullptr;
    // The comparison covers the "f" folder alone. "many" and "odd" lie directly under the root,
    // and "odd" was made in just one of the stores, so comparing the whole roots would fail.
    EXPECT_EQ(treeOf(dir / "gathered/f"), treeOf(dir / "single/f"));
}

// A batch's files complete together at done(): until then each whole file keeps its sidecar and reads as
// unfinished; done() records the revisions in the folders' indexes and then deletes the sidecars. The store
// ends as it would writing the files one by one; a batch that never reaches done() completes on the next
// opening.
TEST(ASFileSystem, ABatchCompletesItsFilesAtDone) {
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> batched = openStore(dir / "batched");
    CountedPointer<ASFileSystem> single = openStore(dir / "single");
    std::mt19937 random(3);
    // Each list element is one file, given as its pieces in order of offset.
    std::list<std::vector<QX::FileInfo>> files;
    for (int i = 0; i < 30; ++i) {
        // Spreads the files over two folders and the root, so one batch has several indexes to
        // update. Number 4 lands in "b/c/", which is the file looked up by name below.
        const std::string name = std::string(i % 3 == 0   ? "a/"
                                             : i % 3 == 1 ? "b/c/"
                                                          : "") +
                                 std::to_string(i);
        // File 7 carries revision 9 in its content while its FileVer gets a random one, so the
        // batch also meets a file whose revision comes from its content. The others have at least
        // one byte, as an empty file would yield no pieces.
        std::string data = i == 7 ? sceneFile(9, 40) : std::string(1 + random() % 2000, '\0');
        if (i != 7)
            for (char& c : data)
                c = char(random());
        const FileVer ver(name.c_str(), uint32_t(random() % 20), uint32_t(data.size()));
        std::vector<QX::FileInfo> pieces;
        // Pieces of 300 bytes with a shorter last one: 650 bytes give 0 to 300, 300 to 600 and 600
        // to 650. The min() keeps the last piece from running past the data.
        for (size_t at = 0; at < data.size(); at += 300)
            pieces.emplace_back(ver, unsigned(at),
                                ByteString(bytes(data) + at, bytes(data) + std::min(data.size(), at + 300)));
        files.push_back(pieces);
        CountedPointer<AssetFileHandle> h = single->create(ver);
        ASSERT_EQ(h->Save(bytes(data), int32_t(data.size())), int32_t(data.size()));
    }
    std::set<QXString<char>> stored;
    AssetStoreMgr::StoreDataInLocalStore(files, batched.get(), stored);
    EXPECT_EQ(stored.size(), files.size());
    // Equal trees mean more than equal contents: the index files match byte for byte and no
    // sidecar is left in either store.
    EXPECT_EQ(treeOf(dir / "batched"), treeOf(dir / "single"));
    EXPECT_EQ(numbersOf(batched->open(FileVer("b/c/4", 0, 0), false).get()),
              numbersOf(single->open(FileVer("b/c/4", 0, 0), false).get()));

    const std::string data(100, 'w');
    CountedPointer<AssetFileHandle> h = batched->createForBatch(FileVer("a/late", 6, 100));
    ASSERT_EQ(h->Save(bytes(data), 100), 100);
    // All 100 bytes are written, yet the file stays unfinished: with createForBatch() reaching the
    // size is not enough, unlike with create().
    EXPECT_TRUE(static_cast<ASFileSystemFile&>(*h).unfinished());
    EXPECT_TRUE(IFile::exists(dir / "batched/a/_#_late"));
    EXPECT_EQ(readAll(*batched, "a/late"), "<none>");
    // Taken after the whole content was saved, so the difference found below can be put down to
    // done() and not to the write.
    const std::string indexBefore = testsupport::readFile(dir / "batched/a/idx");
    batched->done({h});
    EXPECT_FALSE(IFile::exists(dir / "batched/a/_#_late"));
    EXPECT_NE(testsupport::readFile(dir / "batched/a/idx"), indexBefore);
    EXPECT_EQ(readAll(*batched, "a/late", 6), data);
    batched->done({h}); // once only: nothing more happens
    EXPECT_EQ(readAll(*batched, "a/late", 6), data);

    // No done(): the whole file and its sidecar stay until the next opening finishes it.
    h = batched->createForBatch(FileVer("a/lost", 4, 100));
    ASSERT_EQ(h->Save(bytes(data), 100), 100);
    // The handle and then the store are dropped without done(), as when a run ends in the middle
    // of a batch. The whole file keeps its sidecar, and the next store finds both.
    h = nullptr;
    batched = nullptr;
    EXPECT_TRUE(IFile::exists(dir / "batched/a/_#_lost"));
    batched = openStore(dir / "batched");
    EXPECT_EQ(readAll(*batched, "a/lost", 4), data);
    EXPECT_FALSE(IFile::exists(dir / "batched/a/_#_lost"));
    // Empties the revision cache, so that revision 4 has to be read from the index on disk and not
    // from what the previous open remembered.
    batched->flushCache(0x1);
    EXPECT_EQ(batched->open(FileVer("a/lost", 0, 0), false)->revision(), 4u) << "recorded in the index";
}

TEST(ASFileSystem, UnfinishedFilesResumeAfterARestart) {
    ScopedTempDir dir;
    {
        // The inner block is the first run. Its handle is destroyed before its store, leaving 30
        // of 100 bytes and the sidecar on disk.
        CountedPointer<ASFileSystem> store = openStore(dir / "root");
        CountedPointer<AssetFileHandle> h = store->create(FileVer("a/b.bin", 7, 100));
        ASSERT_EQ(h->FileSeekWrite(bytes(std::string(30, 'r')), 30, 0), 30);
    }
    CountedPointer<ASFileSystem> store = openStore(dir / "root");
    EXPECT_FALSE(store->open(FileVer("a/b.bin", 7, 0), false));
    CountedPointer<AssetFileHandle> resumed = store->open(FileVer("a/b.bin", 7, 0), true);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->bytesWritten(), 30u);
    EXPECT_EQ(resumed->size(), 100u);
    // Same name, revision and size as the open unfinished file: create() returns the registered
    // handle instead of emptying the file, so the 30 bytes survive.
    CountedPointer<AssetFileHandle> created = store->create(FileVer("a/b.bin", 7, 100));
    EXPECT_EQ(created.get(), resumed.get());
    // The stores' preLoad sees where the download resumes.
    FileVerRegistry wanted;
    wanted.addOrUpdateEntry(FileVer("a/b.bin", 7, 100));
    CountedPointer<AssetGroup> group(new AssetGroup("g"));
    group->Add(wanted);
    AssetStoreChain chain;
    // preLoad() puts the bytes already held in place of the wanted size: the entry goes in with
    // 100 and comes out with 30, the offset at which the download goes on.
    store->preLoad(chain, *group);
    ASSERT_EQ(group->wanted().size(), 1u);
    EXPECT_EQ(group->wanted().front().size, 30u);
    EXPECT_EQ(resumed->FileSeekWrite(bytes(std::string(70, 's')), 70, 30), 70);
    EXPECT_EQ(readAll(*store, "a/b.bin"), std::string(30, 'r') + std::string(70, 's'));
    // Another revision starts afresh.
    CountedPointer<AssetFileHandle> other = store->create(FileVer("a/c.bin", 1, 4));
    other->Save(bytes("c1c1"), 4);
    // The handle must go first: while one is open, create() refuses another revision. Once it is
    // released, revision 2 starts with 0 bytes even though revision 1 was complete.
    other = nullptr;
    other = store->create(FileVer("a/c.bin", 2, 3));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->bytesWritten(), 0u);
}

TEST(ASFileSystem, EmptyFilesAndRevisionsCarriedByTheContent) {
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> store = openStore(dir / "root");
    // A file of size 0 is complete as soon as it is made, so it gets no sidecar and reads back as
    // "" without a single write.
    CountedPointer<AssetFileHandle> empty = store->create(FileVer("e", 3, 0));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(IFile::exists(dir / "root/_#_e"));
    EXPECT_EQ(empty->bytesWritten(), 0u);
    EXPECT_EQ(readAll(*store, "e", 3), "");
    empty = nullptr;

    // The content's revision wins over the index; a zero there leaves it to the index.
    CountedPointer<AssetFileHandle> scene = store->create(FileVer("s/scene", 9, 16));
    scene->Save(bytes(sceneFile(5)), 16);
    scene = nullptr;
    EXPECT_FALSE(IFile::exists(dir / "root/s/idx")) << "the content carries the revision";
    EXPECT_EQ(store->open(FileVer("s/scene", 0, 0), false)->revision(), 5u);
    // Written directly to the disk, so the store has recorded nothing for it. Its content says 0,
    // which counts as no revision, and the 11 given to index() is used.
    testsupport::writeFile(dir / "root/s/zero", sceneFile(0));
    store->index("s/zero", true, 11);
    EXPECT_EQ(store->open(FileVer("s/zero", 0, 0), false)->revision(), 11u);
}

TEST(ASFileSystem, AReadOnlyHandleIsReplacedForWriting) {
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> store = openStore(dir / "root");
    CountedPointer<AssetFileHandle> first = store->create(FileVer("f", 2, 4));
    first->Save(bytes("abcd"), 4);
    first = nullptr;
    CountedPointer<AssetFileHandle> reader = store->open(FileVer("f", 2, 0), false);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->FileSeekWrite(bytes("x"), 1, 0), 0) << "read-only";
    // Asks for the same revision as the open read-only handle, so a writable handle takes over the
    // name. Bytes are then changed in place: "abcd" becomes "ABcd" for both handles.
    CountedPointer<AssetFileHandle> writer = store->create(FileVer("f", 2, 4));
    ASSERT_TRUE(writer);
    EXPECT_NE(writer.get(), reader.get());
    EXPECT_EQ(writer->FileSeekWrite(bytes("AB"), 2, 0), 2);
    unsigned char buffer[4];
    EXPECT_EQ(reader->Load(buffer, 4), 4) << "the replaced handle still reads";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "ABcd");
    reader = nullptr; // leaves the new registration in place
    // Destroying the replaced reader must not unregister the name, which now belongs to the
    // writer; otherwise this open would produce a second writable handle for the same file.
    EXPECT_EQ(store->open(FileVer("f", 2, 0), true).get(), writer.get());
    // With a handle of revision 2 open, 0 does not mean "whatever is there" as it does in an open
    // for reading.
    EXPECT_FALSE(store->open(FileVer("f", 0, 0), true)) << "writing asks for the exact revision";
    EXPECT_FALSE(store->create(FileVer("f", 3, 4))) << "another revision while a handle is open";
}

TEST(ASFileSystem, ReadsAtTheStartOfAFile) {
    // Small reads at the start, reads across the first 16 bytes and past the end, for files shorter and
    // longer than 16 bytes, each through one read-only handle in turn.
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> store = openStore(dir / "root");
    const std::string longer = "CMP2ABCDEFGHIJKLMNOPQRSTUVWXYZ", shorter = "0123456789";
    testsupport::writeFile(dir / "root/long", longer);
    testsupport::writeFile(dir / "root/short", shorter);
    struct Read {
        const char* file;
        int32_t offset, length;
    };
    // "long" has 30 bytes and "short" 10. The read of 8 at 12 crosses byte 16, the read of 40 at
    // 20 gets 10 bytes, the read of 8 at 6 in "short" gets 4, and the read of 16 at 0 gets 10.
    for (const Read& r : std::initializer_list<Read>{{"long", 0, 4},
                                                     {"long", 8, 4},
                                                     {"long", 0, 16},
                                                     {"long", 12, 8},
                                                     {"long", 0, 30},
                                                     {"long", 20, 40},
                                                     {"short", 0, 4},
                                                     {"short", 4, 6},
                                                     {"short", 6, 8},
                                                     {"short", 0, 16}}) {
        const std::string& content = std::string(r.file) == "long" ? longer : shorter;
        CountedPointer<AssetFileHandle> h = store->open(FileVer(r.file, 0, 0), false);
        ASSERT_TRUE(h);
        std::string got(size_t(r.length), '\0');
        const int32_t n = h->FileSeekRead(reinterpret_cast<unsigned char*>(got.data()), r.length, r.offset);
        got.resize(size_t(std::max(n, 0)));
        // substr() shortens a range that runs past the end just as the read has to, so one
        // comparison serves both full and short reads.
        EXPECT_EQ(got, content.substr(size_t(r.offset), size_t(r.length))) << r.file << " " << r.offset;
        // The same handle again, from the start and whole.
        std::string whole(content.size(), '\0');
        // Load() has to start at byte 0 wherever the read before it ended.
        EXPECT_EQ(h->Load(reinterpret_cast<unsigned char*>(whole.data()), int32_t(whole.size())),
                  int32_t(content.size()));
        EXPECT_EQ(whole, content);
    }
}

TEST(ASFileSystem, AReplacedReaderSeesTheStartWrittenInPlace) {
    // The reader has read the file's start before a handle for writing replaces it: what the writer puts
    // there in place is what the reader reads next.
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> store = openStore(dir / "root");
    CountedPointer<AssetFileHandle> first = store->create(FileVer("f", 2, 20));
    first->Save(bytes("abcdefghijklmnopqrst"), 20);
    first = nullptr;
    CountedPointer<AssetFileHandle> reader = store->open(FileVer("f", 2, 0), false);
    ASSERT_TRUE(reader);
    unsigned char buffer[4];
    // This read is what the test depends on: without it the reader could hold no earlier copy of
    // the start, and the second read would prove nothing.
    ASSERT_EQ(reader->FileSeekRead(buffer, 4, 0), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
    CountedPointer<AssetFileHandle> writer = store->create(FileVer("f", 2, 20));
    ASSERT_TRUE(writer);
    ASSERT_NE(writer.get(), reader.get());
    EXPECT_EQ(writer->FileSeekWrite(bytes("AB"), 2, 0), 2);
    // "ABcd" shows the reader takes the first bytes from the file as it is now; bytes remembered
    // from the first read would give "abcd" again.
    ASSERT_EQ(reader->FileSeekRead(buffer, 4, 0), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "ABcd");
}

TEST(ASFileSystem, RevisionCacheAndIndex) {
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> store = openStore(dir / "root", 3);
    for (const char* name : {"d/a", "d/b", "d/c", "d/d"}) {
        CountedPointer<AssetFileHandle> h = store->create(FileVer(name, 4, 1));
        h->Save(bytes("z"), 1);
    }
    // Four names go through a cache of capacity 3; the bound leaves room for one entry above the
    // capacity.
    EXPECT_LE(store->cachedRevisions(), 4u);
    store->flushCache(0x1);
    EXPECT_EQ(store->cachedRevisions(), 0u);
    testsupport::writeFile(dir / "root/d/loose", "no revision of its own");
    store->index("d/loose", true, 6);
    // Without this flush the revision 6 could come from memory; with the cache empty it must come
    // from the index file.
    store->flushCache(0x1);
    // A changed index file is read again after the flush.
    EXPECT_EQ(store->open(FileVer("d/loose", 0, 0), false)->revision(), 6u);
    EXPECT_TRUE(store->remove(FileVer("d/loose", 6, 0)));
    EXPECT_FALSE(IFile::exists(dir / "root/d/loose"));
    testsupport::writeFile(dir / "root/d/loose", "back, without a recorded revision");
    EXPECT_EQ(store->open(FileVer("d/loose", 0, 0), false)->revision(), 6u)
        << "the index file keeps a removed file's entry until it is recorded again";
    // A damaged index keeps the entries before the damage and logs the rest.
    CapturedLog log;
    std::string idx = testsupport::readFile(dir / "root/d/idx");
    idx[0] = char(200); // more entries than there are
    testsupport::writeFile(dir / "root/d/idx", idx);
    store->flushCache(0x1);
    // A file the index does not name, so it opens with revision 0, while "d/a", recorded before
    // the damage, still gives 4.
    testsupport::writeFile(dir / "root/d/new", "x");
    EXPECT_EQ(store->open(FileVer("d/new", 0, 0), false)->revision(), 0u);
    EXPECT_EQ(store->open(FileVer("d/a", 0, 0), false)->revision(), 4u);
    // Two names of the folder were opened, yet one line was logged: the damaged index is not read
    // and reported again for the second.
    EXPECT_EQ(log.linesWith("From (ASFileSystem::readIndex)").size(), 1u);
}

TEST(ASFileSystem, TheRevisionCacheEvictsItsOldestNames) {
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> store = openStore(dir / "root", 2);
    // One folder per name, so each has an index of its own, and looking up the first name again
    // does not involve the index of the other two.
    for (const char* name : {"d1/a", "d2/b", "d3/c"}) {
        mkdir((dir / "root/" + std::string(name).substr(0, 2)).c_str(), 0755);
        testsupport::writeFile(dir / "root/" + name, "content");
        store->index(name, true, 3);
    }
    EXPECT_EQ(store->cachedRevisions(), 2u);
    // The evicted name is found again in its folder's index.
    EXPECT_EQ(store->open(FileVer("d1/a", 0, 0), false)->revision(), 3u);
    // The count is still at the capacity of 2 after the lookup, so finding a name through its
    // index does not let the cache grow.
    EXPECT_EQ(store->cachedRevisions(), 2u);
}

TEST(ASFileSystem, NamesThatReachOutsideAreRefused) {
    ScopedTempDir dir;
    // The root lies one level below "root", so "..\\secret" and "a/../../secret" both point at a
    // real file. An escape would then show as a successful open or a deleted file, not merely as a
    // missing one.
    CountedPointer<ASFileSystem> store = openStore(dir / "root/store");
    testsupport::writeFile(dir / "root/secret", "outside");
    // The last two names do not lead outside: an empty name and an empty part between two slashes
    // are refused as well.
    for (const char* name : {"..\\..\\etc\\x", "/tmp/x", "..\\secret", "a/../../secret", "", "a//b"}) {
        EXPECT_FALSE(store->create(FileVer(name, 1, 1))) << name;
        EXPECT_FALSE(store->open(FileVer(name, 0, 0), false)) << name;
        EXPECT_FALSE(store->remove(FileVer(name, 0, 0))) << name;
    }
    EXPECT_EQ(testsupport::readFile(dir / "root/secret"), "outside");
    // Besides "secret" and the store's own folder nothing exists, so a refused create() left no
    // folder such as "a" behind.
    EXPECT_EQ(listing({"find", dir / "root", "-mindepth", "1"}),
              (std::vector<std::string>{dir / "root/secret", dir / "root/store"}));
}

TEST(ASFileSystem, ListsAndPurges) {
    ScopedTempDir dir;
    CountedPointer<ASFileSystem> store = openStore(dir / "root");
    for (const char* name : {"QX/a/one", "QX/two", "keep/three"}) {
        CountedPointer<AssetFileHandle> h = store->create(FileVer(name, 2, 3));
        h->Save(bytes("abc"), 3);
    }
    // Dropped at once without a write, leaving an empty data file and its sidecar for the two
    // listings to treat differently.
    CountedPointer<AssetFileHandle> unfinished = store->create(FileVer("keep/partial", 1, 10));
    unfinished = nullptr;
    testsupport::writeFile(dir / "root/top", "top");
    std::vector<QXString<char>> names;
    EXPECT_TRUE(store->files("keep", names));
    std::sort(names.begin(), names.end());
    // files() gives the folder's raw names, relative to it, with sidecar, index and unfinished
    // file among them; allFiles() below uses paths from the root and leaves the unfinished file
    // out.
    EXPECT_EQ(names, (std::vector<QXString<char>>{"_#_partial", "idx", "partial", "three"}));
    FileVerRegistry all;
    EXPECT_TRUE(store->allFiles(all));
    unsigned index = 0;
    EXPECT_TRUE(all.findIndexOf("QX/a/one", index));
    EXPECT_TRUE(all.findIndexOf("keep/three", index));
    EXPECT_FALSE(all.findIndexOf("keep/partial", index)) << "unfinished";
    EXPECT_FALSE(all.findIndexOf("top", index)) << "files directly under the root are not listed";
    // Purge() removes the "QX" folder with everything below it and leaves other folders and files
    // at the root alone.
    store->Purge();
    EXPECT_FALSE(IFile::exists(dir / "root/QX"));
    EXPECT_TRUE(IFile::exists(dir / "root/keep/three"));
    EXPECT_TRUE(IFile::exists(dir / "root/top"));
    store->Purge(); // no "QX" folder: nothing changes
    EXPECT_TRUE(IFile::exists(dir / "root/keep/three"));
}

} // namespace asfilesystemtest
