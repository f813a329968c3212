// Orrindal::SkiaComposeBuffer_SDL: shows the compose canvas in the window. It owns one OpenGL texture,
// uploads the canvas's B,G,R,A words into it each frame (with the whole-canvas texture, once it holds the
// canvas, only the frame's dirty rectangles) and draws textured quads over the window, then asks
// the installed flush hook to put the frame on screen. With rectangle textures the whole canvas is one
// texture and one quad; without them, or when the canvas is larger than the GL maximum texture size, the
// frame is uploaded and drawn in tiles of at most 1024 × 512 across and down. GL is called only while a
// context is current on the calling thread.
#pragma once

#include <vector>

#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "AppFramework/Utils/tRect.h"

class ACanvas;
class AWindow;
class ITransform2d;

// The hook the application shell installs: has the window's GL context swap its buffers (the shell's flush
// callback). Null does nothing.
using FlushOpenGLBufferCB = void (*)();
void SetFlushOpenGLBufferCB(FlushOpenGLBufferCB callback);
void globalFlushOpenGLBufferCB();

namespace Orrindal {

class SkiaComposeBuffer_SDL {
public:
    static constexpr int kTileWidth = 1024;
    static constexpr int kTileHeight = 512;

    SkiaComposeBuffer_SDL() = default;
    SkiaComposeBuffer_SDL(const SkiaComposeBuffer_SDL&) = delete;
    SkiaComposeBuffer_SDL& operator=(const SkiaComposeBuffer_SDL&) = delete;
    virtual ~SkiaComposeBuffer_SDL();

    // Chooses rectangle or tiled textures and makes the texture; without a current GL context nothing.
    void Allocate(int width, int height, PixelFormat_t format);
    void Free();
    void SetWindow(AWindow* window) { m_window = window; }
    bool UpdateRectsOnPrimary(ACanvas* canvas, const std::vector<tRect<int>>& dirty,
                              const ITransform2d& transform, const tRect<int>& source,
                              const tRect<int>& destination, unsigned first, unsigned second);

    // Test hooks: refuse rectangle textures (as a context without them would), and a lower maximum texture
    // size than the context's (0 keeps the context's).
    void SetRectangleTexturesAllowed(bool allowed) { m_rectAllowed = allowed; }
    void SetTextureSizeLimit(int limit) { m_sizeLimit = limit; }
    // Test hook: draw the whole-canvas texture as a quad even where a framebuffer copy is possible.
    void SetFramebufferCopyAllowed(bool allowed) { m_copyAllowed = allowed; }
    bool UsesFramebufferCopy() const noexcept { return m_framebufferName != 0; }

    unsigned GetTextureName() const noexcept { return m_textureName; }
    bool UsesRectangleTexture() const noexcept { return m_rectTextures; }
    int GetTextureWidth() const noexcept { return m_textureWidth; }
    int GetTextureHeight() const noexcept { return m_textureHeight; }
    AWindow* GetWindow() const noexcept { return m_window; }

protected:
    void prepareToUpdatePrimary(const tRect<int>& rect);
    // Uploads what changed of the source (the dirty rectangles once the texture holds a whole canvas, all of
    // the source before that) and draws the texture over the window.
    void blitUsingOpenGL(ACanvas* canvas, const std::vector<tRect<int>>& dirty, const tRect<int>& source,
                         const tRect<int>& destination);

private:
    AWindow* m_window = nullptr;
    unsigned m_textureName = 0;
    // The whole-canvas texture as a read framebuffer, when the context has them: presented by a copy.
    unsigned m_framebufferName = 0;
    int m_bufferWidth = 0;
    int m_bufferHeight = 0;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    // The whole-canvas texture holds every pixel of this canvas as last presented: from then on only the
    // dirty rectangles are uploaded.
    const ACanvas* m_filledFrom = nullptr;
    bool m_rectTextures = true;
    bool m_rectAllowed = true;
    bool m_copyAllowed = true;
    int m_sizeLimit = 0;
};

} // namespace Orrindal
