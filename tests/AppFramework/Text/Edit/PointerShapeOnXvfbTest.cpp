// The pointer's shape end to end under a private X server: xdotool moves the pointer over a program window
// holding a button and a single-line edit; the runtime's frames find what lies under it, ask it for its
// cursor and hand the cursor to the window, and the X server then shows the X cursor font's hand over the
// button, its I-beam over the edit and its arrow elsewhere, as read through XFixes.
#include <gtest/gtest.h>

#include <chrono>

#include <string>

#include "AppFramework/GRAPHICS/Linux/IWindow_Linux.h"
#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/UI/Buttons/ButtonFakes.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/XCursorImage.h"
#include "TestSupport/XvfbServer.h"

namespace pointershapeonxvfbtest {

using testsupport::CursorPicture;

class PointerShapeOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.ok());
        std::string error;
        ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
        ASSERT_TRUE(m_window.Create("Pointer", 300, 100));
        m_id = std::to_string(m_window.GetGLWindow()->NativeWindowId());
        m_view.SetSizes(300, 100, 300, 100);
        m_scene.m_runtime.UseWindow(&m_window);

        // A button from x 0 to 100, an edit from 100 to 200, nothing beyond.
        UIButtonBehavior* button = m_scene.addButton(m_scene.content(), "Button", 0);
        m_edit = new UISingleLineEdit("Edit");
        m_scene.content()->InsertChild(m_edit, -1);
        m_hits.m_hits[0] = {nullptr, button->GetParent()};
        m_hits.m_hits[100] = {nullptr, m_edit};
        m_hits.m_hits[200] = {nullptr, nullptr};
        m_scene.m_runtime.SetFullscreenWindow(&m_hits);
    }
    void TearDown() override {
        m_scene.m_runtime.SetFullscreenWindow(nullptr);
        m_scene.m_runtime.UseWindow(nullptr);
        Platform::QuitShellEvents();
    }
    // Moves the pointer to (x, y) of the window and runs frames until the server shows `expected` (at most
    // 30 s); what it shows then.
    CursorPicture hover(int x, int y, const CursorPicture& expected) {
        testsupport::runProgram(
            {"xdotool", "mousemove", "--window", m_id, "--sync", std::to_string(x), std::to_string(y)});
        CursorPicture shown;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const ViewInput& in : m_view.Translate(Platform::WaitShellEvent(20)))
                if (in.type == 2)
                    m_scene.m_runtime.GetEventQueue().HandleEvent(
                        new IEvent(in.subtype, in.x, in.y, in.modifiers));
            m_scene.m_runtime.RunGameLoop();
            shown = testsupport::currentCursorPicture();
            if (shown == expected)
                break;
        }
        return shown;
    }

    testsupport::XvfbServer m_server;
    testsupport::ScopedEnv m_audio{"SDL_AUDIODRIVER", std::string("dummy")};
    buttonfakes::ButtonScene m_scene;
    IWindow_Linux m_window;
    std::string m_id;
    OpenGLView m_view;
    inputfakes::HitWindow m_hits;
    UISingleLineEdit* m_edit = nullptr;
};

TEST_F(PointerShapeOnXvfb, HandOverTheButtonIBeamOverTheEditArrowElsewhere) {
    using namespace testsupport;
    const CursorPicture hand = fontCursorPicture(kXcHand2);
    const CursorPicture beam = fontCursorPicture(kXcXterm);
    const CursorPicture arrow = fontCursorPicture(kXcLeftPtr);
    ASSERT_NE(hand, arrow);
    ASSERT_NE(beam, arrow);
    EXPECT_EQ(hover(50, 50, hand), hand);
    EXPECT_EQ(m_scene.m_runtime.GetMouseCursorType(), 3);
    EXPECT_EQ(hover(150, 50, beam), beam);
    EXPECT_EQ(m_scene.m_runtime.GetMouseCursorType(), 5);
    EXPECT_EQ(hover(250, 50, arrow), arrow);
    EXPECT_EQ(m_scene.m_runtime.GetMouseCursorType(), 1);
    EXPECT_EQ(hover(40, 40, hand), hand) << "back over the button";
    // A disabled edit asks for nothing of its own.
    m_edit->SetInputEnabled(false);
    EXPECT_EQ(hover(160, 40, arrow), arrow);
}

} // namespace pointershapeonxvfbtest
