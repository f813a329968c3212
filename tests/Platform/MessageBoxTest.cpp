// The program's boxes, shown by a process of their own (this test binary started anew, as the program starts
// itself): the button pressed comes back; a box shows and is answered while other threads of the process keep
// allocating (a box shown from a child forked off this many-threaded process could wait for ever on the
// allocator's lock another thread held at the fork, and never show); a box that cannot reach an X server says
// why; a box whose process is ended comes back unanswered, with the reason.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/FileBytes.h"
#include "Platform/ProgramEnd.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "TestSupport/World/World.h"

namespace messageboxtest {

namespace {

// This binary serves the boxes it shows, as the program's main does: started with the box's arguments, it
// shows the box and ends before the tests run.
const bool g_servesBoxes = [] {
    std::string text;
    Platform::ReadFileBytes("/proc/self/cmdline", text);
    std::vector<std::string> args;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\0', at);
        args.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (Platform::IsMessageBoxHelper(int(args.size()), argv.data()))
        Platform::RunMessageBoxHelper(int(args.size()), argv.data()); // does not return
    return true;
}();

struct Answer {
    int pressed = -2;
    std::string why;
};

// Shows the box on a thread of its own (the call waits for the answer).
std::future<Answer> showBox(const std::string& caption, const std::vector<std::string>& buttons) {
    return std::async(std::launch::async, [caption, buttons] {
        Answer answer;
        answer.pressed =
            Platform::ShowMessageBox(caption, "Some text of the box.", buttons, true, &answer.why);
        return answer;
    });
}

} // namespace

class MessageBoxes : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_world.ok()) << m_world.why(); }
    // Waits for the box named `caption` and presses Return on it (its first button).
    bool answer(const std::string& caption) {
        const std::string window = m_world.stage().shownWindow(caption);
        if (window.empty())
            return false;
        testsupport::runProgram({"xdotool", "windowfocus", "--sync", window});
        testsupport::runProgram({"xdotool", "key", "Return"});
        return true;
    }

    testsupport::ScopedTempDir m_dir;
    testsupport::World m_world{m_dir.path()};
};

TEST_F(MessageBoxes, ShowWhileOtherThreadsAllocateAndGiveTheButtonPressed) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 4; ++i)
        busy.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                std::vector<std::unique_ptr<std::string>> held;
                for (int k = 0; k < 64; ++k)
                    held.push_back(std::make_unique<std::string>(size_t(100 + k * 40), 'x'));
            }
        });
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const std::string caption = "Box " + std::to_string(round);
        auto shown = showBox(caption, {"Yes", "No", "Cancel"});
        const bool answered = answer(caption);
        EXPECT_TRUE(answered) << "the box never showed";
        if (!answered) {
            Platform::EndChildProcesses(300); // so that the call comes back
            shown.get();
            break;
        }
        const Answer got = shown.get();
        EXPECT_EQ(got.pressed, 0) << got.why;
        EXPECT_EQ(got.why, "");
    }
    stop = true;
    for (std::thread& thread : busy)
        thread.join();
}

TEST_F(MessageBoxes, ABoxThatCannotShowOrIsEndedSaysWhy) {
    {
        SCOPED_TRACE("no X server");
        testsupport::ScopedEnv nowhere{"DISPLAY", std::string(":987")};
        const Answer got = showBox("Nowhere", {"OK"}).get();
        EXPECT_EQ(got.pressed, -1);
        EXPECT_EQ(got.why, "the box could not be shown (the reason is on standard error)");
    }
    {
        SCOPED_TRACE("ended");
        auto shown = showBox("Ended", {"OK"});
        ASSERT_FALSE(m_world.stage().shownWindow("Ended").empty());
        EXPECT_FALSE(Platform::EndChildProcesses(300).empty());
        const Answer got = shown.get();
        EXPECT_EQ(got.pressed, -1);
        EXPECT_EQ(got.why, "the box's process was ended (signal 15)");
        // The X server drops a killed client's window a moment after the process ends.
        EXPECT_TRUE(testsupport::waitFor([&] { return m_world.stage().shownWindow("Ended", 0).empty(); },
                                         std::chrono::seconds(60)))
            << "the box outlived its process";
    }
}

} // namespace messageboxtest
