// A real window for pointer tests: an SDL2 window of the desktop shell's event source (under the X server the
// test started), driven by xdotool. Each input the window reports is turned into an input record by the
// OpenGL view (the stage fills the window: window pixels) and handed to the test's `deliver` function; every
// action waits until the window reported its input.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "Platform/GLWindow.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/RunProgram.h"

namespace widgetfakes {

class PointerWindow {
public:
    using Deliver = std::function<void(const ViewInput&)>;

    PointerWindow(const char* title, int width, int height) {
        std::string error;
        m_started = Platform::InitShellEvents(error);
        EXPECT_TRUE(m_started) << error;
        if (m_started)
            m_window = Platform::GLWindow::Create(title, width, height, error);
        EXPECT_NE(m_window, nullptr) << error;
        if (m_window != nullptr)
            m_id = std::to_string(m_window->NativeWindowId());
        m_view.SetSizes(width, height, width, height);
        if (m_window != nullptr)
            settleFocus();
    }
    ~PointerWindow() {
        m_window.reset();
        if (m_started)
            Platform::QuitShellEvents();
    }
    bool ok() const { return m_window != nullptr; }
    // Where the window's inputs go from now on (none: dropped).
    void setDeliver(Deliver deliver) { m_deliver = std::move(deliver); }

    // Moves the pointer into the window at (x, y) and waits until the window reported it.
    bool moveTo(int x, int y) {
        xdotool({"mousemove", "--window", m_id, "--sync", std::to_string(x), std::to_string(y)});
        return pump(2, x, y);
    }
    // Moves from (fromX, fromY) to (x, y) in `steps` equal steps, each one waited for.
    bool moveInSteps(int fromX, int fromY, int x, int y, int steps) {
        for (int i = 1; i <= steps; ++i)
            if (!moveTo(fromX + (x - fromX) * i / steps, fromY + (y - fromY) * i / steps))
                return false;
        return true;
    }
    bool press(int x, int y) {
        xdotool({"mousedown", "1"});
        return pump(0, x, y);
    }
    bool release(int x, int y) {
        xdotool({"mouseup", "1"});
        return pump(1, x, y);
    }
    // Moves to (x, y) and releases there in one xdotool run, so that the release follows the move by
    // milliseconds however slowly the programs around it start (for tests of a release's speed).
    bool moveAndRelease(int x, int y) {
        xdotool(
            {"mousemove", "--window", m_id, "--sync", std::to_string(x), std::to_string(y), "mouseup", "1"});
        return pump(1, x, y);
    }
    // Two clicks 50 ms apart: press and release, then the second press (10) and its release (18).
    bool doubleClick(int x, int y) {
        xdotool({"click", "--repeat", "2", "--delay", "50", "1"});
        return pump(18, x, y);
    }
    // Any xdotool command line; then waits for an input of `type` at (x, y).
    bool run(const std::vector<std::string>& args, int type, int x, int y) {
        xdotool(args);
        return pump(type, x, y);
    }

private:
    // Without a window manager the window gains focus as it is shown: the test's inputs begin once that focus
    // came (and a little more), so that every action's wait meets only the inputs of the action.
    void settleFocus() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool focused = false;
        while (!focused && std::chrono::steady_clock::now() < deadline)
            focused = Platform::WaitShellEvent(20).kind == Platform::ShellEvent::kFocusGained;
        const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < quiet)
            Platform::WaitShellEvent(10);
    }
    static void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        testsupport::runProgram(args);
    }
    // Hands the window's inputs on until one of `type` at (x, y) came (30 s at most).
    bool pump(int type, int x, int y) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const Platform::ShellEvent event = Platform::WaitShellEvent(20);
            bool arrived = false;
            for (const ViewInput& input : m_view.Translate(event)) {
                if (m_deliver)
                    m_deliver(input);
                arrived = arrived || (input.type == type && input.x == x && input.y == y);
            }
            if (arrived)
                return true;
        }
        ADD_FAILURE() << "no input of type " << type << " at " << x << "," << y << " came";
        return false;
    }

    bool m_started = false;
    std::unique_ptr<Platform::GLWindow> m_window;
    std::string m_id;
    OpenGLView m_view;
    Deliver m_deliver;
};

} // namespace widgetfakes
