// What the leak checker leaves alone in this test program: fontconfig's loading of its configuration (every font
// renderer chooses a font when it is made; the drawing and list box natives' tests draw text) keeps a few blocks
// it never frees; they are fontconfig's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
