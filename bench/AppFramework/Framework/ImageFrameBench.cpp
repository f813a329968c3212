// A frame of 10,000 image nodes (24 x 24 with alpha, on the blitter path) on a 1920 x 1080 canvas: the bounds
// pass, the canvas pass and the draw of their group, reported as a share of the 16.7 ms frame budget and
// paired with the same 10,000 blits made directly on the blitter as its reference.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "Support/BenchRatios.h"

namespace {

// Compares drawing images through scene nodes with blitting them directly. Both benchmarks build
// the same ImageFrame: a plain memory canvas, a blitter on it, a commune holding that blitter, and
// a group of image nodes that share one picture. The node benchmark runs the bounds, canvas and
// draw passes in that order on each iteration, then checks outside the timing that the blitter
// path was taken and a pixel was written. The direct benchmark sends the same rectangles to the
// same blitter, so the difference is the cost of the scene graph.
constexpr double kImageFrameBudgetNs = 1e9 / 60.0;
constexpr int kImageNodes = 10000;
constexpr int kImageSide = 24;
constexpr int kFrameW = 1920, kFrameH = 1080;

// A 32-bit canvas with real pixels.
class ImageFrameCanvas : public ACanvas {
public:
    // The fields are filled in by hand because allocateImage does nothing here. The stride is 1920
    // x 4 = 7680 bytes, and the zeroed buffer lets a later non-zero byte prove that something was
    // drawn.
    ImageFrameCanvas() : ACanvas(nullptr) {
        m_width = kFrameW;
        m_height = kFrameH;
        m_pixelFormat = kPix32;
        m_stride = kFrameW * 4;
        m_bytes.assign(size_t(kFrameW) * kFrameH * 4, 0);
    }
    const uint8_t* GetRLEPtr() override { return nullptr; }
    const uint8_t* GetRLEEndPtr() override { return nullptr; }
    // The buffer gets its size once in the constructor, so this pointer stays valid for the
    // canvas's life and ReturnPtr has nothing to undo.
    uint8_t* GetPtr(bool, MemoryAccess_t) override { return m_bytes.data(); }
    uint8_t* GetEndPtr() override { return m_bytes.data() + m_bytes.size(); }
    void ReturnPtr() override {}
    void Clear(IRGB*) override {}
    IRGB GetColor(int, int) override { return IRGB(0u); }
    void SetPalette(IPalette*) override {}
    ACanvas* Clone(int, int) override { return nullptr; }
    std::vector<uint8_t> m_bytes;

protected:
    void allocateImage(int, int, PixelFormat_t) override {}
    void allocateRLEData(uint8_t*, uint32_t, bool) override {}
};

// A 24 x 24 image with a clear border ring and opaque colours inside.
CountedPointer<QXImage> imageFrameImage() {
    CountedPointer<QXImage> image(new QXImage());
    image->Allocate(kImageSide, kImageSide, kPix32Alpha);
    uint8_t* p = image->GetPtr(true, MemoryAccess_t(1));
    for (int y = 0; y < kImageSide; ++y)
        for (int x = 0; x < kImageSide; ++x) {
            uint8_t* px = p + y * image->GetStride() + x * 4;
            // The ring is two pixels wide: x or y of 0, 1, 22 or 23 is clear, which leaves 20 x 20
            // opaque pixels.
            const bool clear = x < 2 || y < 2 || x >= kImageSide - 2 || y >= kImageSide - 2;
            // The largest opaque coordinate is 21, so the value peaks at 210 and fits a byte.
            px[0] = clear ? 0 : uint8_t(x * 10);
            px[1] = clear ? 0 : uint8_t(y * 10);
            px[2] = clear ? 0 : 200;
            px[3] = clear ? 0 : 255;
        }
    image->ReturnPtr();
    return image;
}

// Where node i goes: a 100 x 100 grid spread over the frame (overlapping neighbours).
tRect<int> imageFrameRect(int i) {
    // Multiplying before dividing keeps the fractional step of about 19 by 10.7 pixels, and the
    // last cell ends exactly on the edge: column 99 gives x = 1896, and 1896 + 24 = 1920.
    const int x = (i % 100) * (kFrameW - kImageSide) / 99, y = (i / 100) * (kFrameH - kImageSide) / 99;
    return tRect<int>(x, y, x + kImageSide, y + kImageSide);
}

// Members are built in declaration order, so canvas must stay above blitter, whose constructor
// takes it. The group comes last and is therefore destroyed first, before the image and the
// renderers.
struct ImageFrame {
    ImageFrame() : blitter(new IPrimitiveRendererBlitter32(canvas.get())), commune(kPix32, nullptr) {
        commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(blitter)});
        // Must come before the inserts, since a group past its cap deletes its first children.
        group.SetMaxChildren(kImageNodes);
        for (int i = 0; i < kImageNodes; ++i) {
            auto* node = new IVisualImage();
            node->SetImage(image);
            const tRect<int> r = imageFrameRect(i);
            node->SetWorldRect(tRect<float>(float(r.left), float(r.top), float(r.right), float(r.bottom)),
                               true);
            group.InsertChild(node, -1);
        }
        group.onActiveTraversal(true);
        // The group draws every child: its own canvas rectangle is not kept by a bounds pass outside a scene.
        group.SetUseBoundingVolume(false);
    }
    CountedPointer<ImageFrameCanvas> canvas{new ImageFrameCanvas()};
    CountedPointer<IPrimitiveRendererBlitter32> blitter;
    IArtistCommune commune;
    CountedPointer<QXImage> image = imageFrameImage();
    MGroup group;
};

void BM_ImageNodeFrame(benchmark::State& state) {
    ImageFrame frame;
    size_t blitPaths = 0;
    for (auto _ : state) {
        IWorldBoundsTraversalContext bounds;
        bounds.m_force = true;
        frame.group.WorldBoundsTraversal(bounds);
        IWorldToCanvasTraversalContext canvasPass;
        frame.group.WorldToCanvasTraversal(canvasPass);
        IDrawContext ctx(&frame.commune, nullptr, tRect<int>(0, 0, kFrameW, kFrameH));
        benchmark::DoNotOptimize(frame.group.DrawTraversal(ctx));
        benchmark::DoNotOptimize(canvasPass.m_dirtyRects.size());
    }
    // A node counts as a blit when UsesPrimitive() is false. The cast holds because the group
    // contains only IVisualImage nodes.
    for (ISceneGNode* child : frame.group.GetChildren())
        blitPaths += static_cast<IVisualImage*>(child)->UsesPrimitive() ? 0 : 1;
    if (blitPaths != size_t(kImageNodes))
        state.SkipWithError("not every node took the blitter path");
    // Pixel (4, 4) lies in the opaque part of node 0 and under no other node, as the next column
    // starts at x = 19 and the next row at y = 10. Its third byte must be the constant 200 from
    // imageFrameImage.
    if (frame.canvas->m_bytes[size_t(4 * kFrameW + 4) * 4 + 2] != 200)
        state.SkipWithError("nothing was drawn");
}

void BM_ImageDirectBlits(benchmark::State& state) {
    ImageFrame frame;
    // Worked out before the loop so that the grid arithmetic is not timed, and kept in the order
    // in which the nodes were inserted.
    std::vector<tRect<int>> rects;
    for (int i = 0; i < kImageNodes; ++i)
        rects.push_back(imageFrameRect(i));
    const tRect<int> source(0, 0, kImageSide, kImageSide);
    for (auto _ : state) {
        frame.blitter->BeginDraw();
        for (const tRect<int>& r : rects)
            benchmark::DoNotOptimize(frame.blitter->blitBlock(r, frame.image.get(), source));
    }
}

void printImageFrameBudget(const benchratio::Times& times) {
    auto it = times.find("BM_ImageNodeFrame");
    // A benchmark that was filtered out has no entry, and then nothing is printed.
    if (it != times.end())
        std::printf("BM_ImageNodeFrame: %.4g ns per frame, %.4f of the 16.7 ms frame budget\n", it->second,
                    it->second / kImageFrameBudgetNs);
}

BENCHMARK(BM_ImageNodeFrame);
BENCHMARK(BM_ImageDirectBlits);
const benchratio::Pair imageFramePair("BM_ImageNodeFrame", "BM_ImageDirectBlits");
const benchratio::Report imageFrameReport(&printImageFrameBudget);

} // namespace
