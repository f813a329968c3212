// The program as a user meets it on a Linux desktop, continued: its files where Linux keeps them
// (configuration and keys, learner data, logs, caches each in the user's folder for them), a folder of the
// earlier layout (everything in the cache folder) moved once with nothing lost, and a clean start that logs
// no error.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/BuildTree.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/ScopedCurrentDir.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StartedProgram.h"
#include "TestSupport/World/World.h"

namespace desktopstart3 {

namespace fs = std::filesystem;
using testsupport::readFile;

// Every regular file below `root`, relative to it, with its contents.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root, error))
        if (entry.is_regular_file())
            out[fs::relative(entry.path(), root).string()] = readFile(entry.path());
    return out;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A user of their own under a temporary folder: a home, the four folders of the base-directory rules, a
// working folder; offline unless a test removes the preferences; headless, a few frames, then the end.
class FolderLayout : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_world.ok()) << m_world.why();
        fs::create_directories(m_dir / "work");
        fs::create_directories(m_dir / "home");
        m_world.stayOffline();
    }
    // Runs the program to its end in the working folder; its standard error.
    std::string runToEnd() {
        testsupport::ScopedCurrentDir inWork{m_dir / "work"};
        m_run = std::make_unique<testsupport::StartedProgram>(
            std::vector<std::string>{testsupport::builtProgram("orrindal")}, m_dir / "out.txt",
            m_dir / "err.txt");
        EXPECT_TRUE(m_run->ok());
        EXPECT_TRUE(m_run->waitForEnd(120)) << m_run->err();
        EXPECT_TRUE(m_run->exitedWith(0)) << m_run->status() << m_run->err();
        return m_run->err();
    }
    std::string folder(const char* kind) const { return m_dir / (std::string(kind) + "/orrindal"); }

    testsupport::ScopedTempDir m_dir;
    testsupport::World m_world{m_dir.path(), {.exitAfterFrames = 20}};
    testsupport::ScopedEnv m_homeVar{"HOME", std::string(m_dir / "home")};
    const testsupport::ProgramHome& m_home = m_world.home();
    std::unique_ptr<testsupport::StartedProgram> m_run;
};

TEST_F(FolderLayout, EachFileIsInTheFolderLinuxKeepsItIn) {
    // With the variables set, and without them (the folders under the home then).
    const struct {
        const char* how;
        bool variables;
        std::string config, data, state, cache;
    } cases[] = {
        {"XDG variables", true, folder("config"), folder("data"), folder("state"), folder("cache")},
        {"the home's folders", false, m_dir / "home/.config/orrindal", m_dir / "home/.local/share/orrindal",
         m_dir / "home/.local/state/orrindal", m_dir / "home/.cache/orrindal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::vector<std::unique_ptr<testsupport::ScopedEnv>> unset;
        if (!c.variables) {
            for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
                unset.push_back(std::make_unique<testsupport::ScopedEnv>(name, std::nullopt));
            fs::create_directories(c.config);
            fs::copy_file(folder("config") + "/preferences.ini", c.config + "/preferences.ini");
        }
        const std::string err = runToEnd();
        EXPECT_EQ(err.find("earlier folder layout"), std::string::npos) << "nothing to move: " << err;
        // Configuration and keys.
        EXPECT_TRUE(fs::is_regular_file(c.config + "/QX.Ini"));
        EXPECT_TRUE(fs::is_regular_file(c.config + "/userconfig.key"));
        // The logs.
        EXPECT_NE(readFile(c.state + "/Orrindal.log").find("First frame"), std::string::npos);
        // Learner data and the instance lock.
        EXPECT_TRUE(fs::is_regular_file(c.data + "/cache/cachedobject.db"));
        EXPECT_TRUE(fs::is_regular_file(c.data + "/orrindal.lock"));
        // None of them in the cache folder, which cache cleaners may empty.
        for (const char* name : {"QX.Ini", "userconfig.key", "Orrindal.log", "orrindal.lock",
                                 "cache/cachedobject.db", "cache/project.db", "cache/login.xcf"})
            EXPECT_FALSE(fs::exists(c.cache + "/" + name)) << name;
        // Nor anything in the working folder.
        EXPECT_TRUE(fs::is_empty(m_dir / "work"));
    }
}

TEST_F(FolderLayout, AnEarlierLayoutIsMovedOnceWithNothingLost) {
    // The earlier layout: everything in the cache folder. The key and the learner data from a real run.
    runToEnd();
    const std::string old = folder("cache");
    fs::create_directories(old + "/logs");
    fs::create_directories(old + "/cache/superlog");
    fs::create_directories(old + "/cache/qxassets");
    fs::copy_file(folder("config") + "/userconfig.key", old + "/userconfig.key");
    fs::copy_file(folder("data") + "/cache/cachedobject.db", old + "/cache/cachedobject.db");
    fs::remove_all(folder("data"));
    fs::remove_all(folder("state"));
    fs::remove(folder("config") + "/QX.Ini");
    fs::remove(folder("config") + "/userconfig.key");
    testsupport::writeFile(old + "/QX.Ini", "[UserConfig]\nDefaultDomain = kept-domain\n");
    testsupport::writeFile(old + "/Orrindal.log", "the log of the last run before the move\n");
    testsupport::writeFile(old + "/logs/Orrindal.3.log", "a rotated log\n");
    testsupport::writeFile(old + "/cache/superlog/pending", "a learner's record not yet sent\n");
    testsupport::writeFile(old + "/cache/qxassets/vindex.bin", "a store's cache\n");
    testsupport::writeFile(old + "/orrindal.lock", "1\n");
    const std::map<std::string, std::string> before = filesUnder(old);

    std::string err = runToEnd();
    EXPECT_EQ(countOf(err, "Moved the files of the earlier folder layout"), 1u) << err;
    EXPECT_EQ(err.find("not moved"), std::string::npos) << err;
    // Byte for byte where they belong; the program's own files it rewrites keep what they held.
    const std::map<std::string, std::string> moved = {
        {"userconfig.key", folder("config") + "/userconfig.key"},
        {"logs/Orrindal.3.log", folder("state") + "/logs/Orrindal.3.log"},
        {"cache/superlog/pending", folder("data") + "/cache/superlog/pending"},
        {"cache/qxassets/vindex.bin", old + "/cache/qxassets/vindex.bin"},
    };
    for (const auto& [name, to] : moved)
        EXPECT_EQ(readFile(to), before.at(name)) << name;
    EXPECT_NE(readFile(folder("config") + "/QX.Ini").find("kept-domain"), std::string::npos);
    EXPECT_EQ(fs::file_size(folder("data") + "/cache/cachedobject.db") > 0, true);
    bool oldLogKept = false;
    for (const auto& [name, text] : filesUnder(folder("state")))
        oldLogKept = oldLogKept || text.find("the log of the last run before the move") != std::string::npos;
    EXPECT_TRUE(oldLogKept) << "the previous log is in the log folder";
    // The move was said in the program's log too, and the old folder keeps only the stores' caches.
    EXPECT_NE(
        readFile(folder("state") + "/Orrindal.log").find("Moved the files of the earlier folder layout"),
        std::string::npos);
    for (const auto& [name, text] : before)
        if (name.rfind("cache/qxassets/", 0) != 0)
            EXPECT_FALSE(fs::exists(old + "/" + name)) << name << " left behind";

    // A second start moves nothing.
    err = runToEnd();
    EXPECT_EQ(err.find("earlier folder layout"), std::string::npos) << err;

    // A move that cannot be made (its target exists) leaves both files as they are and says so.
    testsupport::writeFile(old + "/QX.Ini", "[UserConfig]\nDefaultDomain = second-copy\n");
    const std::string current = readFile(folder("config") + "/QX.Ini");
    err = runToEnd();
    EXPECT_EQ(countOf(err, "Left in the earlier folder layout, not moved: " + old + "/QX.Ini"), 1u) << err;
    EXPECT_EQ(readFile(old + "/QX.Ini"), "[UserConfig]\nDefaultDomain = second-copy\n");
    EXPECT_EQ(readFile(folder("config") + "/QX.Ini").find("second-copy"), std::string::npos);
    EXPECT_NE(current.find("kept-domain"), std::string::npos);
}

} // namespace desktopstart3
