// The message box's results, the open-file limit, the crash handler, the file-creation mask and the
// directory overrides of the Linux start-up.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "KelvoryApp/AppSequencer_Linux.h"
#include "KelvoryApp/DesktopShell.h"
#include "Utils/Config/MemoryConfigFile.h"

namespace {

TEST(DesktopShellBoxes, TypesGiveTheirButtonsAndResults) {
    EXPECT_EQ(DesktopShell::ButtonsOf(0), (std::vector<std::string>{"Ok"}));
    EXPECT_EQ(DesktopShell::ButtonsOf(2), (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(DesktopShell::ButtonsOf(4), (std::vector<std::string>{"Yes", "No", "Cancel"}));
    EXPECT_TRUE(DesktopShell::ButtonsOf(9).empty());
    const struct {
        int type, pressed, result;
    } cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {2, 1, 2}, {2, -1, 1}, {3, 0, 6}, {3, 1, 7},
                 {3, -1, 1}, {4, 0, 6}, {4, 1, 7}, {4, 2, 2}, {4, -1, 1}, {7, 0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(DesktopShell::ResultOf(c.type, c.pressed), c.result) << c.type << "/" << c.pressed;
}

// Runs `body` in a child process; its exit status (or 128 + the signal that ended it) and its standard error.
int inChild(void (*body)(), std::string& errors) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        body();
        _exit(0);
    }
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        errors.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(LinuxStartup, OnlyTheSoftOpenFileLimitRises) {
    std::string errors;
    const int status = inChild(
        [] {
            struct rlimit limit {
                256, 1024
            };
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                _exit(10);
            if (!AppSequencer_Linux::raiseOpenFileLimit(512))
                _exit(11);
            getrlimit(RLIMIT_NOFILE, &limit);
            _exit(limit.rlim_cur == 512 && limit.rlim_max == 1024 ? 0 : 12);
        },
        errors);
    EXPECT_EQ(status, 0);
    const int capped = inChild(
        [] {
            struct rlimit limit {
                100, 300
            };
            setrlimit(RLIMIT_NOFILE, &limit);
            const bool raised = AppSequencer_Linux::raiseOpenFileLimit(512);
            getrlimit(RLIMIT_NOFILE, &limit);
            _exit(!raised && limit.rlim_cur == 300 && limit.rlim_max == 300 ? 0 : 13);
        },
        errors);
    EXPECT_EQ(capped, 0) << "a hard limit below the minimum bounds the soft one and is kept";
}

TEST(LinuxStartup, ACrashPrintsTheSignalAndStackAndDiesByTheSignal) {
    std::string errors;
    const int status = inChild(
        [] {
            AppSequencer_Linux::installSignalHandlers();
            raise(SIGSEGV);
            _exit(20);
        },
        errors);
    EXPECT_EQ(status, 128 + SIGSEGV) << errors;
    EXPECT_NE(errors.find("Caught signal Segmentation fault in thread: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("KelvoryApp_tests(_ZN"), std::string::npos) << "the stack names frames: " << errors;
    const int pipe = inChild(
        [] {
            AppSequencer_Linux::installSignalHandlers();
            raise(SIGPIPE);
            _exit(21);
        },
        errors);
    EXPECT_EQ(pipe, 21) << "SIGPIPE never ends the process";
}

class ExposedSequencer : public AppSequencer_Linux {
public:
    ExposedSequencer()
        : AppSequencer_Linux(0, 1, kArgv, [](std::function<void()> task, bool) { task(); }) {
        configChain().insertConfig(new MemoryConfigFile(true), true, QX::ConfigChain::ROLE_USER);
    }
    using AppSequencer_Linux::preExecute;
    static constexpr const char* kArgv[] = {"orrindal", nullptr};
};

TEST(LinuxStartup, TheFileCreationMaskIsKept) {
    const mode_t before = umask(077);
    ExposedSequencer sequencer;
    EXPECT_TRUE(sequencer.preExecute());
    EXPECT_EQ(umask(before), mode_t(077));
}

TEST(LinuxStartup, DirectoryOverridesComeFromTheConfiguration) {
    struct Case {
        const char *data, *cache, *sub;
        bool result;
        const char *expectedData, *expectedCache;
    } cases[] = {
        {"/a", "/b", "c", true, "/a/c", "/b/c"},
        {nullptr, nullptr, "c", true, "/d/c", "/k/c"},
        {nullptr, nullptr, nullptr, false, "/d", "/k"},
        {"/a", nullptr, nullptr, true, "/a", "/k"},
    };
    for (const Case& c : cases) {
        ExposedSequencer sequencer;
        if (c.data)
            sequencer.configChain().insert("AppConfig", "DataDir", IVariant(c.data));
        if (c.cache)
            sequencer.configChain().insert("AppConfig", "CacheDir", IVariant(c.cache));
        if (c.sub)
            sequencer.configChain().insert("AppConfig", "AddSubDir", IVariant(c.sub));
        QXString<char> data("/d"), cache("/k");
        EXPECT_EQ(sequencer.getOverriddenDataDir(data, cache), c.result);
        EXPECT_EQ(data, c.expectedData);
        EXPECT_EQ(cache, c.expectedCache);
    }
}

} // namespace
