// iRLEBlitter32: run-length images (kPixRLE8, kPixRLEAlpha8) drawn onto 32-bit canvases without decoding
// them as a whole. blitRLE clips and fits the rectangles, then takes a fast road that decodes each row
// straight onto the canvas (whole rows, or a column range when the edges are cut), or the full road, which
// decodes each row into a row buffer, scales, mirrors or tiles it there and then writes it with
// transparency or alpha. Anything that cannot be drawn safely (another format, rectangles outside the
// image or canvas, rows wider than the 6000-pixel row buffers) returns false and draws nothing.
#pragma once

#include "AppFramework/GRAPHICS/Blit/iBlitState.h"
#include "AppFramework/Utils/tRect.h"

class IImageBase;

class iRLEBlitter32 {
public:
    static bool blitRLE(const iBlitState& state, IImageBase* canvas, tRect<int> d, IImageBase* image,
                        tRect<int> s);
    // The whole image with its top-left pixel at d's corner, one row function per row.
    static bool blitRLE_notclipped(const iBlitState& state, IImageBase* canvas, tRect<int> d,
                                   IImageBase* image);
    // The area of d inside the clip, each row decoded over the matching column range.
    static bool blitRLE_clipped(const iBlitState& state, IImageBase* canvas, tRect<int> d, IImageBase* image,
                                tRect<int> s);
    // Scaling, tiling, mirroring and clipped blending through row buffers.
    static bool BlitRLE_FullPath(const iBlitState& state, IImageBase* canvas, tRect<int> d, IImageBase* image,
                                 tRect<int> s, bool needsClip);
    static bool BlitFullPath_ra8_i32(const iBlitState& state, IImageBase* canvas, tRect<int> d,
                                     IImageBase* image, tRect<int> s, bool needsClip);
};
