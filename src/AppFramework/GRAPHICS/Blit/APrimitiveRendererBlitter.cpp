/*
 * Joins the primitive renderer interface to the static 32-bit blit code. Each drawing call builds
 * a fresh iBlitState from the render context and passes it on with the canvas, so a context change
 * takes effect at the next call and no state is kept between calls. Data flows one way, from
 * context to snapshot, except in blitBlock, which copies the fill modes back. The concrete class
 * at the end adds filling, the fast run-length paths and the row function lookup.
 */
#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"

#include "AppFramework/GRAPHICS/Blit/iBlockBlitter32.h"
#include "AppFramework/GRAPHICS/Blit/iRLEBlitter32.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"

APrimitiveRendererBlitter::APrimitiveRendererBlitter(const char* name, ACanvas* canvas)
    : APrimitiveRenderer(kBlitter, name, canvas) {}

// Returns by value, so changes a blit makes to its state are lost unless the caller copies them
// back. A setting added to the context reaches the blits only if it is copied here too.
iBlitState APrimitiveRendererBlitter::blitState() const {
    const iRenderContext& context = m_renderContext;
    iBlitState state;
    state.m_clip = context.m_clipRect;
    state.m_flip = context.m_flipFlags;
    state.m_fillModeH = context.m_horzFillMode;
    state.m_fillModeV = context.m_vertFillMode;
    state.m_alpha = context.m_alpha;
    state.m_premultiplied = context.m_premultiplied;
    state.m_colourKey = context.m_colorKey;
    state.m_maskEnabled = context.m_mask.m_enabled;
    state.m_maskInverted = context.m_mask.m_inverted;
    state.m_maskCanvas = context.m_mask.GetMask();
    return state;
}

bool APrimitiveRendererBlitter::blitRLE(const tRect<int>& d, IImageBase* image, const tRect<int>& s) {
    return iRLEBlitter32::blitRLE(blitState(), GetCanvas(), d, image, s);
}

bool APrimitiveRendererBlitter::blitBlock(const tRect<int>& d, IImageBase* image, const tRect<int>& s) {
    // Needs a named local, because the fill modes are read back from it after the call.
    iBlitState state = blitState();
    const bool drawn = iBlockBlitter32::blitBlock(state, GetCanvas(), d, image, s);
    // Tiling is not a block blit: the reset stays in the context, as the next blit must see it.
    m_renderContext.m_horzFillMode = state.m_fillModeH;
    // Both modes are written back even when nothing was drawn. A horizontal mode of 2 comes back
    // as 0, so the next snapshot starts with 0.
    m_renderContext.m_vertFillMode = state.m_fillModeV;
    return drawn;
}

bool APrimitiveRendererBlitter::blitBlock_notclipped(const tRect<int>& d, IImageBase* image,
                                                     const tRect<int>& s) {
    return iBlockBlitter32::blitBlock_notclipped(blitState(), GetCanvas(), d, image, s);
}

bool APrimitiveRendererBlitter::blitBlock_clipped(const tRect<int>& d, IImageBase* image,
                                                  const tRect<int>& s) {
    return iBlockBlitter32::blitBlock_clipped(blitState(), GetCanvas(), d, image, s);
}

bool APrimitiveRendererBlitter::blitRLE_notclipped(const tRect<int>& /*d*/, IImageBase* /*image*/) {
    return true;
}

bool APrimitiveRendererBlitter::blitRLE_clipped(const tRect<int>& d, IImageBase* image, const tRect<int>& s) {
    // The null test must come first, since the format is read through the pointer. A kPixRLEAlpha8
    // image also stops here.
    if (image == nullptr || image->GetPixelFormat() != kPixRLE8)
        return false;
    return iRLEBlitter32::blitRLE_clipped(blitState(), GetCanvas(), d, image, s);
}

IPrimitiveRendererBlitter32::IPrimitiveRendererBlitter32(ACanvas* canvas)
    : APrimitiveRendererBlitter("Blitter_QX", canvas) {}

void IPrimitiveRendererBlitter32::Fill(const IRGB& colour, const tRect<int>& rect) {
    iBlockBlitter32::Fill(blitState(), GetCanvas(), colour, rect);
}

bool IPrimitiveRendererBlitter32::blitRLE_notclipped(const tRect<int>& d, IImageBase* image) {
    return iRLEBlitter32::blitRLE_notclipped(blitState(), GetCanvas(), d, image);
}

bool IPrimitiveRendererBlitter32::blitRLE_clipped(const tRect<int>& d, IImageBase* image,
                                                  const tRect<int>& s) {
    return iRLEBlitter32::blitRLE_clipped(blitState(), GetCanvas(), d, image, s);
}

BltFn IPrimitiveRendererBlitter32::getBltFn(BltFnType_t operation, PixelFormat_t source,
                                            PixelFormat_t destination) {
    return iBltFnTables32::getBltFn(operation, source, destination);
}
