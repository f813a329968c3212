/*
 * Keeps the desktop window's state and the process-wide cursor and input state that go with it.
 * The full-screen switches change a flag and write to the log, and nothing more. SetEventSink
 * stores the queue both in the window and in the shared input record, and ChangeCursor takes the
 * queue from that record when it hides the cursor. The hooks are atomic pointers, while the show
 * count is plain and belongs to the main thread.
 */
#include "AppFramework/GRAPHICS/Video/AWindow.h"

#include <atomic>

#include "Platform/Displays.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"

namespace {
std::atomic<SetCursorCB> g_setCursorCB{nullptr};
std::atomic<CursorHiddenCB> g_cursorHiddenCB{nullptr};
// Main thread only, as the cursor calls are.
int g_cursorShowCount = 1;
bool g_eventHandlersInstalled = false;
} // namespace

void SetGlobalSetCursorCB(SetCursorCB callback) {
    g_setCursorCB.store(callback);
}

void SetCursorHiddenCB(CursorHiddenCB callback) {
    g_cursorHiddenCB.store(callback);
}

void globalSetCursorCB(MCursorType_t type) {
    // One load serves both the test and the call, so a hook cleared in between cannot turn into a
    // call through null.
    if (SetCursorCB callback = g_setCursorCB.load())
        callback(type);
}

IEventHandler_SDL& IEventHandler_SDL::Instance() {
    static IEventHandler_SDL record;
    return record;
}

void IEventHandler_SDL::installEventHandlers() {
    g_eventHandlersInstalled = true;
}

bool IEventHandler_SDL::handlersInstalled() {
    return g_eventHandlersInstalled;
}

bool IWindow_SDL::Create(const QXString<char>&, int width, int height) {
    QX_LOG(AppLog::kInfo, "RT", "IWindow_SDL", "Create", "============= Creating Window ===============");
    m_contentWidth = int16_t(width);
    m_contentHeight = int16_t(height);
    // The frame position this window reports is none: it stays 0.
    m_frameX = 0;
    m_frameY = 0;
    m_doubleBuffered = false;
    return true;
}

bool IWindow_SDL::SwitchToFullscreen() {
    LOG_REL(6, "IWindow_SDL::SwitchToFullscreen ()");
    LOG_REL(6, "Window set to top level.");
    m_fullScreen = true;
    LOG_REL(6, "IWindow_SDL::SwitchToFullscreen () completed");
    return true;
}

bool IWindow_SDL::SwitchToWindowed() {
    if (m_fullScreen) {
        m_fullScreen = false;
        LOG_REL(6, "Window set to top level.");
    }
    return true;
}

void IWindow_SDL::ChangeCursor(MCursorType_t type) {
    // From a count of 1, type -1 hides the cursor and leaves 0. A second -1 takes neither branch
    // and only reaches the shell's hook. Type 3 then shows the cursor and sets the count back to
    // 1.
    if (type != -1 && g_cursorShowCount == 0) {
        Platform::ShowCursor(1);
        g_cursorShowCount = 1;
    } else if (type == -1 && g_cursorShowCount != 0) {
        --g_cursorShowCount;
        Platform::ShowCursor(0);
        IEventHandler_SDL& record = IEventHandler_SDL::Instance();
        if (record.m_queue)
            if (CursorHiddenCB callback = g_cursorHiddenCB.load())
                callback(record.m_queue);
    }
    globalSetCursorCB(type);
}

IEventQueue* IWindow_SDL::SetEventSink(IEventQueue* queue) {
    IEventQueue* previous = m_eventSink;
    m_eventSink = queue;
    IEventHandler_SDL::Instance().m_queue = queue;
    IEventHandler_SDL::Instance().m_window = this;
    return previous;
}

int IWindow_SDL::GetCursorShowCount() {
    return g_cursorShowCount;
}

void IWindow_SDL::ResetCursorShowCountForTest() {
    g_cursorShowCount = 1;
}
