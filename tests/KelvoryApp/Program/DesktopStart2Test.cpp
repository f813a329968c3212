// The program as a user meets it on a Linux desktop, continued: an install made by `cmake --install` run by a
// user who cannot write it.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/BuildTree.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StartedProgram.h"
#include "TestSupport/XvfbServer.h"

namespace desktopstart2 {

namespace fs = std::filesystem;
using testsupport::readFile;

// Every file and folder below `root` with its size and modification time: what a run must leave as it was.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) != 0)
            continue;
        out[entry.path().string()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                                     "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                                     std::to_string(st.st_mode);
    }
    return out;
}

// The build installed into a temporary prefix by root, run by "nobody" with folders of its own.
class InstalledProgram : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "running as another user needs root";
        const passwd* user = getpwnam("nobody");
        const group* users = getgrnam("nogroup");
        ASSERT_TRUE(user != nullptr && users != nullptr);
        m_uid = user->pw_uid;
        m_gid = users->gr_gid;
        // Other users pass through the test's folder; the user's own folder is theirs.
        ASSERT_EQ(chmod(m_dir.path().c_str(), 0755), 0);
        std::string out;
        ASSERT_EQ(testsupport::runProgramStatus(
                      {"cmake", "--install", testsupport::buildTree(), "--prefix", m_prefix}, out),
                  0)
            << out;
        // The configuration a new user has: none (online, no server to be found).
        fs::create_directories(m_home);
        for (const auto& entry : fs::recursive_directory_iterator(m_home))
            ASSERT_EQ(lchown(entry.path().c_str(), m_uid, m_gid), 0);
        ASSERT_EQ(lchown(m_home.c_str(), m_uid, m_gid), 0);
    }
    // The installed program `name` (under the prefix) started as the other user.
    std::unique_ptr<testsupport::StartedProgram> startAsUser(const std::string& name,
                                                             const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=" + std::to_string(m_uid),
                                      "--regid=" + std::to_string(m_gid), "--clear-groups",
                                      m_prefix + "/" + name};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<testsupport::StartedProgram>(argv, m_dir / "out.txt", m_dir / "err.txt");
    }

    testsupport::ScopedTempDir m_dir;
    const std::string m_prefix = m_dir / "prefix";
    const std::string m_home = m_dir / "home";
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    testsupport::ScopedEnv m_cache{"XDG_CACHE_HOME", m_home + "/cache"};
    testsupport::ScopedEnv m_config{"XDG_CONFIG_HOME", m_home + "/config"};
    testsupport::ScopedEnv m_homeVar{"HOME", m_home};
    testsupport::ScopedEnv m_audio{"SDL_AUDIODRIVER", std::string("dummy")};
    testsupport::ScopedEnv m_headless{"ORRINDAL_HEADLESS", std::string("1")};
    testsupport::ScopedEnv m_frames{"ORRINDAL_EXIT_AFTER_FRAMES", std::string("20")};
    testsupport::ScopedEnv m_logLevel{"ORRINDAL_LOG_LEVEL", std::string("6")};
    testsupport::ScopedEnv m_leaks{"ASAN_OPTIONS", std::string("detect_leaks=0")};
};

// The install holds what the program needs, and the desktop finds it: the program (bin/orrindal), its
// defaults naming the installed store, the store, the icon, the desktop entry in the menus, the course server
// and the sample course.
TEST_F(InstalledProgram, HoldsTheProgramItsStoreTheCourseServerAndTheIcon) {
    for (const char* file :
         {"bin/orrindal", "bin/orrindal-course-server", "lib/orrindal/defaults.ini",
          "lib/orrindal/orrindal.png", "share/icons/hicolor/128x128/apps/orrindal.png",
          "share/applications/orrindal.desktop", "share/orrindal/courses/sample/course.ini"})
        EXPECT_TRUE(fs::exists(m_prefix + "/" + file)) << file;
    EXPECT_NE(readFile(m_prefix + "/lib/orrindal/defaults.ini")
                  .find("path = " + m_prefix + "/lib/orrindal/samples\n"),
              std::string::npos)
        << readFile(m_prefix + "/lib/orrindal/defaults.ini");
    EXPECT_FALSE(fs::is_empty(m_prefix + "/lib/orrindal/samples"));
    const std::string entry = readFile(m_prefix + "/share/applications/orrindal.desktop");
    for (const char* line : {"\nName=Orrindal\n", "\nExec=orrindal %u\n", "\nIcon=orrindal\n",
                             "\nCategories=Education;\n", "\nMimeType=x-scheme-handler/orrindal;\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line << " in " << entry;
    EXPECT_EQ(entry.find("NoDisplay=true"), std::string::npos) << "shown in the menus";
    // The desktop's own check of the entry, when the desktop tools are there.
    if (fs::exists("/usr/bin/desktop-file-validate")) {
        std::string out;
        EXPECT_EQ(testsupport::runProgramStatus(
                      {"desktop-file-validate", m_prefix + "/share/applications/orrindal.desktop"}, out),
                  0)
            << out;
    }
    const std::string icon = testsupport::runProgram(
        {"identify", "-format", "%m %wx%h", m_prefix + "/share/icons/hicolor/128x128/apps/orrindal.png"});
    EXPECT_EQ(icon, "PNG 128x128");
}

// Run by a user who cannot write a file of the install: the program reads its root-owned store, draws its
// first frame and ends normally, the install untouched; the course server serves the installed course.
TEST_F(InstalledProgram, RunsForAUserWhoCannotWriteIt) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    struct stat st {};
    ASSERT_EQ(stat((m_prefix + "/lib/orrindal/samples").c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 0u) << "the store belongs to root";
    const auto before = snapshot(m_prefix);
    auto run = startAsUser("bin/orrindal", {});
    ASSERT_TRUE(run->ok());
    ASSERT_TRUE(run->waitForEnd(120)) << "still running: " << run->err();
    EXPECT_TRUE(run->exitedWith(0)) << run->status() << run->err();
    const std::string err = run->err();
    EXPECT_NE(err.find("First frame"), std::string::npos) << err;
    for (const char* wrong : {"Could not create storage", "corrupt file", "Could not download"})
        EXPECT_EQ(err.find(wrong), std::string::npos) << wrong << " in " << err;
    EXPECT_EQ(snapshot(m_prefix), before) << "the install is left as it was";

    auto courseServer =
        startAsUser("bin/orrindal-course-server", {"--course", m_prefix + "/share/orrindal/courses/sample",
                                                   "--state", m_home + "/state.sqlite"});
    ASSERT_TRUE(courseServer->ok());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (courseServer->out().find('\n') == std::string::npos && std::chrono::steady_clock::now() < until &&
           !courseServer->waitForEnd(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string port = courseServer->out().substr(0, courseServer->out().find('\n'));
    EXPECT_GT(std::atoi(port.c_str()), 0) << courseServer->out() << courseServer->err();
    kill(courseServer->pid(), SIGTERM);
    ASSERT_TRUE(courseServer->waitForEnd(30));
    EXPECT_TRUE(courseServer->exitedWith(0)) << courseServer->status() << courseServer->err();
    EXPECT_EQ(snapshot(m_prefix), before);
}

} // namespace desktopstart2
