/*
 * Drives a pack store against a real temporary folder and checks the results on disk, not only
 * through the store's return values. A write goes through create, which yields a handle on a
 * ".tmp" file, then through writes at given offsets, and shows under its final name once done
 * receives the handle. The other tests cover names that leave the store's folder, listing and
 * purging of subfolders, and a base folder that cannot be made. Each test has its own
 * ScopedTempDir, so they share no files and can run in any order.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Res/Packs/ASPackWriter.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Files/IFile.h"

namespace aspackwritertest {

using testsupport::ScopedTempDir;

// The pointer borrows the string's buffer. Passing a temporary works because it lives until the
// end of the full expression that contains the write.
const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(ASPackWriter, FilesAppearOnlyWhenTheirBatchIsDone) {
    ScopedTempDir dir;
    CountedPointer<ASPackWriter> store(new ASPackWriter(dir / "packs"));
    EXPECT_TRUE(store->isWriteable());
    // Placed after the store is constructed, since the constructor makes the "packs" folder. The
    // old content shows whether a pending replacement leaves the existing file alone.
    testsupport::writeFile(dir / "packs/old.pack", "previous copy");
    CountedPointer<AssetFileHandle> a = store->create(FileVer("proj\\bag\\a.pack", 3, 200));
    CountedPointer<AssetFileHandle> old = store->create(FileVer("old.pack", 1, 5));
    ASSERT_TRUE(a);
    ASSERT_TRUE(old);
    EXPECT_EQ(a->filename(), dir / "packs/proj/bag/a.pack");
    EXPECT_EQ(a->revision(), 0u);
    // The upper half goes first, so the second write ends at 0 + 100 and bytesWritten gives 100,
    // not the total of 200.
    EXPECT_EQ(a->FileSeekWrite(bytes(std::string(100, 'b')), 100, 100), 100);
    EXPECT_EQ(a->FileSeekWrite(bytes(std::string(100, 'a')), 100, 0), 100);
    EXPECT_EQ(a->bytesWritten(), 100u) << "the last write's end";
    EXPECT_EQ(a->size(), 200u);
    EXPECT_EQ(old->Save(bytes("fresh"), 5), 5);
    unsigned char buffer[4];
    EXPECT_EQ(a->FileSeekRead(buffer, 4, 0), 0) << "nothing is read back";
    EXPECT_FALSE(IFile::exists(dir / "packs/proj/bag/a.pack"));
    EXPECT_TRUE(IFile::exists(dir / "packs/proj/bag/a.pack.tmp"));
    EXPECT_EQ(testsupport::readFile(dir / "packs/old.pack"), "previous copy");

    // The null entry must be skipped without keeping "old" behind it from being finished.
    store->done({a, nullptr, old});
    EXPECT_EQ(testsupport::readFile(dir / "packs/proj/bag/a.pack"),
              std::string(100, 'a') + std::string(100, 'b'));
    EXPECT_FALSE(IFile::exists(dir / "packs/proj/bag/a.pack.tmp"));
    EXPECT_EQ(testsupport::readFile(dir / "packs/old.pack"), "fresh");
    EXPECT_EQ(a->FileSeekWrite(bytes("late"), 4, 0), 0) << "a finished file takes no more bytes";
    EXPECT_TRUE(store->remove(FileVer("old.pack", 0, 0)));
    EXPECT_FALSE(IFile::exists(dir / "packs/old.pack"));
}

TEST(ASPackWriter, NamesThatReachOutsideAreRefused) {
    ScopedTempDir dir;
    CountedPointer<ASPackWriter> store(new ASPackWriter(dir / "root/packs"));
    // Backslashes count as separators, so the first name climbs out just as "a/../../x" does, and
    // "a\\" ends in an empty part.
    for (const char* name : {"..\\..\\etc\\x", "/tmp/x", "a/../../x", "", "a//b", "a\\"}) {
        EXPECT_FALSE(store->create(FileVer(name, 1, 1))) << name;
        EXPECT_FALSE(store->remove(FileVer(name, 1, 1))) << name;
    }
    std::vector<QXString<char>> names;
    EXPECT_FALSE(store->files("..", names));
    // Nothing was written anywhere but in the store's folder (which is still empty).
    EXPECT_EQ(testsupport::runProgram({"find", dir.path(), "-mindepth", "1"}),
              dir / "root" + "\n" + dir / "root/packs" + "\n");
}

TEST(ASPackWriter, ListsPurgesAndRegistersFilesOfSubfolders) {
    ScopedTempDir dir;
    CountedPointer<ASPackWriter> store(new ASPackWriter(dir / "packs"));
    mkdir((dir / "packs/a").c_str(), 0755);
    mkdir((dir / "packs/a/b").c_str(), 0755);
    mkdir((dir / "packs/empty").c_str(), 0755);
    testsupport::writeFile(dir / "packs/a/p1", "one");
    testsupport::writeFile(dir / "packs/a/b/p2", "second");
    testsupport::writeFile(dir / "packs/x", "top");
    // The "kept" entry shows that files appends to the vector and does not clear it.
    std::vector<QXString<char>> names{"kept"};
    EXPECT_FALSE(store->files("empty", names));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_TRUE(store->files("a", names));
    EXPECT_EQ(names, (std::vector<QXString<char>>{"kept", "p1"}));

    FileVerRegistry all;
    EXPECT_TRUE(store->allFiles(all));
    // Two, not three: "x" lies directly in the base and is left out, as Purge also spares it.
    ASSERT_EQ(all.size(), 2u);
    FileVer first, second;
    all.getEntryByIndex(0, first);
    all.getEntryByIndex(1, second);
    EXPECT_EQ(first.name, "a/b/p2") << "deeper levels first";
    EXPECT_EQ(first.revision, 1u);
    EXPECT_EQ(first.size, 6u);
    EXPECT_EQ(second.name, "a/p1");
    EXPECT_EQ(second.size, 3u);

    store->Purge();
    EXPECT_FALSE(IFile::exists(dir / "packs/a/p1"));
    EXPECT_FALSE(IFile::exists(dir / "packs/a/b/p2"));
    EXPECT_TRUE(IFile::exists(dir / "packs/x")) << "files directly in the base stay";
    EXPECT_TRUE(IFile::exists(dir / "packs/a/b")) << "folders stay";
}

TEST(ASPackWriter, AFolderThatCannotBeMadeIsNotWriteable) {
    ScopedTempDir dir;
    // A regular file in the parent's place makes creating the folder fail even for a privileged
    // user, which removed permissions would not.
    testsupport::writeFile(dir / "file", "x");
    CountedPointer<ASPackWriter> store(new ASPackWriter(dir / "file/packs"));
    EXPECT_FALSE(store->isWriteable());
    EXPECT_FALSE(store->create(FileVer("p", 1, 1)));
}

} // namespace aspackwritertest
