/*
 * Checks that a compose buffer brings a canvas onto an OpenGL window unchanged, whether through a
 * rectangle texture drawn as a quad, a framebuffer copy or a set of tiles. The fixture opens a
 * window on a private X server, fills a canvas with a generated pattern and captures the window
 * with xwd, so the comparison is made with what the X server shows and not with GL's own state.
 * m_pattern is the expected picture: patternCanvas sets it, and a test that changes the canvas
 * must change it alike. The window has to be opened before a buffer is allocated or a capture is
 * taken, because both depend on it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Skia/SkiaComposeBuffer_SDL.h"
#include "AppFramework/GRAPHICS/Skia/SkiaRendererManager.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "Platform/GLWindow.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/XvfbServer.h"

namespace composebuffertest {

// The flush hook is a plain function without arguments, so it reaches the window through this
// global. The fixture's open sets it and TearDown clears it; while it is null the hook does
// nothing.
Platform::GLWindow* g_window = nullptr;
void swapTestWindow() {
    if (g_window)
        g_window->Swap();
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A window of the canvas's size under a private Xvfb, with llvmpipe's GL context current and the flush hook
// swapping its buffers.
class ComposeBufferOnXvfb : public testing::Test {
protected:
    void open(int width, int height) {
        ASSERT_TRUE(m_server.ok());
        std::string error;
        m_window = Platform::GLWindow::Create("compose", width, height, error);
        ASSERT_NE(m_window, nullptr) << error;
        ASSERT_TRUE(m_window->MakeCurrent());
        // The software rasteriser is insisted on because byte-exact results would otherwise depend
        // on the machine's graphics driver.
        ASSERT_NE(m_window->Renderer().find("llvmpipe"), std::string::npos) << m_window->Renderer();
        g_window = m_window.get();
        SetFlushOpenGLBufferCB(&swapTestWindow);
    }
    void TearDown() override {
        // The hook goes before the fixture destroys the window, so that a later flush cannot swap
        // through a dangling pointer.
        SetFlushOpenGLBufferCB(nullptr);
        g_window = nullptr;
    }

    // The pattern from NumPy, written into a new canvas.
    qxSkiaCanvas* patternCanvas(int width, int height) {
        const std::string file = m_dir / "pattern.raw";
        testsupport::runProgram({"/usr/bin/python3",
                                 testsupport::dataPath("AppFramework/GRAPHICS/compose_pattern.py"),
                                 std::to_string(width), std::to_string(height), file});
        m_pattern = readFile(file);
        EXPECT_EQ(m_pattern.size(), size_t(width) * size_t(height) * 4);
        auto* canvas = new qxSkiaCanvas(nullptr);
        EXPECT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), width, height, kPix32));
        uint8_t* pixels = canvas->GetPtr(true, kMemoryWrite);
        // Copied row by row because the file's rows are packed at width * 4 bytes, while the
        // canvas places its rows by its own stride.
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels + size_t(y) * size_t(canvas->GetStride()),
                        m_pattern.data() + size_t(y) * width * 4, size_t(width) * 4);
        canvas->ReturnPtr();
        // The caller owns the canvas's reference and has to give it back with DecRef.
        return canvas;
    }

    // What xwd captures of the window, as B,G,R,A bytes with alpha forced to 255.
    std::string capture() {
        const std::string xwdFile = m_dir / "window.xwd";
        const std::string rgbFile = m_dir / "window.rgb";
        testsupport::runProgram(
            {"xwd", "-silent", "-id", std::to_string(m_window->NativeWindowId()), "-out", xwdFile});
        // "rgb:" writes three bytes per pixel with no header, so the pixel count below is simply
        // the size divided by 3.
        testsupport::runProgram({"convert", "xwd:" + xwdFile, "-depth", "8", "rgb:" + rgbFile});
        const std::string rgb = readFile(rgbFile);
        std::string bgra(rgb.size() / 3 * 4, '\0');
        for (size_t i = 0; i < rgb.size() / 3; ++i) {
            // Red and blue change places to match the byte order of the pattern: the bytes 10 20
            // 30 become 30 20 10 FF.
            bgra[i * 4 + 0] = rgb[i * 3 + 2];
            bgra[i * 4 + 1] = rgb[i * 3 + 1];
            bgra[i * 4 + 2] = rgb[i * 3 + 0];
            bgra[i * 4 + 3] = char(0xFF);
        }
        return bgra;
    }

    // Presents the canvas and compares the window with the pattern byte for byte (presented and taken again
    // for up to a minute: the X server may not have shown the swapped frame yet when xwd asks, the more on a
    // busy machine).
    void expectPresentedEqualsPattern(Orrindal::SkiaComposeBuffer_SDL& buffer, ACanvas* canvas) {
        // The same rectangle serves as source and destination, so nothing is scaled and an exact
        // match can be asked for.
        const tRect<int> whole(0, 0, canvas->GetWidth(), canvas->GetHeight());
        std::string shown;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Runs at least once and stops at the first match or at the deadline; the checks below
        // then judge the last capture.
        do {
            ASSERT_TRUE(buffer.UpdateRectsOnPrimary(canvas, {whole}, ITransform2d(), whole, whole, 0, 0));
            shown = capture();
        } while (shown != m_pattern && std::chrono::steady_clock::now() < deadline);
        // The sizes must agree before the loop below indexes both strings by the same position.
        ASSERT_EQ(shown.size(), m_pattern.size());
        size_t firstDifference = 0;
        while (firstDifference < shown.size() && shown[firstDifference] == m_pattern[firstDifference])
            ++firstDifference;
        // Reports where the pictures part instead of printing them whole. In a window 301 wide,
        // byte 2416 is pixel 604, which is x 2, y 2.
        EXPECT_EQ(firstDifference, shown.size())
            << "first difference at pixel " << firstDifference / 4 << " (x "
            << firstDifference / 4 % size_t(canvas->GetWidth()) << ", y "
            << firstDifference / 4 / size_t(canvas->GetWidth()) << ")";
    }

    // Members are destroyed in reverse order, so the window is closed before the server it is
    // connected to goes away.
    testsupport::XvfbServer m_server;
    testsupport::ScopedTempDir m_dir;
    std::unique_ptr<Platform::GLWindow> m_window;
    std::string m_pattern;
};

TEST_F(ComposeBufferOnXvfb, RectangleTexturePresentsTheCanvasExactly) {
    // Both sizes are odd, so a texture rounded up to a power of two or a mistake in row padding
    // would show.
    open(301, 203);
    qxSkiaCanvas* canvas = patternCanvas(301, 203);
    Orrindal::SkiaComposeBuffer_SDL buffer;
    buffer.Allocate(301, 203, kPix32);
    ASSERT_NE(buffer.GetTextureName(), 0u);
    EXPECT_TRUE(buffer.UsesRectangleTexture());
    EXPECT_EQ(buffer.GetTextureHeight(), 203);
    expectPresentedEqualsPattern(buffer, canvas);
    canvas->DecRef();
}

// The whole-canvas texture is copied onto the viewport rather than drawn as a quad; wherever the viewport
// lies and however it scales the canvas, the window shows what the quad shows (to a level where scaled).
TEST_F(ComposeBufferOnXvfb, FramebufferCopyShowsWhatTheQuadShowsInEveryViewport) {
    open(301, 203);
    qxSkiaCanvas* canvas = patternCanvas(150, 100);
    Orrindal::SkiaComposeBuffer_SDL copied;
    copied.Allocate(150, 100, kPix32);
    ASSERT_TRUE(copied.UsesFramebufferCopy());
    Orrindal::SkiaComposeBuffer_SDL drawn;
    // The setter comes before Allocate, and the way of presenting that results is read back after
    // it.
    drawn.SetFramebufferCopyAllowed(false);
    drawn.Allocate(150, 100, kPix32);
    ASSERT_FALSE(drawn.UsesFramebufferCopy());
    ASSERT_TRUE(drawn.UsesRectangleTexture());
    struct Viewport {
        int x, y, width, height;
    };
    // With GL's origin at the bottom left, the first viewport puts the canvas in the window's top
    // left corner, as 103 + 100 = 203. The others are shifted, doubled, stretched unevenly and
    // halved.
    const Viewport viewports[] = {
        {0, 103, 150, 100}, {20, 10, 150, 100}, {0, 0, 300, 200}, {7, 3, 211, 157}, {40, 30, 75, 50}};
    const tRect<int> whole(0, 0, 150, 100);
    for (const Viewport& v : viewports) {
        SCOPED_TRACE(testing::Message()
                     << "viewport " << v.x << "," << v.y << " " << v.width << "x" << v.height);
        Platform::GLPresent::SetViewport(v.x, v.y, v.width, v.height);
        std::string byCopy, byQuad;
        // Repeats until the two captures agree, three times at most. A scaled viewport may use all
        // three attempts and still pass, because a difference of one level is accepted below.
        for (int attempt = 0; attempt < 3 && (byCopy.empty() || byCopy != byQuad); ++attempt) {
            ASSERT_TRUE(drawn.UpdateRectsOnPrimary(canvas, {whole}, ITransform2d(), whole, whole, 0, 0));
            byQuad = capture();
            ASSERT_TRUE(copied.UpdateRectsOnPrimary(canvas, {whole}, ITransform2d(), whole, whole, 0, 0));
            byCopy = capture();
        }
        ASSERT_EQ(byCopy.size(), byQuad.size());
        int largest = 0;
        size_t differing = 0;
        for (size_t i = 0; i < byCopy.size(); ++i) {
            // The bytes go through uint8_t because char may be signed: 0xFF against 0x01 would
            // otherwise differ by 2 and not by 254.
            const int d = std::abs(int(uint8_t(byCopy[i])) - int(uint8_t(byQuad[i])));
            largest = std::max(largest, d);
            differing += d != 0;
        }
        // Texel for pixel the two agree exactly; filtered, the two interpolations may round a level apart.
        const bool sameSize = v.width == 150 && v.height == 100;
        EXPECT_LE(largest, sameSize ? 0 : 1) << differing << " bytes differ";
        // Something of the canvas is shown: not the black of the clear alone.
        EXPECT_NE(byCopy.find_first_not_of(std::string("\0\0\0\xff", 4)), std::string::npos);
    }
    canvas->DecRef();
}

TEST_F(ComposeBufferOnXvfb, ForcedTilesAcrossAndDownPresentTheCanvasExactly) {
    open(1100, 600);
    qxSkiaCanvas* canvas = patternCanvas(1100, 600);
    Orrindal::SkiaComposeBuffer_SDL buffer;
    // Without rectangle textures the canvas is cut into tiles of 1024x512. 1100x600 then needs two
    // across (1024 + 76) and two down (512 + 88), so seams in both directions are covered.
    buffer.SetRectangleTexturesAllowed(false);
    buffer.Allocate(1100, 600, kPix32);
    ASSERT_NE(buffer.GetTextureName(), 0u);
    EXPECT_FALSE(buffer.UsesRectangleTexture());
    EXPECT_EQ(buffer.GetTextureWidth(), 1024);
    EXPECT_EQ(buffer.GetTextureHeight(), 512);
    expectPresentedEqualsPattern(buffer, canvas);
    canvas->DecRef();
}

TEST_F(ComposeBufferOnXvfb, TooLargeTextureFallsBackToTiles) {
    open(300, 200);
    qxSkiaCanvas* canvas = patternCanvas(300, 200);
    Orrindal::SkiaComposeBuffer_SDL buffer;
    // The limit lies below both canvas sizes, which rules out a single 300x200 texture. Tiles of
    // 128 take three across (128 + 128 + 44) and two down (128 + 72).
    buffer.SetTextureSizeLimit(128);
    buffer.Allocate(300, 200, kPix32);
    ASSERT_NE(buffer.GetTextureName(), 0u);
    EXPECT_FALSE(buffer.UsesRectangleTexture());
    EXPECT_EQ(buffer.GetTextureWidth(), 128);
    EXPECT_EQ(buffer.GetTextureHeight(), 128);
    expectPresentedEqualsPattern(buffer, canvas);
    canvas->DecRef();
}

TEST_F(ComposeBufferOnXvfb, ManagerPresentsItsPrimaryCanvas) {
    open(160, 120);
    auto manager =
        Orrindal::RefCountedPtr<Orrindal::SkiaRendererManager>(new Orrindal::SkiaRendererManager());
    ACanvas* primary = nullptr;
    // Zero means success. The canvas comes back through the first argument with a reference that
    // the test gives up at the end.
    ASSERT_EQ(manager->CreatePrimaryRenderBuffer(&primary, nullptr, 160, 120, kPix32), 0);
    ASSERT_NE(manager->GetComposeBuffer()->GetTextureName(), 0u);
    qxSkiaCanvas* pattern = patternCanvas(160, 120);
    // The pattern is copied into the manager's own primary canvas, and it is that canvas which
    // gets presented.
    ImageCopy(primary, pattern);
    const tRect<int> whole(0, 0, 160, 120);
    std::string shown;
    for (int attempt = 0; attempt < 3 && shown != m_pattern; ++attempt) {
        manager->UpdatePrimary(primary, {whole}, ITransform2d(), whole, whole, 0, 0);
        shown = capture();
    }
    EXPECT_TRUE(shown == m_pattern);
    // An empty source clears the window to black and still flushes.
    manager->UpdatePrimary(primary, {}, ITransform2d(), tRect<int>(0, 0, 160, 0), whole, 0, 0);
    shown = capture();
    ASSERT_EQ(shown.size(), m_pattern.size());
    // Looks at the first pixel alone: black, with the alpha that capture fills in. The explicit
    // length is needed because a string made from the literal alone would end at its first zero
    // byte.
    EXPECT_EQ(shown.substr(0, 4), std::string("\0\0\0\xff", 4));
    pattern->DecRef();
    primary->DecRef();
}

// Once the texture holds the canvas, a frame uploads only its dirty rectangles: after pixels change inside
// them (one reaching past the canvas's edge), the window shows the new canvas exactly, whether the texture is
// copied onto the window or drawn as a quad.
TEST_F(ComposeBufferOnXvfb, DirtyRectanglesBringTheWindowUpToDate) {
    open(301, 203);
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copied" : "drawn as a quad");
        qxSkiaCanvas* canvas = patternCanvas(301, 203);
        Orrindal::SkiaComposeBuffer_SDL buffer;
        buffer.SetFramebufferCopyAllowed(copy);
        buffer.Allocate(301, 203, kPix32);
        ASSERT_EQ(buffer.UsesFramebufferCopy(), copy);
        // The full presentation fills the texture; the partial updates below rely on it for the
        // pixels outside the dirty rectangles.
        expectPresentedEqualsPattern(buffer, canvas);
        // The second rectangle reaches to (400, 260) on a 301x203 canvas, so just 51x53 pixels of
        // it exist. The three do not overlap, so no pixel is inverted twice.
        const std::vector<tRect<int>> dirty = {tRect<int>(10, 20, 57, 31), tRect<int>(250, 150, 400, 260),
                                               tRect<int>(0, 0, 1, 1)};
        uint8_t* pixels = canvas->GetPtr(true, kMemoryWrite);
        for (const tRect<int>& r : dirty)
            for (int y = r.top; y < std::min(r.bottom, 203); ++y)
                for (int x = r.left; x < std::min(r.right, 301); ++x)
                    for (int c = 0; c < 3; ++c) {
                        uint8_t& p =
                            pixels[size_t(y) * size_t(canvas->GetStride()) + size_t(x) * 4 + size_t(c)];
                        // Inverting changes a byte whatever its value, because 255 is odd and 255
                        // - p cannot equal p. The same value goes into m_pattern, whose rows are
                        // packed at 301 pixels, and alpha is left alone in both.
                        p = uint8_t(255 - p);
                        m_pattern[(size_t(y) * 301 + size_t(x)) * 4 + size_t(c)] = char(p);
                    }
        canvas->ReturnPtr();
        const tRect<int> whole(0, 0, 301, 203);
        std::string shown;
        for (int attempt = 0; attempt < 3 && shown != m_pattern; ++attempt) {
            // Only the dirty list is passed, so the match with the whole pattern also shows that
            // the rest of the picture was kept.
            ASSERT_TRUE(buffer.UpdateRectsOnPrimary(canvas, dirty, ITransform2d(), whole, whole, 0, 0));
            shown = capture();
        }
        EXPECT_TRUE(shown == m_pattern);
        canvas->DecRef();
    }
}

} // namespace composebuffertest
