/*
 * Presents the compose canvas through OpenGL. Allocate picks one canvas-sized rectangle texture or
 * a smaller texture reused for tiles, and a frame then runs from UpdateRectsOnPrimary through
 * prepareToUpdatePrimary and blitUsingOpenGL to the flush hook. The texture and framebuffer names,
 * their sizes and the canvas last uploaded whole are shared by these steps, so Allocate has to
 * succeed before anything is drawn. The flush hook is process-wide rather than held per buffer.
 */
#include "AppFramework/GRAPHICS/Skia/SkiaComposeBuffer_SDL.h"

#include <algorithm>
#include <atomic>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "Platform/GLWindow.h"
#include "Utils/Log/AppLog.h"

namespace {
std::atomic<FlushOpenGLBufferCB> g_flushOpenGLBufferCB{nullptr};
} // namespace

void SetFlushOpenGLBufferCB(FlushOpenGLBufferCB callback) {
    g_flushOpenGLBufferCB.store(callback);
}

void globalFlushOpenGLBufferCB() {
    // The pointer is loaded once, so the null test and the call use the same value even if another
    // thread replaces the hook in between.
    if (FlushOpenGLBufferCB callback = g_flushOpenGLBufferCB.load())
        callback();
}

namespace Orrindal {

SkiaComposeBuffer_SDL::~SkiaComposeBuffer_SDL() {
    Free();
}

void SkiaComposeBuffer_SDL::Allocate(int width, int height, PixelFormat_t) {
    // Returning here leaves the previous texture and sizes as they were, since nothing has been
    // changed yet.
    if (!Platform::GLPresent::HasCurrentContext()) {
        QX_LOG(AppLog::kCritical, "RT", "SkiaComposeBuffer", "Allocate", "No current OpenGL context");
        return;
    }
    const std::string extensions = Platform::GLPresent::Extensions();
    // Either extension name is enough. Without both, or with rectangles refused by the test hook,
    // the tiled path is taken whatever the canvas size.
    const bool rect = m_rectAllowed && (extensions.find("GL_EXT_texture_rectangle") != std::string::npos ||
                                        extensions.find("GL_ARB_texture_rectangle") != std::string::npos);
    QX_LOG(AppLog::kInfo, "RT", "SkiaComposeBuffer", "Allocate", "NPOT Supported: " << (rect ? "Yes" : "No"));
    int maximum = Platform::GLPresent::MaxTextureSize();
    // The limit can only lower the maximum: with a context maximum of 4096, a limit of 512 gives
    // 512 and a limit of 8192 still gives 4096.
    if (m_sizeLimit > 0)
        maximum = std::min(maximum, m_sizeLimit);
    bool useRect = rect;
    int textureWidth = width;
    int textureHeight = height;
    if (useRect && (width > maximum || height > maximum)) {
        // A whole-canvas texture is refused by GL: present in tiles instead of showing nothing.
        QX_LOG(AppLog::kCritical, "RT", "SkiaComposeBuffer", "Allocate",
               "Compose canvas " << width << "x" << height << " exceeds the OpenGL texture maximum "
                                 << maximum << "; presenting in tiles");
        useRect = false;
    }
    if (!useRect) {
        // A maximum below the tile size shrinks the tile: a maximum of 256 gives tiles of 256 x
        // 256 instead of 1024 x 512.
        textureWidth = std::min(kTileWidth, maximum);
        textureHeight = std::min(kTileHeight, maximum);
    }
    if (m_textureName != 0) {
        // The framebuffer reads from the texture, so it is deleted first, and both names are
        // zeroed in case no new ones are made below.
        Platform::GLPresent::DeleteReadFramebuffer(m_framebufferName);
        m_framebufferName = 0;
        Platform::GLPresent::DeleteTexture(m_textureName);
        m_textureName = 0;
    }
    m_rectTextures = useRect;
    // A new texture holds no canvas pixels yet. Forgetting the canvas forces the next frame to
    // upload in full instead of only its dirty rectangles.
    m_filledFrom = nullptr;
    m_bufferWidth = width;
    m_bufferHeight = height;
    m_textureWidth = textureWidth;
    m_textureHeight = textureHeight;
    // A zero or negative size makes no texture. The name then stays 0, which blitUsingOpenGL takes
    // as nothing to draw.
    if (textureWidth > 0 && textureHeight > 0)
        m_textureName = Platform::GLPresent::CreateTexture(useRect, textureWidth, textureHeight);
    if (useRect && m_copyAllowed && m_textureName != 0)
        m_framebufferName = Platform::GLPresent::CreateReadFramebuffer(true, m_textureName);
}

void SkiaComposeBuffer_SDL::Free() {
    // A framebuffer is made only along with a texture, so a texture name of 0 means there is
    // nothing to release and a repeated Free does nothing.
    if (m_textureName == 0)
        return;
    // GL names can be deleted only through a current context. Without one they are just forgotten,
    // and the buffer still ends up empty.
    if (Platform::GLPresent::HasCurrentContext()) {
        Platform::GLPresent::DeleteReadFramebuffer(m_framebufferName);
        Platform::GLPresent::DeleteTexture(m_textureName);
    }
    m_framebufferName = 0;
    m_textureName = 0;
    m_filledFrom = nullptr;
}

void SkiaComposeBuffer_SDL::prepareToUpdatePrimary(const tRect<int>&) {
    Platform::GLPresent::BeginFrame(m_rectTextures, m_textureName, m_bufferWidth, m_bufferHeight);
}

void SkiaComposeBuffer_SDL::blitUsingOpenGL(ACanvas* canvas, const std::vector<tRect<int>>& dirty,
                                            const tRect<int>& source, const tRect<int>&) {
    if (m_textureName == 0 || !canvas || source.top >= source.bottom || source.left >= source.right)
        return;
    // Only the part of the source that lies on the canvas is read.
    const int left = std::max(source.left, 0);
    // A source of -10..1300 on a canvas 1280 wide is cut to 0..1280, which keeps the pixel
    // addresses computed below inside the canvas.
    const int right = std::min(source.right, canvas->GetWidth());
    const int top = std::max(source.top, 0);
    const int bottom = std::min(source.bottom, canvas->GetHeight());
    if (left >= right || top >= bottom)
        return;
    // Four bytes make a pixel. Uploads get the full row length, so that a narrow rectangle still
    // steps from one canvas row to the next.
    const int rowPixels = canvas->GetStride() / 4;
    if (m_rectTextures) {
        const uint8_t* pixels = canvas->GetPtr(true, kMemoryRead);
        if (!pixels)
            return;
        const size_t stride = size_t(canvas->GetStride());
        auto upload = [&](int l, int t, int r, int b) {
            const uint8_t* first = pixels + size_t(t) * stride + size_t(l) * 4;
            Platform::GLPresent::Upload(true, first, rowPixels, l, t, r - l, b - t);
        };
        // The texture keeps what was uploaded: once it holds all of this canvas, a frame sends only the
        // pixels that changed (a whole 1280 x 800 canvas is 4 MB a frame).
        if (m_filledFrom == canvas && !dirty.empty()) {
            // Each dirty rectangle is cut to the visible source, and one wholly outside it uploads
            // nothing. An empty dirty list goes to the full upload instead.
            for (const tRect<int>& rect : dirty) {
                const int l = std::max(rect.left, left), r = std::min(rect.right, right);
                const int t = std::max(rect.top, top), b = std::min(rect.bottom, bottom);
                if (l < r && t < b)
                    upload(l, t, r, b);
            }
        } else {
            upload(left, top, right, bottom);
            // The canvas is remembered only if this upload covered all of it and it fits the
            // texture. After a partial source the pointer becomes null, so the next frame uploads
            // its whole source again.
            const bool whole = left == 0 && top == 0 && right == canvas->GetWidth() &&
                               bottom == canvas->GetHeight() && right <= m_textureWidth &&
                               bottom <= m_textureHeight;
            m_filledFrom = whole ? canvas : nullptr;
        }
        canvas->ReturnPtr();
        // The copy is used only when canvas and buffer sizes match. Otherwise the quad below
        // stretches the canvas over the buffer area.
        if (m_framebufferName != 0 && canvas->GetWidth() == m_bufferWidth &&
            canvas->GetHeight() == m_bufferHeight) {
            Platform::GLPresent::BlitToViewport(m_framebufferName, m_bufferWidth, m_bufferHeight);
            return;
        }
        const float w = float(canvas->GetWidth());
        const float h = float(canvas->GetHeight());
        Platform::GLPresent::DrawQuad(true, 0, 0, w, h, 0, 0, float(m_bufferWidth), float(m_bufferHeight));
        return;
    }
    // One texture serves all tiles, so each must be drawn before the next is uploaded over it. A
    // 1280 x 800 canvas with 1024 x 512 tiles takes four: columns at 0 and 1024, bands at 0 and
    // 512.
    for (int bandTop = top; bandTop < bottom; bandTop += m_textureHeight) {
        const int bandBottom = std::min(bandTop + m_textureHeight, bottom);
        for (int tileLeft = left; tileLeft < right; tileLeft += m_textureWidth) {
            const int tileRight = std::min(tileLeft + m_textureWidth, right);
            const uint8_t* pixels = canvas->GetPtr(true, kMemoryRead);
            if (!pixels)
                return;
            const uint8_t* first =
                pixels + size_t(bandTop) * size_t(canvas->GetStride()) + size_t(tileLeft) * 4;
            Platform::GLPresent::Upload(false, first, rowPixels, 0, 0, tileRight - tileLeft,
                                        bandBottom - bandTop);
            canvas->ReturnPtr();
            // Edge tiles fill only part of the texture, so the quad samples just that share: a
            // tile 256 wide in a 1024 texture ends at 0.25, and a band 288 high in 512 ends at
            // 0.5625.
            const float s1 = float(tileRight - tileLeft) / float(m_textureWidth);
            const float t1 = float(bandBottom - bandTop) / float(m_textureHeight);
            Platform::GLPresent::DrawQuad(false, 0, 0, s1, t1, float(tileLeft), float(bandTop),
                                          float(tileRight), float(bandBottom));
        }
    }
}

bool SkiaComposeBuffer_SDL::UpdateRectsOnPrimary(ACanvas* canvas, const std::vector<tRect<int>>& dirty,
                                                 const ITransform2d&, const tRect<int>& source,
                                                 const tRect<int>& destination, unsigned, unsigned) {
    if (!Platform::GLPresent::HasCurrentContext())
        return false;
    // The frame is begun, ended and flushed even when the blit returns early, for example for a
    // null canvas or a missing texture.
    prepareToUpdatePrimary(source);
    blitUsingOpenGL(canvas, dirty, source, destination);
    Platform::GLPresent::EndFrame(m_rectTextures);
    globalFlushOpenGLBufferCB();
    return true;
}

} // namespace Orrindal
