// What the leak checker leaves alone in this test program: fontconfig's loading of its configuration (the
// font renderer of every artist commune chooses a font when it is made) keeps a few blocks it never frees, and
// SDL's X11 driver, D-Bus and Mesa keep memory for the life of the process once the Xvfb test has made a
// window; none of it is ours. Mesa's software driver is kept loaded (it would be unloaded with the last GL
// display, leaving allocations that no module name can be matched to).
#include <dlfcn.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libSDL2-2.0.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libX11.so\n";
}

namespace listboxthirdpartyleakstest {
[[maybe_unused]] const bool g_mesaDriverKept =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE) != nullptr;
} // namespace listboxthirdpartyleakstest
