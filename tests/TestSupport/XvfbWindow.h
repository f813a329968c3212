// The pieces tests on a private X server (XvfbServer.h) share: a GL window whose buffer swap is the graphics
// system's flush, a canvas shown in it and captured with ImageMagick's `import` (a few tries, since the
// server may not show the swapped frame yet), and the clipboard read back by xclip while the shell serves it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Skia/SkiaComposeBuffer_SDL.h"
#include "AppFramework/GRAPHICS/Skia/SkiaRendererManager.h"
#include "Platform/GLWindow.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"

namespace testsupport {

inline Platform::GLWindow*& flushedWindow() {
    static Platform::GLWindow* window = nullptr;
    return window;
}

inline void swapFlushedWindow() {
    if (Platform::GLWindow* window = flushedWindow())
        window->Swap();
}

// Makes `window` current and the graphics system's flush its buffer swap; false when it cannot be made
// current.
inline bool flushIntoWindow(Platform::GLWindow* window) {
    if (!window->MakeCurrent())
        return false;
    flushedWindow() = window;
    SetFlushOpenGLBufferCB(&swapFlushedWindow);
    return true;
}

// Undoes flushIntoWindow (before the window goes).
inline void stopFlushingWindow() {
    SetFlushOpenGLBufferCB(nullptr);
    flushedWindow() = nullptr;
}

// Shows `canvas` (width x height) in `window` through a primary render buffer and captures the window with
// `import` into `target` ("png:<path>", "rgb:<path>"), again for up to a minute until `shown()` says the
// capture holds the frame (the X server shows a swapped frame a moment later, the later on a busy machine).
// False when the primary buffer could not be made; otherwise true, whatever the tries gave.
inline bool showAndCapture(Platform::GLWindow& window, ACanvas* canvas, int width, int height,
                           const std::string& target, const std::function<bool()>& shown) {
    auto manager =
        Orrindal::RefCountedPtr<Orrindal::SkiaRendererManager>(new Orrindal::SkiaRendererManager());
    ACanvas* primary = nullptr;
    if (manager->CreatePrimaryRenderBuffer(&primary, nullptr, width, height, kPix32) != 0)
        return false;
    ImageCopy(primary, canvas);
    const tRect<int> whole(0, 0, width, height);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        manager->UpdatePrimary(primary, {whole}, ITransform2d(), whole, whole, 0, 0);
        runProgram({"import", "-window", std::to_string(window.NativeWindowId()), "-depth", "8", target});
    } while (!shown() && std::chrono::steady_clock::now() < deadline);
    primary->DecRef();
    return true;
}

// What xclip reads from the clipboard while the shell's event loop serves it, until `size` bytes came or a
// minute passed.
struct XclipRead {
    bool started = false;
    std::string received;
    bool finished = false;
};

inline XclipRead readClipboardWithXclip(size_t size) {
    XclipRead out;
    // The shell takes the clipboard with a request that waits in its connection's buffer; asking for the
    // clipboard is a round trip, after which the server has taken it (an xclip that came first found no
    // owner: "target STRING not available").
    std::string held;
    Platform::GetClipboardText(held);
    PipedProcess xclip({"xclip", "-o", "-selection", "clipboard"});
    out.started = xclip.started();
    if (!out.started)
        return out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool complete = false;
    while (!complete && std::chrono::steady_clock::now() < deadline) {
        Platform::WaitShellEvent(10);
        complete = xclip.readUntil([&](const std::string& got) { return got.size() >= size; },
                                   std::chrono::milliseconds(20));
    }
    out.received = xclip.received;
    out.finished = xclip.finish();
    return out;
}

} // namespace testsupport
