// The update stage's decisions for the check's end states 4-7 and default actions 0-4 with a recording check
// and sleep; the relaunch: under strace the real executable runs with its path as the only argument, an exec
// failure tells the user ("Note!") and aborts, ENOTSUP ends with status 0.
#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AppFramework/Communication/Api/AppUpdateCheck.h"
#include "KelvoryApp/AppSequencer_Linux.h"
#include "Platform/AppDirectories.h"
#include "TestSupport/RecordingShell.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"

namespace updatechecktest {

using Strings = std::vector<std::string>;

class FakeCheck : public AppUpdateCheck {
public:
    FakeCheck(Strings& calls, State state, int32_t action, int32_t compare)
        : m_calls(calls), m_state(state), m_action(action), m_compare(compare) {}
    ~FakeCheck() override { m_calls.push_back("released"); }
    void Start() override { m_calls.push_back("Start"); }
    bool Wait(int seconds, QXString<char>& message) override {
        m_calls.push_back("Wait " + std::to_string(seconds));
        // The first text comes twice (a wait that saw no new text answers the latest again).
        message = m_waits < 3 ? QXString<char>("Checking " + std::to_string(m_waits < 2 ? 1 : 2))
                              : QXString<char>("Done");
        return m_waits++ < 3;
    }
    State getState() const override { return m_state; }
    int32_t getDefaultAction() const override { return m_action; }
    int32_t getManifestCompareResult() const override { return m_compare; }
    void StopPeering(bool wait) override {
        m_calls.push_back(std::string("StopPeering ") + (wait ? "true" : "false"));
    }

    Strings& m_calls;
    State m_state;
    int32_t m_action;
    int32_t m_compare;
    int m_waits = 0;
};

class Splash : public ARTSplashScreen {
public:
    explicit Splash(Strings& calls) : m_calls(calls) {}
    bool IsUp() override { return true; }
    void Show() override {}
    void Destroy() override {}
    void ShowStatusMsg(const QXString<char>& text) override {
        m_calls.push_back("splash " + std::string(text));
    }
    Strings& m_calls;
};

class LinuxSequencer : public AppSequencer_Linux {
public:
    LinuxSequencer() : AppSequencer_Linux(0, 1, sm_argv, [](std::function<void()> task, bool) { task(); }) {}
    bool noRelaunch() const { return m_noRelaunch; }
    static inline const char* const sm_argv[] = {"orrindal", nullptr};
};

TEST(UpdateCheckStage, DecisionsForStatesAndActions) {
    const std::string manual =
        "splash A required update is available, but must be manually applied. Exiting...";
    struct Case {
        AppUpdateCheck::State state;
        int32_t action;
        int32_t compare;
        bool stop;
        bool noRelaunch;
        Strings tail; // the calls after the splash showed "Done"
    } cases[] = {
        {AppUpdateCheck::kError, 0, 0, false, false, {"sleep 5", "released"}},
        {AppUpdateCheck::kVersionOk, 2, 3, false, false, {"released"}},
        {AppUpdateCheck::kManual, 0, 0, false, false, {"released"}},
        {AppUpdateCheck::kManual,
         1,
         0,
         false,
         false,
         {"splash An update is available, but must be manually applied. It is not yet required, so "
          "continuing to "
          "run.",
          "sleep 5", "released"}},
        {AppUpdateCheck::kManual, 2, 0, true, true, {manual, "sleep 5", "released"}},
        {AppUpdateCheck::kManual,
         3,
         0,
         false,
         false,
         {"splash An optional update is available, but must be manually applied. Continuing to run...",
          "sleep 5", "released"}},
        {AppUpdateCheck::kManual, 4, 0, true, true, {manual, "sleep 5", "released"}},
        {AppUpdateCheck::kComplete, 0, 2, false, false, {"released"}},
        {AppUpdateCheck::kComplete,
         0,
         3,
         true,
         false,
         {"splash Shutting down peer network", "StopPeering true", "released"}},
        {AppUpdateCheck::kComplete,
         4,
         5,
         true,
         false,
         {"splash Shutting down peer network", "StopPeering true", "released"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.action) + "/" +
                     std::to_string(c.compare));
        Strings calls;
        AppUpdateCheck::install([&](QX::ConfigChain*) {
            return std::make_unique<FakeCheck>(calls, c.state, c.action, c.compare);
        });
        LinuxSequencer sequencer;
        sequencer.setSleeper([&](unsigned seconds) { calls.push_back("sleep " + std::to_string(seconds)); });
        Splash splash(calls);
        EXPECT_EQ(sequencer.getUpdatedVersion(splash), c.stop);
        EXPECT_EQ(sequencer.noRelaunch(), c.noRelaunch);
        // Each text once on the splash screen (which logs it).
        Strings expected{"Start",  "Wait 1",     "splash Checking 1", "Wait 1", "Wait 1", "splash Checking 2",
                         "Wait 1", "splash Done"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(calls, expected);
    }
    AppUpdateCheck::install(nullptr);
    // Without an update client the check is that of disabled updates: no wait at all.
    Strings calls;
    LinuxSequencer sequencer;
    sequencer.setSleeper([&](unsigned) { calls.push_back("sleep"); });
    Splash splash(calls);
    EXPECT_FALSE(sequencer.getUpdatedVersion(splash));
    EXPECT_EQ(calls, Strings{});
}

// Message boxes written to standard error, for the death tests.
class StderrShell : public testsupport::RecordingShell {
public:
    int messageBox(const QXString<char>& caption, const QXString<char>& text, int type, bool flag) override {
        fprintf(stderr, "box %s|%s|%d\n", caption.c_str(), text.c_str(), type);
        return RecordingShell::messageBox(caption, text, type, flag);
    }
};

void relaunchFailingWith(int error) {
    StderrShell shell;
    LinuxSequencer sequencer;
    sequencer.setExec([error](const char*, char* const*) {
        errno = error;
        return -1;
    });
    sequencer.reRunOurselves("/opt/orrindal", "orrindal");
}

TEST(ReRunOurselvesDeathTest, AFailedRelaunchTellsTheUserAndEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(ENOTSUP, 95);
    EXPECT_EXIT(relaunchFailingWith(ENOTSUP), testing::ExitedWithCode(0),
                "box Note!\\|Orrindal has been updated.\nPlease restart Orrindal.\\|0");
    EXPECT_DEATH(relaunchFailingWith(EACCES), "box Note!\\|Orrindal has been updated.");
    // When the application relaunches itself afterwards, it shows the note there instead.
    EXPECT_EXIT(
        {
            ISequencedApplication::g_reRun.store(true);
            relaunchFailingWith(ENOTSUP);
        },
        testing::ExitedWithCode(0), "^$|^[^b]");
}

// Run in a child process only: replaces the process by the real executable; GTEST_FILTER of the child's
// environment makes the relaunched program run no test.
TEST(ReRunOurselvesChild, Relaunches) {
    if (std::getenv("ORRINDAL_RERUN_CHILD") == nullptr)
        GTEST_SKIP() << "runs as the child of RelaunchRunsTheRealExecutableWithOneArgument";
    LinuxSequencer sequencer;
    sequencer.reRunOurselves("/nonexistent", "claimed-name");
}

TEST(ReRunOurselves, RelaunchRunsTheRealExecutableWithOneArgument) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    const std::string real(self, size_t(length));
    testsupport::ScopedTempDir dir;
    // Started through a link of another name: argv[0] names the link, the relaunch must not.
    std::filesystem::create_symlink(real, dir / "alias");
    testsupport::ScopedEnv child{"ORRINDAL_RERUN_CHILD", std::string("1")};
    testsupport::ScopedEnv filter{"GTEST_FILTER", std::string("NoTestAtAll")};
    testsupport::ScopedEnv leaks{"ASAN_OPTIONS", std::string("detect_leaks=0")};
    // CTest's shard of this process must not decide whether the child runs its one test.
    testsupport::ScopedEnv shardIndex{"GTEST_SHARD_INDEX", std::nullopt};
    testsupport::ScopedEnv totalShards{"GTEST_TOTAL_SHARDS", std::nullopt};
    testsupport::runProgram({"strace", "-f", "-qq", "-e", "trace=execve", "-e", "signal=none", "-o",
                             dir / "trace", "-s", "4096", dir / "alias",
                             "--gtest_filter=ReRunOurselvesChild.Relaunches"});
    std::ifstream in(dir / "trace");
    Strings execs;
    for (std::string line; std::getline(in, line);)
        if (line.find("execve(") != std::string::npos)
            execs.push_back(line.substr(line.find("execve(")));
    ASSERT_EQ(execs.size(), 2u) << testing::PrintToString(execs);
    EXPECT_EQ(execs[1].substr(0, execs[1].find("], ") + 1), "execve(\"" + real + "\", [\"" + real + "\"]");
    EXPECT_NE(execs[1].find(") = 0"), std::string::npos) << execs[1];
}

// A file of its own for `target` at `link`: a hard link where the file system allows one, else a copy (with
// its permissions).
void sameFileAt(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::create_hard_link(target, link, error);
    if (error)
        std::filesystem::copy_file(target, link);
}

// Run in a child process only: the program's folder and file as it records them at start, then an update
// that replaces the running program file (the running one moved aside, into a backup folder, the new one put
// in its place), then the relaunch.
TEST(ReRunOurselvesChild, RelaunchesAfterAnUpdateReplacedItsFile) {
    if (std::getenv("ORRINDAL_RERUN_REPLACED") == nullptr)
        GTEST_SKIP() << "runs as the child of TheRelaunchRunsTheProgramFileWhereItStoodAtStart";
    const std::string started = Platform::executablePath();
    std::filesystem::rename(started, started + ".backup");
    sameFileAt(started + ".backup", started);
    LinuxSequencer sequencer;
    sequencer.reRunOurselves("/nonexistent", "claimed-name");
}

// After an update replaced the program file, the relaunch runs the new file where the program stood, not the
// old one in its backup folder (which /proc/self/exe names once it was moved).
TEST(ReRunOurselves, TheRelaunchRunsTheProgramFileWhereItStoodAtStart) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    testsupport::ScopedTempDir dir;
    const std::string program = dir / "orrindal";
    sameFileAt(std::string(self, size_t(length)), program);
    testsupport::ScopedEnv child{"ORRINDAL_RERUN_REPLACED", std::string("1")};
    testsupport::ScopedEnv filter{"GTEST_FILTER", std::string("NoTestAtAll")};
    testsupport::ScopedEnv leaks{"ASAN_OPTIONS", std::string("detect_leaks=0")};
    testsupport::ScopedEnv shardIndex{"GTEST_SHARD_INDEX", std::nullopt};
    testsupport::ScopedEnv totalShards{"GTEST_TOTAL_SHARDS", std::nullopt};
    testsupport::runProgram({"strace", "-f", "-qq", "-e", "trace=execve", "-e", "signal=none", "-o",
                             dir / "trace", "-s", "4096", program,
                             "--gtest_filter=ReRunOurselvesChild.RelaunchesAfterAnUpdateReplacedItsFile"});
    std::ifstream in(dir / "trace");
    Strings execs;
    for (std::string line; std::getline(in, line);)
        if (line.find("execve(") != std::string::npos)
            execs.push_back(line.substr(line.find("execve(")));
    ASSERT_EQ(execs.size(), 2u) << testing::PrintToString(execs);
    EXPECT_EQ(execs[1].substr(0, execs[1].find("], ") + 1),
              "execve(\"" + program + "\", [\"" + program + "\"]");
    EXPECT_NE(execs[1].find(") = 0"), std::string::npos) << execs[1];
}

} // namespace updatechecktest
