// What the leak checker leaves alone in this test program: D-Bus, which SDL's video start-up reaches through
// the desktop's input-method and screensaver services, keeps a block it never frees; it is D-Bus's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
