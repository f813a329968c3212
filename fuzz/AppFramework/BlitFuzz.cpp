// Fuzz target for the blits: the input chooses the image sizes and formats, the rectangles, the clip, flips,
// fill modes, alpha and mask, and supplies the pixels or the (possibly damaged) run-length rows. Nothing may
// read or write outside the images and the canvas, and every borrowed pixel block must be given back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AppFramework/GRAPHICS/Blit/iBlockBlitter32.h"
#include "AppFramework/GRAPHICS/Blit/iRLEBlitter32.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"

namespace {

// Turns a byte string into one blit on a 64 by 64 canvas, through either the run-length or the
// block blitter, and traps if a pixel block is still out afterwards. FuzzBytes deals out the
// settings first, and whatever remains becomes the source image's data. FuzzImage keeps the
// balance of GetPtr and ReturnPtr in m_out, which the entry point checks for the canvas, the
// source and the mask.
class FuzzImage : public MemoryImage {
public:
    uint8_t* GetPtr(bool wait, MemoryAccess_t access) override {
        ++m_out;
        return MemoryImage::GetPtr(wait, access);
    }
    void ReturnPtr() override { --m_out; }
    void SetFormat(PixelFormat_t f, bool transparent) {
        m_pixelFormat = f;
        m_hasAlpha = transparent;
    }
    int m_out = 0;
};

struct FuzzBytes {
    const uint8_t* p;
    size_t n;
    // Yields zeros once the input is used up, so even an empty input gives a complete set of
    // settings, starting with a 1 by 1 image.
    uint8_t next() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    int coord() { return int(int8_t(next())); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in{data, size};
    const int w = 1 + in.next() % 48, h = 1 + in.next() % 48;
    // Bits 0-1 choose the block format, bit 2 its transparency, bit 3 the run-length path (where
    // bit 0 picks the alpha variant) and bit 4 a canvas with alpha.
    const uint8_t kind = in.next();
    static const PixelFormat_t kBlockFormats[] = {kPixPalette8, kPix32, kPix32Alpha, kPix24};
    const bool rle = (kind & 8) != 0;
    iBlitState state;
    state.m_clip = {in.coord() & 63, in.coord() & 63, in.coord() & 63, in.coord() & 63};
    state.m_flip = in.next() & 3;
    state.m_fillModeH = in.next() % 3;
    state.m_fillModeV = in.next() % 3;
    state.m_alpha = in.next();
    state.m_premultiplied = in.next() & 1;
    state.m_colourKey = in.next() & 1;
    const uint8_t maskKind = in.next();
    const tRect<int> d(in.coord(), in.coord(), in.coord(), in.coord());
    const tRect<int> s(in.coord(), in.coord(), in.coord(), in.coord());

    FuzzImage canvas;
    canvas.Allocate(64, 64, (kind & 16) ? kPix32Alpha : kPix32);
    // Keeps the clip ordered and inside the canvas: left 40 with right 10 becomes 40 to 40, an
    // empty clip. Left is at most 63, so the cap at 64 cannot undo the ordering.
    state.m_clip.right = std::min(std::max(state.m_clip.right, state.m_clip.left), 64);
    state.m_clip.bottom = std::min(std::max(state.m_clip.bottom, state.m_clip.top), 64);

    FuzzImage mask;
    if (maskKind & 1) {
        mask.Allocate(1 + maskKind / 2 % 48, 1 + maskKind / 8 % 48, (maskKind & 2) ? kPixPalette8 : kPix32);
        state.m_maskEnabled = true;
        state.m_maskInverted = (maskKind & 128) != 0;
        state.m_maskCanvas = &mask;
    }

    FuzzImage image;
    if (rle) {
        std::vector<uint8_t> rows(in.p, in.p + in.n);
        image.AllocateRLEData(w, h, rows.data(), uint32_t(rows.size()), true);
        image.SetFormat((kind & 1) ? kPixRLEAlpha8 : kPixRLE8, true);
        iRLEBlitter32::blitRLE(state, &canvas, d, &image, s);
    } else {
        image.Allocate(w, h, kBlockFormats[kind % 4]);
        image.SetFormat(kBlockFormats[kind % 4], (kind & 4) != 0);
        uint8_t* pixels = image.GetPtr(true, kMemoryWrite);
        const size_t bytes = size_t(image.GetStride()) * size_t(h);
        // Bounded by both sizes: surplus input is ignored, and a short input leaves the remaining
        // pixels as Allocate left them.
        std::memcpy(pixels, in.p, std::min(bytes, in.n));
        // Given back before the blit, since this borrow counts in m_out too and would set off the
        // trap below.
        image.ReturnPtr();
        iBlockBlitter32::blitBlock(state, &canvas, d, &image, s);
        iBlockBlitter32::Fill(state, &canvas, IRGB(1, 2, 3), d);
    }
    // Any nonzero balance counts, so a block returned twice (negative) is caught as well as one
    // never returned.
    if (canvas.m_out != 0 || image.m_out != 0 || mask.m_out != 0)
        __builtin_trap();
    return 0;
}
