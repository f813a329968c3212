/*
 * Tests the 32-bit run-length blitter from end to end. An image is encoded from known palette
 * indexes, drawn through iRLEBlitter32::blitRLE onto a canvas of one colour, and each canvas pixel
 * is compared with a colour worked out from the same indexes. Unscaled opaque blits take the fast
 * roads; clipped blending, scaling, tiling and mirroring take the full roads, whose results differ
 * in places between the two run-length formats. The canvas counts the pixel blocks it has lent in
 * m_out, which has to be back at 0 after a blit, failed ones included.
 */
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Blit/BlitTestSupport.h"
#include "AppFramework/GRAPHICS/Blit/BltBlend.h"
#include "AppFramework/GRAPHICS/Blit/iBresenhamRowStepper.h"
#include "AppFramework/GRAPHICS/Blit/iRLEBlitter32.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "Utils/Values/SmartBody.h"

namespace rleblittest {

// A run-length image built from palette indexes (0 transparent), in either run-length format.
class RunLengthImage : public MemoryImage {
public:
    // Encodes each row from left to right, and no run crosses into the next row. A transparent run
    // of three pixels is 3, 0, 0 in both formats. The opaque pixels 5, 6, 7 become 0, 0, 3, 5, 6,
    // 7 in kPixRLE8 and 0, 3, 5, 6, 7 in kPixRLEAlpha8, which has one zero fewer before the count.
    RunLengthImage(int w, int h, const std::vector<uint8_t>& indexes, PixelFormat_t format,
                   const RGBA_t* colours)
        : m_indexes(indexes) {
        std::vector<uint8_t> data;
        const bool alpha = format == kPixRLEAlpha8;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w;) {
                int n = 0;
                // A run ends at 250 pixels because its length is stored in one byte; a longer
                // stretch simply becomes several runs.
                while (x + n < w && n < 250 && indexes[size_t(y) * w + x + n] == 0)
                    ++n;
                if (n > 0) { // a transparent run
                    data.insert(data.end(), {uint8_t(n), 0, 0});
                    x += n;
                    continue;
                }
                // The pixel at x is known not to be 0 here, so n is at least 1 and the row loop
                // always moves forward.
                while (x + n < w && n < 250 && indexes[size_t(y) * w + x + n] != 0)
                    ++n;
                data.push_back(0);
                if (!alpha)
                    data.push_back(0);
                data.push_back(uint8_t(n));
                for (int i = 0; i < n; ++i)
                    data.push_back(indexes[size_t(y) * w + x + i]);
                x += n;
            }
        }
        AllocateRLEData(w, h, data.data(), uint32_t(data.size()), true);
        // Set after AllocateRLEData, so that this format stands whatever the call stored.
        m_pixelFormat = format;
        CountedPointer<IPalette> palette(new IPalette);
        palette->SetEntries(0, 256, colours);
        m_palette = palette;
    }
    // Reads the indexes the image was built from, not the encoded bytes, so expected values do not
    // depend on the decoder under test.
    uint8_t Index(int x, int y) const { return m_indexes[size_t(y) * m_width + x]; }
    std::vector<uint8_t> m_indexes;
};

using blittest::stateFor;

// A lending canvas filled with one colour.
class CanvasImage : public blittest::LendingImage {
public:
    CanvasImage(int w, int h, PixelFormat_t format = kPix32, uint32_t fill = 0xFF101010u) {
        Allocate(w, h, format);
        // Writes whole 32-bit values without regard to a stride, so this works for four-byte
        // formats whose rows follow each other directly.
        for (int i = 0; i < w * h; ++i)
            Pixels()[i] = fill;
    }
};

struct Fixture {
    std::vector<RGBA_t> colours = std::vector<RGBA_t>(256);
    // The fixed seed gives the same palette in each test and each run.
    Fixture() {
        std::mt19937 rng(5);
        for (auto& c : colours)
            c = RGBA_t{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
        colours[0] = RGBA_t{0, 0, 0, 0}; // the full roads decode transparent runs as entry 0
    }
    // Packs an entry as the canvas stores it, with alpha in the top byte and blue in the lowest:
    // alpha 255, red 1, green 2, blue 3 gives 0xFF010203.
    uint32_t colour(uint8_t index) const {
        const RGBA_t& c = colours[index];
        return uint32_t(c.alpha) << 24 | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
    }
    // Forces about a quarter of the pixels to index 0, so rows mix short transparent and opaque
    // runs. The same seed and size give the same image.
    CountedPointer<RunLengthImage> image(int w, int h, PixelFormat_t format, uint32_t seed) const {
        std::mt19937 rng(seed);
        std::vector<uint8_t> indexes(size_t(w) * h);
        for (auto& i : indexes)
            i = rng() % 4 == 0 ? 0 : uint8_t(rng());
        return CountedPointer<RunLengthImage>(new RunLengthImage(w, h, indexes, format, colours.data()));
    }
};

// Walks the stepper as a blit does: the current source row is used first, then Advance tells how
// many source rows to move on for the next destination row.
TEST(RLEBlitTest, RowStepperSequences) {
    struct Case {
        int s, d;
        std::vector<long> rows;
    };
    std::vector<long> halves;
    // Halving 100 rows takes row 0 and then the odd rows: r = 1 gives 1, r = 2 gives 3 and r = 49
    // gives 97.
    for (long r = 0; r < 50; ++r)
        halves.push_back(r == 0 ? 0 : 2 * r - 1);
    // The exact sequences matter, because rows are not spread evenly: 2 onto 4 repeats row 0 three
    // times and shows row 1 once, where plain doubling would give 0, 0, 1, 1.
    const Case cases[] = {{2, 4, {0, 0, 0, 1}},
                          {3, 6, {0, 0, 0, 1, 1, 2}},
                          {4, 2, {0, 1}},
                          {100, 50, halves},
                          {3, 3, {0, 1, 2}}};
    for (const Case& c : cases) {
        iBresenhamRowStepper stepper{c.s, c.d};
        std::vector<long> rows;
        long source = 0;
        for (long k = 0; k < stepper.GetCount(); ++k) {
            rows.push_back(source);
            source += stepper.Advance();
        }
        EXPECT_EQ(rows, c.rows) << c.s << " onto " << c.d;
    }
}

// Unscaled opaque blits, inside the clip or cut by it, in both formats and onto both canvas formats, show
// the image's colours where the index is not 0 and leave the canvas elsewhere.
TEST(RLEBlitTest, FastRoadsDrawTheImageAndCutItToTheClip) {
    Fixture f;
    struct Case {
        PixelFormat_t format, canvasFormat;
        tRect<int> d, clip;
    };
    // The destinations are 100 by 100 like the image, so nothing is scaled. The first lies inside
    // the clip, the second loses ten columns at the canvas's left edge, and the clip {40, 25, 100,
    // 90} cuts the third on all four sides.
    const Case cases[] = {
        {kPixRLE8, kPix32, {10, 10, 110, 110}, {0, 0, 160, 140}},
        {kPixRLE8, kPix32, {-10, 10, 90, 110}, {0, 0, 160, 140}},
        {kPixRLE8, kPix32, {30, 20, 130, 120}, {40, 25, 100, 90}},
        {kPixRLEAlpha8, kPix32, {10, 10, 110, 110}, {0, 0, 160, 140}},
        {kPixRLEAlpha8, kPix32Alpha, {30, 20, 130, 120}, {40, 25, 100, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << toString(c.format) << " d.left " << c.d.left << " clip " << c.clip.left);
        auto image = f.image(100, 100, c.format, 9);
        CanvasImage canvas(160, 140, c.canvasFormat);
        iBlitState state = stateFor(&canvas);
        state.m_clip = c.clip;
        ASSERT_TRUE(iRLEBlitter32::blitRLE(state, &canvas, c.d, image.get(), {0, 0, 100, 100}));
        EXPECT_EQ(canvas.m_out, 0);
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 160; ++x) {
                // The right and bottom edges are exclusive. Inside, the image pixel is found by
                // subtracting d's corner, so with d.left at -10 canvas column 0 shows image column
                // 10.
                const bool inside =
                    x >= std::max(c.d.left, c.clip.left) && x < std::min(c.d.right, c.clip.right) &&
                    y >= std::max(c.d.top, c.clip.top) && y < std::min(c.d.bottom, c.clip.bottom);
                const uint8_t index = inside ? image->Index(x - c.d.left, y - c.d.top) : 0;
                // An assertion rather than an expectation, so a broken blit reports its first
                // wrong pixel and not up to 22400 of them.
                ASSERT_EQ(canvas.At(x, y), index != 0 ? f.colour(index) : 0xFF101010u) << x << "," << y;
            }
    }
}

// Clipped blending, scaling, tiling and mirroring go through the full roads.
TEST(RLEBlitTest, FullRoadsBlendScaleTileAndMirror) {
    Fixture f;
    for (PixelFormat_t format : {kPixRLE8, kPixRLEAlpha8}) {
        SCOPED_TRACE(toString(format));
        // At alpha 128, cut by the clip: the linear blend for 8-bit runs, the straight one with alpha.
        {
            auto image = f.image(100, 100, format, 3);
            CanvasImage canvas(160, 140);
            iBlitState state = stateFor(&canvas);
            state.m_alpha = 128;
            ASSERT_TRUE(
                iRLEBlitter32::blitRLE(state, &canvas, {-10, 10, 90, 110}, image.get(), {0, 0, 100, 100}));
            for (int y = 10; y < 110; ++y)
                for (int x = 0; x < 90; ++x) {
                    const uint8_t index = image->Index(x + 10, y - 10);
                    uint32_t want = 0xFF101010u;
                    // These runs are opaque, so in the format with alpha the effective value is
                    // 255 * 128 / 255 = 128. Both formats therefore blend at 128 and differ only
                    // in the formula.
                    if (format == kPixRLE8 && index != 0)
                        want = bltblend::linear(f.colour(index), 0xFF101010u, 128);
                    else if (format == kPixRLEAlpha8 && index != 0)
                        want = bltblend::straightOver(f.colour(index), 0xFF101010u, 255 * 128 / 255);
                    ASSERT_EQ(canvas.At(x, y), want) << x << "," << y;
                }
        }
        // Tiling anchored at d's corner, the first tile starting at source column 30: an 8-bit row repeats
        // its 70 decoded columns (30 to 99), a row with alpha whole image rows from column 0.
        {
            auto image = f.image(100, 100, format, 4);
            CanvasImage canvas(640, 100);
            iBlitState state = stateFor(&canvas);
            state.m_clip = {30, 0, 640, 480};
            state.m_fillModeH = 2;
            ASSERT_TRUE(
                iRLEBlitter32::blitRLE(state, &canvas, {0, 0, 250, 100}, image.get(), {0, 0, 100, 100}));
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 260; ++x) {
                    // At x = 100 the 8-bit row starts over at column 30, since (100 - 30) % 70 is
                    // 0, while the row with alpha shows column 0.
                    const int column = format == kPixRLE8 ? 30 + (x - 30) % 70 : x % 100;
                    const uint8_t index = x >= 30 && x < 250 ? image->Index(column, y) : 0;
                    ASSERT_EQ(canvas.At(x, y), index ? f.colour(index) : 0xFF101010u) << x << "," << y;
                }
        }
        // Vertical scaling of 2 rows onto 4 shows rows 0, 0, 0, 1; without vertical scaling only 2 rows.
        for (int mode : {1, 0}) {
            // Two rows of three pixels, with indexes 5 and 8 in the first column. Mode 1 therefore
            // shows 5, 5, 5, 8 down that column; mode 0 shows 5, 8 and leaves two rows of canvas.
            std::vector<uint8_t> idx = {5, 6, 7, 8, 9, 10};
            CountedPointer<RunLengthImage> image(new RunLengthImage(3, 2, idx, format, f.colours.data()));
            CanvasImage canvas(8, 8);
            iBlitState state = stateFor(&canvas);
            state.m_fillModeV = mode;
            state.m_fillModeH = 1;
            ASSERT_TRUE(iRLEBlitter32::blitRLE(state, &canvas, {0, 0, 3, 4}, image.get(), {0, 0, 3, 2}));
            const int expectRows[4] = {0, 0, 0, 1};
            for (int y = 0; y < 4; ++y) {
                const bool drawn = mode == 1 || y < 2;
                const uint32_t want =
                    drawn ? f.colour(idx[size_t(mode == 1 ? expectRows[y] : y) * 3]) : 0xFF101010u;
                EXPECT_EQ(canvas.At(0, y), want) << "mode " << mode << " row " << y;
            }
        }
        // Flipped both ways: the image's top-left pixel lands at the bottom right.
        {
            auto image = f.image(7, 5, format, 6);
            CanvasImage canvas(10, 10);
            iBlitState state = stateFor(&canvas);
            state.m_flip = 3;
            ASSERT_TRUE(iRLEBlitter32::blitRLE(state, &canvas, {1, 2, 8, 7}, image.get(), {0, 0, 7, 5}));
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) {
                    // Canvas pixel (1, 2), the corner of d, shows image pixel (6, 4), the last of
                    // the 7 by 5 image.
                    const uint8_t index = image->Index(6 - x, 4 - y);
                    ASSERT_EQ(canvas.At(1 + x, 2 + y), index ? f.colour(index) : 0xFF101010u)
                        << x << "," << y;
                }
        }
    }
}

// A run with alpha onto an empty kPix32Alpha pixel is filled (the 32-bit-alpha rows), onto kPix32 blended.
TEST(RLEBlitTest, AlphaRowsOntoAlphaCanvasesFillEmptyPixels) {
    Fixture f;
    const uint8_t data[] = {254, 1, 9, 100, 0}; // mode 254: runs carry alpha; one pixel of index 9, alpha 100
    for (PixelFormat_t canvasFormat : {kPix32Alpha, kPix32}) {
        CountedPointer<RunLengthImage> image(new RunLengthImage(1, 1, {9}, kPixRLEAlpha8, f.colours.data()));
        // Replaces the constructor's encoding, which can only write opaque runs, with the
        // hand-written one that carries an alpha of 100.
        image->AllocateRLEData(1, 1, const_cast<uint8_t*>(data), sizeof data, true);
        CanvasImage canvas(2, 2, canvasFormat, 0);
        iBlitState state = stateFor(&canvas);
        state.m_colourKey = false;
        ASSERT_TRUE(iRLEBlitter32::blitRLE(state, &canvas, {0, 0, 1, 1}, image.get(), {0, 0, 1, 1}));
        // The colour's own alpha is removed because straightFill is given the run's alpha of 100
        // separately.
        const uint32_t c = f.colour(9) & 0x00FFFFFFu;
        EXPECT_EQ(canvas.At(0, 0), canvasFormat == kPix32Alpha ? bltblend::straightFill(c, 100)
                                                               : bltblend::straightOver(f.colour(9), 0, 100));
    }
}

// blitRLE reports what it can't draw by returning false: an image without runs, a row too wide for
// the buffers, or a canvas that lends no pixels.
TEST(RLEBlitTest, UnsafeBlitsFail) {
    Fixture f;
    CanvasImage canvas(64, 64);
    // Not run-length encoded.
    CanvasImage plain(8, 8);
    iBlitState state = stateFor(&canvas);
    EXPECT_FALSE(iRLEBlitter32::blitRLE(state, &canvas, {0, 0, 8, 8}, &plain, {0, 0, 8, 8}));
    // A full-road row wider than the row buffers.
    auto wide = f.image(6001, 1, kPixRLE8, 8);
    state.m_fillModeH = 1;
    EXPECT_FALSE(iRLEBlitter32::blitRLE(state, &canvas, {0, 0, 64, 1}, wide.get(), {0, 0, 6001, 1}));
    // A canvas without pixels, on every road.
    auto image = f.image(10, 10, kPixRLE8, 9);
    canvas.m_refuse = true;
    for (int road = 0; road < 3; ++road) {
        // A fresh state for each pass, because the one above still has its horizontal fill mode
        // set. Pass 0 draws whole rows, pass 1 has two columns cut off at the left, and pass 2 is
        // mirrored.
        iBlitState s = stateFor(&canvas);
        s.m_flip = road == 2 ? 1 : 0;
        const tRect<int> d = road == 1 ? tRect<int>(-2, 0, 8, 10) : tRect<int>(0, 0, 10, 10);
        EXPECT_FALSE(iRLEBlitter32::blitRLE(s, &canvas, d, image.get(), {0, 0, 10, 10})) << road;
    }
    EXPECT_EQ(canvas.m_out, 0);
}

} // namespace rleblittest
