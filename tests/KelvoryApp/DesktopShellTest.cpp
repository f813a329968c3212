// The message box's results and the thread that shows it, the pause and resume of the runtime as the window
// is minimised, hidden or loses focus, the open-file limit, the crash handler, the file-creation mask and the
// directory overrides of the Linux start-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "KelvoryApp/AppSequencer_Linux.h"
#include "KelvoryApp/DesktopShell.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/RunInChild.h"
#include "TestSupport/ScopedEnv.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/System/OS.h"

namespace {

// Covers the two static tables without a shell object or a window: type to button labels, and type
// plus pressed index to result.
TEST(DesktopShellBoxes, TypesGiveTheirButtonsAndResults) {
    EXPECT_EQ(DesktopShell::ButtonsOf(0), (std::vector<std::string>{"Ok"}));
    EXPECT_EQ(DesktopShell::ButtonsOf(2), (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(DesktopShell::ButtonsOf(4), (std::vector<std::string>{"Yes", "No", "Cancel"}));
    // A type outside the table gives no buttons rather than a default set.
    EXPECT_TRUE(DesktopShell::ButtonsOf(9).empty());
    // The same index means different things by type: button 1 is 2 for type 2 but 7 for type 3. An
    // index of -1 gives 1 for types 2, 3 and 4, even though none of type 3's own buttons does, and
    // the unlisted type 7 gives 1 too.
    const struct {
        int type, pressed, result;
    } cases[] = {{0, 0, 1},  {1, 0, 1}, {2, 0, 1}, {2, 1, 2}, {2, -1, 1}, {3, 0, 6}, {3, 1, 7},
                 {3, -1, 1}, {4, 0, 6}, {4, 1, 7}, {4, 2, 2}, {4, -1, 1}, {7, 0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(DesktopShell::ResultOf(c.type, c.pressed), c.result) << c.type << "/" << c.pressed;
}

// Boxes asked for by this thread (the shell's main thread) and by other threads at once: each is shown on the
// main thread, with its type's buttons and style, and answered with its type's result for the button pressed.
TEST(DesktopShellBoxes, EveryThreadsBoxIsShownByTheMainThread) {
    DesktopShell shell;
    // Routes OS_MessageBox to this shell. The shell is a local object, so the pointer is taken out
    // again at the end of the test.
    AppShellServices::install(&shell);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::mutex seenMutex;
    // Mismatches are collected here and checked once at the end, since the presenter has to return
    // a button index in any case.
    std::vector<std::string> wrong;
    int shown = 0;
    // The caption says which button the user presses.
    shell.SetBoxPresenter([&](const std::string& caption, const std::string& text,
                              const std::vector<std::string>& buttons, bool critical) {
        // The boxes should all arrive on one thread, but if that rule broke, the presenter would
        // run on several at once and the counter and list would race.
        std::lock_guard<std::mutex> hold(seenMutex);
        ++shown;
        // The text carries the box's type and the caption the button to press, so the presenter
        // can check and answer each box without knowing which thread asked.
        const int type = std::stoi(text);
        if (std::this_thread::get_id() != mainThread)
            wrong.push_back(caption + " shown on another thread");
        // Every type but 0 is expected in the critical style.
        if (buttons != DesktopShell::ButtonsOf(type) || critical != (type != 0))
            wrong.push_back(caption + " has the wrong buttons or style");
        return std::stoi(caption);
    });
    const struct {
        int type, pressed, result;
    } cases[] = {{0, 0, kMessageBoxOk},     {1, 0, kMessageBoxOk},  {2, 0, kMessageBoxOk},
                 {2, 1, kMessageBoxCancel}, {3, 0, kMessageBoxYes}, {3, 1, kMessageBoxNo},
                 {4, 0, kMessageBoxYes},    {4, 1, kMessageBoxNo},  {4, 2, kMessageBoxCancel},
                 {3, -1, kMessageBoxOk}};
    // Nobody is running RunTasks during these calls, so a box asked for on the main thread must be
    // shown directly; if it were posted and waited for, the thread would wait for itself.
    for (const auto& c : cases)
        EXPECT_EQ(OS_MessageBox(std::to_string(c.pressed).c_str(), std::to_string(c.type).c_str(), c.type),
                  c.result)
            << "main thread, type " << c.type << " button " << c.pressed;

    // Each thread writes only its own element and the main thread reads them after the joins, so
    // the vector needs no lock.
    std::vector<int> results(std::size(cases), 0);
    std::atomic<size_t> finished{0};
    std::vector<std::thread> askers;
    // The index is captured by value because the loop goes on changing its own while the threads
    // run.
    for (size_t i = 0; i < std::size(cases); ++i)
        askers.emplace_back([&, i] {
            results[i] = OS_MessageBox(std::to_string(cases[i].pressed).c_str(),
                                       std::to_string(cases[i].type).c_str(), cases[i].type);
            ++finished;
        });
    // The main thread's loop: run what the other threads posted until every box was answered.
    while (finished.load() < std::size(cases)) {
        shell.RunTasks();
        std::this_thread::yield();
    }
    for (std::thread& asker : askers)
        asker.join();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(results[i], cases[i].result)
            << "other thread, type " << cases[i].type << " button " << cases[i].pressed;
    // Ten rows, each asked once by the main thread and once by another, make 20 boxes.
    EXPECT_EQ(shown, int(2 * std::size(cases)));
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    AppShellServices::install(nullptr);
}

// Window events injected as the window system would send them, read back from the shell's event source and
// given to the shell's reactions, with the runtime's pause count after each.
TEST(DesktopShellActivity, InjectedWindowEventsPauseAndResumeTheRuntime) {
    using Platform::ShellEvent;
    // SDL reads this when its video part starts, so it must be set before InitShellEvents; the
    // dummy driver needs no display.
    testsupport::ScopedEnv video{"SDL_VIDEODRIVER", std::string("dummy")};
    std::string error;
    ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
    IRuntime runtime;
    // Events of other kinds may come out of the source first, so they are skipped until the
    // injected one arrives. kNone also ends the loop, and the comparison after it then reports the
    // missing event instead of hanging.
    const auto deliver = [&](ShellEvent::Kind kind, bool pauseWhenLoseFocus) {
        Platform::InjectShellEvent(kind);
        ShellEvent event = Platform::WaitShellEvent(5000);
        while (event.kind != kind && event.kind != ShellEvent::kNone)
            event = Platform::WaitShellEvent(5000);
        EXPECT_EQ(event.kind, kind);
        return DesktopShell::ReactToActivity(event.kind, &runtime, pauseWhenLoseFocus);
    };
    // The steps share one runtime, so each expected count depends on the rows before it; adding or
    // moving a row can change what later rows should give.
    const struct {
        ShellEvent::Kind kind;
        bool pauseWhenLoseFocus;
        int pauseCount;
        const char* why;
    } steps[] = {
        {ShellEvent::kMinimized, false, 1, "minimising pauses"},
        {ShellEvent::kMinimized, false, 1, "a paused runtime is not paused twice"},
        {ShellEvent::kRestored, false, 0, "restoring resumes"},
        {ShellEvent::kHidden, false, 1, "hiding pauses"},
        {ShellEvent::kShown, false, 0, "showing resumes"},
        {ShellEvent::kFocusLost, false, 0, "losing focus does not pause unless asked"},
        {ShellEvent::kFocusLost, true, 1, "losing focus pauses when asked"},
        {ShellEvent::kFocusGained, false, 0, "regaining focus resumes"},
        {ShellEvent::kHidden, false, 1, "hiding pauses"},
        {ShellEvent::kFocusGained, false, 0, "regaining focus resumes a pause that hiding caused"},
        {ShellEvent::kFocusGained, false, 0, "resuming a running runtime changes nothing"},
    };
    // The return value is true even for steps that leave the count as it was, because it tells
    // whether the event is an activity event, not whether it changed anything.
    for (const auto& step : steps) {
        EXPECT_TRUE(deliver(step.kind, step.pauseWhenLoseFocus)) << step.why;
        EXPECT_EQ(runtime.GetPauseCount(), step.pauseCount) << step.why;
    }
    // The last step left the runtime running, so a count of 0 after minimising shows that the
    // pause was refused.
    runtime.EnablePausing(false);
    deliver(ShellEvent::kMinimized, true);
    EXPECT_EQ(runtime.GetPauseCount(), 0) << "pausing disabled";
    runtime.EnablePausing(true);

    // The shell's answer depends on the kind of event: a resize gives false with a runtime
    // present, while minimising gives true even with a null one.
    EXPECT_FALSE(DesktopShell::ReactToActivity(ShellEvent::kResized, &runtime, true))
        << "not an activity event";
    EXPECT_TRUE(DesktopShell::ReactToActivity(ShellEvent::kMinimized, nullptr, true))
        << "no runtime yet: ignored";
    // The dummy video must not outlive this test: a later test's shell starts its own on a display.
    Platform::QuitShellEvents();
}

// Runs `body` in a process of its own (TestSupport/RunInChild.h); its exit status (or 128 + the signal that
// ended it) and its standard error.
int inChild(void (*body)(), std::string& errors) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    // Only the read end is closed on exec; the child needs the write end and finds it by its
    // number.
    fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
    // The child's standard error is this process's pipe (its write end inherited: not close-on-exec).
    const int status = testsupport::runInChild(
        [body] {
            dup2(std::stoi(testsupport::sharedValue("stderr")), STDERR_FILENO);
            body();
            return 0;
        },
        {{"stderr", std::to_string(pipeFds[1])}});
    // While this process held a write end open, the read loop below would never see the end of the
    // data.
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    // Reading starts after the child has ended, so its output has to fit into the pipe's buffer.
    // The text is appended, so a string used for two children holds the output of both.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        errors.append(buffer, size_t(n));
    close(pipeFds[0]);
    return status;
}

TEST(LinuxStartup, OnlyTheSoftOpenFileLimitRises) {
    std::string errors;
    // Done in a child because limits apply to the whole process and an ordinary user cannot raise
    // a lowered hard limit again. Each failing step has its own exit status, which shows where it
    // stopped.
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
            // Asking for 512 with limits of 256 and 1024 must lift the soft limit to exactly 512
            // and leave the hard one at 1024.
            _exit(limit.rlim_cur == 512 && limit.rlim_max == 1024 ? 0 : 12);
        },
        errors);
    EXPECT_EQ(status, 0);
    // Here the request for 512 exceeds the hard limit of 300: the soft limit goes from 100 up to
    // 300, and the call returns false because the minimum was not reached.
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
    // The status is 128 plus the signal number only if the signal itself ended the child; had
    // raise returned, the status would be 20.
    const int status = inChild(
        [] {
            AppSequencer_Linux::installSignalHandlers();
            raise(SIGSEGV);
            _exit(20);
        },
        errors);
    EXPECT_EQ(status, 128 + SIGSEGV) << errors;
    EXPECT_NE(errors.find("Caught signal Segmentation fault in thread: "), std::string::npos) << errors;
    // "_ZN" begins the mangled name of a nested C++ symbol, so finding it after the program's name
    // shows a resolved frame and not a bare address. The check depends on the test program being
    // called KelvoryApp_tests.
    EXPECT_NE(errors.find("KelvoryApp_tests(_ZN"), std::string::npos) << "the stack names frames: " << errors;
    // The opposite expectation to the crash above: raise has to return, so the child reaches its
    // own exit status of 21.
    const int pipe = inChild(
        [] {
            AppSequencer_Linux::installSignalHandlers();
            raise(SIGPIPE);
            _exit(21);
        },
        errors);
    EXPECT_EQ(pipe, 21) << "SIGPIPE never ends the process";
}

// Makes preExecute callable from a test and runs each task handed to the sequencer at once on the
// calling thread, so nothing is left pending when a call returns.
class ExposedSequencer : public AppSequencer_Linux {
public:
    ExposedSequencer() : AppSequencer_Linux(0, 1, kArgv, [](std::function<void()> task, bool) { task(); }) {
        // A configuration held in memory takes the user role, so the tests can insert values
        // without any file on disk.
        configChain().insertConfig(new MemoryConfigFile(true), true, QX::ConfigChain::ROLE_USER);
    }
    using AppSequencer_Linux::preExecute;
    static constexpr const char* kArgv[] = {"orrindal", nullptr};
};

TEST(LinuxStartup, TheFileCreationMaskIsKept) {
    // umask returns the mask it replaces, so this one call sets an unusual mask and remembers the
    // old one.
    const mode_t before = umask(077);
    ExposedSequencer sequencer;
    EXPECT_TRUE(sequencer.preExecute());
    // Reading the mask is only possible by setting it, so this both fetches the value preExecute
    // left behind and restores the original.
    EXPECT_EQ(umask(before), mode_t(077));
}

TEST(LinuxStartup, DirectoryOverridesComeFromTheConfiguration) {
    // A null field means the key is not inserted at all. A subfolder alone is enough to count as
    // an override and is added to both defaults, "/d" to "/d/c" and "/k" to "/k/c". With nothing
    // set the result is false and both paths stay as they were.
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
        // A new sequencer for each row keeps the values inserted for one row out of the next.
        ExposedSequencer sequencer;
        if (c.data)
            sequencer.configChain().insert("AppConfig", "DataDir", IVariant(c.data));
        if (c.cache)
            sequencer.configChain().insert("AppConfig", "CacheDir", IVariant(c.cache));
        if (c.sub)
            sequencer.configChain().insert("AppConfig", "AddSubDir", IVariant(c.sub));
        // The parameters go in holding the defaults and are changed in place, so they need these
        // starting values before the call.
        QXString<char> data("/d"), cache("/k");
        EXPECT_EQ(sequencer.getOverriddenDataDir(data, cache), c.result);
        EXPECT_EQ(data, c.expectedData);
        EXPECT_EQ(cache, c.expectedCache);
    }
}

} // namespace
