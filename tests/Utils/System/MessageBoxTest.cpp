// The dialog service: without a shell the box is logged and answered as its first button; an installed
// shell answers it; a shell without dialogs of its own falls back to the same logged answer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/LogCapture.h"
#include "Utils/System/AppShellServices.h"
#include "Utils/System/OS.h"

namespace messageboxtest {

// A shell that has no dialogs of its own.
class ShellWithoutDialogs : public AppShellServices {
public:
    const char* launchedDir() const override { return ""; }
    const char* exeName() const override { return ""; }
    void exitApp() override {}
    bool setClipboardText(const QXString<char>&) override { return false; }
    bool getClipboardText(QXString<char>&) override { return false; }
    void setMouseLocation(int, int) override {}
};

// A shell whose user always presses "No" and which remembers what it was shown.
class ShellAnsweringNo : public ShellWithoutDialogs {
public:
    int messageBox(const QXString<char>& caption, const QXString<char>& text, int type, bool) override {
        shown.push_back(std::string(caption) + "|" + std::string(text) + "|" + std::to_string(type));
        return kMessageBoxNo;
    }
    std::vector<std::string> shown;
};

TEST(MessageBox, WithoutDialogsTheFirstButtonAnswersAndTheBoxIsLogged) {
    const int firstButton[] = {kMessageBoxOk, kMessageBoxOk, kMessageBoxOk, kMessageBoxYes, kMessageBoxYes};
    ShellWithoutDialogs plainShell;
    for (AppShellServices* shell :
         {static_cast<AppShellServices*>(nullptr), static_cast<AppShellServices*>(&plainShell)}) {
        AppShellServices::install(shell);
        for (int type = 0; type <= 4; ++type) {
            SCOPED_TRACE(type);
            testsupport::LogCapture log;
            EXPECT_EQ(OS_MessageBox("Error", "Error code 8 during startup at stage 3", type),
                      firstButton[type]);
            EXPECT_EQ(log.matching("Error code 8 during startup at stage 3").size(), 1u);
            EXPECT_EQ(log.matching("'Error'").size(), 1u);
        }
    }
    AppShellServices::install(nullptr);
}

TEST(MessageBox, TheInstalledShellAnswers) {
    ShellAnsweringNo shell;
    AppShellServices::install(&shell);
    EXPECT_EQ(OS_MessageBox("Note!", "Restart?", 3), kMessageBoxNo);
    AppShellServices::install(nullptr);
    EXPECT_EQ(shell.shown, (std::vector<std::string>{"Note!|Restart?|3"}));
}

} // namespace messageboxtest
