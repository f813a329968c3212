// What the leak checker leaves alone in this test program: fontconfig's loading of its configuration (a
// typeface asks it for the system's rendering settings) keeps a few blocks it never frees; they are
// fontconfig's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
