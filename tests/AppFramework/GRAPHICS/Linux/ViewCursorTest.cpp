// The main window's pointer under a private X server: each cursor type the runtime hands the window becomes
// the pointer the X server shows over it, compared through XFixes with the server's own picture of the X
// cursor-font shape that SDL's system cursor of that kind is (hand, I-beam, not allowed, crosshair, arrow);
// the two grab hands, which SDL has none of, are drawn pictures of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "AppFramework/GRAPHICS/Linux/IWindow_Linux.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/XCursorImage.h"
#include "TestSupport/XvfbServer.h"

namespace viewcursortest {

using testsupport::CursorPicture;

class ViewCursor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.ok());
        std::string error;
        ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
        m_window = std::make_unique<IWindow_Linux>();
        ASSERT_TRUE(m_window->Create("Cursors", 200, 100));
        const std::string id = std::to_string(m_window->GetGLWindow()->NativeWindowId());
        // (Not its centre: the window is centred on the screen, where the pointer starts, and xdotool's
        // --sync waits for a move.)
        testsupport::runProgram({"xdotool", "mousemove", "--window", id, "--sync", "60", "30"});
    }
    void TearDown() override {
        m_window.reset();
        Platform::QuitShellEvents();
    }
    // What the server shows once `done` holds for it (the window's events pumped meanwhile, at most 30 s).
    CursorPicture shownWhen(const std::function<bool(const CursorPicture&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        CursorPicture shown = testsupport::currentCursorPicture();
        while (!done(shown) && std::chrono::steady_clock::now() < deadline) {
            Platform::WaitShellEvent(20);
            shown = testsupport::currentCursorPicture();
        }
        return shown;
    }

    testsupport::XvfbServer m_server;
    std::unique_ptr<IWindow_Linux> m_window;
};

TEST_F(ViewCursor, CursorTypesBecomeThePointerTheServerShows) {
    using namespace testsupport;
    const CursorPicture arrow = fontCursorPicture(kXcLeftPtr);
    ASSERT_FALSE(arrow.argb.empty());
    const struct {
        int type;
        XFontCursor shape;
    } systemCursors[] = {{3, kXcHand2},   {5, kXcXterm},   {4, kXcPirate},  {8, kXcPirate},  {10, kXcTcross},
                         {2, kXcLeftPtr}, {9, kXcLeftPtr}, {1, kXcLeftPtr}, {42, kXcLeftPtr}};
    for (const auto& c : systemCursors) {
        const CursorPicture expected = fontCursorPicture(c.shape);
        // From a shape that differs first, so that the change is seen.
        m_window->ChangeCursor(c.shape == kXcHand2 ? 5 : 3);
        shownWhen([&](const CursorPicture& p) { return p != expected; });
        m_window->ChangeCursor(c.type);
        EXPECT_EQ(shownWhen([&](const CursorPicture& p) { return p == expected; }), expected) << c.type;
    }

    // The grab hands: pictures of their own, neither the arrow nor each other, held at their centre.
    m_window->ChangeCursor(6);
    const CursorPicture closed = shownWhen([&](const CursorPicture& p) { return p.width == 16; });
    m_window->ChangeCursor(7);
    const CursorPicture open =
        shownWhen([&](const CursorPicture& p) { return p.width == 16 && p != closed; });
    for (const CursorPicture* hand : {&closed, &open}) {
        EXPECT_EQ(hand->width, 16);
        EXPECT_EQ(hand->height, 16);
        EXPECT_EQ(hand->hotX, 8);
        EXPECT_EQ(hand->hotY, 8);
        EXPECT_NE(*hand, arrow);
    }
    EXPECT_NE(open, closed);
    ASSERT_EQ(closed.argb.size(), 256u);
    EXPECT_EQ(closed.argb[3 * 16 + 4], 0xFF000000u) << "the fist's outline";
    EXPECT_EQ(closed.argb[5 * 16 + 5], 0xFFFFFFFFu) << "the fist's fill";
    EXPECT_EQ(open.argb[0], 0u) << "clear around the hand";

    // Hidden, then shown again with a type: the pointer has the type's shape.
    m_window->ChangeCursor(-1);
    m_window->ChangeCursor(3);
    const CursorPicture hand = fontCursorPicture(kXcHand2);
    EXPECT_EQ(shownWhen([&](const CursorPicture& p) { return p == hand; }), hand);
}

} // namespace viewcursortest
