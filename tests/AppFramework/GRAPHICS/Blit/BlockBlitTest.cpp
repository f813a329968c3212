/*
 * Draws seeded random images with the 32-bit block blitter and checks the canvas against pixman,
 * against pixels worked out directly, or against a copy taken beforehand. Where pixman is the
 * reference, two identical canvases are made from one seed, the blitter draws on one and pixman on
 * the other, and the two are compared whole. Plain copies must match exactly, while blends are
 * allowed a small difference per colour channel. The images count the pixel blocks they lend, so
 * several tests also check that the count is back at zero after a blit, even one that failed.
 */
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <pixman.h>

#include "AppFramework/GRAPHICS/Blit/BlitTestSupport.h"
#include "AppFramework/GRAPHICS/Blit/iBlockBlitter32.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "Utils/Values/SmartBody.h"

namespace blockblittest {

using blittest::LendingImage;
using blittest::stateFor;

// The same size, format and seed give the same bytes, because the sequence of std::mt19937 is
// fixed by the standard. The tests rely on this to get matching pairs of canvases.
CountedPointer<LendingImage> makeImage(int w, int h, PixelFormat_t format, uint32_t seed,
                                       bool opaque = false) {
    CountedPointer<LendingImage> image(new LendingImage);
    image->Allocate(w, h, format);
    std::mt19937 rng(seed);
    uint8_t* p = image->GetPtr(true, kMemoryWrite);
    // Given back at once so that m_out is zero when a test starts. The pointer stays usable, since
    // ReturnPtr here only lowers the count.
    image->ReturnPtr();
    const int bpp = IImageBase::GetNumberOfBytesPerPixel(format);
    for (int i = 0; i < w * h * bpp; ++i)
        p[i] = uint8_t(rng());
    // Byte 3 of a pixel is the top byte of the 0xAARRGGBB word on a little-endian machine, which
    // is the alpha. Formats that are not 4 bytes wide ignore the flag.
    if (opaque && bpp == 4)
        for (int i = 0; i < w * h; ++i)
            p[i * 4 + 3] = 255;
    return image;
}

// pixman image over our pixel block (a8r8g8b8 has our 0xAARRGGBB word layout).
pixman_image_t* wrap(LendingImage* image) {
    // pixman works directly on the pixels and does not own them, so the image must outlive the
    // wrapper. Pixels() bypasses the loan count, so wrapping leaves m_out alone.
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, image->GetWidth(), image->GetHeight(), image->Pixels(),
                                    image->GetStride());
}

// Reads width * height words in one run, so it is meant for 32-bit images whose rows follow one
// another without padding.
std::vector<uint32_t> copyOf(LendingImage* image) {
    return std::vector<uint32_t>(image->Pixels(), image->Pixels() + image->GetWidth() * image->GetHeight());
}

// Copies, mirrored copies (either or both ways) and tiles are pixman's PIXMAN_OP_SRC with a mirror
// transform or a repeating source, pixel for pixel, and nothing outside the clip changes.
TEST(BlockBlitTest, CopiesFlipsAndTilesMatchPixman) {
    struct Case {
        const char* name;
        // Bit 1 mirrors left to right and bit 2 turns upside down; 3 does both.
        uint32_t flip;
        int fillH, fillV;
        tRect<int> clip, d;
    };
    // Apart from the tile, each destination has the size of the 37 by 23 source. In "both, cut on
    // every side" the first visible pixel is (10, 9), 7 columns and 7 rows into the destination,
    // so it must show source column 36 - 7 = 29 and row 22 - 7 = 15. A blitter that trimmed the
    // source before mirroring it would show the wrong part.
    const Case cases[] = {
        {"copy", 0, 0, 0, {0, 0, 64, 48}, {5, 7, 5 + 37, 7 + 23}},
        {"copy clipped", 0, 0, 0, {10, 9, 30, 40}, {5, 7, 5 + 37, 7 + 23}},
        {"mirror", 1, 0, 0, {0, 0, 64, 48}, {3, 2, 3 + 37, 2 + 23}},
        {"upside down", 2, 0, 0, {0, 0, 64, 48}, {3, 2, 3 + 37, 2 + 23}},
        {"both", 3, 0, 0, {0, 0, 64, 48}, {3, 2, 3 + 37, 2 + 23}},
        {"upside down, cut at the top", 2, 0, 0, {0, 9, 64, 48}, {3, 2, 3 + 37, 2 + 23}},
        {"both, cut on every side", 3, 0, 0, {10, 9, 30, 20}, {3, 2, 3 + 37, 2 + 23}},
        {"tile", 0, 2, 2, {0, 0, 64, 48}, {1, 1, 63, 47}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = makeImage(37, 23, kPix32, 7);
        auto canvas = makeImage(64, 48, kPix32, 8);
        // Same seed as the canvas, so pixels outside the clip agree too unless the blitter touches
        // them.
        auto expected = makeImage(64, 48, kPix32, 8);
        iBlitState state = stateFor(canvas.get());
        state.m_clip = c.clip;
        state.m_flip = c.flip;
        state.m_fillModeH = c.fillH;
        state.m_fillModeV = c.fillV;
        const tRect<int> s(0, 0, 37, 23);
        // Tiling has to go through blitBlock_notclipped, because blitBlock resets that fill mode.
        // The tiled destination lies wholly inside the canvas, so it needs no clipping.
        const bool drawn =
            c.fillH == 2 ? iBlockBlitter32::blitBlock_notclipped(state, canvas.get(), c.d, image.get(), s)
                         : iBlockBlitter32::blitBlock(state, canvas.get(), c.d, image.get(), s);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(canvas->m_out, 0);
        EXPECT_EQ(image->m_out, 0);

        pixman_image_t* src = wrap(image.get());
        pixman_image_t* dst = wrap(expected.get());
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        // A pixman transform maps destination to source, here x to 37 - x. Sampling is at pixel
        // centres, so 0.5 becomes 36.5, which is column 36; that is why the offset is the width
        // and not the width less one.
        if (c.flip & 1) {
            t.matrix[0][0] = -pixman_fixed_1;
            t.matrix[0][2] = pixman_int_to_fixed(37);
        }
        if (c.flip & 2) {
            t.matrix[1][1] = -pixman_fixed_1;
            t.matrix[1][2] = pixman_int_to_fixed(23);
        }
        pixman_image_set_transform(src, &t);
        // Nearest sampling takes whole source pixels, which an exact comparison needs.
        pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
        // Without a repeat, pixman reads transparent black outside the source. With it, the 62 by
        // 46 destination shows column 0 again after 37 columns, and exactly two tiles from top to
        // bottom.
        if (c.fillH == 2)
            pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
        pixman_region32_t clip;
        // The region takes a position and a size, not four edges.
        pixman_region32_init_rect(&clip, c.clip.left, c.clip.top, unsigned(c.clip.Width()),
                                  unsigned(c.clip.Height()));
        pixman_image_set_clip_region32(dst, &clip);
        // The source origin stays at (0, 0) and the clip alone does the cutting, so the visible
        // part keeps its place in the source.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, c.d.left, c.d.top, c.d.Width(),
                                 c.d.Height());
        pixman_region32_fini(&clip);
        pixman_image_unref(src);
        pixman_image_unref(dst);
        // Compares the full canvas, so a stray write outside the clip fails as well.
        EXPECT_EQ(copyOf(canvas.get()), copyOf(expected.get()));
    }
}

// Premultiplied blends (transparency, global alpha, through a mask) stay within 2 per channel of pixman's
// PIXMAN_OP_OVER on opaque destinations.
TEST(BlockBlitTest, PremultipliedBlendsStayCloseToPixmanOver) {
    struct Case {
        const char* name;
        PixelFormat_t format;
        int alpha;
        bool mask;
        bool transparent;
        uint32_t flip;
        int tolerance; // the global-alpha forms truncate both packed products and the scaled alpha
    };
    const Case cases[] = {
        {"transparent", kPix32, 255, false, true, 0, 2},
        {"global alpha", kPix32, 128, false, false, 0, 3},
        {"global alpha mirrored", kPix32, 77, false, false, 1, 3},
        {"mask (opaque pixels: the mask copies)", kPix32, 255, true, false, 0, 2},
        {"mask and alpha", kPix32, 200, true, false, 0, 3},
        {"alpha source, transparent", kPix32Alpha, 255, false, true, 0, 2},
        {"alpha source, global alpha", kPix32Alpha, 100, false, false, 0, 3},
        {"alpha source, mask and alpha", kPix32Alpha, 150, true, false, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 29, h = 17;
        auto image = makeImage(w, h, c.format, 11);
        // Premultiplied pixels: no channel above the alpha; a few fully transparent ones.
        uint32_t* px = image->Pixels();
        for (int i = 0; i < w * h; ++i) {
            uint32_t a = px[i] >> 24;
            // Every seventh pixel becomes fully transparent, and the scaling below then turns its
            // colour to zero too.
            if (i % 7 == 0)
                a = 0;
            // The masked form at full alpha copies pixels, and OVER equals a copy only for opaque
            // ones. This must follow the line above, so that it also overrides the transparent
            // pixels.
            if (c.mask && c.alpha == 255)
                a = 255;
            // Scaling by a / 255 keeps each channel at or below the alpha: 200 at alpha 128 gives
            // 25600 / 255 = 100.
            uint32_t out = a << 24;
            for (int sh = 0; sh < 24; sh += 8)
                out |= ((((px[i] >> sh) & 255) * a) / 255) << sh;
            px[i] = out;
        }
        image->SetTransparent(c.transparent);
        auto maskImage = makeImage(w, h, kPix32, 12);
        uint32_t* mp = maskImage->Pixels();
        // The low bit of the random word decides, so passing and blocked pixels are mixed
        // irregularly; a zero word blocks.
        for (int i = 0; i < w * h; ++i)
            mp[i] = (mp[i] & 1) ? 0xFF000000u : 0;
        auto canvas = makeImage(40, 30, kPix32, 13, true);
        auto expected = makeImage(40, 30, kPix32, 13, true);
        iBlitState state = stateFor(canvas.get());
        state.m_premultiplied = true;
        state.m_colourKey = false;
        state.m_alpha = c.alpha;
        state.m_flip = c.flip;
        if (c.mask) {
            state.m_maskEnabled = true;
            state.m_maskCanvas = maskImage.get();
        }
        // Ends at (33, 23) inside the 40 by 30 canvas, so clipping plays no part here.
        const tRect<int> d(4, 6, 4 + w, 6 + h);
        ASSERT_TRUE(iBlockBlitter32::blitBlock(state, canvas.get(), d, image.get(), tRect<int>(0, 0, w, h)));
        EXPECT_EQ(maskImage->m_out, 0);

        // The reference mask: the global alpha where the mask lets the pixel through (mirrored sources
        // keep the mask unmirrored, over the destination).
        const int weightStride = (w + 3) & ~3;
        // pixman needs strides in whole 32-bit words, so a row of 29 weights takes (29 + 3) & ~3 =
        // 32 bytes. The padding stays zero.
        std::vector<uint8_t> weights(size_t(weightStride) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                weights[size_t(y) * weightStride + x] = uint8_t(c.mask && mp[y * w + x] == 0 ? 0 : c.alpha);
        pixman_image_t* weight = pixman_image_create_bits(
            PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(weights.data()), weightStride);
        pixman_image_t* src = wrap(image.get());
        // Only the left-to-right bit is handled, which is enough for the flips 0 and 1 in the
        // table; an upside-down case would need the row transform as well.
        if (c.flip & 1) {
            pixman_transform_t t;
            pixman_transform_init_identity(&t);
            t.matrix[0][0] = -pixman_fixed_1;
            t.matrix[0][2] = pixman_int_to_fixed(w);
            pixman_image_set_transform(src, &t);
            pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
        }
        pixman_image_t* dst = wrap(expected.get());
        // pixman multiplies the source colour and alpha by the weight before OVER, so a weight of
        // 0 leaves the destination alone and 255 gives the plain blend.
        pixman_image_composite32(PIXMAN_OP_OVER, src, weight, dst, 0, 0, 0, 0, d.left, d.top, w, h);
        pixman_image_unref(src);
        pixman_image_unref(dst);
        pixman_image_unref(weight);
        const std::vector<uint32_t> got = copyOf(canvas.get()), want = copyOf(expected.get());
        // Finds the largest difference over the whole canvas. The shifts stop below 24, so the
        // alpha byte is not compared.
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            for (int sh = 0; sh < 24; sh += 8)
                worst = std::max(worst, std::abs(int((got[i] >> sh) & 255) - int((want[i] >> sh) & 255)));
        EXPECT_LE(worst, c.tolerance);
    }
}

// The fitting and clipping of the rectangles, by what lands on the canvas.
TEST(BlockBlitTest, RectanglesAreNormalisedCroppedAndClipped) {
    auto image = makeImage(200, 100, kPix32, 21);
    // Not an empty canvas but the same noise on each call, so untouched pixels can be recognised
    // and separate canvases compared.
    auto blank = [] { return makeImage(320, 320, kPix32, 22); };
    // Reversed edges behave as ordered ones.
    {
        auto a = blank(), b = blank();
        // One state serves both blits, since a and b are the same size and so need the same clip.
        iBlitState state = stateFor(a.get());
        ASSERT_TRUE(
            iBlockBlitter32::blitBlock(state, a.get(), {100, 50, 60, 90}, image.get(), {0, 0, 200, 100}));
        ASSERT_TRUE(
            iBlockBlitter32::blitBlock(state, b.get(), {60, 50, 100, 90}, image.get(), {0, 0, 200, 100}));
        EXPECT_EQ(copyOf(a.get()), copyOf(b.get()));
    }
    // A larger destination draws only the image; a smaller one its top-left corner.
    for (const tRect<int>& d : {tRect<int>(0, 0, 300, 300), tRect<int>(0, 0, 50, 50)}) {
        auto canvas = blank();
        const std::vector<uint32_t> before = copyOf(canvas.get());
        iBlitState state = stateFor(canvas.get());
        ASSERT_TRUE(iBlockBlitter32::blitBlock(state, canvas.get(), d, image.get(), {0, 0, 200, 100}));
        // The 300 by 300 destination is cut to the image's 200 by 100, while the 50 by 50 one
        // stays as it is; beyond that area the old pixels must remain.
        const int w = std::min(200, d.Width()), h = std::min(100, d.Height());
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(canvas->At(x, y), x < w && y < h ? image->At(x, y) : before[size_t(y) * 320 + x])
                    << x << "," << y;
    }
    // Tiling is not a block operation: the mode is reset and the blit crops.
    {
        auto canvas = blank(), cropped = blank();
        iBlitState state = stateFor(canvas.get());
        state.m_fillModeH = 2;
        ASSERT_TRUE(
            iBlockBlitter32::blitBlock(state, canvas.get(), {0, 0, 300, 300}, image.get(), {0, 0, 200, 100}));
        // The reset is written into the caller's state, so a state reused after blitBlock no
        // longer asks for tiling.
        EXPECT_EQ(state.m_fillModeH, 0);
        iBlitState plain = stateFor(cropped.get());
        ASSERT_TRUE(iBlockBlitter32::blitBlock(plain, cropped.get(), {0, 0, 300, 300}, image.get(),
                                               {0, 0, 200, 100}));
        EXPECT_EQ(copyOf(canvas.get()), copyOf(cropped.get()));
    }
    // Clip (10, 10, 100, 100), d (0, 0, 40, 40), s (0, 0, 20, 20) scaled both ways: the destination
    // (10, 10, 40, 40) shows the source from (5, 5), every source pixel twice.
    {
        auto canvas = blank();
        iBlitState state = stateFor(canvas.get());
        state.m_clip = {10, 10, 100, 100};
        state.m_fillModeH = state.m_fillModeV = 1;
        ASSERT_TRUE(
            iBlockBlitter32::blitBlock(state, canvas.get(), {0, 0, 40, 40}, image.get(), {0, 0, 20, 20}));
        // The scale is 20 / 40, so clipping 10 pixels off the destination skips 5 in the source.
        // Column 12 then shows 12 / 2 = 6, and column 39 shows 19, the last one. Right and bottom
        // edges are exclusive, so (40, 40) keeps its noise.
        EXPECT_EQ(canvas->At(10, 10), image->At(5, 5));
        EXPECT_EQ(canvas->At(12, 10), image->At(6, 5));
        EXPECT_EQ(canvas->At(39, 39), image->At(19, 19));
        EXPECT_NE(canvas->At(40, 40), image->At(19, 19));
    }
    // Missing the clip, an empty destination and an unusable canvas draw nothing.
    {
        auto canvas = blank();
        iBlitState state = stateFor(canvas.get());
        state.m_clip = {50, 50, 60, 60};
        // The destination ends at 50 exclusive and the clip starts at 50, so they touch but share
        // no pixel.
        EXPECT_FALSE(
            iBlockBlitter32::blitBlock(state, canvas.get(), {0, 0, 50, 50}, image.get(), {0, 0, 200, 100}));
        // This rectangle lies inside the clip, so its zero size is the only reason to refuse it.
        EXPECT_FALSE(
            iBlockBlitter32::blitBlock(state, canvas.get(), {55, 55, 55, 55}, image.get(), {0, 0, 1, 1}));
        auto canvas24 = makeImage(32, 32, kPix24, 1);
        iBlitState state24 = stateFor(canvas24.get());
        EXPECT_FALSE(
            iBlockBlitter32::blitBlock(state24, canvas24.get(), {0, 0, 8, 8}, image.get(), {0, 0, 8, 8}));
    }
}

// A mirrored image with the transparency flag is drawn reversed with transparency; at alpha 128 (and
// through a mask) it is reversed too, so the image does not un-mirror while it fades.
TEST(BlockBlitTest, MirroredBlendsAreReversed) {
    // Opaque pixels make a transparent blend equal to a copy, so the plain mirrored image can
    // serve as the expected result in all three modes.
    auto image = makeImage(9, 3, kPix32, 31, true);
    image->SetTransparent(true);
    auto maskImage = makeImage(9, 3, kPix32, 32);
    // A fully set mask lets each pixel through, leaving the mirroring as the only thing to
    // observe.
    for (int i = 0; i < 27; ++i)
        maskImage->Pixels()[i] = 0xFFFFFFFFu;
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        auto canvas = makeImage(16, 8, kPix32, 33, true);
        iBlitState state = stateFor(canvas.get());
        state.m_flip = 1;
        // Mode 0 blends through the transparency flag alone, mode 1 adds a global alpha and mode 2
        // a mask. An alpha of 254 lets in 1/255 of the canvas, at most 1 per channel before
        // rounding.
        state.m_alpha = mode == 1 ? 254 : 255;
        if (mode == 2) {
            state.m_maskEnabled = true;
            state.m_maskCanvas = maskImage.get();
        }
        ASSERT_TRUE(
            iBlockBlitter32::blitBlock(state, canvas.get(), {2, 1, 11, 4}, image.get(), {0, 0, 9, 3}));
        // At alpha 254 over an opaque canvas the result is within 2 of the source; compare to the mirror.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x) {
                // The first drawn column, x = 2, must show image column 8, and the last, x = 10,
                // column 0.
                const uint32_t got = canvas->At(2 + x, 1 + y), want = image->At(8 - x, y);
                for (int sh = 0; sh < 24; sh += 8)
                    ASSERT_LE(std::abs(int((got >> sh) & 255) - int((want >> sh) & 255)), 2) << x << "," << y;
            }
    }
}

// Safe refusals: a mask that does not cover the source, rows wider than the row buffers, a format without
// a row function, a canvas that lends no pixels; every borrowed block is given back.
TEST(BlockBlitTest, UnsafeBlitsFailAndGiveEverythingBack) {
    auto image = makeImage(20, 10, kPix32, 41);
    auto canvas = makeImage(32, 32, kPix32, 42);
    // Taken once for all cases: each refused blit must leave the canvas unchanged, so the next
    // case starts from the same pixels.
    const std::vector<uint32_t> before = copyOf(canvas.get());
    struct Case {
        const char* name;
        int maskW, maskH;
        PixelFormat_t format;
        int fillH;
        bool refuse;
    };
    const Case cases[] = {
        {"mask narrower", 12, 10, kPix32, 0, false},
        {"mask shorter", 20, 4, kPix32, 0, false},
        {"24-bit image", 0, 0, kPix24, 0, false},
        {"canvas lends nothing", 0, 0, kPix32, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = c.format == kPix32 ? image : makeImage(20, 10, c.format, 43);
        auto maskImage = makeImage(std::max(c.maskW, 1), std::max(c.maskH, 1), kPix32, 44);
        iBlitState state = stateFor(canvas.get());
        // A mask width of 0 means the case runs without a mask; the 1 by 1 image made above is
        // then not attached.
        if (c.maskW > 0) {
            state.m_maskEnabled = true;
            state.m_maskCanvas = maskImage.get();
        }
        // A refused GetPtr returns null without raising the count, so a ReturnPtr call made for it
        // would leave m_out at -1 and fail the check below.
        canvas->m_refuse = c.refuse;
        EXPECT_FALSE(iBlockBlitter32::blitBlock_notclipped(state, canvas.get(), {0, 0, 20, 10}, source.get(),
                                                           {0, 0, 20, 10}));
        canvas->m_refuse = false;
        EXPECT_EQ(canvas->m_out, 0);
        EXPECT_EQ(source->m_out, 0);
        EXPECT_EQ(maskImage->m_out, 0);
        EXPECT_EQ(copyOf(canvas.get()), before);
    }
    // A mirrored blend of a row wider than 6000 pixels.
    auto wide = makeImage(6001, 1, kPix32, 45);
    // 6001 is one pixel over the limit. The flip and the alpha below 255 are both set so that the
    // row takes the mirrored blending road.
    auto wideCanvas = makeImage(6001, 1, kPix32, 46);
    iBlitState state = stateFor(wideCanvas.get());
    state.m_flip = 1;
    state.m_alpha = 100;
    EXPECT_FALSE(
        iBlockBlitter32::blitBlock(state, wideCanvas.get(), {0, 0, 6001, 1}, wide.get(), {0, 0, 6001, 1}));
    EXPECT_EQ(wide->m_out, 0);
    EXPECT_EQ(wideCanvas->m_out, 0);
}

TEST(BlockBlitTest, FillWritesTheColourInsideTheClipOnly) {
    auto canvas = makeImage(20, 20, kPix32Alpha, 51);
    const std::vector<uint32_t> before = copyOf(canvas.get());
    iBlitState state = stateFor(canvas.get());
    state.m_clip = {5, 5, 15, 15};
    // The rectangle reaches past the clip on the left, below and off the canvas; cut by the clip
    // it becomes (5, 8, 10, 15).
    iBlockBlitter32::Fill(state, canvas.get(), IRGB(0x12, 0x34, 0x56, 0x78), {-3, 8, 10, 40});
    EXPECT_EQ(canvas->m_out, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // The colour is stored as the word 0x78123456, with its alpha 0x78 on top, and pixels
            // outside the cut rectangle keep their old value.
            const bool inside = x >= 5 && x < 10 && y >= 8 && y < 15;
            ASSERT_EQ(canvas->At(x, y), inside ? 0x78123456u : before[size_t(y) * 20 + x]) << x << "," << y;
        }
}

} // namespace blockblittest
