// APrimitiveRenderer: the base of every primitive renderer (blitter, font renderer, 2-D drawer). It holds a
// name, a kind and the render context, iRenderContext: the plain record of the clip rectangle, the clip mask,
// the global alpha, the flip and fill modes, the transparency rules and the texture that the drawing context
// pushes in and that the row processors and polygon rasterisers read unchanged.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "AppFramework/GRAPHICS/Render/IMaskState.h"
#include "AppFramework/Utils/tRect.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class ACanvas;
class AUpdateStrategy;
class IImageBase;

// The drawing state shared between a renderer and the row functions it drives.
class iRenderContext {
public:
    enum : uint32_t { kFlipHorizontal = 1, kFlipVertical = 2 };
    enum : int32_t { kFillNone = 0, kFillScale = 1, kFillTile = 2 };
    enum : int32_t { kWrapClamp = 0, kWrapRepeat = 1, kWrapNone = 2 };

    iRenderContext() = default;
    iRenderContext(const iRenderContext&) = delete;
    iRenderContext& operator=(const iRenderContext&) = delete;
    // Releases the texture, drops the canvas and destroys the mask state.
    ~iRenderContext();

    // When `image` differs from the texture: releases the old one and holds the new one (a reference taken
    // only while the image is alive).
    void SetTexture(IImageBase* image);
    IImageBase* GetTexture() const noexcept { return m_texture; }
    ACanvas* GetCanvas() const noexcept { return m_canvas; }

    // The transparency mask of 32-bit source pixels: a pixel p is transparent when (p & mask) == 0. With the
    // colour key black of any alpha is transparent; without it, alpha 0 is.
    uint32_t TransparencyMask() const noexcept { return m_colorKey ? 0x00FFFFFFu : 0xFF000000u; }

    tRect<int> m_clipRect;
    tRect<int> m_maskRect;
    IMaskState m_mask;
    uint32_t m_flipFlags = 0;
    int32_t m_horzFillMode = kFillNone;
    int32_t m_vertFillMode = kFillNone;
    int32_t m_alpha = 255;
    bool m_premultiplied = false;
    bool m_colorKey = true;
    int32_t m_textureWrapU = kWrapNone;
    int32_t m_textureWrapV = kWrapNone;
    bool m_textureCoordFlag = false;

private:
    friend class APrimitiveRenderer;
    // Holds `canvas` (a reference taken; the old one dropped).
    void replaceCanvas(ACanvas* canvas);

    ACanvas* m_canvas = nullptr;
    IImageBase* m_texture = nullptr;
};

class APrimitiveRenderer : public CountedBody {
public:
    enum ePrimitiveRendererType : int32_t { kBlitter = 1, kFont = 2, k2d = 4 };

    // Starts with one reference, the creator's. With a canvas, holds it and clips to the whole canvas.
    APrimitiveRenderer(ePrimitiveRendererType kind, const char* name, ACanvas* canvas);
    ~APrimitiveRenderer() override;

    // The canvas held already: true. Null: drops the canvas, true. A canvas whose format IsCompatible
    // refuses: false, nothing changes. Otherwise holds it and clips to the whole canvas.
    virtual bool AttachCanvas(ACanvas* canvas);
    // Intersects with the canvas and stores the result; false (clip emptied to (0, 0, 0, 0)) when nothing
    // is left, and when no canvas is attached.
    virtual bool SetClipRect(const tRect<int>& rect);
    virtual bool IsCompatible(PixelFormat_t format) = 0;
    virtual void SetAlphaTrans(int alpha) { m_renderContext.m_alpha = alpha; }
    virtual void StartOfFrame(AUpdateStrategy* /*strategy*/) {}
    virtual void EndOfFrame(AUpdateStrategy* /*strategy*/) {}
    virtual void BeginDraw() {}
    virtual void EndDraw() {}
    virtual void EnableDebugFlags(unsigned flags) { m_debugFlags |= flags; }
    virtual void DisableDebugFlags(unsigned flags) { m_debugFlags &= ~flags; }
    virtual unsigned GetDebugFlags() { return m_debugFlags; }
    virtual void SetRenderOptions(unsigned options) { m_renderOptions = options; }
    virtual unsigned GetRenderOptions() { return m_renderOptions; }

    // With a mask canvas: holds it, copies the offset and flags and sets the mask rectangle to the mask's
    // extent at its offset. Without one: disables the mask and drops the held canvas (offset, flags and
    // mask rectangle stay).
    void SetClipMask(const IMaskState& state);
    // Stores the mask's enabled flag; returns the previous one.
    bool EnableMask(bool enable);

    const QXString<char>& GetName() const noexcept { return m_name; }
    ePrimitiveRendererType GetType() const noexcept { return m_type; }
    ACanvas* GetCanvas() const noexcept { return m_renderContext.m_canvas; }
    const tRect<int>& GetClipRect() const noexcept { return m_renderContext.m_clipRect; }
    iRenderContext& GetRenderContext() noexcept { return m_renderContext; }
    const iRenderContext& GetRenderContext() const noexcept { return m_renderContext; }

protected:
    QXString<char> m_name;
    ePrimitiveRendererType m_type;
    iRenderContext m_renderContext;
    uint32_t m_debugFlags = 0;
    uint32_t m_renderOptions = 0;
};
