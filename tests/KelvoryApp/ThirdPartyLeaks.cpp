// What the leak checker leaves alone in this test program: memory that SDL's X11 driver, D-Bus and Mesa keep
// for the life of the process once a window or a GL context has been made, and fontconfig's process-wide
// configuration (the graphics system of the screenshot tests); none of it is ours to free. Mesa's software
// driver is kept loaded (it would be unloaded with the last GL display, leaving allocations that no module name
// can be matched to).
#include <dlfcn.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libSDL2-2.0.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libX11.so\n"
           "leak:libfontconfig.so\n";
}

namespace kelvoryappthirdpartyleakstest {
[[maybe_unused]] const bool g_mesaDriverKept =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE) != nullptr;
} // namespace kelvoryappthirdpartyleakstest

// SDL2 (2.26) hands a text buffer it allocated without its terminating NUL to strlen while it takes X events
// under typing and clipboard traffic; the read past the buffer is SDL's, inside SDL, and is left alone. Our own
// code's string reads stay checked.
extern "C" const char* __asan_default_suppressions() {
    return "interceptor_via_lib:libSDL2-2.0.so\n";
}
