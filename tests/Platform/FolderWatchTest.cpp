// The folder watch on a tmpfs (/dev/shm) and on /tmp: names made, renamed, deleted and moved between folders
// are reported to every watcher of the folder before the change's call returns; a folder deleted or moved
// ends its watch; reports lost in an overflow are said to be lost; a file system that does not report every
// change is not watched.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/FolderWatch.h"

namespace folderwatchtest {

namespace fs = std::filesystem;
using Change = Platform::FolderWatch::Change;

// A folder of the test's own on a file system the watch accepts, removed at the end.
class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            struct statfs info {};
            if (::statfs(base, &info) != 0 ||
                !Platform::FolderWatch::reportsEveryChange(int64_t(info.f_type)))
                continue;
            std::string pattern = std::string(base) + "/folderwatch_XXXXXX";
            if (mkdtemp(pattern.data()) != nullptr) {
                m_dir = pattern;
                break;
            }
        }
        ASSERT_FALSE(m_dir.empty()) << "neither /dev/shm nor /tmp is a local file system here";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }
    // The changes as "<watch>:<+|-|gone>:<name>[/]" lines.
    static std::vector<std::string> drain(Platform::FolderWatch& watch, bool* kept = nullptr) {
        std::vector<Change> changes;
        const bool ok = watch.changes(changes);
        if (kept)
            *kept = ok;
        std::vector<std::string> out;
        for (const Change& c : changes)
            out.push_back(std::to_string(c.watch) + ":" +
                          (c.kind == Change::kAdded     ? "+"
                           : c.kind == Change::kRemoved ? "-"
                                                        : "gone") +
                          ":" + c.name + (c.folder ? "/" : ""));
        return out;
    }
    fs::path m_dir;
};

TEST_F(FolderWatchTest, NameChangesAreReportedInOrderToEveryWatcherOfTheFolder) {
    fs::create_directories(m_dir / "a");
    fs::create_directories(m_dir / "b");
    Platform::FolderWatch first, second;
    const int a = first.watch((m_dir / "a").string());
    const int b = first.watch((m_dir / "b").string());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(second.watch((m_dir / "a").string()), a) << "one folder, one watch number";
    const std::string A = std::to_string(a), B = std::to_string(b);

    touch(m_dir / "a" / "one");
    fs::rename(m_dir / "a" / "one", m_dir / "a" / "two");
    fs::rename(m_dir / "a" / "two", m_dir / "b" / "two");
    fs::create_directory(m_dir / "a" / "sub");
    touch(m_dir / "a" / "sub" / "deeper"); // not a name of a watched folder
    fs::remove(m_dir / "b" / "two");
    touch(m_dir / "elsewhere");

    const std::vector<std::string> expected = {A + ":+:one", A + ":-:one",  A + ":+:two", A + ":-:two",
                                               B + ":+:two", A + ":+:sub/", B + ":-:two"};
    EXPECT_EQ(drain(first), expected);
    EXPECT_EQ(drain(second), (std::vector<std::string>{A + ":+:one", A + ":-:one", A + ":+:two", A + ":-:two",
                                                       A + ":+:sub/"}));
    EXPECT_TRUE(drain(first).empty()) << "each change is reported once";

    // The second watcher's end leaves the first one's watch of the same folder running.
    second.unwatch(a);
    touch(m_dir / "a" / "three");
    EXPECT_EQ(drain(first), std::vector<std::string>{A + ":+:three"});
    EXPECT_TRUE(drain(second).empty());
}

TEST_F(FolderWatchTest, AFolderDeletedOrMovedEndsItsWatch) {
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved" : "deleted");
        const fs::path folder = m_dir / "f";
        fs::create_directories(folder);
        Platform::FolderWatch watch;
        const int id = watch.watch(folder.string());
        ASSERT_GE(id, 0);
        if (moved) {
            fs::rename(folder, m_dir / "g");
            touch(m_dir / "g" / "after"); // the moved folder's changes are no longer this path's
        } else {
            fs::remove_all(folder);
        }
        const std::vector<std::string> got = drain(watch);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), std::to_string(id) + ":gone:");
        for (const std::string& line : got)
            EXPECT_EQ(line.find("after"), std::string::npos) << line;
        fs::remove_all(m_dir / "g");
    }
}

TEST_F(FolderWatchTest, LostReportsAreSaidAndTheWatchesEnd) {
    // More changes than the system queues (fs.inotify.max_queued_events, 16384 by default) while nobody asks.
    long queued = 16384;
    if (FILE* limit = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(limit, "%ld", &queued) != 1)
            queued = 16384;
        std::fclose(limit);
    }
    ASSERT_LE(queued, 200000) << "the system queues too many changes for this test";
    Platform::FolderWatch watch;
    const int id = watch.watch(m_dir.string());
    ASSERT_GE(id, 0);
    const std::string path = (m_dir / "churn").string();
    for (long i = 0; i <= queued / 2 + 1; ++i) {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    bool kept = true;
    drain(watch, &kept);
    EXPECT_FALSE(kept);
    // The watches ended with the loss: later changes are not reported until the folder is watched again.
    touch(m_dir / "later");
    EXPECT_TRUE(drain(watch, &kept).empty());
    EXPECT_TRUE(kept);
    const int again = watch.watch(m_dir.string());
    ASSERT_GE(again, 0);
    touch(m_dir / "last");
    EXPECT_EQ(drain(watch), std::vector<std::string>{std::to_string(again) + ":+:last"});
}

TEST(FolderWatch, OnlyFoldersOfLocalFileSystemsAreWatched) {
    Platform::FolderWatch watch;
    EXPECT_LT(watch.watch("/proc/self"), 0) << "procfs does not report its changes";
    EXPECT_LT(watch.watch("/nonexistent/folder"), 0);
    char file[] = "/tmp/folderwatch_fileXXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_LT(watch.watch(file), 0) << "a file is no folder";
    ::unlink(file);
    EXPECT_TRUE(Platform::FolderWatch::reportsEveryChange(0x01021994)) << "tmpfs";
    EXPECT_TRUE(Platform::FolderWatch::reportsEveryChange(0xEF53)) << "ext4";
    EXPECT_FALSE(Platform::FolderWatch::reportsEveryChange(0x6969)) << "NFS";
    EXPECT_FALSE(Platform::FolderWatch::reportsEveryChange(0x65735546)) << "FUSE";
    EXPECT_FALSE(Platform::FolderWatch::reportsEveryChange(0x4d44)) << "FAT (two-second time stamps)";
}

} // namespace folderwatchtest
