/*
 * Connects the window to hooks that carry no window argument. Create publishes the window in
 * g_mainWindow and registers the swap and cursor callbacks; the destructor takes them back. The
 * other methods forward to m_window, and without one they do nothing there or return false.
 */
#include "AppFramework/GRAPHICS/Linux/IWindow_Linux.h"

#include <atomic>

#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "AppFramework/GRAPHICS/Skia/SkiaComposeBuffer_SDL.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringConversion.h"

namespace {
std::atomic<IWindow_Linux*> g_mainWindow{nullptr};

// The flush hook passes no arguments, so the window is found through g_mainWindow.
void swapMainWindow() {
    if (IWindow_Linux* window = g_mainWindow.load())
        if (window->GetGLWindow())
            window->GetGLWindow()->Swap();
}
} // namespace

IWindow_Linux* IWindow_Linux::Main() {
    return g_mainWindow.load();
}

IWindow_Linux::~IWindow_Linux() {
    // A failed exchange overwrites its expected value, so a local copy of this is needed. The
    // exchange fails when a later window has become the main one, whose hooks must then stay. The
    // hooks are cleared before m_window is destroyed, since members go after this body.
    IWindow_Linux* self = this;
    if (g_mainWindow.compare_exchange_strong(self, nullptr)) {
        SetFlushOpenGLBufferCB(nullptr);
        SetGlobalSetCursorCB(nullptr);
    }
}

bool IWindow_Linux::Create(const QXString<char>& name, int width, int height) {
    IWindow_SDL::Create(name, width, height);
    std::string error;
    // The desktop takes the title as UTF-8.
    m_window = Platform::GLWindow::Create(StringConversion::ToUtf8(name.c_str()), width, height, error);
    // On failure neither g_mainWindow nor the hooks are changed.
    if (!m_window) {
        QX_LOG(AppLog::kError, "RT", "IWindow_Linux", "Create", "The main window cannot be made: " << error);
        return false;
    }
    // The context is made current before the window is published and the flush hook can reach it.
    m_window->MakeCurrent();
    g_mainWindow.store(this);
    SetFlushOpenGLBufferCB(&swapMainWindow);
    // The runtime's cursor types become the pointer's shapes over this window.
    SetGlobalSetCursorCB(&SetViewCursor);
    return true;
}

bool IWindow_Linux::SwitchToFullscreen() {
    IWindow_SDL::SwitchToFullscreen();
    // The base class is told first, even when there is no window and the result is false.
    return m_window && m_window->SetDesktopFullscreen(true);
}

bool IWindow_Linux::SwitchToWindowed() {
    IWindow_SDL::SwitchToWindowed();
    return m_window && m_window->SetDesktopFullscreen(false);
}

bool IWindow_Linux::Show(bool show) {
    if (m_window)
        m_window->SetVisible(show);
    // Tells whether a window exists, not whether it is visible: hiding one also returns true.
    return m_window != nullptr;
}

void IWindow_Linux::Minimize(bool minimize) {
    if (m_window)
        m_window->Minimize(minimize);
}

bool IWindow_Linux::IsFullScreen() {
    return m_window && m_window->IsFullscreen();
}

bool IWindow_Linux::IsMinimized() {
    return m_window && m_window->IsMinimized();
}

bool IWindow_Linux::HasFocus() {
    return m_window && m_window->HasFocus();
}

bool IWindow_Linux::SetFramePosition(int x, int y) {
    if (!m_window)
        return false;
    m_window->SetPosition(x, y);
    return true;
}

// Without a window x and y keep the caller's values, so they should be set beforehand;
// GetContentDimensions works the same way.
void IWindow_Linux::GetFramePosition(int& x, int& y) {
    if (m_window)
        m_window->GetPosition(x, y);
}

bool IWindow_Linux::SetContentDimensions(int width, int height) {
    if (!m_window)
        return false;
    m_window->SetSize(width, height);
    return true;
}

void IWindow_Linux::GetContentDimensions(int& width, int& height) {
    if (m_window)
        m_window->GetSize(width, height);
}
