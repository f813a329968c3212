// A private X server: Xvfb on a display number no other X server of the machine's /tmp uses, in whatever
// network namespace it runs, with a screen of the size asked and no TCP; -displayfd says when it takes
// clients. Programs reach it through environment() (the display, software GL, SDL's X11 driver), from any
// network namespace. Stopped with its object.
//
// An X client connects to the abstract socket "@/tmp/.X11-unix/X<n>" of its own network namespace first, and
// to the socket file "/tmp/.X11-unix/X<n>" where none answers; a program in a namespace other than its
// server's (a peer test's installation) finds the server through the file alone. Xvfb choosing a number by
// itself (-displayfd alone) only sees the abstract sockets of its own namespace and writes no lock file, so a
// server started in another namespace would take the same number and replace the file with its own. The
// number is therefore reserved here with the lock file "/tmp/.X<n>-lock", as X servers write it (the server's
// process id, written whole under another name and linked into place, so that a test choosing at the same
// moment never reads it empty and takes it for a stale one), and passed to Xvfb; numbers whose socket file or
// abstract socket (where this thread's clients look) answer are passed over. The server listens on its socket
// file only (-nolisten local): the test runs of other roots on the machine (other /tmp folders, lock files of
// their own) share the network namespaces' abstract sockets, and one of their servers on the same number
// would otherwise take this one's clients.
#pragma once

#include <sys/types.h>

#include <string>

#include "TestSupport/World/Processes.h"

namespace testsupport {

class XServer {
public:
    // `launcher`, when given, is the command line the server runs under.
    explicit XServer(const std::string& screen = "1280x1024x24", const Args& launcher = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return !m_display.empty(); }
    const std::string& why() const { return m_why; }
    // ":<number>"; empty when the server did not start.
    const std::string& display() const { return m_display; }
    // "DISPLAY=...", "LIBGL_ALWAYS_SOFTWARE=1", "SDL_VIDEODRIVER=x11": what a program on this server needs.
    Args environment() const;

private:
    pid_t m_pid = -1;
    int m_number = -1;
    std::string m_display;
    std::string m_why;
};

} // namespace testsupport
