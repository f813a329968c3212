// AWindow: the window the compose canvas is presented to, as the graphics system and the framework see it: an
// input transform and rectangle, the event sink, a border colour and a notifier. IWindow_SDL is the desktop's
// window record beside the SDL window that the application shell runs; IEventHandler_SDL is the process-wide
// record through which input reaches the window's event queue. The cursor's show count is process-wide;
// ChangeCursor hides and shows the SDL cursor and tells the shell through hooks it installs.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/Utils/tRect.h"

class IEventQueue;
class IWindowCallback;

using MCursorType_t = int32_t;

// Hooks the application shell installs. The cursor hook receives every ChangeCursor type; the hidden hook
// puts a pointer event (sub-type 0, at the runtime's pointer position) into the queue when the cursor is
// hidden while input has a queue. Null hooks do nothing.
using SetCursorCB = void (*)(MCursorType_t type);
using CursorHiddenCB = void (*)(IEventQueue* queue);
void SetGlobalSetCursorCB(SetCursorCB callback);
void SetCursorHiddenCB(CursorHiddenCB callback);
void globalSetCursorCB(MCursorType_t type);

class AWindow {
public:
    AWindow() = default;
    AWindow(const AWindow&) = delete;
    AWindow& operator=(const AWindow&) = delete;
    virtual ~AWindow() = default;

    virtual bool SwitchToFullscreen() = 0;
    virtual bool SwitchToWindowed() = 0;
    virtual bool Show(bool show) = 0;
    virtual void Minimize(bool minimize) = 0;
    virtual bool IsFullScreen() = 0;
    virtual bool IsMinimized() = 0;
    virtual bool IsDoubleBuffered() = 0;
    virtual bool HasFocus() = 0;
    virtual void SetBorderColor(IRGB color) { m_borderColor = color; }
    virtual bool SetFramePosition(int x, int y) = 0;
    virtual void GetFramePosition(int& x, int& y) = 0;
    virtual bool SetContentDimensions(int width, int height) = 0;
    virtual void GetContentDimensions(int& width, int& height) = 0;
    virtual void SetInputTransform(const tRect<int>& rect, const ITransform2d& transform) {
        m_inputRect = rect;
        m_inputTransform = transform;
    }
    virtual void ChangeCursor(MCursorType_t type) = 0;
    virtual MCursorType_t GetCursor() = 0;
    virtual IEventQueue* SetEventSink(IEventQueue* queue) = 0;
    virtual void SetNotifier(IWindowCallback* notifier) { m_notifier = notifier; }
    virtual void* GetHWND() { return nullptr; }
    virtual void* GetDC() { return nullptr; }
    virtual void* GetRenderBuffer() { return nullptr; }
    virtual void ChangeAsTopmostWindow(bool) {}

    const ITransform2d& GetInputTransform() const noexcept { return m_inputTransform; }
    const tRect<int>& GetInputRect() const noexcept { return m_inputRect; }
    IRGB GetBorderColor() const noexcept { return m_borderColor; }
    IWindowCallback* GetNotifier() const noexcept { return m_notifier; }
    IEventQueue* GetEventSink() const noexcept { return m_eventSink; }

protected:
    ITransform2d m_inputTransform;
    IEventQueue* m_eventSink = nullptr;
    tRect<int> m_inputRect;
    IRGB m_borderColor{0xFF000000u};
    IWindowCallback* m_notifier = nullptr;
};

// The process-wide input record: the queue input goes to and the window.
struct IEventHandler_SDL {
    IEventQueue* m_queue = nullptr;
    void* m_second = nullptr;
    AWindow* m_window = nullptr;
    void* m_fourth = nullptr;

    static IEventHandler_SDL& Instance();
    // Records that the handlers were installed; nothing else.
    static void installEventHandlers();
    static bool handlersInstalled();
};

class IWindow_SDL : public AWindow {
public:
    IWindow_SDL() = default;

    // Logs the creation and keeps the size; the title is not kept. True.
    bool Create(const QXString<char>& title, int width, int height);
    bool SwitchToFullscreen() override;
    bool SwitchToWindowed() override;
    bool Show(bool) override { return true; }
    void Minimize(bool) override {}
    bool IsFullScreen() override { return m_fullScreen; }
    bool IsMinimized() override { return m_minimized; }
    bool IsDoubleBuffered() override { return m_doubleBuffered; }
    bool HasFocus() override { return m_hasFocus; }
    bool SetFramePosition(int, int) override { return false; }
    void GetFramePosition(int&, int&) override {}
    bool SetContentDimensions(int, int) override { return true; }
    void GetContentDimensions(int&, int&) override {}
    // A type other than -1 shows a hidden cursor; -1 hides a shown one (the show count goes down) and has
    // the hidden hook queue a pointer event. Every type goes on to the shell's cursor hook.
    void ChangeCursor(MCursorType_t type) override;
    MCursorType_t GetCursor() override { return m_cursorType; }
    // Also in the process-wide record, with this window; the previous sink.
    IEventQueue* SetEventSink(IEventQueue* queue) override;

    // The process-wide count of cursor shows (1 at start).
    static int GetCursorShowCount();
    static void ResetCursorShowCountForTest();
    int GetContentWidth() const noexcept { return m_contentWidth; }
    int GetContentHeight() const noexcept { return m_contentHeight; }

private:
    int16_t m_frameX = 0;
    int16_t m_frameY = 0;
    int16_t m_contentWidth = 0;
    int16_t m_contentHeight = 0;
    bool m_hasFocus = false;
    bool m_fullScreen = false;
    bool m_minimized = false;
    MCursorType_t m_cursorType = 1;
    bool m_doubleBuffered = false;
};
