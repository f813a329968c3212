// AppShellServices: what the foundation asks of the application shell, which lives in a higher layer: the
// launch directory and executable name recorded at process start, application exit, and the services bound
// to the window (clipboard, pointer). The shell installs its implementation at start-up; until then
// GetLaunchedDir and GetExeName give "", the clipboard answers false, the pointer stays where it is, and
// OS_ExitApp ends the process itself.
//
// There is no hook for power (sleep and wake) notifications: Linux gives an application no such source, so
// on this platform they never fire.
#pragma once

#include "Utils/Text/QXString.h"

class AppShellServices {
public:
    virtual ~AppShellServices() = default;

    // The launch directory (the folder of the program's first argument, or the working directory at start
    // when it has none) and the executable's file name, each at most 1,023 characters.
    virtual const char* launchedDir() const = 0;
    virtual const char* exeName() const = 0;
    // Starts the application's normal termination.
    virtual void exitApp() = 0;
    // Marks the application to start again once its termination is complete (a shell that cannot relaunch
    // keeps this: nothing is marked).
    virtual void requestRelaunch() {}
    virtual bool setClipboardText(const QXString<char>& text) = 0;
    virtual bool getClipboardText(QXString<char>& out) = 0;
    // Moves the pointer to (x, y) of the main display.
    virtual void setMouseLocation(int x, int y) = 0;
    // Shows a modal dialog on the main thread and waits for the answer (types and results as OS_MessageBox).
    // A shell without dialogs keeps this: the box is logged and answered as its first button.
    virtual int messageBox(const QXString<char>& caption, const QXString<char>& text, int type, bool flag);

    // Installs the shell's services (not owned: they must outlive every call); null removes them.
    static void install(AppShellServices* services);
    static AppShellServices* installed();
};

// The launch directory recorded at process start; "" before it is recorded.
const char* GetLaunchedDir();
// The executable's file name recorded at process start; "" before it is recorded.
const char* GetExeName();
