// iBlockBlitter32: the block blits and colour fills of the 32-bit blitter (canvases of kPix32 or
// kPix32Alpha). blitBlock normalises, clips and fits the rectangles and then draws one row function per
// row; every image it touches is borrowed with GetPtr and given back before it returns, whatever the path.
// A blit that cannot be drawn safely (rectangles outside the images, a mask that does not cover the source,
// rows wider than the row buffers, a format without a row function) returns false and draws nothing.
#pragma once

#include "AppFramework/GRAPHICS/Blit/iBlitState.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/Utils/tRect.h"

class IImageBase;

class iBlockBlitter32 {
public:
    // d in canvas pixels, s in image pixels; fill mode 2 (tile) is reset to 0 in the state first.
    static bool blitBlock(iBlitState& state, IImageBase* canvas, tRect<int> d, IImageBase* image,
                          tRect<int> s);
    // d sticks out of the clip: cut d to it and s alike (scaled by the fill modes' factors).
    static bool blitBlock_clipped(const iBlitState& state, IImageBase* canvas, tRect<int> d,
                                  IImageBase* image, tRect<int> s);
    // Draws s of the image at d.
    static bool blitBlock_notclipped(const iBlitState& state, IImageBase* canvas, tRect<int> d,
                                     IImageBase* image, tRect<int> s);
    // Writes the colour's 0xAARRGGBB into every canvas pixel of rect inside the clip, with no blending.
    static void Fill(const iBlitState& state, IImageBase* canvas, const IRGB& colour, const tRect<int>& rect);
};
