// IWindow_Linux: the main window of the desktop shell: the window record of IWindow_SDL over a real SDL window
// with its GL context (Platform::GLWindow). Size, position, visibility, minimising, full screen and focus act
// on that window; the compose buffer draws with its context, and its flush swaps its buffers.
#pragma once

#include <memory>

#include "AppFramework/GRAPHICS/Video/AWindow.h"
#include "Platform/GLWindow.h"

class IWindow_Linux : public IWindow_SDL {
public:
    IWindow_Linux() = default;
    ~IWindow_Linux() override;

    // Makes the SDL window (shown) and its context, current on the calling thread; false with the reason logged.
    bool Create(const QXString<char>& name, int width, int height);

    bool SwitchToFullscreen() override;
    bool SwitchToWindowed() override;
    bool Show(bool show) override;
    void Minimize(bool minimize) override;
    bool IsFullScreen() override;
    bool IsMinimized() override;
    bool IsDoubleBuffered() override { return true; }
    bool HasFocus() override;
    bool SetFramePosition(int x, int y) override;
    void GetFramePosition(int& x, int& y) override;
    bool SetContentDimensions(int width, int height) override;
    void GetContentDimensions(int& width, int& height) override;
    void* GetHWND() override { return m_window.get(); }

    Platform::GLWindow* GetGLWindow() const noexcept { return m_window.get(); }
    // The process's main window for the flush hook (the last one created and not yet destroyed).
    static IWindow_Linux* Main();

private:
    std::unique_ptr<Platform::GLWindow> m_window;
};
