// Image nodes drawn through the real 32-bit blitter onto a cleared canvas, compared byte for byte with what
// ImageMagick makes of the same fixture (-flop, -flip, tile:) placed on a transparent canvas: plain and
// run-length images with opaque and clear pixels, snapped from fractional positions, flipped about their own
// axes and about the parent's axes.
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace imagenodepixelstest {

constexpr int kW = 5, kH = 3; // the fixture
constexpr int kCanvasW = 24, kCanvasH = 14;

// Palette indexes of the fixture; 0 is clear.
const uint8_t kIndexes[kW * kH] = {
    1, 2, 0, 3, 4, //
    0, 5, 6, 0, 7, //
    8, 0, 0, 9, 1,
};

RGBA_t paletteColour(uint8_t index) {
    if (index == 0)
        return RGBA_t{0, 0, 0, 0};
    return RGBA_t{uint8_t(17 * index), uint8_t(250 - 23 * index), uint8_t(40 + 19 * index), 255};
}

// The fixture as RGBA bytes for ImageMagick. Clear pixels are black with alpha 0: the blitter's default
// transparency for 32-bit images is the black colour key.
std::string fixtureRGBA() {
    std::string out;
    for (uint8_t index : kIndexes) {
        const RGBA_t c = paletteColour(index);
        out += char(c.red);
        out += char(c.green);
        out += char(c.blue);
        out += char(c.alpha);
    }
    return out;
}

// The fixture as a 32-bit image with alpha.
CountedPointer<QXImage> plainImage() {
    CountedPointer<QXImage> image(new QXImage());
    image->Allocate(kW, kH, kPix32Alpha);
    uint8_t* p = image->GetPtr(true, MemoryAccess_t(1));
    const std::string rgba = fixtureRGBA();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const char* s = &rgba[size_t(y * kW + x) * 4];
            uint8_t* d = p + y * image->GetStride() + x * 4;
            d[0] = uint8_t(s[2]);
            d[1] = uint8_t(s[1]);
            d[2] = uint8_t(s[0]);
            d[3] = uint8_t(s[3]);
        }
    image->ReturnPtr();
    return image;
}

// The fixture as a run-length image with a palette: clear runs (count, 0, 0), literal runs (0, count,
// indexes).
class RunLengthPicture : public QXImage {
public:
    RunLengthPicture() {
        std::vector<uint8_t> data;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW;) {
                int n = 0;
                const uint8_t* row = &kIndexes[y * kW];
                while (x + n < kW && row[x + n] == 0)
                    ++n;
                if (n > 0) {
                    data.insert(data.end(), {uint8_t(n), 0, 0});
                    x += n;
                    continue;
                }
                while (x + n < kW && row[x + n] != 0)
                    ++n;
                data.insert(data.end(), {0, uint8_t(n)});
                data.insert(data.end(), row + x, row + x + n);
                x += n;
            }
        AllocateRLEData(kW, kH, data.data(), uint32_t(data.size()), true);
        std::vector<RGBA_t> colours(256);
        for (int i = 0; i < 256; ++i)
            colours[size_t(i)] = paletteColour(uint8_t(i < 10 ? i : 1));
        CountedPointer<IPalette> palette(new IPalette);
        palette->SetEntries(0, 256, colours.data());
        SetPalette(palette);
    }
};

// A 32-bit canvas with real pixels, cleared to 0.
class ClearCanvas : public ACanvas {
public:
    ClearCanvas() : ACanvas(nullptr) {
        m_width = kCanvasW;
        m_height = kCanvasH;
        m_pixelFormat = kPix32;
        m_stride = kCanvasW * 4;
        m_bytes.assign(size_t(kCanvasW) * kCanvasH * 4, 0);
    }
    const uint8_t* GetRLEPtr() override { return nullptr; }
    const uint8_t* GetRLEEndPtr() override { return nullptr; }
    uint8_t* GetPtr(bool, MemoryAccess_t) override { return m_bytes.data(); }
    uint8_t* GetEndPtr() override { return m_bytes.data() + m_bytes.size(); }
    void ReturnPtr() override {}
    void Clear(IRGB*) override {}
    IRGB GetColor(int, int) override { return IRGB(0u); }
    void SetPalette(IPalette*) override {}
    ACanvas* Clone(int, int) override { return nullptr; }
    // The pixels in R, G, B, A order, as ImageMagick writes "rgba:".
    std::string rgba() const {
        std::string out(m_bytes.size(), '\0');
        for (size_t i = 0; i < m_bytes.size(); i += 4) {
            out[i] = char(m_bytes[i + 2]);
            out[i + 1] = char(m_bytes[i + 1]);
            out[i + 2] = char(m_bytes[i]);
            out[i + 3] = char(m_bytes[i + 3]);
        }
        return out;
    }
    std::vector<uint8_t> m_bytes;

protected:
    void allocateImage(int, int, PixelFormat_t) override {}
    void allocateRLEData(uint8_t*, uint32_t, bool) override {}
};

struct Case {
    const char* what;
    bool runLength;
    unsigned flips; // FlippingFlags: 1 mirrors left-right, 2 top-bottom
    bool ownAxis;   // flip the texture in place rather than about the parent's axes
    bool tile;      // size operation 2 on both axes over a larger rectangle
    float tx, ty;   // the parent's translation (fractions are snapped)
};

// What the node should show, made by ImageMagick: the fixture (flopped, flipped or tiled) put at its snapped
// place on a transparent canvas; fully clear pixels become 0 in every channel.
std::string reference(const testsupport::ScopedTempDir& dir, const Case& c, int left, int top, int w, int h) {
    const std::string raw = dir / "fixture.rgba", pam = dir / "fixture.pam";
    std::ofstream(raw, std::ios::binary) << fixtureRGBA();
    testsupport::runProgram({"/usr/bin/convert", "-size", std::to_string(kW) + "x" + std::to_string(kH),
                             "-depth", "8", "rgba:" + raw, pam});
    std::vector<std::string> args = {"/usr/bin/convert", "-size",
                                     std::to_string(kCanvasW) + "x" + std::to_string(kCanvasH), "xc:none",
                                     "("};
    if (c.tile) {
        // tile: of this ImageMagick drops the alpha channel; the tile fill of a transparent canvas keeps it.
        args.insert(args.end(), {"-size", std::to_string(w) + "x" + std::to_string(h), "xc:none", "-tile",
                                 pam, "-draw", "color 0,0 reset"});
    } else {
        args.push_back(pam);
    }
    if (c.flips & 1)
        args.push_back("-flop");
    if (c.flips & 2)
        args.push_back("-flip");
    const auto signedOffset = [](int v) { return (v < 0 ? "-" : "+") + std::to_string(std::abs(v)); };
    args.insert(args.end(), {")", "-geometry", signedOffset(left) + signedOffset(top), "-composite",
                             "-background", "none", "-alpha", "background", "-depth", "8", "rgba:-"});
    return testsupport::runProgram(args);
}

std::string bytesText(const std::string& s, size_t i) {
    std::string out;
    for (size_t k = 0; k < 4; ++k)
        out += std::to_string(uint8_t(s[i + k])) + (k < 3 ? "," : "");
    return out;
}

// Tiling is checked with run-length images: the block blitter draws a plain image once whatever its fill mode
// (it resets tile to crop), and a fractional parent translation widens a snapped blit rectangle by one pixel
// (only the node's own rectangle is snapped), so the tiled cases sit on whole pixels.
TEST(ImageNodePixels, BlitsEqualImageMagick) {
    const Case cases[] = {
        {"plain", false, 0, true, false, 3, 2},
        {"plain snapped", false, 0, true, false, 3.7f, 2.4f},
        {"plain flop own axis", false, 1, true, false, 6, 4},
        {"plain flip own axis", false, 2, true, false, 6.5f, 4},
        {"plain flop and flip about the parent", false, 3, false, false, 12.25f, 9.9f},
        {"plain flop about the parent", false, 1, false, false, 12, 1},
        {"run-length", true, 0, true, false, 3, 2},
        {"run-length snapped", true, 0, true, false, 3.7f, 2.4f},
        {"run-length flop own axis", true, 1, true, false, 6, 4},
        {"run-length flip about the parent", true, 2, false, false, 2, 8.5f},
        {"run-length flop and flip own axis", true, 3, true, false, 1, 1},
        {"run-length tile", true, 0, true, true, 2, 1},
    };
    testsupport::ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int w = c.tile ? 13 : kW, h = c.tile ? 7 : kH;
        IVisualImage node;
        node.SetImage(c.runLength ? CountedPointer<QXImage>(new RunLengthPicture()) : plainImage());
        node.SetWorldRect(tRect<float>(0, 0, float(w), float(h)), true);
        if (c.tile)
            node.SetSizeOps(2, 2);
        node.SetFlipAboutOwnAxis(c.ownAxis);
        node.SetFlippingFlags(c.flips);
        IWorldBoundsTraversalContext bounds;
        bounds.m_transform.SetViaParameters(c.tx, c.ty, 0, 1, 1);
        node.WorldBoundsTraversal(bounds);
        ASSERT_FALSE(node.UsesPrimitive());

        CountedPointer<ClearCanvas> canvas(new ClearCanvas());
        CountedPointer<IPrimitiveRendererBlitter32> blitter(new IPrimitiveRendererBlitter32(canvas.get()));
        IArtistCommune commune(kPix32, nullptr);
        commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(blitter)});
        {
            IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, kCanvasW, kCanvasH));
            node.DrawTraversal(ctx);
        }
        // About the parent's axes the rectangle itself is mirrored: (0, w) becomes (-w, 0).
        const bool mirrorX = !c.ownAxis && (c.flips & 1), mirrorY = !c.ownAxis && (c.flips & 2);
        const int left = int(std::floor(c.tx + (mirrorX ? -w : 0)));
        const int top = int(std::floor(c.ty + (mirrorY ? -h : 0)));
        const std::string want = reference(dir, c, left, top, w, h);
        const std::string got = canvas->rgba();
        ASSERT_EQ(got.size(), want.size());
        int wrong = 0;
        for (size_t i = 0; i < got.size(); i += 4)
            if (std::memcmp(&got[i], &want[i], 4) != 0 && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << (i / 4) % kCanvasW << "," << (i / 4) / kCanvasW << ": "
                              << bytesText(got, i) << " want " << bytesText(want, i);
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace imagenodepixelstest
