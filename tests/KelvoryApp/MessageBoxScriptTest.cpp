// MessageBox.DoModal from a compiled script, answered through the desktop shell's box presenter: each type
// shows its buttons and style, and the script gets the code of the button pressed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "KelvoryApp/DesktopShell.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Text/UniqueString.h"

namespace {

// Only the InitInterpreter check can end the test early, and it comes before the shell is
// installed; the later checks are EXPECTs, so a failed case still reaches the uninstall at the
// end.
TEST(MessageBoxScript, DoModalAnswersWithTheButtonPressed) {
    NetApp::sm_usePackFiles = true;
    interptest::ScopedClassStore store;
    store.addRuntimeClasses();
    for (const char* cls :
         {"Keyboard", "MessageBox", "Print", "IFile", "IDir", "Connector", "Connection", "Rect"})
        store.addClass(std::string("com.orrindal.") + cls);
    store.addClass("sample.SysIoScript");
    Interpreter machine;
    ASSERT_TRUE(machine.InitInterpreter(nullptr));
    machine.m_loader.InitStringClass();
    machine.m_native->initClassDefsMainSysIo();

    DesktopShell shell;
    AppShellServices::install(&shell);
    // The presenter captures this by reference and reads it at each call, so one presenter serves
    // every case.
    int pressed = 0;
    std::vector<std::string> shown;
    shell.SetBoxPresenter([&](const std::string& caption, const std::string& text,
                              const std::vector<std::string>& buttons, bool critical) {
        std::string line = caption + "|" + text + "|" + (critical ? "critical" : "informational");
        for (const std::string& button : buttons)
            line += "|" + button;
        shown.push_back(line);
        return pressed;
    });
    // `pressed` is the zero-based place of the button in the box, `result` the code the script
    // gets. The code follows the button and not its place: Cancel gives 2 both as button 1 of type
    // 2 and as button 2 of type 4.
    const struct {
        int type, pressed, result;
        const char* box;
    } cases[] = {
        {0, 0, 1, "Title|Text|informational|Ok"},       {1, 0, 1, "Title|Text|critical|Ok"},
        {2, 0, 1, "Title|Text|critical|OK|Cancel"},     {2, 1, 2, "Title|Text|critical|OK|Cancel"},
        {3, 0, 6, "Title|Text|critical|Yes|No"},        {3, 1, 7, "Title|Text|critical|Yes|No"},
        {4, 0, 6, "Title|Text|critical|Yes|No|Cancel"}, {4, 1, 7, "Title|Text|critical|Yes|No|Cancel"},
        {4, 2, 2, "Title|Text|critical|Yes|No|Cancel"},
    };
    for (const auto& c : cases) {
        pressed = c.pressed;
        // Emptied for each case, so the comparison below also proves that the call showed exactly
        // one box.
        shown.clear();
        // The script takes the text before the title, while the recorded line starts with the
        // caption.
        EXPECT_EQ(machine
                      .InvokeStaticMethod(UniqueString::Get("sample.SysIoScript"), UniqueString::Get("box"),
                                          {IVariant("Text"), IVariant("Title"), IVariant(c.type)}, true)
                      .toInt32(),
                  c.result)
            << c.type << "/" << c.pressed;
        EXPECT_EQ(shown, std::vector<std::string>{c.box}) << c.type << "/" << c.pressed;
    }
    // The shell is a local of this test, so its pointer is taken out before it is destroyed.
    AppShellServices::install(nullptr);
}

} // namespace
