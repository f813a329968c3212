/*
 * Opens an SDL2 window with an OpenGL context, passes window operations on to SDL, and puts images
 * on the window with fixed-function GL. Create takes one use of SDL's video subsystem and the
 * destructor gives it back after the context and the window are gone. The GLPresent functions keep
 * no state of their own and act on whatever context is current, so MakeCurrent comes first. A
 * frame drawn as quads goes through BeginFrame, Upload, DrawQuad and EndFrame with the same
 * `rectangle` flag throughout. BlitToViewport is the other way to put the texture on the window,
 * and Swap then shows the result.
 */
#include "Platform/GLWindow.h"

// Must come before the GL headers: glext.h declares the framebuffer functions used below only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Platform {

namespace {
SDL_Window* sdlWindowOf(void* window) {
    return static_cast<SDL_Window*>(window);
}
GLenum glTargetFor(bool rectangle) {
    return rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
}
// glGetString gives null when no context is current; that becomes an empty string, so searching
// the extension list then simply finds nothing.
std::string glString(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}
} // namespace

// Each failure undoes what was made before it, in reverse order, so a null result leaves neither a
// window nor a use of the video subsystem behind.
std::unique_ptr<GLWindow> GLWindow::Create(const std::string& title, int width, int height,
                                           std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // The GL library stays loaded for the process once a GL window was made: unloading Mesa's driver when the
    // last window goes leaves its allocations in a module that is gone, which leak checkers cannot attribute.
    static const bool glLibraryKept = SDL_GL_LoadLibrary(nullptr) == 0;
    (void)glLibraryKept;
    // A press reaches the window even when it came with the window's focus. SDL otherwise drops a press it
    // reads within 10 ms of reading the focus event, by the time it reads them, not when they happened: a
    // busy program that read both late lost a click made long after the focus came (and on a desktop, the
    // click that brings the window to the front is meant for what is under it).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SDL reads these attributes when it makes the window and the context, so they have to be set
    // before both. The stencil bits are the ones SetupState clears.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!window) {
        // The text is copied before the clean-up, whose own SDL calls could replace it.
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach. From here on the destructor
    // owns the window and the context.
    std::unique_ptr<GLWindow> result(new GLWindow);
    result->m_window = window;
    result->m_context = context;
    // Width() and Height() give the size last asked for, here or in SetSize; they do not follow a
    // user who drags the border. GetSize asks SDL for the present size.
    result->m_width = width;
    result->m_height = height;
    return result;
}

GLWindow::~GLWindow() {
    // The context is released from this thread before it is deleted, and deleted while its window
    // still exists; the subsystem goes last because the window depends on it.
    SDL_GL_MakeCurrent(sdlWindowOf(m_window), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
    SDL_DestroyWindow(sdlWindowOf(m_window));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GLWindow::MakeCurrent() {
    return SDL_GL_MakeCurrent(sdlWindowOf(m_window), static_cast<SDL_GLContext>(m_context)) == 0;
}

bool GLWindow::IsCurrent() const {
    return SDL_GL_GetCurrentContext() == m_context;
}

void GLWindow::Swap() {
    SDL_GL_SwapWindow(sdlWindowOf(m_window));
}

void GLWindow::ClearAndShow() {
    // Without this return the clear would go to whichever context happened to be current.
    if (!MakeCurrent())
        return;
    int width = 0, height = 0;
    // The drawable is counted in pixels, which can differ from the window's size on a scaled
    // display. The clear does not depend on the viewport; setting it leaves the whole window as
    // the area for later drawing.
    SDL_GL_GetDrawableSize(sdlWindowOf(m_window), &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    Swap();
}

unsigned long GLWindow::NativeWindowId() const {
    SDL_SysWMinfo info;
    // SDL checks this version to learn which layout of the structure the caller was built with,
    // and the call fails if it is not filled in.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindowOf(m_window), &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

std::string GLWindow::Renderer() {
    MakeCurrent();
    return glString(GL_RENDERER);
}

std::string GLWindow::Version() {
    MakeCurrent();
    return glString(GL_VERSION);
}

void GLWindow::SetSize(int width, int height) {
    SDL_SetWindowSize(sdlWindowOf(m_window), width, height);
    m_width = width;
    m_height = height;
}

void GLWindow::GetSize(int& width, int& height) const {
    SDL_GetWindowSize(sdlWindowOf(m_window), &width, &height);
}

void GLWindow::SetPosition(int x, int y) {
    SDL_SetWindowPosition(sdlWindowOf(m_window), x, y);
}

void GLWindow::GetPosition(int& x, int& y) const {
    SDL_GetWindowPosition(sdlWindowOf(m_window), &x, &y);
}

void GLWindow::SetVisible(bool visible) {
    if (visible)
        SDL_ShowWindow(sdlWindowOf(m_window));
    else
        SDL_HideWindow(sdlWindowOf(m_window));
}

void GLWindow::Minimize(bool minimize) {
    if (minimize)
        SDL_MinimizeWindow(sdlWindowOf(m_window));
    else
        SDL_RestoreWindow(sdlWindowOf(m_window));
}

bool GLWindow::IsMinimized() const {
    return (SDL_GetWindowFlags(sdlWindowOf(m_window)) & SDL_WINDOW_MINIMIZED) != 0;
}

bool GLWindow::HasFocus() const {
    return (SDL_GetWindowFlags(sdlWindowOf(m_window)) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool GLWindow::windowManagerRuns() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // When there is no X11 window to ask about, the answer is true, so full screen is left to SDL.
    if (!SDL_GetWindowWMInfo(sdlWindowOf(m_window), &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display* display = info.info.x11.display;
    // True means "only if it exists": the atom is not created by asking. None tells that no client
    // has ever named it on this server, so no window manager has announced itself.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Success alone proves little, since Xlib also returns it for a property that is missing or of
    // another type. The type, format and item count confirm that one window id was really read.
    const bool named = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &items, &after, &data) == Success &&
                       type == XA_WINDOW && format == 32 && items == 1 && data != nullptr;
    // Xlib may have allocated the data even when the checks above failed, so it is freed on its
    // own condition.
    if (data != nullptr)
        XFree(data);
    return named;
}

bool GLWindow::SetDesktopFullscreen(bool on) {
    SDL_Window* window = sdlWindowOf(m_window);
    // The flag is tested first so that a window enlarged by hand is also put back by hand, even if
    // a window manager has started meanwhile. Leaving full screen when the flag is clear goes to
    // SDL without asking about a window manager.
    if (m_coversDisplay || (on && !windowManagerRuns())) {
        // Only a repeated "on" gets here. Going on would save the covering size as the earlier
        // one, and the window could no longer return to its real place.
        if (on == m_coversDisplay)
            return true;
        if (on) {
            SDL_Rect bounds;
            const int index = SDL_GetWindowDisplayIndex(window);
            // The bounds are fetched before anything is changed, so a failure leaves the window
            // and the saved values as they were.
            if (index < 0 || SDL_GetDisplayBounds(index, &bounds) != 0)
                return false;
            SDL_GetWindowPosition(window, &m_savedX, &m_savedY);
            SDL_GetWindowSize(window, &m_savedWidth, &m_savedHeight);
            SDL_SetWindowBordered(window, SDL_FALSE);
            // Bounds are in desktop coordinates: a display to the right of one 1920 wide starts at
            // x = 1920, not 0.
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
            SDL_SetWindowSize(window, bounds.w, bounds.h);
        } else {
            SDL_SetWindowSize(window, m_savedWidth, m_savedHeight);
            SDL_SetWindowPosition(window, m_savedX, m_savedY);
            SDL_SetWindowBordered(window, SDL_TRUE);
        }
        m_coversDisplay = on;
        return true;
    }
    return SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool GLWindow::IsFullscreen() const {
    // SDL's desktop full-screen flag contains the SDL_WINDOW_FULLSCREEN bit, so this test finds
    // that mode too. A window covering its display by hand has no such bit, hence the separate
    // flag.
    return m_coversDisplay || (SDL_GetWindowFlags(sdlWindowOf(m_window)) & SDL_WINDOW_FULLSCREEN) != 0;
}

void GLWindow::Raise() {
    SDL_RaiseWindow(sdlWindowOf(m_window));
}

void GLWindow::SetTitle(const std::string& title) {
    SDL_SetWindowTitle(sdlWindowOf(m_window), title.c_str());
}

bool GLWindow::SetIcon(const std::vector<uint32_t>& pixels, int width, int height) {
    // The product is taken in size_t, where a large width and height do not overflow as they could
    // in int. A 32 × 32 icon needs exactly 1024 words.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height))
        return false;
    // SDL copies the pixels into the window's icon property; the surface only borrows them here.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels.data()), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return false;
    SDL_SetWindowIcon(sdlWindowOf(m_window), surface);
    SDL_FreeSurface(surface);
    return true;
}

bool GLWindow::DisplaySize(int& width, int& height) const {
    const int index = SDL_GetWindowDisplayIndex(sdlWindowOf(m_window));
    SDL_Rect bounds;
    // On failure `width` and `height` keep the caller's values.
    if (index < 0 || SDL_GetDisplayBounds(index, &bounds) != 0)
        return false;
    width = bounds.w;
    height = bounds.h;
    return true;
}

namespace GLPresent {

void SetViewport(int x, int y, int width, int height) {
    glViewport(x, y, width, height);
}

bool HasCurrentContext() {
    return SDL_GL_GetCurrentContext() != nullptr;
}

std::string Extensions() {
    return glString(GL_EXTENSIONS);
}

int MaxTextureSize() {
    // A failed query leaves the variable untouched, so 0 stands for "no answer".
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

void SetupState() {
    glDisable(GL_DITHER);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glPixelZoom(1.0f, 1.0f);
    // 2-D texturing only: a rectangle target a frame left enabled would take precedence over it.
    if (glString(GL_EXTENSIONS).find("texture_rectangle") != std::string::npos)
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glEnable(GL_TEXTURE_2D);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearStencil(0);
    // glClear obeys the stencil mask and the scissor rectangle. The mask is opened here and the
    // scissor test was turned off above, so the clear reaches every stencil bit of the whole
    // window.
    glStencilMask(0xFFFFFFFFu);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

namespace {
// Applies to the texture now bound to `target`. The default minifying filter expects mipmaps, and
// with level 0 alone such a texture would be incomplete and not drawn. Clamping keeps linear
// filtering from mixing in the opposite edge, and rectangle textures do not accept repeating. The
// row length belongs to the context, not the texture; 0 means tightly packed rows.
void setTextureParameters(GLenum target) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}
} // namespace

// The new texture stays bound to its target on return. Its contents are undefined until Upload
// fills them.
unsigned CreateTexture(bool rectangle, int width, int height) {
    const GLenum target = glTargetFor(rectangle);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    setTextureParameters(target);
    // An unsized GL_RGBA lets the driver store the texture in the order the canvas is uploaded in (BGRA): an
    // upload is then a copy, and so is the copy to a window of the same order. The component count 4 (sized
    // like GL_RGBA8) made llvmpipe keep RGBA, converting every uploaded pixel and drawing the window copy
    // with a shader: three to five times the cost of a frame's present.
    glTexImage2D(target, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    return name;
}

void DeleteTexture(unsigned texture) {
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint name = texture;
    // glDeleteTextures ignores the name 0, so a texture that was never made needs no check.
    glDeleteTextures(1, &name);
}

// Each call needs one EndFrame: both matrix stacks are pushed here, and the projection stack may
// be only two deep.
void BeginFrame(bool rectangle, unsigned texture, int width, int height) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Bottom and top are swapped to make y grow downwards. At 800 × 600, y = 0 maps to the top
    // edge and y = 600 to the bottom one.
    glOrtho(0.0, width, height, 0.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if (texture != 0) {
        const GLenum target = glTargetFor(rectangle);
        // EndFrame does not undo this switch between targets; SetupState brings back plain 2-D
        // texturing.
        if (rectangle)
            glDisable(GL_TEXTURE_2D);
        glEnable(target);
        glBindTexture(target, texture);
        setTextureParameters(target);
    }
}

// `pixels` points at the first pixel to copy, not at the canvas's origin. A piece 100 wide out of
// a canvas 800 wide has rowPixels 800, so each row starts 3200 bytes after the last. With this
// format and type a pixel is the word 0xAARRGGBB: 0xFF112233 is opaque with red 0x11, green 0x22
// and blue 0x33.
void Upload(bool rectangle, const void* pixels, int rowPixels, int x, int y, int width, int height) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
    glTexSubImage2D(glTargetFor(rectangle), 0, x, y, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    pixels);
    // Put back because the setting outlives this call and would skew the next upload that expects
    // packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// The caller gives coordinates in the target's own units, so the flag is not needed here. For an
// 800 × 600 image in a 1024 × 1024 2-D texture, s1 is 0.78125 and t1 is 0.5859375; in a rectangle
// texture they are 800 and 600.
void DrawQuad(bool rectangle, float s0, float t0, float s1, float t1, float x0, float y0, float x1,
              float y1) {
    (void)rectangle;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // With GL_REPLACE the texel is written as it is, whatever colour or texture environment was
    // set before.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glEnd();
}

void EndFrame(bool rectangle) {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Sends the commands on without waiting for them to finish; the frame appears in the window
    // only with GLWindow::Swap.
    glFlush();
    glBindTexture(glTargetFor(rectangle), 0);
}

unsigned CreateReadFramebuffer(bool rectangle, unsigned texture) {
    // The extension is checked before any framebuffer function is called, as those may not be
    // called in a context without it.
    if (texture == 0 || glString(GL_EXTENSIONS).find("GL_ARB_framebuffer_object") == std::string::npos)
        return 0;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, glTargetFor(rectangle), texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The earlier binding is restored on both outcomes, so later pixel reads still come from where
    // the caller had them.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    if (!complete) {
        glDeleteFramebuffers(1, &name);
        return 0;
    }
    return name;
}

void DeleteReadFramebuffer(unsigned framebuffer) {
    // 0 is what CreateReadFramebuffer returns where framebuffer objects do not exist, so no
    // framebuffer function is called then.
    if (framebuffer == 0)
        return;
    GLuint name = framebuffer;
    glDeleteFramebuffers(1, &name);
}

// The destination is the viewport as it stands, so SetViewport decides where the image lands.
// `framebuffer` must not be 0, which would make the window itself the source. With the viewport at
// 0, 0, 800, 600 the copy runs from (0, 600) to (800, 0), and source row 0 lands on the top row.
void BlitToViewport(unsigned framebuffer, int width, int height) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    const bool sameSize = viewport[2] == width && viewport[3] == height;
    // The texture's row 0 is the image's top; the window's first row is its bottom: the destination is
    // given top to bottom, which turns the copy upside down.
    glBlitFramebuffer(0, 0, width, height, viewport[0], viewport[1] + viewport[3], viewport[0] + viewport[2],
                      viewport[1], GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
}

} // namespace GLPresent

} // namespace Platform
