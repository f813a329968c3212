// A private X server: Xvfb started with -displayfd (it picks a free display number and writes it to a pipe),
// a screen of the size asked, no TCP. Programs reach it through environment() (the display, software GL,
// SDL's X11 driver). Stopped with its object.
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
    std::string m_display;
    std::string m_why;
};

} // namespace testsupport
