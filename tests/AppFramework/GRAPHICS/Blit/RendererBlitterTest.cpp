/*
 * Tests the blitter as drawing code reaches it: settings go into an IArtistCommune, end up in the
 * render context, and have to take effect in the blit. Most tests draw the same image twice, once
 * through the blitter and once by calling iBlockBlitter32 or iRLEBlitter32 with a state copied
 * from the context, and compare all canvas bytes. This works because canvases made with the same
 * size, format and seed start out identical. A third, plain blit shows that a setting really
 * changed the picture. The remaining tests cover fills, a blitter without a canvas, the base
 * class's run-length roads and the row function lookup.
 */
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Blit/BltRowNames.h"
#include "AppFramework/GRAPHICS/Blit/iBlockBlitter32.h"
#include "AppFramework/GRAPHICS/Blit/iRLEBlitter32.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "Utils/Values/SmartBody.h"

namespace rendererblittertest {

// A canvas with real pixels that counts the blocks it lends.
class PixelCanvas : public ACanvas {
public:
    // Fills the pixels with random bytes from the seed, so two canvases of the same size, format
    // and seed are equal until something draws on them. The fixture and the expected canvases both
    // use seed 11 for this reason.
    PixelCanvas(int width, int height, PixelFormat_t format, uint32_t seed) : ACanvas(nullptr) {
        m_width = width;
        m_height = height;
        m_pixelFormat = format;
        const int bpp = GetNumberOfBytesPerPixel(format);
        // Rows have no padding, and the tests count on it when they find a pixel at (y * 48 + x) *
        // 4.
        m_stride = width * bpp;
        m_bytes.resize(size_t(width) * size_t(height) * size_t(bpp));
        std::mt19937 rng(seed);
        for (auto& b : m_bytes)
            b = uint8_t(rng());
    }
    const uint8_t* GetRLEPtr() override { return nullptr; }
    const uint8_t* GetRLEEndPtr() override { return nullptr; }
    // Each lend counts up and each ReturnPtr counts down, so m_out at 0 after a blit means that
    // the calls were balanced, also on roads that leave early.
    uint8_t* GetPtr(bool, MemoryAccess_t) override {
        ++m_out;
        return m_bytes.data();
    }
    uint8_t* GetEndPtr() override { return m_bytes.data() + m_bytes.size(); }
    void ReturnPtr() override { --m_out; }
    void Clear(IRGB*) override {}
    IRGB GetColor(int, int) override { return IRGB(0u); }
    void SetPalette(IPalette*) override {}
    ACanvas* Clone(int, int) override { return nullptr; }
    void SetTransparent(bool on) { m_hasAlpha = on; }
    // Valid for four-byte formats only. The bytes are copied because the vector holds uint8_t and
    // not 32-bit values.
    uint32_t At(int x, int y) const {
        uint32_t p;
        std::memcpy(&p, &m_bytes[size_t(y) * size_t(m_stride) + size_t(x) * 4], 4);
        return p;
    }

    std::vector<uint8_t> m_bytes;
    int m_out = 0;

protected:
    void allocateImage(int, int, PixelFormat_t) override {}
    void allocateRLEData(uint8_t*, uint32_t, bool) override {}
};

CountedPointer<PixelCanvas> makeCanvas(int w, int h, PixelFormat_t format, uint32_t seed) {
    return CountedPointer<PixelCanvas>(new PixelCanvas(w, h, format, seed));
}

// A kPixRLE8 or kPixRLEAlpha8 image: every row one opaque run of palette indexes after a transparent run.
class RunImage : public MemoryImage {
public:
    RunImage(int w, int h, PixelFormat_t format) {
        std::vector<uint8_t> data;
        for (int y = 0; y < h; ++y) {
            // The transparent run is 1, 2 or 3 pixels long, changing from row to row, so a row
            // decoded from the wrong place shows up as a shift. Row 4 of a 20-pixel image has a
            // gap of 2 and then 18 indexes.
            const int gap = 1 + y % 3;
            data.insert(data.end(), {uint8_t(gap), 0, 0});
            data.push_back(0);
            if (format != kPixRLEAlpha8)
                data.push_back(0);
            // The length is one byte and has to be above 0, which holds for the widths of 20 and 8
            // used here.
            data.push_back(uint8_t(w - gap));
            // The remainder plus 1 lies between 1 and 250, so no pixel of the opaque run gets the
            // transparent index 0. For x = 1 and y = 0 it is 8.
            for (int x = gap; x < w; ++x)
                data.push_back(uint8_t(1 + (x * 7 + y * 13) % 250));
        }
        AllocateRLEData(w, h, data.data(), uint32_t(data.size()), true);
        m_pixelFormat = format;
        std::vector<RGBA_t> colours(256);
        std::mt19937 rng(3);
        for (auto& c : colours)
            c = RGBA_t{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
        colours[0] = RGBA_t{0, 0, 0, 0};
        CountedPointer<IPalette> palette(new IPalette);
        palette->SetEntries(0, 256, colours.data());
        m_palette = palette;
    }
};

// A drawing context holding one 32-bit blitter over a 48 x 40 canvas, as the image nodes reach it.
struct ContextFixture {
    IArtistCommune commune{kPix32, nullptr};
    CountedPointer<PixelCanvas> canvas;
    APrimitiveRendererBlitter* blitter = nullptr;

    // The renderer is adopted first, then the canvas is attached, and only then is the blitter
    // asked for. The cast gives null if the commune returns another kind of renderer, which the
    // first test checks. The local pointer made is gone when the constructor ends, so blitter is
    // usable only while the commune keeps the renderer.
    explicit ContextFixture(PixelFormat_t format = kPix32) : canvas(makeCanvas(48, 40, format, 11)) {
        CountedPointer<APrimitiveRenderer> made(new IPrimitiveRendererBlitter32);
        commune.adoptRenderers({made});
        commune.AttachCanvas(canvas.get());
        blitter = dynamic_cast<APrimitiveRendererBlitter*>(commune.GetPrimitiveBlitter());
    }
    iRenderContext& context() { return blitter->GetRenderContext(); }
};

// The blit state the render context stands for, written out field by field.
iBlitState stateOf(const iRenderContext& context) {
    // A snapshot: later changes to the context do not reach it. Tests take it after their set-up
    // and before the blit, because a blit may itself reset fill modes in the context.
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

TEST(RendererBlitterTest, IsTheContextsBlitterForThirtyTwoBitCanvases) {
    ContextFixture f;
    ASSERT_NE(f.blitter, nullptr);
    EXPECT_STREQ(f.blitter->GetName().c_str(), "Blitter_QX");
    EXPECT_EQ(f.blitter->GetType(), APrimitiveRenderer::kBlitter);
    EXPECT_EQ(f.blitter->GetCanvas(), f.canvas.get());
    EXPECT_EQ(f.blitter->GetClipRect(), tRect<int>(0, 0, 48, 40));
    const std::pair<PixelFormat_t, bool> formats[] = {{kPix32, true},    {kPix32Alpha, true},
                                                      {kPix24, false},   {kPixPalette8, false},
                                                      {kPixRLE8, false}, {kPixRLEAlpha8, false}};
    for (const auto& [format, compatible] : formats) {
        SCOPED_TRACE(int(format));
        EXPECT_EQ(f.blitter->IsCompatible(format), compatible);
        // PixelCanvas holds plain pixels, so the run-length formats get a kPix32 stand-by canvas
        // and are checked through IsCompatible alone; the loop leaves before attaching it.
        auto other = makeCanvas(4, 4, format == kPixRLE8 || format == kPixRLEAlpha8 ? kPix32 : format, 1);
        if (format == kPixRLE8 || format == kPixRLEAlpha8)
            continue;
        EXPECT_EQ(f.blitter->AttachCanvas(other.get()), compatible);
        // Puts the fixture's canvas back, because the other one is released at the end of this
        // pass.
        f.blitter->AttachCanvas(f.canvas.get());
    }
}

// Whatever the context was told (clip, alpha, mask, flips, fill modes, transparency rules) reaches the
// blit: each case draws what the block road draws with the same state written out, and differs from a
// plain copy wherever the setting matters.
TEST(RendererBlitterTest, BlockBlitsReadTheRenderContext) {
    // setUp changes the context before the blit, and changesTheCopy says whether the result has to
    // differ from a blit with untouched settings.
    struct Case {
        const char* name;
        std::function<void(ContextFixture&, PixelCanvas* mask)> setUp;
        bool changesTheCopy;
    };
    const Case cases[] = {
        {"plain copy", [](ContextFixture&, PixelCanvas*) {}, false},
        {"clip",
         [](ContextFixture& f, PixelCanvas*) {
             f.commune.SetClipRect({10, 8, 30, 20});
         },
         true},
        {"alpha", [](ContextFixture& f, PixelCanvas*) { f.commune.SetAlphaTrans(128); }, true},
        {"premultiplied alpha",
         [](ContextFixture& f, PixelCanvas*) {
             f.commune.SetAlphaTrans(77);
             f.context().m_premultiplied = true;
         },
         true},
        {"mirror", [](ContextFixture& f, PixelCanvas*) { f.context().m_flipFlags = 1; }, true},
        {"upside down", [](ContextFixture& f, PixelCanvas*) { f.context().m_flipFlags = 2; }, true},
        {"scaled", [](ContextFixture& f, PixelCanvas*) { f.context().m_horzFillMode = 1; }, true},
        {"colour key off",
         [](ContextFixture& f, PixelCanvas*) {
             f.context().m_colorKey = false;
             f.context().m_flipFlags = 1;
         },
         true},
        {"mask",
         [](ContextFixture& f, PixelCanvas* mask) {
             IMaskState state;
             state.Set(0, 0, mask, false, false);
             f.commune.SetClipMask(state);
         },
         true},
        {"inverted mask with alpha",
         [](ContextFixture& f, PixelCanvas* mask) {
             IMaskState state;
             state.Set(0, 0, mask, true, false);
             f.commune.SetClipMask(state);
             f.commune.SetAlphaTrans(200);
         },
         true},
        {"mask switched off",
         [](ContextFixture& f, PixelCanvas* mask) {
             IMaskState state;
             state.Set(0, 0, mask, false, false);
             f.commune.SetClipMask(state);
             f.commune.EnableMask(false);
         },
         false},
    };
    // d is 30 by 20 and s is 20 by 12, so an unscaled blit covers only (3, 2) to (23, 14). The
    // "scaled" case stretches the 20 columns over all 30.
    const tRect<int> d(3, 2, 3 + 30, 2 + 20), s(2, 1, 22, 13); // unscaled, s crops d
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = makeCanvas(34, 24, kPix32, 7);
        image->SetTransparent(true);
        auto mask = makeCanvas(34, 24, kPix32, 9);
        ContextFixture f;
        // Starts with the same pixels as f but gets no set-up, so it shows what a blit without the
        // setting looks like.
        ContextFixture plain;
        c.setUp(f, mask.get());
        auto expected = makeCanvas(48, 40, kPix32, 11);
        iBlitState state = stateOf(f.context());
        const bool expectedDrawn = iBlockBlitter32::blitBlock(state, expected.get(), d, image.get(), s);

        // The direct call decides which result is expected, so the two roads have to agree on the
        // return value as well as on the pixels.
        EXPECT_EQ(f.blitter->blitBlock(d, image.get(), s), expectedDrawn);
        ASSERT_TRUE(plain.blitter->blitBlock(d, image.get(), s));
        EXPECT_EQ(f.canvas->m_bytes, expected->m_bytes);
        // Agreement with the expected canvas would also hold if both roads ignored a setting. This
        // comparison rules that out, and for the switched-off mask it demands the plain picture.
        EXPECT_EQ(f.canvas->m_bytes != plain.canvas->m_bytes, c.changesTheCopy);
        EXPECT_EQ(f.canvas->m_out, 0);
        EXPECT_EQ(image->m_out, 0);
        EXPECT_EQ(mask->m_out, 0);
    }
}

// A plain and a mirrored copy through the context, checked pixel by pixel.
TEST(RendererBlitterTest, CopiesLandWhereTheContextSays) {
    // Bit 1 mirrors left to right and bit 2 turns upside down, so 3 does both.
    for (uint32_t flip : {0u, 1u, 3u}) {
        SCOPED_TRACE(flip);
        ContextFixture f;
        auto before = f.canvas->m_bytes;
        auto image = makeCanvas(10, 6, kPix32, 21);
        f.context().m_flipFlags = flip;
        f.commune.SetClipRect({0, 0, 48, 5}); // cuts the last two destination rows
        ASSERT_TRUE(f.blitter->blitBlock({20, 0, 30, 6}, image.get(), {0, 0, 10, 6}));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 48; ++x) {
                uint32_t want;
                std::memcpy(&want, &before[size_t(y * 48 + x) * 4], 4);
                // Columns 20 to 29 and rows 0 to 4 are drawn; all other pixels have to keep their
                // earlier bytes.
                if (x >= 20 && x < 30 && y < 5) {
                    // With flip 3, canvas pixel (20, 0) shows image pixel (9, 5), and row 4 shows
                    // image row 1. The clip cuts the destination, so the rows that remain keep
                    // their mirrored places.
                    const int sx = flip & 1 ? 9 - (x - 20) : x - 20;
                    const int sy = flip & 2 ? 5 - y : y;
                    want = image->At(sx, sy);
                }
                ASSERT_EQ(f.canvas->At(x, y), want) << x << "," << y;
            }
    }
}

// Tiling is not a block blit: the context's fill modes come back as 0 and the image is cropped.
TEST(RendererBlitterTest, TileModeIsResetInTheContext) {
    ContextFixture f;
    ContextFixture plain;
    auto image = makeCanvas(8, 8, kPix32, 4);
    f.context().m_horzFillMode = iRenderContext::kFillTile;
    f.context().m_vertFillMode = iRenderContext::kFillTile;
    // The blit writes the reset modes into the shared context, so a caller who wants tiling later
    // has to set them again. Of the 30 by 30 destination only 8 by 8 pixels are drawn, as the
    // comparison with the plain blit shows.
    ASSERT_TRUE(f.blitter->blitBlock({0, 0, 30, 30}, image.get(), {0, 0, 8, 8}));
    EXPECT_EQ(f.context().m_horzFillMode, 0);
    EXPECT_EQ(f.context().m_vertFillMode, 0);
    ASSERT_TRUE(plain.blitter->blitBlock({0, 0, 30, 30}, image.get(), {0, 0, 8, 8}));
    EXPECT_EQ(f.canvas->m_bytes, plain.canvas->m_bytes);
}

// Run-length images through the context: the fast roads and the full road (alpha with a cut clip).
TEST(RendererBlitterTest, RunLengthBlitsReadTheRenderContext) {
    struct Case {
        const char* name;
        PixelFormat_t imageFormat, canvasFormat;
        tRect<int> clip;
        int alpha;
        uint32_t flip;
    };
    // Image and destination are both 20 by 12, so nothing is scaled. The clip {5, 4, 20, 14} takes
    // three columns off the left, two off the right, and one row each off the top and bottom.
    const Case cases[] = {
        {"whole rows", kPixRLE8, kPix32, {0, 0, 48, 40}, 255, 0},
        {"cut by the clip", kPixRLE8, kPix32, {5, 4, 20, 14}, 255, 0},
        {"alpha cut by the clip", kPixRLE8, kPix32, {5, 4, 20, 14}, 128, 0},
        {"alpha rows mirrored", kPixRLEAlpha8, kPix32, {0, 0, 48, 40}, 255, 1},
        {"alpha rows onto alpha canvas", kPixRLEAlpha8, kPix32Alpha, {5, 4, 20, 14}, 90, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunImage image(20, 12, c.imageFormat);
        ContextFixture f(c.canvasFormat);
        ContextFixture plain(c.canvasFormat);
        f.commune.AttachCanvas(f.canvas.get());
        f.commune.SetClipRect(c.clip);
        f.commune.SetAlphaTrans(c.alpha);
        f.context().m_flipFlags = c.flip;
        auto expected = makeCanvas(48, 40, c.canvasFormat, 11);
        const tRect<int> d(2, 3, 22, 15), s(0, 0, 20, 12);
        // The expected canvas is drawn first, from a state read before the blitter under test has
        // had a chance to touch the context.
        ASSERT_TRUE(iRLEBlitter32::blitRLE(stateOf(f.context()), expected.get(), d, &image, s));
        ASSERT_TRUE(f.blitter->blitRLE(d, &image, s));
        ASSERT_TRUE(plain.blitter->blitRLE(d, &image, s));
        EXPECT_EQ(f.canvas->m_bytes, expected->m_bytes);
        EXPECT_EQ(f.canvas->m_out, 0);
        // The "whole rows" case uses the full canvas as clip, full alpha and no flip, which is
        // also what the plain fixture draws with, so only the other cases have to differ.
        if (std::string(c.name) != "whole rows") {
            EXPECT_NE(f.canvas->m_bytes, plain.canvas->m_bytes);
        }
    }
}

TEST(RendererBlitterTest, FillWritesTheClippedRectangle) {
    ContextFixture f;
    auto before = f.canvas->m_bytes;
    f.commune.SetClipRect({4, 4, 20, 30});
    // The rectangle from (-5, 10) to (10, 50) and the clip from (4, 4) to (20, 30) share columns 4
    // to 9 and rows 10 to 29. The colour is stored as it is, with its alpha of 0x80 and no
    // blending.
    f.blitter->Fill(IRGB(0x80123456u), {-5, 10, 10, 50});
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) {
            uint32_t want;
            std::memcpy(&want, &before[size_t(y * 48 + x) * 4], 4);
            if (x >= 4 && x < 10 && y >= 10 && y < 30)
                want = 0x80123456u;
            ASSERT_EQ(f.canvas->At(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(f.canvas->m_out, 0);
}

// Without a canvas nothing is drawn and nothing fails hard.
TEST(RendererBlitterTest, WithoutACanvasNothingIsDrawn) {
    // No canvas is ever attached. The three blits report this by returning false, while Fill has
    // no result and simply has to return.
    CountedPointer<IPrimitiveRendererBlitter32> held(new IPrimitiveRendererBlitter32);
    IPrimitiveRendererBlitter32& blitter = *held;
    auto image = makeCanvas(8, 8, kPix32, 4);
    RunImage runs(8, 8, kPixRLE8);
    EXPECT_FALSE(blitter.blitBlock({0, 0, 8, 8}, image.get(), {0, 0, 8, 8}));
    EXPECT_FALSE(blitter.blitRLE({0, 0, 8, 8}, &runs, {0, 0, 8, 8}));
    EXPECT_FALSE(blitter.blitRLE_notclipped({0, 0, 8, 8}, &runs));
    blitter.Fill(IRGB(0xFF000000u), {0, 0, 8, 8});
    EXPECT_EQ(image->m_out, 0);
}

// The format-independent base: no fast whole-row road, and the column-range road for kPixRLE8 only.
class BaseOnlyBlitter : public APrimitiveRendererBlitter {
public:
    // Overrides just enough to be created, with a lookup that finds no row function, so the
    // run-length calls below run the base class's own code.
    explicit BaseOnlyBlitter(ACanvas* canvas) : APrimitiveRendererBlitter("base", canvas) {}
    bool IsCompatible(PixelFormat_t format) override { return format == kPix32; }
    void Fill(const IRGB&, const tRect<int>&) override {}
    BltFn getBltFn(BltFnType_t, PixelFormat_t, PixelFormat_t) override { return nullptr; }
};

TEST(RendererBlitterTest, BaseRunLengthRoads) {
    auto canvas = makeCanvas(48, 40, kPix32, 11);
    auto expected = makeCanvas(48, 40, kPix32, 11);
    const auto untouched = canvas->m_bytes;
    CountedPointer<BaseOnlyBlitter> blitter(new BaseOnlyBlitter(canvas.get()));
    RunImage runs(20, 12, kPixRLE8);
    RunImage alphaRuns(20, 12, kPixRLEAlpha8);
    // The base answers true here although it draws nothing, so a true result from this call does
    // not prove that pixels were written.
    EXPECT_TRUE(blitter->blitRLE_notclipped({0, 0, 20, 12}, &runs));
    EXPECT_EQ(canvas->m_bytes, untouched);
    EXPECT_FALSE(blitter->blitRLE_clipped({0, 0, 20, 12}, &alphaRuns, {0, 0, 20, 12}));
    EXPECT_EQ(canvas->m_bytes, untouched);
    // The direct call below needs the same clip written into its own state; the other fields of
    // that state keep their defaults.
    blitter->SetClipRect({3, 2, 15, 9});
    iBlitState state;
    state.m_clip = {3, 2, 15, 9};
    ASSERT_TRUE(iRLEBlitter32::blitRLE_clipped(state, expected.get(), {0, 0, 20, 12}, &runs, {0, 0, 20, 12}));
    EXPECT_TRUE(blitter->blitRLE_clipped({0, 0, 20, 12}, &runs, {0, 0, 20, 12}));
    EXPECT_EQ(canvas->m_bytes, expected->m_bytes);
    // Both canvases would also match if neither call drew anything, so the picture has to differ
    // from the starting pixels too.
    EXPECT_NE(canvas->m_bytes, untouched);
}

// Searches the 32-bit list only, so a row function for a narrower canvas comes out as "unnamed"
// and fails the lookup test, which bltrownames::nameOf would not show.
std::string rowName(BltFn fn) {
    if (fn == nullptr)
        return "null";
    for (const auto& [name, row] : bltrownames::all())
        if (row == fn)
            return name;
    return "unnamed";
}

TEST(RendererBlitterTest, RowFunctionLookup) {
    struct Case {
        // Kept as a plain number so that the table can hold values such as 0 and 17, which have no
        // row function; it is cast to the enum at the call.
        int operation;
        PixelFormat_t source, destination;
        const char* name;
    };
    // The number alone does not choose the row: 9 gives bltClip_r8_i32 for a kPixRLE8 source but
    // null for a kPix32 one. A kPix32Alpha source shares the i32 rows, and a pair of formats
    // without a row gives null rather than a substitute.
    const Case cases[] = {
        {7, kPixPalette8, kPix32, "bltFlip_i8_i32"},
        {9, kPix32, kPix32, "null"},
        {12, kPixRLEAlpha8, kPix32Alpha, "bltScale_ra8_ia32"},
        {5, kPix24, kPix32, "null"},
        {1, kPix32Alpha, kPix32Alpha, "blt_i32_ia32"},
        {9, kPixRLE8, kPix32, "bltClip_r8_i32"},
        {0, kPix32, kPix32, "null"},
        {17, kPix32, kPix32, "null"},
    };
    CountedPointer<IPrimitiveRendererBlitter32> held(new IPrimitiveRendererBlitter32);
    IPrimitiveRendererBlitter32& blitter = *held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(rowName(blitter.getBltFn(APrimitiveRendererBlitter::BltFnType_t(c.operation), c.source,
                                           c.destination)),
                  c.name);
    }
}

} // namespace rendererblittertest
