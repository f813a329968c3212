/*
 * Swaps the canvas, texture and mask a renderer works with, and limits its clip rectangle to the
 * canvas. AttachCanvas replaces the canvas first and then calls SetClipRect, which reads the size
 * back from the shared render context; the order matters. A clip narrowed earlier is therefore
 * lost when a different canvas is attached and has to be set again.
 */
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer.h"

#include <algorithm>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"

iRenderContext::~iRenderContext() {
    SetTexture(nullptr);
    replaceCanvas(nullptr);
}

void iRenderContext::SetTexture(IImageBase* image) {
    if (image == m_texture)
        return;
    // The new image is taken before the old one is released, so an old image owning the last other
    // reference to the new one cannot destroy it. If tryDupl refuses, the texture stays null.
    IImageBase* old = m_texture;
    m_texture = nullptr;
    if (image != nullptr && SmartBody::tryDupl(image))
        m_texture = image;
    SmartBody::release(old);
}

void iRenderContext::replaceCanvas(ACanvas* canvas) {
    if (canvas == m_canvas)
        return;
    ACanvas* old = m_canvas;
    m_canvas = nullptr;
    if (canvas != nullptr && SmartBody::tryDupl(canvas))
        m_canvas = canvas;
    if (old != nullptr)
        old->DecRef();
}

APrimitiveRenderer::APrimitiveRenderer(ePrimitiveRendererType kind, const char* name, ACanvas* canvas)
    : m_name(name != nullptr ? name : ""), m_type(kind) {
    if (canvas != nullptr) {
        m_renderContext.replaceCanvas(canvas);
        m_renderContext.m_clipRect = tRect<int>(0, 0, canvas->GetWidth(), canvas->GetHeight());
    }
}

APrimitiveRenderer::~APrimitiveRenderer() = default;

bool APrimitiveRenderer::AttachCanvas(ACanvas* canvas) {
    // Attaching the same canvas again returns early and so keeps a narrowed clip.
    if (canvas == m_renderContext.m_canvas)
        return true;
    if (canvas == nullptr) {
        m_renderContext.replaceCanvas(nullptr);
        return true;
    }
    if (!IsCompatible(canvas->GetPixelFormat()))
        return false;
    m_renderContext.replaceCanvas(canvas);
    SetClipRect(tRect<int>(0, 0, canvas->GetWidth(), canvas->GetHeight()));
    return true;
}

bool APrimitiveRenderer::SetClipRect(const tRect<int>& rect) {
    tRect<int>& clip = m_renderContext.m_clipRect;
    ACanvas* canvas = m_renderContext.m_canvas;
    if (canvas != nullptr) {
        // On a 100 × 50 canvas, left -10, top 20, right 120, bottom 80 becomes 0, 20, 100, 50.
        clip.left = std::max(rect.left, 0);
        clip.right = std::min(rect.right, canvas->GetWidth());
        if (clip.left < clip.right) {
            clip.top = std::max(rect.top, 0);
            clip.bottom = std::min(rect.bottom, canvas->GetHeight());
            if (clip.top < clip.bottom)
                return true;
        }
    }
    clip = tRect<int>();
    return false;
}

void APrimitiveRenderer::SetClipMask(const IMaskState& state) {
    IMaskState& mask = m_renderContext.m_mask;
    ACanvas* maskCanvas = state.GetMask();
    if (maskCanvas == nullptr) {
        mask.m_enabled = false;
        mask.ReleaseMask();
        return;
    }
    mask.m_enabled = true;
    mask.replaceMask(maskCanvas);
    mask.m_x = state.m_x;
    mask.m_y = state.m_y;
    mask.m_inverted = state.m_inverted;
    mask.m_secondFlag = state.m_secondFlag;
    // The state's own flag has the last word, so a mask can be installed switched off.
    mask.m_enabled = state.m_enabled;
    m_renderContext.m_maskRect = tRect<int>(state.m_x, state.m_y, state.m_x + maskCanvas->GetWidth(),
                                            state.m_y + maskCanvas->GetHeight());
}

bool APrimitiveRenderer::EnableMask(bool enable) {
    const bool previous = m_renderContext.m_mask.m_enabled;
    m_renderContext.m_mask.m_enabled = enable;
    return previous;
}
