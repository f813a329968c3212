// APrimitiveRendererBlitter: the kind-1 primitive renderer. It copies rectangles of images onto its canvas
// (clipped, mirrored, scaled, tiled, with transparency, a clip mask and global alpha) and fills rectangles
// with a colour. Everything a blit depends on is the render context; each operation takes a snapshot of it
// as an iBlitState and hands it to the blit roads (iBlockBlitter32, iRLEBlitter32), which draw 32-bit
// canvases. IPrimitiveRendererBlitter32 is the concrete blitter.
#pragma once

#include "AppFramework/GRAPHICS/Blit/BltFnTables.h"
#include "AppFramework/GRAPHICS/Blit/iBlitState.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer.h"
#include "AppFramework/Utils/tRect.h"

class IImageBase;

class APrimitiveRendererBlitter : public APrimitiveRenderer {
public:
    using BltFnType_t = ::BltFnType_t;

    APrimitiveRendererBlitter(const char* name, ACanvas* canvas = nullptr);

    // Writes the colour into every canvas pixel of rect inside the clip rectangle.
    virtual void Fill(const IRGB& colour, const tRect<int>& rect) = 0;
    // Run-length images (kPixRLE8, kPixRLEAlpha8): s of the image at d. False when nothing was drawn.
    virtual bool blitRLE(const tRect<int>& d, IImageBase* image, const tRect<int>& s);
    // Other images: normalises d, clips and fits the rectangles, then draws. A horizontal or vertical fill
    // mode of 2 (tile) is reset to 0 in the render context first.
    virtual bool blitBlock(const tRect<int>& d, IImageBase* image, const tRect<int>& s);
    virtual bool blitBlock_notclipped(const tRect<int>& d, IImageBase* image, const tRect<int>& s);
    virtual bool blitBlock_clipped(const tRect<int>& d, IImageBase* image, const tRect<int>& s);
    // Draws nothing here and returns true.
    virtual bool blitRLE_notclipped(const tRect<int>& d, IImageBase* image);
    // The column-range road for kPixRLE8 images; false for any other format.
    virtual bool blitRLE_clipped(const tRect<int>& d, IImageBase* image, const tRect<int>& s);
    // The row function for the operation and formats, null where none draws it.
    virtual BltFn getBltFn(BltFnType_t operation, PixelFormat_t source, PixelFormat_t destination) = 0;

protected:
    // The render context as the blit roads read it: clip, flips, fill modes, alpha, transparency, mask.
    iBlitState blitState() const;
};

// The blitter of 32-bit canvases (kPix32, kPix32Alpha).
class IPrimitiveRendererBlitter32 : public APrimitiveRendererBlitter {
public:
    explicit IPrimitiveRendererBlitter32(ACanvas* canvas = nullptr);

    bool IsCompatible(PixelFormat_t format) override { return format == kPix32 || format == kPix32Alpha; }
    void BeginDraw() override {}
    void Fill(const IRGB& colour, const tRect<int>& rect) override;
    // The fast roads: the whole image at d's corner, or the clipped column range of each row.
    bool blitRLE_notclipped(const tRect<int>& d, IImageBase* image) override;
    bool blitRLE_clipped(const tRect<int>& d, IImageBase* image, const tRect<int>& s) override;
    BltFn getBltFn(BltFnType_t operation, PixelFormat_t source, PixelFormat_t destination) override;
};
