// Platform::GLWindow: a resizable SDL2 window with an OpenGL 2.1 compatibility context, double-buffered. The
// compose buffer draws into it and the desktop shell runs it. Platform::GLPresent holds the few
// fixed-function GL calls that put a 32-bit B,G,R,A image on such a window as textured quads; they run only
// while the window's context is current on the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class GLWindow {
public:
    // Null with SDL's text in `error` when the video subsystem, the window or the context cannot be made.
    static std::unique_ptr<GLWindow> Create(const std::string& title, int width, int height,
                                            std::string& error);
    ~GLWindow();
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    bool MakeCurrent();
    bool IsCurrent() const;
    void Swap();
    // Fills the whole window with black and shows it (its context made current first): what a window shows
    // before its first frame, drawn again where something covered it.
    void ClearAndShow();
    // The X11 window id (0 under another video driver).
    unsigned long NativeWindowId() const;
    // GL_RENDERER and GL_VERSION of the context (made current first).
    std::string Renderer();
    std::string Version();
    int Width() const noexcept { return m_width; }
    int Height() const noexcept { return m_height; }

    // The window as the desktop shell moves it: client size, frame position on the screen, shown or hidden,
    // minimised, full screen over the desktop, focus, and the size of its display.
    void SetSize(int width, int height);
    void GetSize(int& width, int& height) const;
    void SetPosition(int x, int y);
    void GetPosition(int& x, int& y) const;
    void SetVisible(bool visible);
    void Minimize(bool minimize);
    bool IsMinimized() const;
    bool HasFocus() const;
    // Full screen on the window's display, or back to the window. A window manager does it (SDL asks it);
    // without one (a bare X server) nobody would resize the window, so the window is moved and sized to
    // cover its display itself, and its earlier place and size are put back when it leaves full screen.
    bool SetDesktopFullscreen(bool on);
    bool IsFullscreen() const;
    void Raise();
    void SetTitle(const std::string& title);
    // The window's icon: width × height words 0xAARRGGBB (straight alpha), rows top to bottom; false for a
    // wrong count or when SDL cannot take it.
    bool SetIcon(const std::vector<uint32_t>& pixels, int width, int height);
    // Width and height of the display the window is on; false when SDL cannot tell.
    bool DisplaySize(int& width, int& height) const;

private:
    GLWindow() = default;

    // Whether an X window manager runs on the window's display (_NET_SUPPORTING_WM_CHECK on the root
    // window names a window); true on another window system.
    bool windowManagerRuns() const;

    void* m_window = nullptr;
    void* m_context = nullptr;
    int m_width = 0;
    int m_height = 0;
    // Full screen without a window manager: the window covers its display; its place and size before.
    bool m_coversDisplay = false;
    int m_savedX = 0, m_savedY = 0, m_savedWidth = 0, m_savedHeight = 0;
};

namespace GLPresent {

// True when the current context has a context (SDL's current GL context is not null).
bool HasCurrentContext();
std::string Extensions();
int MaxTextureSize();
// The viewport of the current context: x, y from the window's bottom-left corner, width and height.
void SetViewport(int x, int y, int width, int height);
// The fixed state a compose buffer draws with: no dithering, alpha test, blending, stencil, scissor, fog,
// depth test or culling; pixel zoom 1; 2-D texturing (rectangle textures off); colour and stencil cleared to
// black and 0.
void SetupState();
// A texture of that size on the target (rectangle or 2-D) with linear filters and clamped edges, no data.
unsigned CreateTexture(bool rectangle, int width, int height);
void DeleteTexture(unsigned texture);
// Clears to black, pushes an orthographic projection of width × height window pixels (y down) and an
// identity model view, and binds the texture (when not 0) on its target.
void BeginFrame(bool rectangle, unsigned texture, int width, int height);
// Copies width × height pixels, rows `rowPixels` pixels apart, into the bound texture at (x, y).
void Upload(bool rectangle, const void* pixels, int rowPixels, int x, int y, int width, int height);
// One textured quad: texture coordinates s0..s1, t0..t1 (texels for rectangle textures) over window pixels
// x0..x1, y0..y1.
void DrawQuad(bool rectangle, float s0, float t0, float s1, float t1, float x0, float y0, float x1, float y1);
// Pops the two matrices, finishes the commands and unbinds the texture.
void EndFrame(bool rectangle);
// A read framebuffer whose colour attachment is the texture, for BlitToViewport; 0 when the context has no
// framebuffer objects or refuses the texture as an attachment (the caller draws a quad instead).
unsigned CreateReadFramebuffer(bool rectangle, unsigned texture);
void DeleteReadFramebuffer(unsigned framebuffer);
// Copies width × height texels of the framebuffer's texture (row 0 at the top) onto the whole viewport, as a
// quad over the viewport would show them: texel for pixel at the same size, linearly filtered when scaled.
// A copy between framebuffers skips the per-fragment texturing that a quad costs a software rasteriser.
void BlitToViewport(unsigned framebuffer, int width, int height);

} // namespace GLPresent

} // namespace Platform
