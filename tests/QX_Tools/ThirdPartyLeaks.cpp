// What the leak checker leaves alone in this test program: fontconfig's loading of its configuration (the
// font renderer of every artist commune chooses a font when it is made) keeps a few blocks it never frees;
// they are fontconfig's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
