// The move of a folder of the earlier layout: what goes where, a move to another file system (a copy made
// whole before the old entry goes), a target that exists, and an old folder another process holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "KelvoryApp/FolderMigration.h"
#include "Platform/FolderLock.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"

namespace foldermigrationtest {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// An old folder in `oldRoot` with one entry of each kind, the new folders in `newRoot`.
class EarlierLayout {
public:
    EarlierLayout(const std::string& oldRoot, const std::string& newRoot)
        : old(oldRoot + "/orrindal"), folders{old, newRoot + "/config/orrindal", newRoot + "/state/orrindal",
                                              newRoot + "/data/orrindal"} {
        fs::create_directories(old + "/logs");
        fs::create_directories(old + "/cache/superlog/1001");
        fs::create_directories(old + "/cache/qxassets");
        writeFile(old + "/QX.Ini", "[UserConfig]\nDefaultDomain = oak\n");
        writeFile(old + "/userconfig.key", std::string(32, '\x5a'));
        writeFile(old + "/Orrindal.log", "current\n");
        writeFile(old + "/Orrindal.20261201.log", "rotated\n");
        writeFile(old + "/logs/extra.log", "a tool's log\n");
        writeFile(old + "/cache/login.xcf", "logins\n");
        writeFile(old + "/cache/cachedobject.db", "objects\n");
        writeFile(old + "/cache/cachedobject.db-journal", "journal\n");
        writeFile(old + "/cache/superlog/1001/record", "a record\n");
        writeFile(old + "/cache/qxassets/vindex.bin", "store cache\n");
        writeFile(old + "/cache/Graph.sdf", "a graph definition a remote launch left\n");
        writeFile(old + "/unknown.txt", "not the program's\n");
    }
    std::string old;
    FolderMigration::Folders folders;
};

void expectMovedWhole(const EarlierLayout& l) {
    const FolderMigration::Folders& f = l.folders;
    const struct {
        std::string at;
        const char* text;
    } moved[] = {
        {f.config + "/QX.Ini", "[UserConfig]\nDefaultDomain = oak\n"},
        {f.config + "/userconfig.key", nullptr},
        {f.log + "/Orrindal.log", "current\n"},
        {f.log + "/Orrindal.20261201.log", "rotated\n"},
        {f.log + "/logs/extra.log", "a tool's log\n"},
        {f.data + "/cache/login.xcf", "logins\n"},
        {f.data + "/cache/cachedobject.db", "objects\n"},
        {f.data + "/cache/cachedobject.db-journal", "journal\n"},
        {f.data + "/cache/superlog/1001/record", "a record\n"},
    };
    for (const auto& m : moved) {
        SCOPED_TRACE(m.at);
        EXPECT_EQ(readFile(m.at), m.text ? std::string(m.text) : std::string(32, '\x5a'));
    }
    // Caches and what is not the program's stay; nothing moved is left behind.
    EXPECT_EQ(readFile(l.old + "/cache/qxassets/vindex.bin"), "store cache\n");
    EXPECT_TRUE(fs::exists(l.old + "/cache/Graph.sdf"));
    EXPECT_TRUE(fs::exists(l.old + "/unknown.txt"));
    for (const char* gone : {"QX.Ini", "userconfig.key", "Orrindal.log", "logs", "cache/login.xcf",
                             "cache/superlog", "cache/cachedobject.db"})
        EXPECT_FALSE(fs::exists(l.old + "/" + gone)) << gone;
    // The learner data stays the user's own.
    struct stat st {};
    ASSERT_EQ(stat((f.data + "/cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FolderMigration, EachEntryGoesToItsFolderOnceOnOneFileSystemAndAcrossTwo) {
    testsupport::ScopedTempDir here;
    // /dev/shm is a memory file system: a rename from there fails and the entries are copied.
    const std::string shm = "/dev/shm/orrindal-migration-" + std::to_string(::getpid());
    for (const std::string& oldRoot : {here.path() + "/same", shm}) {
        SCOPED_TRACE(oldRoot);
        testsupport::ScopedTempDir target;
        EarlierLayout layout(oldRoot, target.path());
        const FolderMigration::Result first = FolderMigration::run(layout.folders);
        EXPECT_FALSE(first.busy);
        EXPECT_EQ(first.moved.size(), 9u) << testing::PrintToString(first.moved);
        EXPECT_TRUE(first.kept.empty()) << testing::PrintToString(first.kept);
        expectMovedWhole(layout);
        // A second run finds nothing of the earlier layout.
        const FolderMigration::Result second = FolderMigration::run(layout.folders);
        EXPECT_TRUE(second.moved.empty() && second.kept.empty());
        fs::remove_all(oldRoot);
    }
}

TEST(FolderMigration, AnExistingTargetKeepsBothAndABusyOldFolderIsLeftAlone) {
    testsupport::ScopedTempDir dir;
    EarlierLayout layout(dir.path() + "/old", dir.path());
    fs::create_directories(layout.folders.config);
    writeFile(layout.folders.config + "/QX.Ini", "newer\n");
    FolderMigration::Result result = FolderMigration::run(layout.folders);
    ASSERT_EQ(result.kept.size(), 1u);
    EXPECT_NE(result.kept[0].find(layout.old + "/QX.Ini: "), std::string::npos) << result.kept[0];
    EXPECT_NE(result.kept[0].find("exists already"), std::string::npos) << result.kept[0];
    EXPECT_EQ(readFile(layout.folders.config + "/QX.Ini"), "newer\n");
    EXPECT_EQ(readFile(layout.old + "/QX.Ini"), "[UserConfig]\nDefaultDomain = oak\n");
    EXPECT_EQ(result.moved.size(), 8u);

    // A program of the earlier layout holds the old folder: nothing is tried.
    writeFile(layout.old + "/userconfig.key", "key\n");
    Platform::FolderLock held;
    pid_t holder = 0;
    std::string error;
    ASSERT_EQ(held.lock(layout.old, "orrindal.lock", holder, error), Platform::FolderLock::kLocked) << error;
    result = FolderMigration::run(layout.folders);
    EXPECT_TRUE(result.busy);
    EXPECT_TRUE(result.moved.empty() && result.kept.empty());
    EXPECT_EQ(readFile(layout.old + "/userconfig.key"), "key\n");
}

} // namespace foldermigrationtest
