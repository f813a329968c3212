// A multi-line edit fed by a real window on a private X server: typed lines with Return between them become
// its paragraphs; Control+A and Control+C put the text with line-feed ends on the desktop clipboard that other X
// clients read (xclip), though xdotool lets Control go before the letter; Control+V pastes non-ASCII text
// another client (xclip) offers. A version-0 edit read from its struct-built record (mle_key1_records.py)
// takes typing, Return, BackSpace and Control+A through its first key scheme.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <future>
#include <sstream>
#include <string>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/TextFakes.h"
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "KelvoryApp/DesktopShell.h"
#include "Platform/GLWindow.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/ClipboardOffer.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/XvfbServer.h"
#include "Utils/Storage/MemStorage.h"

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
    // Clicks are counted by the X server's stamps, but a loaded machine may hold xdotool itself between its
    // two presses for longer than half a second: they are counted within five seconds here.
    testsupport::ScopedEnv doubleClickTime{"SDL_MOUSE_DOUBLE_CLICK_TIME", std::string("5000")};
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
    // Asking for the clipboard here is a round trip: the server has the shell's taking of it before xclip asks.
    std::string held;
    Platform::GetClipboardText(held);
    EXPECT_EQ(whilePumping({"xclip", "-o", "-selection", "clipboard"}), "one\ntwo\nthree");
}

TEST_F(MultiLineEditOnXvfb, PasteFromAnotherClient) {
    edit->SetMleText(L"ab");
    edit->MoveCursor(TCursor(2, 0));
    const std::string offered = "Gr\xc3\xbc\xc3\x9f"
                                "e\nzwei";
    testsupport::ClipboardOffer offer(offered);
    ASSERT_NO_FATAL_FAILURE(offer.waitUntilHeld([&] { pump(20); }));

    whilePumping({"xdotool", "key", "--delay", "40", "ctrl+v"});
    EXPECT_EQ(pumpUntilChanged(L"ab", std::chrono::seconds(20)), L"abGr\u00fc\u00dfe\nzwei")
        << "non-ASCII kept";
}

TEST_F(MultiLineEditOnXvfb, ClicksSelectWordAndParagraphAndTheWheelScrolls) {
    edit->SetMleText(L"one two three\nfour five");
    // The third click counts as a triple click within 499 ms of the double click by the edit's clock, which
    // stands still here: a loaded machine may take longer than that to hand it over.
    edit->setClock([]() -> int64_t { return 1000; });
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

TEST_F(MultiLineEditOnXvfb, FirstKeySchemeOfAVersion0Edit) {
    // "abc", "def" and "ghi" in rows of the first generation, read from a record of format 0x90013.
    std::istringstream lines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/Text/mle_key1_records.py")}));
    std::string name, version, hex;
    while (lines >> name >> version >> hex && name != "v0_rows") {
    }
    ASSERT_EQ(name, "v0_rows");
    ByteString bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Liberation Sans"), 12, 0, 0, 0.0f, 0));
    file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(0, 0, 0), IRGB(255, 255, 255), true, 0, 0, 0));
    file.SetFormatVersion(0x90013);
    MemStorage in(bytes, false);
    edit->readOwnRecord(&file, in);
    ASSERT_EQ(edit->GetContentVersion(), 0);
    IWorldBoundsTraversalContext bounds;
    bounds.m_force = true;
    edit->WorldBoundsTraversal(bounds);
    ASSERT_EQ(text(), L"abc\ndef\nghi");
    edit->MoveCursor(TCursor(4, 0));

    // Typed at the start of the second row, which Return then splits; BackSpace at the start of the new row
    // takes the row break back.
    whilePumping({"xdotool", "type", "--delay", "40", "xy"});
    EXPECT_EQ(text(), L"abc\nxydef\nghi");
    whilePumping({"xdotool", "key", "--delay", "40", "Return"});
    EXPECT_EQ(text(), L"abc\nxy\ndef\nghi");
    whilePumping({"xdotool", "key", "--delay", "40", "BackSpace"});
    EXPECT_EQ(text(), L"abc\nxydef\nghi");
    TCursor caret;
    edit->GetCursor(caret);
    EXPECT_EQ(caret.x, 6);
    whilePumping({"xdotool", "key", "--delay", "40", "ctrl+a"});
    TSelection s;
    edit->GetSelection(s);
    EXPECT_EQ(s.Begin(), 0);
    EXPECT_EQ(s.End(), 13) << "the row breaks count as positions";
    QXString<wchar_t> read;
    edit->GetMleText(read);
    EXPECT_EQ(std::wstring(read), L"abcxydefghi");
    EXPECT_EQ(edit->undoHistory().stack().size(), 0u);
}

} // namespace mleonxvfb
