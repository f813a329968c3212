/*
 * Show, SetText and Repaint all end in draw(), which quietly does nothing unless the line is up
 * and the window's GL context can be made current.
 */
#include "KelvoryApp/DesktopSplash.h"

#include "AppFramework/GRAPHICS/Linux/IWindow_Linux.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "Platform/GLWindow.h"

void DesktopSplash::Show() {
    m_up = true;
    draw();
}

void DesktopSplash::Hide() {
    // A repeated Hide() neither releases again nor marks the canvas dirty.
    if (!m_up)
        return;
    m_up = false;
    Release();
    // The next frame presents the whole canvas over the status line.
    if (IGraphicsSystem* graphics = IGraphicsSystem::Instance())
        graphics->MarkAsDirty();
}

void DesktopSplash::SetText(const std::string& text) {
    // Stored even while hidden, so a text set before Show() appears with it.
    m_text = text;
    draw();
}

void DesktopSplash::Repaint() {
    draw();
}

void DesktopSplash::Release() {
    IWindow_Linux* window = IWindow_Linux::Main();
    Platform::GLWindow* gl = window != nullptr ? window->GetGLWindow() : nullptr;
    // GL deletions act on the current context; without one the view's release is skipped.
    if (gl != nullptr && gl->MakeCurrent())
        m_view.Release();
}

void DesktopSplash::draw() {
    if (!m_up)
        return;
    IWindow_Linux* window = IWindow_Linux::Main();
    Platform::GLWindow* gl = window != nullptr ? window->GetGLWindow() : nullptr;
    if (gl == nullptr || !gl->MakeCurrent())
        return;
    m_view.Present(*gl, m_text);
}
