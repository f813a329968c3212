/*
 * Draws a rectangle of an image onto a 32-bit canvas, and fills canvas rectangles with one colour.
 * A blit passes through up to three stages: blitBlock orders and crops the rectangles,
 * blitBlock_clipped cuts them to the clip when needed, and blitBlock_notclipped checks them,
 * chooses a row function and runs it once per row. One iRowInfo carries the fixed settings through
 * that loop while its row pointers move on. Pixels are borrowed only after the formats and sizes
 * have been accepted, and are given back on every way out. The result is true only when rows were
 * drawn.
 */
#include "AppFramework/GRAPHICS/Blit/iBlockBlitter32.h"

#include <algorithm>
#include <cstring>

#include "AppFramework/GRAPHICS/Blit/BltFnTables.h"
#include "AppFramework/GRAPHICS/Blit/BltPixels.h"
#include "AppFramework/GRAPHICS/Blit/iBresenhamRowStepper.h"
#include "AppFramework/GRAPHICS/Blit/iRowInfo.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"

namespace {

// Gives back the pixels of every image borrowed through it when it goes out of scope.
class BlockBorrowGuard {
public:
    BlockBorrowGuard() = default;
    // A copy would give the same images back a second time.
    BlockBorrowGuard(const BlockBorrowGuard&) = delete;
    BlockBorrowGuard& operator=(const BlockBorrowGuard&) = delete;
    // Returns the images in the reverse of the order they were borrowed in.
    ~BlockBorrowGuard() {
        for (int i = m_count - 1; i >= 0; --i)
            m_images[i]->ReturnPtr();
    }
    // The pixels, or null (and nothing to give back) when the image has none.
    uint8_t* Borrow(IImageBase* image, MemoryAccess_t access) {
        // Only a successful borrow is recorded, so an image that gave null is not returned.
        uint8_t* p = image->GetPtr(true, access);
        if (p != nullptr)
            m_images[m_count++] = image;
        return p;
    }

private:
    // Room for canvas, source and mask. Borrow does not check the count, so one guard may take
    // three successful borrows at most.
    IImageBase* m_images[3] = {};
    int m_count = 0;
};

bool blockIsCanvasFormat(PixelFormat_t f) {
    return f == kPix32 || f == kPix32Alpha;
}

// Right and bottom are exclusive, so 0 to 10 fits a width of 10. Empty and reversed rectangles
// count as outside.
bool blockInside(const tRect<int>& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right &&
           r.top < r.bottom;
}

// n pixels of bpp bytes, last first.
void blockReverse(const uint8_t* src, uint8_t* dst, long n, int bpp) {
    // Pixels change places but the bytes within each keep their order. The two buffers must not
    // overlap.
    for (long i = 0; i < n; ++i)
        std::memcpy(dst + i * bpp, src + (n - 1 - i) * bpp, size_t(bpp));
}

// s pixels onto d by nearest-pixel stepping.
void blockScale(const uint8_t* src, uint8_t* dst, long s, long d, int bpp) {
    // Both counts are positive here, so the stepping runs left to right: 4 pixels onto 2 takes
    // source pixels 0 and 2.
    bltpix::stepScaled(int32_t(s), int32_t(d),
                       [=](long di, long si) { std::memcpy(dst + di * bpp, src + si * bpp, size_t(bpp)); });
}

} // namespace

bool iBlockBlitter32::blitBlock(iBlitState& state, IImageBase* canvas, tRect<int> d, IImageBase* image,
                                tRect<int> s) {
    if (d.left > d.right)
        std::swap(d.left, d.right);
    if (d.top > d.bottom)
        std::swap(d.top, d.bottom);
    const tRect<int>& clip = state.m_clip;
    if (d.Width() == 0 && d.Height() == 0)
        return false;
    if (clip.left >= d.right || clip.right <= d.left || clip.top >= d.bottom || clip.bottom <= d.top)
        return false;
    bool needsClip = d.left < clip.left || d.top < clip.top || d.right > clip.right || d.bottom > clip.bottom;
    // Tiling is turned into cropping on this road. The change is made in the caller's state and is
    // still there after the call.
    if (state.m_fillModeH == 2)
        state.m_fillModeH = 0;
    if (state.m_fillModeV == 2)
        state.m_fillModeV = 0;
    // With a fill mode left on either axis the rectangles go on uncropped, since their sizes give
    // the scale. An axis still at 0 is held to the smaller size in blitBlock_notclipped.
    if (state.m_fillModeH != 0 || state.m_fillModeV != 0)
        return needsClip ? blitBlock_clipped(state, canvas, d, image, s)
                         : blitBlock_notclipped(state, canvas, d, image, s);
    if (state.MaskInUse()) {
        s.right = std::min(s.right, s.left + state.m_maskCanvas->GetWidth());
        s.bottom = std::min(s.bottom, s.top + state.m_maskCanvas->GetHeight());
    }
    // Cropping never enlarges: d shrinks to the source size first, then s is cut to what is left
    // of d. A source 100 wide onto 60 keeps its first 60 columns; one 40 wide onto 60 narrows d to
    // 40.
    d.right = std::min(d.right, d.left + s.Width());
    d.bottom = std::min(d.bottom, d.top + s.Height());
    if (s.Width() > d.Width() || s.Height() > d.Height()) {
        s.right = std::min(s.right, s.left + d.Width());
        s.bottom = std::min(s.bottom, s.top + d.Height());
        needsClip = true;
    }
    return needsClip ? blitBlock_clipped(state, canvas, d, image, s)
                     : blitBlock_notclipped(state, canvas, d, image, s);
}

bool iBlockBlitter32::blitBlock_clipped(const iBlitState& state, IImageBase* canvas, tRect<int> d,
                                        IImageBase* image, tRect<int> s) {
    if (d.Width() == 0 || d.Height() == 0)
        return false;
    // Source pixels per canvas pixel, taken before d is cut, because the cut size would give
    // another ratio: 50 onto 100 is 0.5.
    const float fx = state.m_fillModeH == 1 ? float(s.Width()) / float(d.Width()) : 1.0f;
    const float fy = state.m_fillModeV == 1 ? float(s.Height()) / float(d.Height()) : 1.0f;
    const tRect<int>& clip = state.m_clip;
    const int dx = std::max(clip.left - d.left, 0);
    const int dy = std::max(clip.top - d.top, 0);
    d.left += dx;
    d.top += dy;
    d.right = std::min(d.right, clip.right);
    d.bottom = std::min(d.bottom, clip.bottom);
    if (d.Width() <= 0 || d.Height() <= 0)
        return false;
    // Unscaled, the source moves by the same amount as d, so the visible pixels stay where they
    // were: with d.left at -10 and a clip starting at 0, s.left moves on by 10.
    if (fx == 1.0f && fy == 1.0f) {
        s.left += dx;
        s.top += dy;
        s.right = s.left + d.Width();
        s.bottom = s.top + d.Height();
    } else {
        s.left = int(float(s.left + dx) * fx);
        s.top = int(float(s.top + dy) * fy);
        s.right = int(float(d.Width()) * fx + float(s.left));
        s.bottom = int(float(d.Height()) * fy + float(s.top));
    }
    if (s.Width() <= 0 || s.Height() <= 0)
        return false;
    return blitBlock_notclipped(state, canvas, d, image, s);
}

bool iBlockBlitter32::blitBlock_notclipped(const iBlitState& state, IImageBase* canvas, tRect<int> d,
                                           IImageBase* image, tRect<int> s) {
    if (canvas == nullptr || image == nullptr || !blockIsCanvasFormat(canvas->GetPixelFormat()))
        return false;
    // The row pointers below are computed without further bounds checks, so both rectangles must
    // lie wholly inside their images.
    if (!blockInside(d, canvas->GetWidth(), canvas->GetHeight()) ||
        !blockInside(s, image->GetWidth(), image->GetHeight()))
        return false;
    const PixelFormat_t srcFormat = image->GetPixelFormat();
    const int bpp = IImageBase::GetNumberOfBytesPerPixel(srcFormat);
    const bool mask = state.MaskInUse();
    IImageBase* maskImage = state.m_maskCanvas;
    if (mask) {
        if (maskImage->GetWidth() != image->GetWidth() && maskImage->GetHeight() != image->GetHeight())
            return false;
        // The mask must cover the source rectangle, pixel for pixel, in pixels of the source's size.
        if (s.right > maskImage->GetWidth() || s.bottom > maskImage->GetHeight() ||
            IImageBase::GetNumberOfBytesPerPixel(maskImage->GetPixelFormat()) != bpp)
            return false;
    }

    const bool mirror = (state.m_flip & 1) != 0;
    // The order of the tests sets the priority: a mask wins over global alpha, which wins over the
    // image's own transparency, and tiling is considered only for an opaque image without either.
    int op;
    if (mask)
        op = state.m_alpha >= 255 ? (state.m_maskInverted ? kBltMaskInverted : kBltMask)
                                  : (state.m_maskInverted ? kBltMaskInvertedAlpha : kBltMaskAlpha);
    else if (state.m_alpha < 255)
        op = kBltAlpha;
    else if (image->HasAlpha())
        op = mirror ? kBltFlipTrans : kBltTrans;
    else if (state.m_fillModeH == 2)
        op = kBltTile;
    else
        op = mirror ? kBltFlip : kBltCopy;
    const BltFn fn = iBltFnTables32::getBltFn(BltFnType_t(op), srcFormat, canvas->GetPixelFormat());
    // Null means no row function exists for these formats. Other pixel sizes are turned away
    // before any pixels are borrowed.
    if (fn == nullptr || (bpp != 1 && bpp != 4))
        return false;

    const long sw = s.Width(), sh = s.Height(), dw = d.Width(), dh = d.Height();
    const bool scaleH = state.m_fillModeH == 1 && sw != dw;
    // Mirrored rows that the operation does not reverse itself are reversed here, as the mirrored copies do.
    const bool reverse = mirror && op != kBltFlip && op != kBltFlipTrans && op != kBltTile;
    // Reversed or scaled rows pass through the fixed row buffers below. Rows that need neither are
    // read straight from the image and have no such limit.
    if ((scaleH || reverse) && (sw > kBltRowBufferPixels || dw > kBltRowBufferPixels))
        return false;
    // Without scaling the smaller width is used, so a row neither reads past s nor writes past d.
    const long rowPixels = scaleH ? dw : std::min(sw, dw);

    long rows;
    bool stepped = false;
    if (state.m_fillModeV == 2)
        rows = dh;
    else if (state.m_fillModeV == 1 && sh != dh) {
        rows = dh;
        stepped = true;
    } else
        rows = std::min(sh, dh);

    // Declared before the first borrow, so that a later failure still gives back what was already
    // taken.
    BlockBorrowGuard guard;
    uint8_t* canvasPixels = guard.Borrow(canvas, kMemoryWrite);
    if (canvasPixels == nullptr)
        return false;
    const uint8_t* srcPixels = guard.Borrow(image, kMemoryRead);
    if (srcPixels == nullptr)
        return false;
    const uint8_t* maskPixels = nullptr;
    if (mask && (maskPixels = guard.Borrow(maskImage, kMemoryRead)) == nullptr)
        return false;

    iRowInfo row;
    row.m_row = (state.m_flip & 2) ? d.bottom : d.top;
    row.m_width = uint32_t(op == kBltTile ? dw : rowPixels);
    row.m_dstFormat = canvas->GetPixelFormat();
    // Scaling is finished before the row function runs, so it sees equal widths. Only tiling
    // passes a source width of its own, which tells the function where to wrap.
    row.m_srcWidth = int32_t(op == kBltTile ? std::min(sw, dw) : rowPixels);
    row.m_firstCol = d.left;
    row.m_endCol = d.right;
    row.m_palette = image->GetPalette();
    row.m_converter = row.m_palette ? row.m_palette->GetConverter() : nullptr;
    row.m_alpha = std::clamp(state.m_alpha, 0, 255);
    row.m_premultiplied = state.m_premultiplied;
    row.m_keyMask = state.KeyMask();
    row.m_imageWidth = image->GetWidth();
    const long canvasStride = canvas->GetStride();
    const long srcStride = image->GetStride();
    // Mirrored, the columns are counted from the image's right edge: in an image 100 wide, s from
    // 10 to 40 reads columns 60 to 89, and column 89 is drawn first.
    const long srcColumn = mirror ? image->GetWidth() - s.right : s.left;
    // The canvas is filled from the top down even for an upside-down image; the vertical flip lies
    // only in the choice of source row.
    row.m_dst = canvasPixels + d.top * canvasStride + d.left * 4;

    alignas(4) uint8_t bufferA[kBltRowBufferPixels * 4];
    alignas(4) uint8_t bufferB[kBltRowBufferPixels * 4];
    alignas(4) uint8_t bufferMask[kBltRowBufferPixels * 4];
    iBresenhamRowStepper stepper{int(sh), int(dh)};
    long sourceRow = 0; // 0 to sh - 1, before vertical mirroring
    for (long k = 0; k < rows; ++k) {
        // Stepping that runs past the range repeats the last source row, as stepScaled does with
        // the last pixel.
        const long r = std::min(sourceRow, sh - 1);
        // Upside down, the rows come from the mirrored range of rows, as the columns of a mirrored row
        // do: a clip that cuts the top of d cuts the bottom of the image.
        const long imageRow = (state.m_flip & 2) ? image->GetHeight() - 1 - s.top - r : s.top + r;
        // Upside down, an image of 50 rows with s.top at 5 starts from row 50 - 1 - 5 = 44.
        row.m_rowStart = srcPixels + imageRow * srcStride;
        const uint8_t* src = row.m_rowStart + srcColumn * bpp;
        // Neither flip bit moves the mask: its row and column come directly from s.
        const uint8_t* maskRow =
            mask ? maskPixels + (s.top + r) * maskImage->GetStride() + s.left * bpp : nullptr;
        // Reversal comes before scaling, so the stepping starts at the mirrored edge: 4 columns
        // onto 2 take columns 3 and 1. For kBltFlip and kBltFlipTrans the row function reverses
        // the row after scaling.
        if (reverse) {
            blockReverse(src, bufferA, sw, bpp);
            src = bufferA;
        }
        if (scaleH) {
            // The output must not be the buffer being read, or enlarging would overwrite pixels
            // still to be copied.
            uint8_t* out = src == bufferA ? bufferB : bufferA;
            blockScale(src, out, sw, dw, bpp);
            src = out;
            // The mask is stepped with the same widths, so that mask pixel i still belongs to
            // source pixel i.
            if (maskRow != nullptr) {
                blockScale(maskRow, bufferMask, sw, dw, bpp);
                maskRow = bufferMask;
            }
        }
        row.m_src = src;
        row.m_mask = maskRow;
        fn(row);
        row.m_dst += canvasStride;
        row.m_row += (state.m_flip & 2) ? -1 : 1;
        if (state.m_fillModeV == 2)
            sourceRow = (sourceRow + 1) % sh;
        else if (stepped)
            sourceRow += stepper.Advance();
        else
            ++sourceRow;
    }
    return true;
}

void iBlockBlitter32::Fill(const iBlitState& state, IImageBase* canvas, const IRGB& colour,
                           const tRect<int>& rect) {
    if (canvas == nullptr || !blockIsCanvasFormat(canvas->GetPixelFormat()))
        return;
    // The filled area is what the rectangle, the clip and the canvas share. Unlike blitBlock, a
    // reversed rectangle is not put in order and fills nothing.
    const int left = std::max({rect.left, state.m_clip.left, 0});
    const int top = std::max({rect.top, state.m_clip.top, 0});
    const int right = std::min({rect.right, state.m_clip.right, canvas->GetWidth()});
    const int bottom = std::min({rect.bottom, state.m_clip.bottom, canvas->GetHeight()});
    if (left >= right || top >= bottom)
        return;
    BlockBorrowGuard guard;
    uint8_t* pixels = guard.Borrow(canvas, kMemoryWrite);
    if (pixels == nullptr)
        return;
    // The packed colour replaces all four bytes of each pixel; the global alpha, the mask and the
    // flip bits play no part.
    const uint32_t value = colour.GetPacked();
    for (int y = top; y < bottom; ++y) {
        uint8_t* p = pixels + long(y) * canvas->GetStride() + long(left) * 4;
        for (int x = left; x < right; ++x, p += 4)
            bltpix::store32(p, value);
    }
}
