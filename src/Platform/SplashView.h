// Platform::SplashView: the start-up screen of a GL window while no frame of the runtime is shown: the window
// cleared to black with a status text in white, each of its lines centred across the window, the block of
// lines centred in the lower third. Cairo draws the text (the "sans-serif" face fontconfig chooses) into an
// image of the text's band, shown as one textured quad; the font shrinks (to no less than 9 pixels) until
// the longest line fits the width. Present draws and swaps: the window's GL context must be current on the
// calling thread, as for every GLPresent call.
#pragma once

#include <string>

namespace Platform {

class GLWindow;

class SplashView {
public:
    // The font's pixel size and the distance between the baselines of two lines, before any shrinking.
    static constexpr double kFontPixels = 18.0;
    static constexpr double kLineSpacing = 1.4;

    SplashView() = default;
    SplashView(const SplashView&) = delete;
    SplashView& operator=(const SplashView&) = delete;

    // The whole window, then Swap. Lines are separated by "\n".
    void Present(GLWindow& window, const std::string& text);
    // The rows of the window the text's band covers for a window height and a line count (top inclusive,
    // bottom exclusive).
    static void BandRows(int windowHeight, int lines, int& top, int& bottom);
    // Deletes the texture (the context must be current); Present makes a new one.
    void Release();

private:
    unsigned m_texture = 0;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
};

} // namespace Platform
