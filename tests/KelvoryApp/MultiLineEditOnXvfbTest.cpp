// A multi-line edit fed by a real window on a private X server: typed lines with Return between them become
// its paragraphs; Control+A and Control+C put the text with line-feed ends on the desktop clipboard that other X
// clients read (xclip), though xdotool lets Control go before the letter; Control+V pastes non-ASCII text
// another client (xclip) offers.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <future>
#include <string>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "AppFramework/Text/TextFakes.h"
#include "KelvoryApp/DesktopShell.h"
#include "Platform/GLWindow.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/XvfbServer.h"

namespace mleonxvfb {

class MultiLineEditOnXvfb : public textfakes::FixedFontTest {
protected:
    void SetUp() override {
        FixedFontTest::SetUp();
        ASSERT_TRUE(server.ok());
        std::setlocale(LC_CTYPE, "C.UTF-8");
        std::string error;
        ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
        window = Platform::GLWindow::Create("mle", 320, 200, error);
        ASSERT_NE(window, nullptr) << error;
        id = std::to_string(window->NativeWindowId());
        AppShellServices::install(&shell);
        file.InsertChild(edit, -1);
        edit->SetWorldRect(tRect<float>(0, 0, 300, 180), true);
        IWorldBoundsTraversalContext bounds;
        edit->WorldBoundsTraversal(bounds);
        edit->SetReadOnly(false);
        edit->SetAcceptCursor(true);
        testsupport::runProgram({"xdotool", "windowfocus", "--sync", id});
    }
    void TearDown() override {
        file.RemoveChild(edit, false);
        delete edit;
        AppShellServices::install(nullptr);
        window.reset();
        Platform::QuitShellEvents();
        std::setlocale(LC_CTYPE, "C");
        FixedFontTest::TearDown();
    }
    std::string whilePumping(const std::vector<std::string>& args) {
        auto client = std::async(std::launch::async, [args] { return testsupport::runProgram(args); });
        while (client.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            pump(20);
        pump(50);
        return client.get();
    }
    void pump(int ms) {
        for (Platform::ShellEvent event = Platform::WaitShellEvent(ms);
             event.kind != Platform::ShellEvent::kNone; event = Platform::WaitShellEvent(ms))
            for (const ViewInput& in : view.Translate(event)) {
                IEvent e(in.type, in.subtype, in.key, in.modifiers, in.repeat, in.x, in.y);
                edit->HandleEvent(&e);
            }
    }
    std::wstring text() {
        QXString<wchar_t> out;
        edit->content().updateIfDirty();
        edit->content().activeColumn().GetFormattedText(out, false);
        return std::wstring(out);
    }
    std::wstring pumpUntilChanged(const std::wstring& before, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (text() == before && std::chrono::steady_clock::now() < deadline)
            pump(20);
        return text();
    }

    testsupport::XvfbServer server;
    std::unique_ptr<Platform::GLWindow> window;
    std::string id;
    DesktopShell shell;
    OpenGLView view;
    FileBase file{"Scene"};
    UIMultiLineEdit* edit = new UIMultiLineEdit();
};

TEST_F(MultiLineEditOnXvfb, TypedLinesAndCopy) {
    whilePumping({"xdotool", "type", "--delay", "40", "one"});
    whilePumping({"xdotool", "key", "--delay", "40", "Return"});
    whilePumping({"xdotool", "type", "--delay", "40", "two"});
    whilePumping({"xdotool", "key", "--delay", "40", "Return"});
    whilePumping({"xdotool", "type", "--delay", "40", "three"});
    EXPECT_EQ(text(), L"one\ntwo\nthree");

    whilePumping({"xdotool", "key", "--delay", "40", "ctrl+a", "ctrl+c"});
    EXPECT_EQ(whilePumping({"xclip", "-o", "-selection", "clipboard"}), "one\ntwo\nthree");
}

TEST_F(MultiLineEditOnXvfb, PasteFromAnotherClient) {
    edit->SetMleText(L"ab");
    edit->MoveCursor(TCursor(2, 0));
    const std::string offered = "Gr\xc3\xbc\xc3\x9f"
                                "e\nzwei";
    const std::string file = testsupport::writeTempFile(offered);
    testsupport::PipedProcess xclip({"xclip", "-i", "-verbose", "-selection", "clipboard", file},
                                    testsupport::PipedProcess::Errors::WithOutput);
    ASSERT_TRUE(xclip.started());
    ASSERT_TRUE(xclip.readUntil([](const std::string& said) { return said.find("Waiting for selection") !=
                                                                      std::string::npos; },
                                std::chrono::seconds(20)))
        << xclip.received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string readBack;
    while ((testsupport::runProgramStatus({"xclip", "-o", "-selection", "clipboard"}, readBack) != 0 ||
            readBack != offered) &&
           std::chrono::steady_clock::now() < deadline)
        pump(20);
    ASSERT_EQ(readBack, offered) << "xclip never held the clipboard";

    whilePumping({"xdotool", "key", "--delay", "40", "ctrl+v"});
    EXPECT_EQ(pumpUntilChanged(L"ab", std::chrono::seconds(20)), L"abGr\u00fc\u00dfe\nzwei") << "non-ASCII kept";
    kill(xclip.pid(), SIGTERM);
}

TEST_F(MultiLineEditOnXvfb, ClicksSelectWordAndParagraphAndTheWheelScrolls) {
    edit->SetMleText(L"one two three\nfour five");
    // The fixed-advance font: 10 px a character, rows 18 px high. "two" is at 40 .. 70 of the first row.
    whilePumping({"xdotool", "mousemove", "--window", id, "55", "8"});
    whilePumping({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    TSelection s;
    edit->GetSelection(s);
    EXPECT_EQ(s.Begin(), 4);
    EXPECT_EQ(s.End(), 7);
    whilePumping({"xdotool", "click", "1"});
    edit->GetSelection(s);
    EXPECT_EQ(s.Begin(), 0) << "a third click within 499 ms: the paragraph";
    EXPECT_EQ(s.End(), 14);

    std::wstring rows;
    for (int i = 0; i < 40; ++i)
        rows += (i ? L"\n" : L"") + std::to_wstring(i);
    edit->SetMleText(QXString<wchar_t>(rows.c_str()));
    edit->ScrollTo(0, 0, false, true);
    auto* bar = new UIScrollbar();
    edit->InsertChild(bar, -1);
    IScrollerActivationCmdRequest on(bar, true, IScrollerActivationCmdRequest::kVertical);
    ASSERT_TRUE(edit->OnCommand(on));
    for (int i = 0; i < 4; ++i)
        whilePumping({"xdotool", "click", "5"});
    EXPECT_EQ(edit->GetScroll().y, 4) << "four wheel notches down, four rows";
}

} // namespace mleonxvfb
