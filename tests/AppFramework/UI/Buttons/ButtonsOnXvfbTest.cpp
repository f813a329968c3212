// End to end under a private X server: xdotool's pointer and keys reach an SDL window, go through the view's
// translation into input events and the runtime's dispatch, and drive a dialog holding a radio group of three
// toggles. The states and firings are those of the state table, which also checks the key mapping (Tab,
// Shift+Tab, Space, Return, Escape).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "ButtonFakes.h"
#include "Platform/GLWindow.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/XvfbServer.h"

namespace buttonsonxvfbtest {

using namespace buttonfakes;

class ButtonsOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.ok());
        std::string error;
        ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
        m_window = Platform::GLWindow::Create("Buttons", 300, 100, error);
        ASSERT_NE(m_window, nullptr) << error;
        m_id = std::to_string(m_window->NativeWindowId());
        m_view.SetSizes(300, 100, 300, 100);

        // The dialog: a radio group of three tab-stop toggles side by side, 100 pixels each.
        m_dialog = new CommandComponent("Dlg");
        m_behavior = new UIDialogBehavior();
        m_dialog->InsertChild(m_behavior, -1);
        m_group = new UIRadioButtonBehavior("Group");
        m_dialog->InsertChild(m_group, -1);
        for (const char* name : {"A", "B", "C"}) {
            UIButtonBehavior* b = m_scene.addButton(m_group, name, UIButtonBehavior::kStyleToggle, {}, 1);
            b->SetCommand(UniqueString::Get(QXString<char>("Press") + name));
            auto* component = static_cast<CommandComponent*>(static_cast<ISceneGNode*>(b->GetParent()));
            component->SetTabStop(true);
            component->m_log = &m_dialog->m_commands; // one list of every command, in order
            m_buttons.push_back(b);
        }
        m_scene.content()->InsertChild(m_dialog, -1);
        for (int i = 0; i < 3; ++i)
            m_hits.m_hits[i * 100] = {nullptr, m_buttons[size_t(i)]->GetParent()};
        m_hits.m_hits[300] = {nullptr, nullptr};
        m_scene.m_runtime.SetFullscreenWindow(&m_hits);
        xdotool({"windowfocus", "--sync", m_id});
    }
    void TearDown() override {
        m_scene.m_runtime.SetFullscreenWindow(nullptr);
        m_window.reset();
        Platform::QuitShellEvents();
    }
    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        testsupport::runProgram(args);
    }
    // Moves events from the window into the runtime until `done` holds (at most 30 s).
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const Platform::ShellEvent e = Platform::WaitShellEvent(50);
            for (const ViewInput& in : m_view.Translate(e)) {
                auto* event = in.type == 2 ? new IEvent(in.subtype, in.x, in.y, in.modifiers)
                                           : new IEvent(in.type, in.subtype, in.key, in.modifiers, in.repeat,
                                                        in.x, in.y);
                m_scene.m_runtime.GetEventQueue().HandleEvent(event);
            }
            // The frame's input steps: the events, then what lies under the pointer.
            for (int frame = 0; frame < 4 && m_scene.m_runtime.GetEventQueue().GetNumber() > 0; ++frame)
                m_scene.m_runtime.processEvents();
            m_scene.m_runtime.DetermineBrowsingActor();
            if (done())
                return true;
        }
        return done();
    }
    std::string states() const {
        std::string s;
        for (UIButtonBehavior* b : m_buttons)
            s += std::to_string(b->GetState());
        return s;
    }
    std::string downs() const {
        std::string s;
        for (UIButtonBehavior* b : m_buttons)
            s += b->IsToggleDown() ? "1" : "0";
        return s;
    }
    bool commands(size_t n) const { return m_dialog->m_commands.size() >= n; }

    testsupport::XvfbServer m_server;
    testsupport::ScopedEnv m_audio{"SDL_AUDIODRIVER", std::string("dummy")};
    // Clicks are counted by the X server's stamps, but a loaded machine may hold xdotool itself between its
    // two presses for longer than half a second: they are counted within five seconds here.
    testsupport::ScopedEnv m_doubleClickTime{"SDL_MOUSE_DOUBLE_CLICK_TIME", std::string("5000")};
    ButtonScene m_scene;
    std::unique_ptr<Platform::GLWindow> m_window;
    std::string m_id;
    OpenGLView m_view;
    inputfakes::HitWindow m_hits;
    CommandComponent* m_dialog = nullptr;
    UIDialogBehavior* m_behavior = nullptr;
    UIRadioButtonBehavior* m_group = nullptr;
    std::vector<UIButtonBehavior*> m_buttons;
};

TEST_F(ButtonsOnXvfb, PointerAndKeysDriveTheRadioGroupInTheDialog) {
    // Over A: UpHi. A click: down, one firing, the group's active button.
    xdotool({"mousemove", "--window", m_id, "50", "50"});
    ASSERT_TRUE(pumpUntil([&] { return m_buttons[0]->GetState() == 2; })) << states();
    xdotool({"click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return commands(1) && m_buttons[0]->GetState() == 1; })) << states();
    EXPECT_EQ(downs(), "100");
    EXPECT_EQ(m_group->GetActiveButton(), m_buttons[0]);

    // A double click on B: down (A up) then up again, two firings; B keeps the pointer: UpHi.
    xdotool({"mousemove", "--window", m_id, "150", "50"});
    ASSERT_TRUE(pumpUntil([&] { return m_buttons[0]->GetState() == 4 && m_buttons[1]->GetState() == 2; }))
        << states();
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(pumpUntil([&] { return commands(3); })) << states();
    EXPECT_TRUE(pumpUntil([&] { return states() == "020"; })) << states();
    EXPECT_EQ(downs(), "000");
    EXPECT_EQ(m_group->GetActiveButton(), nullptr);

    // The secondary button changes nothing (seen once the Tab after it has arrived); Tab continues from the
    // clicked B to C, Shift+Tab goes back to B.
    xdotool({"click", "3"});
    xdotool({"key", "--window", m_id, "Tab"});
    ASSERT_TRUE(pumpUntil([&] { return m_behavior->GetFocusedNode() == m_buttons[2]->GetParent(); }));
    EXPECT_EQ(downs(), "000");
    EXPECT_EQ(m_buttons[1]->GetState(), 0) << "B lost the focus: Up";
    EXPECT_EQ(m_dialog->m_commands.size(), 3u);
    xdotool({"key", "--window", m_id, "shift+Tab"});
    ASSERT_TRUE(pumpUntil([&] { return m_behavior->GetFocusedNode() == m_buttons[1]->GetParent(); }));
    // Space presses B (down, focused: DownHi), Return presses it again (up), Escape sends "DlgCancel".
    xdotool({"key", "--window", m_id, "space"});
    ASSERT_TRUE(pumpUntil([&] { return commands(4); }));
    EXPECT_EQ(downs(), "010");
    EXPECT_EQ(m_buttons[1]->GetState(), 1);
    xdotool({"key", "--window", m_id, "Return"});
    ASSERT_TRUE(pumpUntil([&] { return commands(5); }));
    EXPECT_EQ(downs(), "000");
    xdotool({"key", "--window", m_id, "Escape"});
    ASSERT_TRUE(pumpUntil([&] { return commands(6); }));
    EXPECT_EQ(
        m_dialog->m_commands,
        (std::vector<std::string>{"PressA from Button", "PressB from Button", "PressB from Button",
                                  "PressB from Button", "PressB from Button", "DlgCancel from DlgBehavior"}));
}

} // namespace buttonsonxvfbtest
