// A single-line edit fed by a real window on a private X server: the window's key and text events, through
// the view's translation into the runtime's events, type into the edit (non-ASCII included); Control+C puts
// the selection on the desktop clipboard that other X clients read (xclip), never a password; Control+V
// pastes what another X client (xclip) offers on it.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <future>
#include <string>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "KelvoryApp/DesktopShell.h"
#include "Platform/GLWindow.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/ClipboardOffer.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/XvfbServer.h"

namespace editonxvfb {

class EditOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        std::setlocale(LC_CTYPE, "C.UTF-8");
        std::string error;
        ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
        window = Platform::GLWindow::Create("edit", 320, 80, error);
        ASSERT_NE(window, nullptr) << error;
        id = std::to_string(window->NativeWindowId());
        AppShellServices::install(&shell);
        testsupport::runProgram({"xdotool", "windowfocus", "--sync", id});
    }
    void TearDown() override {
        AppShellServices::install(nullptr);
        window.reset();
        // The video must not outlive the test's X server: a later test's shell starts its own.
        Platform::QuitShellEvents();
        std::setlocale(LC_CTYPE, "C");
    }
    // Runs an X client while the window's events are pumped into the edit (the window answers selection
    // requests and sees keyboard mapping changes only while it takes its events); its output.
    std::string whilePumping(const std::vector<std::string>& args) {
        auto client = std::async(std::launch::async, [args] { return testsupport::runProgram(args); });
        while (client.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            pump(20);
        pump(50);
        return client.get();
    }
    // What xclip reads from the clipboard while the window's events are pumped. Asking for the clipboard
    // first is a round trip: the server has the shell's taking of it (a request that waits in the shell's
    // connection until then) before xclip asks.
    std::string clipboardByXclip() {
        std::string held;
        Platform::GetClipboardText(held);
        return whilePumping({"xclip", "-o", "-selection", "clipboard"});
    }
    // Takes the window's events for `ms` without a new one and hands their inputs to the edit.
    void pump(int ms) {
        for (Platform::ShellEvent event = Platform::WaitShellEvent(ms);
             event.kind != Platform::ShellEvent::kNone; event = Platform::WaitShellEvent(ms))
            for (const ViewInput& in : view.Translate(event)) {
                IEvent e(in.type, in.subtype, in.key, in.modifiers, in.repeat, in.x, in.y);
                edit.HandleEvent(&e);
            }
    }
    // Pumps until the edit's text differs from `before` or `limit` passes; the text then.
    std::wstring pumpUntilChanged(const std::wstring& before, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (text() == before && std::chrono::steady_clock::now() < deadline)
            pump(20);
        return text();
    }
    std::wstring text() {
        QXString<wchar_t> out;
        edit.GetSleText(out);
        return std::wstring(out);
    }

    testsupport::XvfbServer server;
    std::unique_ptr<Platform::GLWindow> window;
    std::string id;
    DesktopShell shell;
    OpenGLView view;
    UISingleLineEdit edit;
};

TEST_F(EditOnXvfb, TypingAndCopy) {
    // The two letters the US layout lacks get keys of their own first: xdotool would otherwise remap a spare
    // key for each while typing, racing the window's reading of the new keyboard map.
    whilePumping({"xmodmap", "-e", "keycode 200 = udiaeresis", "-e", "keycode 201 = ssharp"});
    whilePumping({"xdotool", "type", "--delay", "40",
                  "Gr\xc3\xbc\xc3\x9f"
                  "e 42"});
    EXPECT_EQ(text(), L"Gr\u00fc\u00dfe 42");

    whilePumping({"xdotool", "key", "--delay", "40", "shift+Left", "shift+Left", "ctrl+c"});
    EXPECT_EQ(clipboardByXclip(), "42");

    edit.SetPassword(true);
    whilePumping({"xdotool", "key", "--delay", "40", "shift+Home", "ctrl+c"});
    EXPECT_EQ(clipboardByXclip(), "") << "a password is never copied";
}

TEST_F(EditOnXvfb, PasteFromAnotherClient) {
    edit.SetSleText(QXString<wchar_t>(L"ab"));
    // Another client (xclip) offers the text on the clipboard.
    const std::string offered = "Gr\xc3\xbc\xc3\x9f"
                                "e 42";
    testsupport::ClipboardOffer offer(offered);
    ASSERT_NO_FATAL_FAILURE(offer.waitUntilHeld([&] { pump(20); }));

    whilePumping({"xdotool", "key", "--delay", "40", "End", "ctrl+v"});
    EXPECT_EQ(pumpUntilChanged(L"ab", std::chrono::seconds(20)), L"abGr\u00fc\u00dfe 42") << "non-ASCII kept";
}

} // namespace editonxvfb
