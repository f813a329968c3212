// The image node's textured path: a node under a rotating and scaling transform, and one with a trapezoid
// envelope (projective texturing), drawn through the 2-D drawer's texture rasteriser onto a Cairo canvas and
// compared with ImageMagick's `-distort Perspective` of the same texture onto the same quad. Inside the quad
// (pixels both pictures cover fully) the colours must reach a PSNR of 30 dB, and the covered areas must agree
// but for the edge pixels.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace imagenodequadtest {

constexpr int kTex = 32;
constexpr int kSide = 96;
// The rasteriser's composite leaves an opaque texel on a clear canvas a few steps short of 255.
constexpr uint8_t kCovered = 250;

// A smooth opaque texture (gradients and a slow wave), so that sampling differences stay small.
uint8_t channel(int x, int y, int c) {
    switch (c) {
    case 0:
        return uint8_t(20 + 7 * x);
    case 1:
        return uint8_t(30 + 6 * y);
    default:
        return uint8_t(128 + 100 * std::sin((x + y) * 0.2));
    }
}

CountedPointer<QXImage> texture() {
    CountedPointer<QXImage> image(new QXImage());
    image->Allocate(kTex, kTex, kPix32Alpha);
    uint8_t* p = image->GetPtr(true, MemoryAccess_t(1));
    for (int y = 0; y < kTex; ++y)
        for (int x = 0; x < kTex; ++x) {
            uint8_t* d = p + y * image->GetStride() + x * 4;
            d[0] = channel(x, y, 2);
            d[1] = channel(x, y, 1);
            d[2] = channel(x, y, 0);
            d[3] = 255;
        }
    image->ReturnPtr();
    return image;
}

std::string textureRGBA() {
    std::string out;
    for (int y = 0; y < kTex; ++y)
        for (int x = 0; x < kTex; ++x) {
            out += char(channel(x, y, 0));
            out += char(channel(x, y, 1));
            out += char(channel(x, y, 2));
            out += char(255);
        }
    return out;
}

struct QuadCase {
    const char* what;
    float tx, ty, angle, scale;
    bool trapezoid;
};

TEST(ImageNodeQuad, TexturedPathMatchesImageMagickPerspective) {
    const QuadCase cases[] = {
        {"rotated and scaled", 48, 48, 30, 2.0f, false},
        {"trapezoid envelope", 48, 46, 0, 2.4f, true},
        {"trapezoid envelope, turned", 50, 48, -20, 2.0f, true},
    };
    testsupport::ScopedTempDir dir;
    const std::string raw = dir / "texture.rgba", png = dir / "texture.png";
    std::ofstream(raw, std::ios::binary) << textureRGBA();
    testsupport::runProgram({"/usr/bin/convert", "-size", "32x32", "-depth", "8", "rgba:" + raw, png});
    for (const QuadCase& c : cases) {
        SCOPED_TRACE(c.what);
        IVisualImage node;
        node.SetImage(texture());
        node.SetWorldRect(tRect<float>(-16, -16, 16, 16), true);
        node.SetSizeOps(1, 1); // stretched: the texture spans the quad once
        if (c.trapezoid) {
            iTexturedQuad envelope;
            envelope.SetPts(-8, -16, 8, -16, 16, 16, -16, 16); // in the rectangle's coordinates
            node.SetEnvelope(envelope);
        }
        IWorldBoundsTraversalContext bounds;
        bounds.m_transform.SetViaParameters(c.tx, c.ty, c.angle, c.scale, c.scale);
        node.WorldBoundsTraversal(bounds);
        ASSERT_TRUE(node.UsesPrimitive());
        EXPECT_EQ(node.GetDrawQuad().IsAffine(), !c.trapezoid);

        auto* canvas = new qxSkiaCanvas(nullptr);
        ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kSide, kSide, kPix32Alpha));
        IArtistCommune commune(kPix32Alpha, nullptr);
        commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
        commune.AttachCanvas(canvas);
        {
            IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, kSide, kSide));
            node.DrawTraversal(ctx);
        }

        // The same quad for ImageMagick: each corner's texture point (u, v in texture widths) to its place.
        std::ostringstream pairs;
        for (int i = 0; i < 4; ++i) {
            const auto& k = node.GetDrawQuad().GetCorner(i);
            pairs << k.u * kTex << "," << k.v * kTex << " " << k.x << "," << k.y << " ";
        }
        const std::string want = testsupport::runProgram(
            {"/usr/bin/convert", png, "-alpha", "set", "-virtual-pixel", "transparent", "-define",
             "distort:viewport=" + std::to_string(kSide) + "x" + std::to_string(kSide) + "+0+0", "-distort",
             "Perspective", pairs.str(), "-depth", "8", "rgba:-"});
        ASSERT_EQ(want.size(), size_t(kSide) * kSide * 4);

        const uint8_t* p = canvas->GetPtr(true, kMemoryRead);
        double squared = 0;
        int inside = 0, disagree = 0, covered = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const uint8_t* o = p + size_t(y) * size_t(canvas->GetStride()) + size_t(x) * 4;
                const auto* w = reinterpret_cast<const uint8_t*>(&want[size_t(y * kSide + x) * 4]);
                covered += w[3] >= kCovered;
                if ((o[3] >= kCovered) != (w[3] >= kCovered) && (o[3] == 0 || w[3] == 0))
                    ++disagree;
                if (o[3] < kCovered || w[3] < kCovered)
                    continue;
                ++inside;
                for (int ch = 0; ch < 3; ++ch) {
                    // Ours is premultiplied B, G, R; ImageMagick's straight R, G, B.
                    const double d = double(o[2 - ch]) * 255.0 / double(o[3]) - double(w[ch]);
                    squared += d * d;
                }
            }
        canvas->ReturnPtr();
        commune.AttachCanvas(nullptr);
        SmartBody::release(canvas);

        ASSERT_GT(inside, covered / 2) << "the two pictures hardly overlap";
        const double mse = squared / (3.0 * inside);
        const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GE(psnr, 30.0);
        // Only edge pixels may be covered by one picture and left empty by the other.
        EXPECT_LE(disagree, covered / 10) << "of " << covered;
        std::printf("%s: PSNR %.2f dB over %d pixels, %d edge disagreements\n", c.what, psnr, inside, disagree);
    }
}

} // namespace imagenodequadtest
