// AppShellServices: what the foundation asks of the application shell, which lives in a higher layer: the
// launch directory and executable name recorded at process start, application exit, and the services bound
// to the window (clipboard, pointer). The shell installs its implementation at start-up; until then
// GetLaunchedDir and GetExeName give "", the clipboard answers false, the pointer stays where it is, and
// OS_ExitApp ends the process itself.
//
// Sleep and wake of the machine do not pass through here: the start-up sequencer watches the login manager's
// announcements itself and tells the application object (KelvoryApp/PowerNotifications.h).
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
    // Waits up to `milliseconds` on the main thread while the window keeps answering (it draws itself again
    // when uncovered and can be closed): for a wait that holds the main thread. False once the application's
    // termination has been asked for. A shell without a window keeps this: it sleeps.
    virtual bool serveWindow(int milliseconds);
    // Whether the application's termination has been asked for (its window closed, OS_ExitApp).
    virtual bool exiting() const { return false; }

    // Installs the shell's services (not owned: they must outlive every call); null removes them.
    static void install(AppShellServices* services);
    static AppShellServices* installed();
};

// The launch directory recorded at process start; "" before it is recorded.
const char* GetLaunchedDir();
// The executable's file name recorded at process start; "" before it is recorded.
const char* GetExeName();
