/*
 * Checks a pixel canvas: creation and reallocation, cloning, colour reads, saving as PNG, and
 * drawing on one memory block through both Cairo and a blitter. Pixels are examined as 32-bit
 * words with alpha in the top byte, then red, green and blue, the colours premultiplied by alpha.
 * The helpers read and write such words between GetPtr and ReturnPtr, so tests can plant known
 * values, run an operation and compare. CanvasHolder keeps the canvas alive for a scope and lends
 * its raw pointer to the helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "Platform/CairoImage.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Values/IException.h"

namespace canvastest {

// Owns one canvas and releases it when the scope ends, also when a failed ASSERT returns early.
// The canvas has no pixels until create succeeds.
struct CanvasHolder {
    CanvasHolder() : canvas(new qxSkiaCanvas(nullptr)) {}
    ~CanvasHolder() { SmartBody::release(canvas); }
    qxSkiaCanvas* operator->() const { return canvas; }
    qxSkiaCanvas* canvas;
};

// Reads one pixel at byte offset y * stride + x * 4; with a stride of 28, pixel (2, 1) starts at
// byte 36. The canvas must have pixels and (x, y) must lie inside it, as neither is checked here.
// memcpy keeps the read free of alignment and aliasing trouble.
uint32_t wordAt(qxSkiaCanvas* canvas, int x, int y) {
    uint8_t* p = canvas->GetPtr(true, kMemoryRead);
    uint32_t word;
    std::memcpy(&word, p + size_t(y) * size_t(canvas->GetStride()) + size_t(x) * 4, 4);
    canvas->ReturnPtr();
    return word;
}

// The counterpart of wordAt, with the same preconditions; the word is stored as given, so a
// translucent colour has to be premultiplied by the caller.
void putWord(qxSkiaCanvas* canvas, int x, int y, uint32_t word) {
    uint8_t* p = canvas->GetPtr(true, kMemoryWrite);
    std::memcpy(p + size_t(y) * size_t(canvas->GetStride()) + size_t(x) * 4, &word, 4);
    canvas->ReturnPtr();
}

bool allWords(qxSkiaCanvas* canvas, uint32_t word) {
    for (int y = 0; y < canvas->GetHeight(); ++y)
        for (int x = 0; x < canvas->GetWidth(); ++x)
            if (wordAt(canvas, x, y) != word)
                return false;
    return true;
}

TEST(Canvas, CreateKeepsTheFormatFieldAndClearsByTransparency) {
    struct Case {
        PixelFormat_t format;
        bool transparent;
        uint32_t cleared;
    };
    for (const Case& c : {Case{kPix24, false, 0xFF000000u}, Case{kPix32, false, 0xFF000000u},
                          Case{kPix32Alpha, true, 0u}, Case{kPix565, false, 0xFF000000u}}) {
        CanvasHolder canvas;
        ASSERT_TRUE(canvas->create(SurfaceType_t(1), VideoMemoryLocation_t(2), 7, 5, c.format));
        EXPECT_EQ(canvas->GetPixelFormat(), c.format);
        EXPECT_EQ(canvas->HasAlpha(), c.transparent);
        EXPECT_EQ(canvas->GetWidth(), 7);
        EXPECT_EQ(canvas->GetStride(), 28) << "one 32-bit word per pixel whatever the format";
        // The end pointer lies just past the last row, 140 bytes from the start.
        EXPECT_EQ(canvas->GetEndPtr() - canvas->GetPtr(true, kMemoryRead), 28 * 5);
        canvas->ReturnPtr();
        EXPECT_EQ(canvas->GetSurfaceType(), 1);
        EXPECT_EQ(canvas->GetMemoryLocation(), 2);
        EXPECT_EQ(canvas->GetTransparentColor(), 0u);
        EXPECT_TRUE(allWords(canvas.canvas, c.cleared)) << toString(c.format);
        // A canvas without alpha takes the given colour, while one with alpha still goes to 0
        // although the colour is opaque.
        IRGB opaque(0xFF102030u);
        canvas->Clear(&opaque);
        EXPECT_TRUE(allWords(canvas.canvas, c.transparent ? 0u : 0xFF102030u)) << toString(c.format);
        EXPECT_EQ(canvas->GetRLEPtr(), nullptr);
    }
}

TEST(Canvas, BadSizesFailWithoutEndingTheProcess) {
    // Zero and 16385 are tried in both directions, a negative size for the width. A failed create
    // returns false and leaves the canvas without pixels.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 10}, {16385, 1}, {1, 16385}}) {
        CanvasHolder canvas;
        EXPECT_FALSE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), w, h, kPix32))
            << w << "x" << h;
        EXPECT_EQ(canvas->GetPtr(true, kMemoryRead), nullptr);
    }
    CanvasHolder canvas;
    ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), 4, 3, kPix32));
    putWord(canvas.canvas, 2, 1, 0xFFABCDEFu);
    // Allocate reports a bad size by throwing, where create returns false. It must refuse before
    // it changes anything, since size, format and the pixel written above are checked afterwards.
    for (int bad : {0, -1, 16385})
        EXPECT_THROW(canvas->Allocate(bad, 3, kPix32Alpha), IException) << bad;
    EXPECT_EQ(canvas->GetWidth(), 4);
    EXPECT_EQ(canvas->GetHeight(), 3);
    EXPECT_EQ(canvas->GetPixelFormat(), kPix32);
    EXPECT_EQ(wordAt(canvas.canvas, 2, 1), 0xFFABCDEFu) << "the old pixels stay";
    canvas->Allocate(6, 2, kPix32Alpha);
    EXPECT_EQ(canvas->GetWidth(), 6);
    EXPECT_EQ(canvas->GetStride(), 24);
    EXPECT_TRUE(canvas->HasAlpha());
}

TEST(Canvas, CloneHasTheShapeButNotThePixels) {
    CanvasHolder canvas;
    ASSERT_TRUE(canvas->create(SurfaceType_t(1), VideoMemoryLocation_t(2), 5, 4, kPix24));
    // A white pixel in the source would show up in a clone that copied pixels, as the clones must
    // be black throughout.
    putWord(canvas.canvas, 0, 0, 0xFFFFFFFFu);
    // A zero means "as in the source": {3, 0} on the 5x4 canvas gives 3x4. The last two numbers
    // are the expected size.
    for (auto [w, h, ew, eh] : {std::tuple{0, 0, 5, 4}, {3, 0, 3, 4}, {9, 2, 9, 2}}) {
        auto* clone = static_cast<qxSkiaCanvas*>(canvas->Clone(w, h));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetWidth(), ew);
        EXPECT_EQ(clone->GetHeight(), eh);
        EXPECT_EQ(clone->GetPixelFormat(), kPix24);
        EXPECT_EQ(clone->GetSurfaceType(), 1);
        EXPECT_EQ(clone->GetMemoryLocation(), 2);
        EXPECT_TRUE(allWords(clone, 0xFF000000u));
        SmartBody::release(clone);
    }
    EXPECT_EQ(canvas->Clone(-3, 0), nullptr);
}

TEST(Canvas, GetColorReadsRowFirstUnpremultipliedWithRedAndBlueExchanged) {
    CanvasHolder canvas;
    ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), 8, 3, kPix32Alpha));
    putWord(canvas.canvas, 5, 0, 0xFF112233u);
    putWord(canvas.canvas, 0, 2, 0x80402010u); // premultiplied at alpha 128
    // The arguments are row, then column, so the word put at x = 5, y = 0 is read with (0, 5).
    IRGB c = canvas->GetColor(0, 5);
    EXPECT_EQ(c.GetPacked(), 0xFF332211u);
    c = canvas->GetColor(2, 0);
    EXPECT_EQ(c.alpha, 0x80);
    // Division by alpha rounds to nearest by adding half of 128 first: (16 * 255 + 64) / 128 = 32.
    // Red comes from the word's lowest byte because red and blue are exchanged.
    EXPECT_EQ(c.red, (0x10 * 255 + 64) / 128);
    EXPECT_EQ(c.green, (0x20 * 255 + 64) / 128);
    EXPECT_EQ(c.blue, (0x40 * 255 + 64) / 128);
    EXPECT_EQ(canvas->GetColor(5, 0).GetPacked(), 0u) << "row 5 is outside";
    EXPECT_EQ(canvas->GetColor(-1, 0).GetPacked(), 0u);
}

TEST(Canvas, SaveAsBmpWritesAPngThatImageMagickReadsUnpremultiplied) {
    // Only the file name's last extension is replaced: a dot in a directory name is left alone,
    // and a name without an extension gets one.
    EXPECT_EQ(qxSkiaCanvas::pngPathFor("/a/b/shot3.bmp"), "/a/b/shot3.png");
    EXPECT_EQ(qxSkiaCanvas::pngPathFor("/a.b/shot"), "/a.b/shot.png");
    EXPECT_EQ(qxSkiaCanvas::pngPathFor("shot.x.bmp"), "shot.x.png");

    testsupport::ScopedTempDir dir;
    CanvasHolder canvas;
    ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), 3, 2, kPix32Alpha));
    // Opaque primaries, then a translucent colour, a fully transparent pixel and 0x40404040, which
    // is white at alpha 64. They lie three to a row, so index 4 is x = 1, y = 1.
    const uint32_t words[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80402010u, 0x00000000u, 0x40404040u};
    for (int i = 0; i < 6; ++i)
        putWord(canvas.canvas, i % 3, i / 3, words[i]);
    ASSERT_TRUE(canvas->SaveAsBmp(dir / "shot3.bmp", nullptr));
    ASSERT_TRUE(std::filesystem::exists(dir / "shot3.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "shot3.bmp"));
    // An outside program decodes the PNG, so the check does not rest on the canvas's own code.
    // "rgba:-" gives raw bytes on standard output, 6 pixels * 4 = 24.
    const std::string rgba = testsupport::runProgram({"convert", dir / "shot3.png", "-depth", "8", "rgba:-"});
    ASSERT_EQ(rgba.size(), 24u);
    for (int i = 0; i < 6; ++i) {
        const uint32_t a = words[i] >> 24;
        // Undoes the premultiplication with rounding; alpha 0 is taken apart to avoid a division
        // by zero.
        auto un = [a](uint32_t c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
        const int x = i % 3, y = i / 3;
        const IRGB expected = canvas->GetColor(y, x); // red and blue exchanged
        EXPECT_NEAR(uint8_t(rgba[i * 4 + 0]), expected.blue, 1) << i;
        EXPECT_NEAR(uint8_t(rgba[i * 4 + 1]), expected.green, 1) << i;
        EXPECT_NEAR(uint8_t(rgba[i * 4 + 2]), expected.red, 1) << i;
        EXPECT_EQ(uint8_t(rgba[i * 4 + 3]), a) << i;
        // Red is compared again with a value worked out from the word alone, so that an error
        // shared by GetColor and the saved file cannot hide.
        EXPECT_NEAR(uint8_t(rgba[i * 4 + 0]), un((words[i] >> 16) & 0xFF), 1) << i;
    }
    EXPECT_FALSE(canvas->SaveAsBmp(dir / "missing/shot.bmp", nullptr)) << "no PNG written, so false";
}

TEST(Canvas, CairoDrawingAndBlitterWritesInterleaveWithoutLostPixels) {
    CanvasHolder canvas;
    ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), 40, 20, kPix32));
    // Painter and blitter stay alive together and take turns on the same pixels. Cairo requires a
    // flush before, and a dirty mark after, direct access to a surface's memory; without them one
    // side's writes could be lost.
    IPrimitiveRendererBlitter32 blitter(canvas.canvas);
    {
        Platform::CairoPainter painter(*canvas->GetImage());
        painter.SetColor(0xFFFF0000u);
        painter.FillRect(0, 0, 10, 20);
        blitter.Fill(IRGB(0xFF00FF00u), tRect<int>(10, 0, 20, 20));
        painter.SetColor(0xFF0000FFu);
        painter.FillRect(20, 0, 10, 20);
        blitter.Fill(IRGB(0xFFFFFFFFu), tRect<int>(30, 0, 40, 10));
        putWord(canvas.canvas, 35, 15, 0xFF123456u);
        // This fill covers x 30 to 33 and must leave alone the word just put at x = 35.
        painter.SetColor(0xFF808080u);
        painter.FillRect(30, 10, 4, 10);
    }
    EXPECT_EQ(wordAt(canvas.canvas, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(wordAt(canvas.canvas, 15, 19), 0xFF00FF00u);
    EXPECT_EQ(wordAt(canvas.canvas, 25, 0), 0xFF0000FFu);
    EXPECT_EQ(wordAt(canvas.canvas, 39, 0), 0xFFFFFFFFu);
    EXPECT_EQ(wordAt(canvas.canvas, 35, 15), 0xFF123456u);
    EXPECT_EQ(wordAt(canvas.canvas, 31, 15), 0xFF808080u);
    EXPECT_EQ(wordAt(canvas.canvas, 39, 19), 0xFF000000u);
}

// Counts the pixels of each row that are not black.
std::vector<int> litPerRow(qxSkiaCanvas* canvas) {
    // Opaque black is the cleared value of a canvas without alpha; on one with alpha, cleared to
    // 0, untouched pixels would count as lit.
    std::vector<int> rows(size_t(canvas->GetHeight()), 0);
    for (int y = 0; y < canvas->GetHeight(); ++y)
        for (int x = 0; x < canvas->GetWidth(); ++x)
            rows[size_t(y)] += wordAt(canvas, x, y) != 0xFF000000u;
    return rows;
}

TEST(Canvas, PainterPensHairlinesSolidDashesAndRecovery) {
    struct Case {
        const char* name;
        double width;
        std::vector<double> dashes;
        int litInRow5; // of 20 columns
    };
    // Cairo puts a context into an error state for negative or all-zero dashes, so such pens have
    // to be drawn solid instead. Real dashes of 4 on and 4 off light columns 0-3, 8-11 and 16-19,
    // which makes 12.
    for (const Case& c : {Case{"hairline", 0.0, {}, 20}, Case{"zero dashes draw solid", 1.0, {0.0, 0.0}, 20},
                          Case{"negative dash draws solid", 1.0, {4.0, -2.0}, 20},
                          Case{"real dashes", 1.0, {4.0, 4.0}, 12}}) {
        CanvasHolder canvas;
        ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), 20, 10, kPix32));
        {
            Platform::CairoPainter painter(*canvas->GetImage());
            painter.SetColor(0xFFFFFFFFu);
            painter.SetPen(c.width, c.dashes);
            // y = 5.5 is the middle of row 5, so a line one pixel wide fills that row without
            // spilling into rows 4 and 6.
            painter.StrokeLine(0, 5.5, 20, 5.5);
        }
        const std::vector<int> rows = litPerRow(canvas.canvas);
        EXPECT_EQ(rows[5], c.litInRow5) << c.name;
        EXPECT_EQ(rows[4] + rows[6], 0) << c.name << ": one device pixel high";
    }
    CanvasHolder canvas;
    ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), 10, 10, kPix32));
    Platform::CairoPainter painter(*canvas->GetImage());
    painter.SetColor(0xFFFFFFFFu);
    painter.BreakForTest();
    // Cairo ignores drawing on a context in an error state, so this call must replace the context
    // first and still draw in the white set before the break.
    painter.FillRect(0, 0, 2, 2);
    EXPECT_EQ(painter.Recoveries(), 1);
    canvas->GetImage()->Flush();
    EXPECT_EQ(wordAt(canvas.canvas, 1, 1), 0xFFFFFFFFu) << "a context in error state is made again";
}

} // namespace canvastest
