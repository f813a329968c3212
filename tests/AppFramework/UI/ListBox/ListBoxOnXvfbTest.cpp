// End to end under a private X server: xdotool's pointer, wheel and keys reach an SDL window, go through the
// view's translation into input events and the runtime's dispatch to a list box of ten rows: a click selects,
// a double click triggers the script method, a wheel notch scrolls one line, and Down from the last visible
// row scrolls it into view.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "../../Text/TextFakes.h"
#include "../Buttons/ButtonFakes.h"
#include "../Widgets/WidgetFakes.h"
#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "Platform/GLWindow.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/XvfbServer.h"

namespace listboxonxvfbtest {

class ListBoxOnXvfb : public textfakes::FixedFontTest {
protected:
    void SetUp() override {
        FixedFontTest::SetUp();
        ASSERT_TRUE(m_server.ok());
        std::string error;
        ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
        m_window = Platform::GLWindow::Create("List", 300, 100, error);
        ASSERT_NE(m_window, nullptr) << error;
        m_id = std::to_string(m_window->NativeWindowId());
        m_view.SetSizes(300, 100, 300, 100);

        m_list = new UIListBox("Names");
        m_list->SetWorldRect(tRect<float>(0, 0, 200, 70), true);
        for (int i = 0; i < 10; ++i)
            m_list->AppendItemWTabDel(QXString<wchar_t>(L"row"), nullptr);
        m_list->SetTriggeredMethod(QXString<char>("Chosen"));
        m_scene.content()->InsertChild(m_list, -1);
        widgetfakes::runFramePasses(*m_list);
        m_list->UpdateColumns();
        m_list->UpdateScrolling();
        m_hits.m_hits[0] = {nullptr, m_list};
        m_hits.m_hits[200] = {nullptr, nullptr};
        m_scene.m_runtime.SetFullscreenWindow(&m_hits);
        xdotool({"windowfocus", "--sync", m_id});
    }
    void TearDown() override {
        m_scene.m_runtime.SetFullscreenWindow(nullptr);
        m_window.reset();
        Platform::QuitShellEvents();
        FixedFontTest::TearDown();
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
            for (int frame = 0; frame < 4 && m_scene.m_runtime.GetEventQueue().GetNumber() > 0; ++frame)
                m_scene.m_runtime.processEvents();
            m_scene.m_runtime.DetermineBrowsingActor();
            if (done())
                return true;
        }
        return done();
    }
    // Moves the pointer and waits until the runtime has seen it there.
    void moveTo(int x, int y) {
        xdotool({"mousemove", "--window", m_id, std::to_string(x), std::to_string(y)});
        ASSERT_TRUE(pumpUntil([&] { return m_scene.m_runtime.GetMousePosition() == tPoint<int>(x, y); }));
    }
    bool selected(unsigned row) const { return m_list->GetSelection() == std::list<unsigned>{row}; }
    size_t triggers() const {
        size_t n = 0;
        for (const std::string& line : m_scene.m_script.m_lines)
            n += line.rfind("Chosen(", 0) == 0;
        return n;
    }

    testsupport::XvfbServer m_server;
    testsupport::ScopedEnv m_audio{"SDL_AUDIODRIVER", std::string("dummy")};
    // Clicks on different rows are never one double click (SDL's default radius is 32 pixels).
    testsupport::ScopedEnv m_radius{"SDL_MOUSE_DOUBLE_CLICK_RADIUS", std::string("4")};
    // Clicks are counted by the X server's stamps, but a loaded machine may hold xdotool itself between its
    // two presses for longer than half a second: they are counted within five seconds here.
    testsupport::ScopedEnv m_doubleClickTime{"SDL_MOUSE_DOUBLE_CLICK_TIME", std::string("5000")};
    buttonfakes::ButtonScene m_scene;
    std::unique_ptr<Platform::GLWindow> m_window;
    std::string m_id;
    OpenGLView m_view;
    inputfakes::HitWindow m_hits;
    UIListBox* m_list = nullptr;
};

TEST_F(ListBoxOnXvfb, ClicksDoubleClicksWheelAndKeys) {
    const unsigned visible = m_list->GetNumberVisibleRowsNoUpdate(true);
    ASSERT_GE(visible, 2u);
    ASSERT_LT(visible, 10u);
    const int height = int(m_list->getCell(0, 0)->GetHeight());

    // A click on row 2 selects it; no trigger.
    moveTo(50, height * 2 + height / 2);
    xdotool({"click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return selected(2); })) << m_list->GetSelectedRow();
    EXPECT_EQ(triggers(), 0u);

    // A double click on row 1 triggers once.
    moveTo(50, height + height / 2);
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(pumpUntil([&] { return triggers() >= 1; })) << m_scene.m_script.m_lines.size();
    EXPECT_TRUE(selected(1)) << m_list->GetSelectedRow();
    EXPECT_EQ(m_list->GetPressedRow(), 1);

    // One wheel notch down scrolls one line.
    xdotool({"click", "5"});
    ASSERT_TRUE(pumpUntil([&] { return m_list->GetFirstVisibleRow() == 1; })) << m_list->GetFirstVisibleRow();
    xdotool({"click", "4"});
    ASSERT_TRUE(pumpUntil([&] { return m_list->GetFirstVisibleRow() == 0; })) << m_list->GetFirstVisibleRow();

    // From the last visible row, Down selects the next row and scrolls it into view.
    m_list->SelectItem(visible - 1);
    xdotool({"key", "--window", m_id, "Down"});
    ASSERT_TRUE(pumpUntil([&] { return selected(visible); })) << m_list->GetSelectedRow();
    EXPECT_EQ(m_list->GetFirstVisibleRow(), 1u);
}

} // namespace listboxonxvfbtest
