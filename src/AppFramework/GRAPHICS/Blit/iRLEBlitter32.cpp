/*
 * Draws run-length images onto 32-bit canvases one row at a time, choosing a road by fill mode,
 * mirroring, clipping and alpha. On each road the format and rectangle checks come first, then the
 * canvas pixels are taken through a guard, and an iterator on the stack is moved to the first
 * source row. The two fast roads hand that iterator to a row function through iRowInfo: the
 * function consumes one row of data while the loop moves m_dst. The two full roads, one per image
 * format, unpack a row themselves, pass it through local buffers, and position the iterator for
 * the next row with bookmarks and the Bresenham stepper.
 */
#include "AppFramework/GRAPHICS/Blit/iRLEBlitter32.h"

#include <algorithm>
#include <cstring>

#include "AppFramework/GRAPHICS/Blit/BltFnTables.h"
#include "AppFramework/GRAPHICS/Blit/BltPixels.h"
#include "AppFramework/GRAPHICS/Blit/BltRows.h"
#include "AppFramework/GRAPHICS/Blit/iBresenhamRowStepper.h"
#include "AppFramework/GRAPHICS/Blit/iRowInfo.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Image/iRLEAlphaIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLEIterator.h"
#include "AppFramework/GRAPHICS/Image/iRLESubImageIterator.h"

namespace {

// Gives the canvas's pixels back when it goes out of scope.
class RLECanvasGuard {
public:
    // The constructor may end up with null pixels, so callers test Pixels() before drawing. In
    // that case the destructor does not call ReturnPtr, which keeps the two calls paired.
    explicit RLECanvasGuard(IImageBase* canvas)
        : m_canvas(canvas), m_pixels(canvas->GetPtr(true, kMemoryWrite)) {}
    // A copy would call ReturnPtr a second time for a single GetPtr, so copying is ruled out.
    RLECanvasGuard(const RLECanvasGuard&) = delete;
    RLECanvasGuard& operator=(const RLECanvasGuard&) = delete;
    ~RLECanvasGuard() {
        if (m_pixels != nullptr)
            m_canvas->ReturnPtr();
    }
    uint8_t* Pixels() const noexcept { return m_pixels; }

private:
    IImageBase* m_canvas;
    uint8_t* m_pixels;
};

bool rleIsRunLength(const IImageBase* image) {
    return image != nullptr &&
           (image->GetPixelFormat() == kPixRLE8 || image->GetPixelFormat() == kPixRLEAlpha8);
}

bool rleCanvasUsable(const IImageBase* canvas) {
    return canvas != nullptr &&
           (canvas->GetPixelFormat() == kPix32 || canvas->GetPixelFormat() == kPix32Alpha);
}

// Right and bottom are exclusive, so a rectangle may end exactly at width or height. Empty and
// inverted rectangles fail too, which lets callers rely on at least one row and one column
// afterwards.
bool rleRectInside(const tRect<int>& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right &&
           r.top < r.bottom;
}

// Rectangles that merely touch count as outside: a clip starting at 50 shares no pixel with a
// destination whose right is 50.
bool rleOutsideClip(const tRect<int>& d, const tRect<int>& clip) {
    return clip.left >= d.right || clip.right <= d.left || clip.top >= d.bottom || clip.bottom <= d.top;
}

// The row descriptor fields every road fills alike.
void rleCommonRow(iRowInfo& row, const iBlitState& state, IImageBase* canvas, IImageBase* image) {
    row.m_dstFormat = canvas->GetPixelFormat();
    row.m_palette = image->GetPalette();
    row.m_converter = row.m_palette ? row.m_palette->GetConverter() : nullptr;
    // After the clamp, the full roads' test for m_alpha >= 255 means exactly 255, and negative
    // values draw as 0.
    row.m_alpha = std::clamp(state.m_alpha, 0, 255);
    row.m_premultiplied = state.m_premultiplied;
    row.m_keyMask = state.KeyMask();
    row.m_imageWidth = image->GetWidth();
}

// One step of a full road's row processor: the row function from `src` (srcWidth pixels) into `dst`
// (width pixels), between the row buffers.
void rleBufferStep(BltFn fn, const void* src, long srcWidth, void* dst, long width) {
    // A fresh descriptor is used for the step, so no canvas field such as the alpha or the
    // destination row leaks into it. The caller must have checked that width fits the destination
    // buffer.
    iRowInfo step;
    step.m_src = static_cast<const uint8_t*>(src);
    step.m_rowStart = step.m_src;
    step.m_srcWidth = int32_t(srcWidth);
    step.m_dst = static_cast<uint8_t*>(dst);
    step.m_width = uint32_t(width);
    fn(step);
}

// The geometry a full road works with after clipping and mirroring.
struct RLEFullGeometry {
    // x0 to y1 are the destination in canvas pixels and s is the source in image pixels; both
    // exclude their right and bottom edges.
    int x0, y0, x1, y1;
    tRect<int> s;
};

// Clips d to the clip and moves s alike (scaled by the factors); false when nothing is left.
bool rleClipSource(const iBlitState& state, const tRect<int>& d, float fx, float fy, RLEFullGeometry& g) {
    const tRect<int>& clip = state.m_clip;
    g.x0 = std::max(clip.left, d.left);
    g.x1 = std::min(clip.right, d.right);
    g.y0 = std::max(clip.top, d.top);
    g.y1 = std::min(clip.bottom, d.bottom);
    if (g.x0 >= g.x1 || g.y0 >= g.y1)
        return false;
    // The cut is measured from the unclipped d: with d.left -5 and clip.left 0, dx is 5, so a
    // source starting at 10 then starts at 15. A clip edge outside d gives 0 rather than a
    // negative shift.
    const int dx = std::max(clip.left - d.left, 0);
    const int dy = std::max(clip.top - d.top, 0);
    tRect<int>& s = g.s;
    if (fx == 1.0f && fy == 1.0f) {
        s.left += dx;
        s.top += dy;
        s.right = s.left + (g.x1 - g.x0);
        s.bottom = s.top + (g.y1 - g.y0);
    } else {
        s.left = int(float(s.left + dx) * fx);
        s.top = int(float(s.top + dy) * fy);
        s.right = int(float(g.x1 - g.x0) * fx + float(s.left));
        s.bottom = int(float(g.y1 - g.y0) * fy + float(s.top));
    }
    // Truncation can leave nothing to read even though the destination is not empty: one
    // destination pixel at a factor of 0.25 gives a source width of 0.
    return s.Width() > 0 && s.Height() > 0;
}

} // namespace

bool iRLEBlitter32::blitRLE(const iBlitState& state, IImageBase* canvas, tRect<int> d, IImageBase* image,
                            tRect<int> s) {
    if (!rleIsRunLength(image) || !rleCanvasUsable(canvas))
        return false;
    if ((d.Width() == 0 && d.Height() == 0) || d.Width() < 0 || d.Height() < 0 ||
        rleOutsideClip(d, state.m_clip))
        return false;
    const tRect<int>& clip = state.m_clip;
    bool needsClip = false;
    const bool inside =
        d.left >= clip.left && d.top >= clip.top && d.right <= clip.right && d.bottom <= clip.bottom;
    if (!inside) {
        if (state.m_fillModeH == 2 || state.m_fillModeV == 2) {
            // Keep the tiles anchored at d's corner while cutting d to the clip.
            d.bottom = std::min(d.bottom, clip.bottom);
            if (clip.top > d.top) {
                // The remainder picks the phase inside the tile: with a source height of 16 and 20
                // rows cut off above, s.top moves down 4 rows. The bottom edge stays put, so the
                // first tile drawn is the shorter one. The height test avoids a division by zero.
                if (s.Height() > 0)
                    s.top += (clip.top - d.top) % s.Height();
                d.top = clip.top;
            }
            d.right = std::min(d.right, clip.right);
            if (clip.left > d.left) {
                if (s.Width() > 0)
                    s.left += (clip.left - d.left) % s.Width();
                d.left = clip.left;
            }
        } else {
            needsClip = true;
        }
    }
    bool scaled = s.Width() != d.Width() || s.Height() != d.Height();
    if (state.m_fillModeH == 0 && state.m_fillModeV == 0) {
        // The mask's size limits the source before the destination is fitted to it, so the
        // destination shrinks along with it in the next step.
        if (state.MaskInUse()) {
            s.right = std::min(s.right, s.left + state.m_maskCanvas->GetWidth());
            s.bottom = std::min(s.bottom, s.top + state.m_maskCanvas->GetHeight());
        }
        // With both fill modes 0 the image is drawn pixel for pixel. A destination larger than the
        // source shrinks to it; a source larger than the destination is cut instead, so 100
        // columns for a destination of 60 keep the first 60.
        d.right = std::min(d.right, d.left + s.Width());
        d.bottom = std::min(d.bottom, d.top + s.Height());
        if (s.Width() > d.Width() || s.Height() > d.Height()) {
            s.right = std::min(s.right, s.left + d.Width());
            s.bottom = std::min(s.bottom, s.top + d.Height());
            // A cut source can no longer take the unclipped road, which draws the whole image
            // whatever d's size is.
            needsClip = true;
        }
        // Once the sizes have been fitted, a difference found earlier no longer asks for scaling.
        scaled = false;
    }
    if (s.Width() <= 0 || s.Height() <= 0)
        return false;
    // Tiling, stretching and mirroring need the row buffers. So does a clipped destination with an
    // alpha below 255, which the full road blends in its last step.
    const bool fast = state.m_fillModeH == 0 && state.m_fillModeV == 0 && state.m_flip == 0 &&
                      (!needsClip || state.m_alpha >= 255);
    if (!fast || scaled) {
        return image->GetPixelFormat() == kPixRLEAlpha8
                   ? BlitFullPath_ra8_i32(state, canvas, d, image, s, needsClip)
                   : BlitRLE_FullPath(state, canvas, d, image, s, needsClip);
    }
    // The unclipped road draws the whole image: a sub-rectangle of it goes through the column-range road.
    const bool wholeImage =
        s.left == 0 && s.top == 0 && s.right == image->GetWidth() && s.bottom == image->GetHeight();
    if (needsClip || !wholeImage)
        return blitRLE_clipped(state, canvas, d, image, s);
    return blitRLE_notclipped(state, canvas, d, image);
}

bool iRLEBlitter32::blitRLE_notclipped(const iBlitState& state, IImageBase* canvas, tRect<int> d,
                                       IImageBase* image) {
    if (!rleIsRunLength(image) || !rleCanvasUsable(canvas))
        return false;
    const int w = image->GetWidth(), h = image->GetHeight();
    // The bounds test uses the image's own size at d's corner, since that is the area written; d's
    // width and height do not limit the rows or columns drawn.
    if (w <= 0 || h <= 0 ||
        !rleRectInside({d.left, d.top, d.left + w, d.top + h}, canvas->GetWidth(), canvas->GetHeight()))
        return false;
    RLECanvasGuard guard(canvas);
    if (guard.Pixels() == nullptr)
        return false;
    iRowInfo row;
    rleCommonRow(row, state, canvas, image);
    row.m_srcWidth = w;
    row.m_width = uint32_t(d.Width());
    const long stride = canvas->GetStride();
    row.m_dst = guard.Pixels() + d.top * stride + d.left * 4;
    const bool alpha = state.m_alpha < 255;
    const bool mirror = (state.m_flip & 1) != 0;
    BltFn fn;
    if (image->GetPixelFormat() == kPixRLEAlpha8) {
        // The row descriptor keeps a pointer to this local iterator, so the drawing loop has to
        // stay inside the same block. The same holds for the other format below.
        iRLEAlphaIterator it(image->GetRLEPtr(), image->GetRLEEndPtr(), unsigned(w), unsigned(h));
        row.m_rleAlpha = &it;
        if (canvas->GetPixelFormat() == kPix32Alpha)
            fn = alpha ? bltAlpha_ra8_ia32 : mirror ? bltFlip_ra8_ia32 : blt_ra8_ia32;
        else
            fn = alpha ? bltAlpha_ra8_i32 : mirror ? bltFlip_ra8_i32 : blt_ra8_i32;
        // Nothing here steps the source: each call to fn leaves the iterator at the next row. A
        // row function that returned early without consuming its row would shift the rest of the
        // image.
        for (int y = 0; y < h; ++y, row.m_dst += stride)
            fn(row);
    } else {
        iRLEIterator it(image->GetRLEPtr(), image->GetRLEEndPtr(), unsigned(w), unsigned(h));
        row.m_rle = &it;
        fn = alpha ? bltAlpha_r8_i32 : mirror ? bltFlip_r8_i32 : blt_r8_i32;
        for (int y = 0; y < h; ++y, row.m_dst += stride)
            fn(row);
    }
    return true;
}

bool iRLEBlitter32::blitRLE_clipped(const iBlitState& state, IImageBase* canvas, tRect<int> d,
                                    IImageBase* image, tRect<int> s) {
    if (!rleIsRunLength(image) || !rleCanvasUsable(canvas) || d.Width() <= 0 || d.Height() <= 0)
        return false;
    const tRect<int>& clip = state.m_clip;
    const int x0 = std::max(clip.left, d.left), x1 = std::min(clip.right, d.right);
    const int y0 = std::max(clip.top, d.top), y1 = std::min(clip.bottom, d.bottom);
    if (x0 >= x1 || y0 >= y1)
        return false;
    const float fx = float(s.Width()) / float(d.Width());
    const float fy = float(s.Height()) / float(d.Height());
    // For example, a source of 10 to 30 on a destination of -5 to 15, with the clip starting at 0,
    // gives sx 15, x1 - x0 15 and sx1 30: the columns lost on the left are taken off the source as
    // well.
    int sx = s.left + std::max(clip.left - d.left, 0);
    int sy = s.top + std::max(clip.top - d.top, 0);
    int sx1, sy1;
    if (fx == 1.0f && fy == 1.0f) {
        sx1 = sx + (x1 - x0);
        sy1 = sy + (y1 - y0);
    } else {
        sy = int(float(sy) * fy);
        sx = int(float(sx) * fx);
        sy1 = int(float(y1 - y0) * fy + float(sy));
        sx1 = int(float(x1 - x0) * fx + float(sx));
    }
    // A truncated source range can be empty although the destination is not, so this is tested
    // separately from the clip.
    if (sy1 == sy || sx1 == sx)
        return false;
    const int w = image->GetWidth(), h = image->GetHeight();
    const bool same = d.Width() == s.Width() && d.Height() == s.Height();
    // The columns drawn must lie in the image and the pixels written in the clipped destination.
    if (!rleRectInside({sx, sy, sx1, sy1}, w, h) ||
        !rleRectInside({x0, y0, x1, y1}, canvas->GetWidth(), canvas->GetHeight()))
        return false;
    if (same && sx1 - sx > x1 - x0)
        return false;
    const int op = same ? ((state.m_flip & 1) ? kBltRLEClipFlip : kBltRLEClip) : kBltRLEScale;
    // The lookup comes before the canvas pixels are taken, so a combination without a row function
    // returns false with the canvas untouched.
    const BltFn fn =
        iBltFnTables32::getBltFn(BltFnType_t(op), image->GetPixelFormat(), canvas->GetPixelFormat());
    if (fn == nullptr)
        return false;
    RLECanvasGuard guard(canvas);
    if (guard.Pixels() == nullptr)
        return false;
    iRowInfo row;
    rleCommonRow(row, state, canvas, image);
    row.m_srcWidth = w;
    // The column window is in image coordinates while m_dst points at canvas column x0, so the
    // pixel of column sx is the first one written.
    row.m_firstCol = sx;
    row.m_endCol = sx1;
    row.m_width = uint32_t(x1 - x0); // a scaled row fills the clipped destination, no more
    const long stride = canvas->GetStride();
    row.m_dst = guard.Pixels() + y0 * stride + x0 * 4;
    const int rows = std::min(sy1 - sy, y1 - y0);
    if (image->GetPixelFormat() == kPixRLEAlpha8) {
        iRLEAlphaIterator it(image->GetRLEPtr(), image->GetRLEEndPtr(), unsigned(w), unsigned(h));
        // Packed rows vary in length, so the first row wanted cannot be found by multiplying; the
        // iterator has to pass over the sy rows before it.
        it.SkipRows(unsigned(sy));
        row.m_rleAlpha = &it;
        for (int y = 0; y < rows; ++y, row.m_dst += stride)
            fn(row);
    } else {
        iRLEIterator it(image->GetRLEPtr(), image->GetRLEEndPtr(), unsigned(w), unsigned(h));
        it.SkipRows(unsigned(sy));
        row.m_rle = &it;
        for (int y = 0; y < rows; ++y, row.m_dst += stride)
            fn(row);
    }
    return true;
}

bool iRLEBlitter32::BlitRLE_FullPath(const iBlitState& state, IImageBase* canvas, tRect<int> d,
                                     IImageBase* image, tRect<int> s, bool needsClip) {
    if (image == nullptr || image->GetPixelFormat() != kPixRLE8 || !rleCanvasUsable(canvas))
        return false;
    const int w = image->GetWidth(), h = image->GetHeight();
    // The factor is source pixels per destination pixel: 100 columns onto 50 give 2.0. It stays
    // 1.0 unless this axis is stretched, so a factor above 1 implies fill mode 1.
    const float fx = state.m_fillModeH == 1 && d.Width() != 0 ? float(s.Width()) / float(d.Width()) : 1.0f;
    const float fy = state.m_fillModeV == 1 && d.Height() != 0 ? float(s.Height()) / float(d.Height()) : 1.0f;
    RLEFullGeometry g{d.left, d.top, d.right, d.bottom, s};
    if (needsClip && !rleClipSource(state, d, fx, fy, g))
        return false;
    // The range is mirrored within the whole image: in 10 rows, 2 to 5 becomes 5 to 8. Those rows
    // are read downwards and written from the bottom up, so row 7 ends up on top.
    if (state.m_flip & 2)
        g.s = {g.s.left, h - g.s.bottom, g.s.right, h - g.s.top};
    if (state.m_flip & 1)
        g.s = {w - g.s.right, g.s.top, w - g.s.left, g.s.bottom};
    const long K = g.s.Width();
    const long dw = state.m_fillModeH != 0 ? g.x1 - g.x0 : std::min<long>(K, w);
    // These limits also protect the local buffers: K pixels are unpacked into one and up to dw are
    // written into the other. The last test refuses an unstretched row wider than the destination.
    if (!rleRectInside(g.s, w, h) ||
        !rleRectInside({g.x0, g.y0, g.x1, g.y1}, canvas->GetWidth(), canvas->GetHeight()) ||
        K > kBltRowBufferPixels || dw > kBltRowBufferPixels || dw > g.x1 - g.x0)
        return false;
    RLECanvasGuard guard(canvas);
    if (guard.Pixels() == nullptr)
        return false;
    const uint8_t* data = image->GetRLEPtr();
    iRLESubImageIterator it(data, uint32_t(image->GetRLEEndPtr() - data), w, g.s);
    it.SkipRows(g.s.top);
    const long stride = canvas->GetStride();
    // For a vertical flip drawing starts on the last destination row, y1 - 1, and the step is
    // negative; the source is still read from top to bottom, the order in which the packets lie.
    uint8_t* dst = guard.Pixels() + long((state.m_flip & 2) ? g.y1 - 1 : g.y0) * stride + g.x0 * 4;
    const long step = (state.m_flip & 2) ? -stride : stride;
    iRowInfo row;
    rleCommonRow(row, state, canvas, image);
    row.m_fx = fx;
    row.m_fy = fy;
    row.m_row = g.y0;
    iBresenhamRowStepper stepper{g.s.Height(), g.y1 - g.y0};
    long rows = stepper.GetCount();
    // Without vertical filling a source row is drawn once, so the loop must not outlast the source
    // range.
    if (state.m_fillModeV == 0)
        rows = std::min<long>(rows, g.s.Height());
    uint8_t a[kBltRowBufferPixels], b[kBltRowBufferPixels];
    const bool mirror = (state.m_flip & 1) != 0;
    for (long k = 0; k < rows; ++k) {
        iRLESubImageIterator::iRLEBookMark mark;
        // The mark is taken before unpacking, because UnPackRow moves the iterator on and
        // stretching may need this same row again.
        it.GetBookMark(mark);
        // Clearing each time keeps pixels of the previous row from showing in columns that
        // unpacking leaves unwritten.
        std::memset(a, 0, size_t(K));
        it.UnPackRow(a, int(K), true);
        uint8_t* cur = a;
        uint8_t* other = b;
        long width = K;
        // When reducing, scaling goes first so that mirroring handles fewer pixels: 400 columns
        // onto 100 are mirrored as 100. Otherwise mirroring goes first, before the row grows, and
        // a tiled row repeats a pattern that is already mirrored.
        if (fx > 1.0f) {
            if (state.m_fillModeH == 1) {
                rleBufferStep(bltScaled_i8_i8, cur, width, other, dw);
                // The result of each step becomes the input of the next, so a step never reads and
                // writes the same buffer.
                std::swap(cur, other);
                width = dw;
            }
            if (mirror) {
                rleBufferStep(bltFlip_i8_i8, cur, width, other, width);
                std::swap(cur, other);
            }
        } else {
            if (mirror) {
                rleBufferStep(bltFlip_i8_i8, cur, width, other, width);
                std::swap(cur, other);
            }
            if (state.m_fillModeH == 2)
                rleBufferStep(bltTile_i8_i8, cur, width, other, dw);
            else if (state.m_fillModeH == 1)
                rleBufferStep(bltScaled_i8_i8, cur, width, other, dw);
            else
                rleBufferStep(blt_i8_i8, cur, width, other, width);
            std::swap(cur, other);
        }
        row.m_dst = dst;
        row.m_src = cur;
        // Scaling and tiling are finished by now, so both widths are dw and the final row function
        // works pixel for pixel.
        row.m_width = uint32_t(dw);
        row.m_srcWidth = int32_t(dw);
        if (row.m_alpha >= 255)
            bltTrans_i8_i32(row);
        else
            bltAlpha_i8_i32(row);
        dst += step;
        ++row.m_row;
        if (state.m_fillModeV == 1) {
            const long advance = stepper.Advance();
            it.SetBookMark(mark);
            // The skip counts from the row just drawn, not from the one after it. An advance of 0
            // draws the same row again; 2 rows onto 4 advance by 0, 0 and 1 between the rows.
            it.SkipRows(int(advance));
        } else if (state.m_fillModeV == 2 && it.GetCursor() >= image->GetRLEEndPtr()) {
            // The restart depends on the end of the packed data and not on g.s.bottom, so a tile
            // runs on to the image's last row.
            it.ResetToTop();
        }
    }
    return true;
}

bool iRLEBlitter32::BlitFullPath_ra8_i32(const iBlitState& state, IImageBase* canvas, tRect<int> d,
                                         IImageBase* image, tRect<int> s, bool needsClip) {
    if (image == nullptr || image->GetPixelFormat() != kPixRLEAlpha8 || !rleCanvasUsable(canvas))
        return false;
    const int w = image->GetWidth(), h = image->GetHeight();
    const float fx = state.m_fillModeH == 1 && d.Width() != 0 ? float(s.Width()) / float(d.Width()) : 1.0f;
    const float fy = state.m_fillModeV == 1 && d.Height() != 0 ? float(s.Height()) / float(d.Height()) : 1.0f;
    RLEFullGeometry g{d.left, d.top, d.right, d.bottom, s};
    // Without clipping the source range stays as given and the row is mirrored inside it; the
    // range needs moving only when an edge is cut.
    if (needsClip) {
        // Mirrored around the clipping: into mirrored coordinates, clipped there, and back.
        if (state.m_flip & 1)
            g.s = {w - s.right, s.top, w - s.right + s.Width(), s.bottom};
        if (state.m_flip & 2)
            g.s = {g.s.left, h - s.bottom, g.s.right, h - s.bottom + s.Height()};
        if (!rleClipSource(state, d, fx, fy, g))
            return false;
        // With w 100, a source of 0 to 100 and 10 columns cut on the left, the mirrored range 10
        // to 100 goes back to 0 to 90. Its mirrored row then begins with column 89, the pixel due
        // at the cut edge.
        if (state.m_flip & 1)
            g.s = {w - g.s.right, g.s.top, w - g.s.left, g.s.bottom};
        if (state.m_flip & 2)
            g.s = {g.s.left, h - g.s.bottom, g.s.right, h - g.s.top};
    }
    const long K = g.s.Width();
    const long dw = state.m_fillModeH != 0 ? g.x1 - g.x0 : std::min<long>({K, w, g.x1 - g.x0});
    // The image width is tested here instead of K, because whole image rows are unpacked into the
    // first buffer whatever range is drawn.
    if (!rleRectInside(g.s, w, h) ||
        !rleRectInside({g.x0, g.y0, g.x1, g.y1}, canvas->GetWidth(), canvas->GetHeight()) ||
        w > kBltRowBufferPixels || dw > kBltRowBufferPixels || dw > g.x1 - g.x0)
        return false;
    RLECanvasGuard guard(canvas);
    if (guard.Pixels() == nullptr)
        return false;
    iRLEAlphaIterator it(image->GetRLEPtr(), image->GetRLEEndPtr(), unsigned(w), unsigned(h));
    it.SkipRows(unsigned(g.s.top));
    const long stride = canvas->GetStride();
    uint8_t* dst = guard.Pixels() + long((state.m_flip & 2) ? g.y1 - 1 : g.y0) * stride + g.x0 * 4;
    const long step = (state.m_flip & 2) ? -stride : stride;
    iRowInfo row;
    rleCommonRow(row, state, canvas, image);
    row.m_fx = fx;
    row.m_fy = fy;
    row.m_row = g.y0;
    const bool toAlpha = canvas->GetPixelFormat() == kPix32Alpha;
    // The colour table is fetched once for all rows, after rleCommonRow has set the palette and
    // converter in the descriptor.
    const RGBA_t* table = bltpix::colourTable(row);
    iBresenhamRowStepper stepper{g.s.Height(), g.y1 - g.y0};
    long rows = stepper.GetCount();
    if (state.m_fillModeV == 0 && g.s.Height() < rows)
        rows = g.s.Height();
    // The first buffer keeps the unpacked row intact, since tiling returns to its column 0 later;
    // the other two take the results of the steps.
    uint32_t a[kBltRowBufferPixels], b[kBltRowBufferPixels], c[kBltRowBufferPixels];
    const bool mirror = (state.m_flip & 1) != 0;
    for (long k = 0; k < rows; ++k) {
        iRLEAlphaIterator::iRLEBookMark mark;
        it.GetBookMark(mark);
        std::memset(a, 0, size_t(w) * 4);
        it.UnPackRow32(table, a, true);
        // The columns of the source range, then scaled, mirrored, tiled (whole image rows) or copied.
        const uint32_t* cur = a + g.s.left;
        uint32_t* other = nullptr;
        long width = K;
        uint32_t* bufs[2] = {b, c};
        int next = 0;
        // Handing out b and c in turn is enough, as a row needs at most two steps: the second
        // reads the one and writes the other.
        auto take = [&]() { return bufs[next++ & 1]; };
        if (fx > 1.0f) {
            if (state.m_fillModeH == 1) {
                other = take();
                rleBufferStep(bltScaled_i32_i32, cur, width, other, dw);
                cur = other;
                width = dw;
            }
            if (mirror) {
                other = take();
                rleBufferStep(bltFlip_i32_i32, cur, width, other, width);
                cur = other;
            }
        } else {
            if (mirror) {
                other = take();
                rleBufferStep(bltFlip_i32_i32, cur, width, other, width);
                cur = other;
            }
            other = take();
            if (state.m_fillModeH == 2) {
                // The first tile from the range, then whole image rows from column 0.
                long n = std::min(width, dw);
                std::memcpy(other, cur, size_t(n) * 4);
                // With a range of 70 to 100 in a 100-pixel row and dw 250, the first 30 pixels
                // come from the range; pixel 30 then reads column 0, and so does pixel 130.
                for (long i = n; i < dw; ++i)
                    other[i] = a[(i - n) % w];
            } else if (state.m_fillModeH == 1) {
                rleBufferStep(bltScaled_i32_i32, cur, width, other, dw);
            } else {
                // dw may be smaller than the source range here, so the copy stops at whichever is
                // shorter.
                std::memcpy(other, cur, size_t(std::min(width, dw)) * 4);
            }
            cur = other;
        }
        row.m_dst = dst;
        row.m_src = reinterpret_cast<const uint8_t*>(cur);
        row.m_width = uint32_t(dw);
        row.m_srcWidth = int32_t(dw);
        // Canvases with alpha have their own pair of row functions here, for the opaque case and
        // for the blended one.
        if (row.m_alpha >= 255)
            (toAlpha ? bltTrans_i32_ia32 : bltTrans_i32_i32)(row);
        else
            (toAlpha ? bltAlpha_i32_ia32 : bltAlpha_i32_i32)(row);
        dst += step;
        ++row.m_row;
        if (state.m_fillModeV == 1) {
            const long advance = stepper.Advance();
            // Going back to the mark restores the position before this row, so advance has the
            // same meaning as in BlitRLE_FullPath.
            it.SetBookMark(mark);
            it.SkipRows(unsigned(advance));
        } else if (state.m_fillModeV == 2 && it.GetCursor() >= image->GetRLEEndPtr()) {
            // The next tile begins at the image's first row, not at g.s.top. The start mode has to
            // be set together with the pointer, because the mode reached at the end of the data
            // belongs to the last row.
            it.SetBookMark({image->GetRLEPtr(), iRLEAlphaIterator::kStartMode});
        }
    }
    return true;
}
