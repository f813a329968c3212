// Every shape node drawn through a commune's 2-D drawer onto a 32-bit-alpha Cairo canvas, against two
// pictures made from the drawing rules alone: pycairo drawing the same primitives (each channel within 2) and
// rsvg-convert rendering an SVG of the same curves (ImageMagick's `compare -metric AE -fuzz 2%`: at most 0.5%
// of the pixels differ). Also what drawing leaves behind: a crafted record that Cairo fails on leaves the
// canvas drawing, and shapes draw with the draw context's colour key.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Shapes/ICustomShape2d.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/Framework/Shapes/IVisualPen.h"
#include "AppFramework/Framework/Shapes/IVisualRegPolygon2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "ShapeTestSupport.h"
#include "TestSupport/ImageCompare.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace shapedrawingtest {

using namespace shapetest;

// Side of the square canvas in pixels. The scenes below fit inside it, and a reference picture
// must hold 64 * 64 * 4 = 16384 bytes to pass the size check.
constexpr int kSide = 64;

// Sets colour, width and style and leaves the rest of the pen at its defaults; cases that need
// arrow heads, caps or joins change the returned copy.
IPenAttributes pen(IRGB colour, uint16_t width, int style = 0) {
    IPenAttributes p;
    p.m_color = colour;
    p.m_width = width;
    p.m_style = style;
    return p;
}

IBrushAttributes brush(IRGB colour) {
    IBrushAttributes b;
    b.m_color = colour;
    return b;
}

// Sets one property and insists that the node consumes it. The assertion ends only this helper, so
// the caller goes on after a failure.
void setProp(ISceneGNode& node, const _data_member_info* info, IVariant value) {
    std::vector<IProperty> props{IProperty(nullptr, info, value)};
    auto it = props.begin(), end = props.end();
    ASSERT_EQ(node.Set(it, end), 1u) << info->name->c_str();
}

// Makes an active simple shape in the group, giving it its rectangle before its geometry.
ISimpleShape2d* simple(ReportingGroup& group, ISimpleShape2d::GeometryType_t geo, tRect<float> rect) {
    auto* node = new ISimpleShape2d();
    group.InsertChild(node, -1);
    node->onActiveTraversal(true);
    node->SetWorldRect(rect, true);
    node->SetGeometryType(geo);
    return node;
}

// Like simple, but for nodes that get their extent from points, a path or numbers, so no rectangle
// is set. Activation comes before the caller fills the node, which matters for the pen stroke
// because a change of activation resets it.
template <class Node> Node* place(ReportingGroup& group) {
    auto* node = new Node();
    group.InsertChild(node, -1);
    node->onActiveTraversal(true);
    return node;
}

// The name does three jobs: it picks the scene in the Python script, becomes the test's suffix and
// labels failures. It must therefore be known to the script and made only of characters allowed in
// a test name.
struct DrawingCase {
    const char* name;
    std::function<AVisualRect*(ReportingGroup&)> make;
};

// The script draws its own version of each scene by name, so a change to a coordinate, colour or
// pen here needs the same change there.
const DrawingCase kCases[] = {
    {"rect",
     [](ReportingGroup& g) -> AVisualRect* {
         ISimpleShape2d* n = simple(g, ISimpleShape2d::kGeoRect, tRect<float>(8, 8, 56, 40));
         n->SetFrameAttributes(pen(IRGB(200, 30, 30), 4));
         n->SetFillAttributes(brush(IRGB(30, 160, 60)));
         return n;
     }},
    {"ellipse",
     [](ReportingGroup& g) -> AVisualRect* {
         ISimpleShape2d* n = simple(g, ISimpleShape2d::kGeoEllipse, tRect<float>(8, 8, 56, 40));
         n->SetFrameAttributes(pen(IRGB(20, 40, 200), 2, 1));
         n->SetFillAttributes(brush(IRGB(240, 200, 40)));
         return n;
     }},
    {"line",
     [](ReportingGroup& g) -> AVisualRect* {
         ISimpleShape2d* n = simple(g, ISimpleShape2d::kGeoLine, tRect<float>(6, 10, 58, 50));
         IPenAttributes p = pen(IRGB(255, 128, 0), 2);
         p.m_endArrowHead = true;
         n->SetFrameAttributes(p);
         return n;
     }},
    {"roundrect",
     [](ReportingGroup& g) -> AVisualRect* {
         ISimpleShape2d* n = simple(g, ISimpleShape2d::kGeoRoundedRect, tRect<float>(6, 10, 58, 50));
         n->SetCornerRadius(12);
         n->SetFrameAttributes(pen(IRGB(120, 30, 160), 1));
         // An alpha of 160 makes the fill translucent, so this case also compares partly
         // transparent pixels.
         n->SetFillAttributes(brush(IRGB(250, 240, 230, 160)));
         return n;
     }},
    {"polygon",
     [](ReportingGroup& g) -> AVisualRect* {
         auto* n = place<IVisualPolygon2d>(g);
         // The last point, (32, 20), lies inside the triangle of the other three, so the outline
         // is concave and the fill has a notch.
         n->SetPolygon(poly({P(10, 10), P(54, 14), P(30, 56), P(32, 20)}));
         n->SetFrameAttributes(pen(IRGB(90, 0, 0), 3, 3));
         n->SetFillAttributes(brush(IRGB(10, 180, 180)));
         return n;
     }},
    {"openpoly",
     [](ReportingGroup& g) -> AVisualRect* {
         auto* n = place<IVisualPolygon2d>(g);
         n->SetPolygon(poly({P(6, 54), P(20, 10), P(40, 40), P(58, 20)}));
         // Left open, the polygon is stroked without a fill and has two free ends to carry the
         // arrow heads.
         n->SetIsClosed(false);
         IPenAttributes p = pen(IRGB(30, 30, 200), 5);
         p.m_startArrowHead = p.m_endArrowHead = true;
         p.m_joinStyle = 2;
         n->SetFrameAttributes(p);
         return n;
     }},
    {"penstroke",
     [](ReportingGroup& g) -> AVisualRect* {
         auto* n = place<IVisualPen>(g);
         // Three of the five points lie on y = 30, a straight run of the kind AddPoint merges; the
         // picture must look the same as if each had been kept.
         for (const P& p : {P(4, 8), P(20, 30), P(36, 30), P(52, 30), P(60, 56)})
             n->AddPoint(p);
         IPenAttributes p = pen(IRGB(200, 0, 120), 8);
         p.m_capStyle = 2;
         p.m_joinStyle = 2;
         n->SetFrameAttributes(p);
         return n;
     }},
    {"custom",
     [](ReportingGroup& g) -> AVisualRect* {
         auto* n = place<ICustomShape2d>(g);
         IGeoPath2d path;
         path.AddMoveTo(8, 56);
         path.AddLineTo(32, 6);
         path.AddCCurveTo(56, 56, 40, 20, 50, 40);
         n->SetPath2d(path);
         n->SetFrameAttributes(pen(IRGB(20, 20, 60), 2));
         IBrushAttributes b;
         // The gradient runs from opaque red to blue at alpha 128, so both colour and transparency
         // change across the shape.
         b.m_useGradient = true;
         b.m_gradientColor1 = IRGB(255, 0, 0);
         b.m_gradientColor2 = IRGB(0, 0, 255, 128);
         b.m_gradientLoc1X = -20;
         b.m_gradientLoc2X = 20;
         n->SetFillAttributes(b);
         return n;
     }},
    {"star",
     [](ReportingGroup& g) -> AVisualRect* {
         auto* n = place<IVisualRegPolygon2d>(g);
         n->SetLocation(P(32, 34), false);
         setProp(*n, &g_PropDef_NumSides, IVariant(5));
         setProp(*n, &g_PropDef_OuterRadius, IVariant(28));
         // No inner radius is set, so the star takes three quarters of the apothem: 28 * cos(36
         // degrees) = 22.65, which gives about 16.99.
         setProp(*n, &g_PropDef_IsStar, IVariant(true));
         n->SetFrameAttributes(pen(IRGB(160, 80, 0), 1));
         n->SetFillAttributes(brush(IRGB(250, 210, 0)));
         return n;
     }},
};

class ShapeDrawing : public ::testing::TestWithParam<DrawingCase> {};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Draws the scene once through the node and checks the pixels twice: byte by byte against the
// script's Cairo drawing, then as a PNG against the SVG rendering, with a looser limit because
// that comes from a different renderer.
TEST_P(ShapeDrawing, MatchesCairoAndRsvg) {
    const std::string name = GetParam().name;
    auto* canvas = new qxSkiaCanvas(nullptr);
    ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kSide, kSide, kPix32Alpha));
    IArtistCommune commune(kPix32Alpha, nullptr);
    commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
    commune.AttachCanvas(canvas);
    ReportingGroup group;
    AVisualRect* node = GetParam().make(group);
    IWorldBoundsTraversalContext bounds;
    // The traversal works out the node's canvas geometry, so it has to run before the node is
    // drawn.
    node->WorldBoundsTraversal(bounds);
    {
        // The context lives only in this block, so drawing is over before the pixels are read.
        IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, kSide, kSide));
        EXPECT_TRUE(node->DrawTraversal(ctx));
    }
    // The buffer is packed, 256 bytes to a row, while the canvas may have a longer stride. Rows
    // are therefore copied one at a time, which keeps any padding out of the comparison.
    std::string ours(size_t(kSide) * kSide * 4, '\0');
    const uint8_t* p = canvas->GetPtr(true, kMemoryRead);
    for (int y = 0; y < kSide; ++y)
        std::copy_n(p + size_t(y) * size_t(canvas->GetStride()), kSide * 4, ours.begin() + y * kSide * 4);
    canvas->ReturnPtr();
    // The commune outlives this point, so the canvas is detached before the test gives up its
    // reference.
    commune.AttachCanvas(nullptr);
    SmartBody::release(canvas);

    testsupport::ScopedTempDir dir;
    const std::string script = testsupport::dataPath("AppFramework/Framework/shape_scenes.py");
    const std::string cairoRaw = dir / "cairo.raw", oursRaw = dir / "ours.raw";
    testsupport::runProgram({"/usr/bin/python3", script, "cairo", name, cairoRaw});
    const std::string reference = readAll(cairoRaw);
    // Must stop the test on a mismatch, because the loop below indexes the reference by our size.
    ASSERT_EQ(reference.size(), ours.size());
    int worst = 0, drawn = 0;
    size_t worstAt = 0;
    // Goes through single bytes, so each channel is judged by itself. The worst byte's index turns
    // into a position by dividing by 4: byte 1034 is in pixel 258, which is x = 258 % 64 = 2, y =
    // 258 / 64 = 4.
    for (size_t i = 0; i < ours.size(); ++i) {
        const int diff = std::abs(int(uint8_t(ours[i])) - int(uint8_t(reference[i])));
        if (diff > worst) {
            worst = diff;
            worstAt = i;
        }
        // Counts non-zero bytes, not pixels. Without a minimum, two blank pictures would agree and
        // the test would pass.
        drawn += ours[i] != 0;
    }
    EXPECT_LE(worst, 2) << name << " at x " << worstAt / 4 % kSide << " y " << worstAt / 4 / kSide;
    EXPECT_GT(drawn, 200) << name << ": next to nothing drawn";

    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // the script opens it.
    std::ofstream(oursRaw, std::ios::binary).write(ours.data(), std::streamsize(ours.size()));
    const std::string oursPng = dir / "ours.png", svg = dir / "scene.svg", rsvgPng = dir / "rsvg.png";
    testsupport::runProgram({"/usr/bin/python3", script, "png", oursRaw, oursPng});
    testsupport::runProgram({"/usr/bin/python3", script, "svg", name, svg});
    testsupport::runProgram({"rsvg-convert", svg, "-o", rsvgPng});
    const double differing = testsupport::differingPixels(oursPng, rsvgPng, "2");
    // A negative result would slip under the upper limit below, so it is ruled out first.
    ASSERT_GE(differing, 0.0);
    // 0.5% of 4096 pixels is 20.48, so at most 20 pixels may differ.
    EXPECT_LE(differing, 0.005 * kSide * kSide) << name;
}

// A canvas and a commune with a 2-D drawer on it, words read back from the canvas.
struct AlphaCanvas {
    // Sets up the same chain as MatchesCairoAndRsvg: an alpha canvas, a commune that adopts the
    // 2-D renderer, then the canvas attached to the commune.
    AlphaCanvas() {
        canvas = new qxSkiaCanvas(nullptr);
        EXPECT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kSide, kSide, kPix32Alpha));
        commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
        commune.AttachCanvas(canvas);
    }
    // The destructor body runs before the members are destroyed, so the commune is still alive to
    // let go of the canvas before it is released.
    ~AlphaCanvas() {
        commune.AttachCanvas(nullptr);
        SmartBody::release(canvas);
    }
    // Reads one pixel as a 32-bit word. The row offset uses the canvas's stride, and memcpy avoids
    // reading the bytes through a pointer of another type.
    uint32_t word(int x, int y) {
        uint32_t w = 0;
        const uint8_t* p = canvas->GetPtr(true, kMemoryRead);
        std::memcpy(&w, p + size_t(y) * size_t(canvas->GetStride()) + size_t(x) * 4, 4);
        canvas->ReturnPtr();
        return w;
    }
    // Writes the same word to every pixel, row by row through the stride, so any padding between
    // rows is left alone.
    void fill(uint32_t w) {
        uint8_t* p = canvas->GetPtr(true, kMemoryWrite);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                std::memcpy(p + size_t(y) * size_t(canvas->GetStride()) + size_t(x) * 4, &w, 4);
        canvas->ReturnPtr();
    }
    qxSkiaCanvas* canvas = nullptr;
    IArtistCommune commune{kPix32Alpha, nullptr};
};

// The custom-shape record kept from fuzzing fills a gradient whose points lie astronomically far off under
// its transform; Cairo fails it and latches the failure on the canvas's surface. After the node the
// commune's drawer and a fresh drawer still draw on that canvas.
TEST(ShapeDrawingState, ACraftedCustomShapeRecordLeavesTheCanvasDrawing) {
    const std::string seed = readAll(testsupport::dataPath(
        "AppFramework/Framework/shape_record_fuzz_seeds/custom_shape_stops_drawing.bin"));
    // More than one byte is needed: the first selects the node type and format, and the rest is
    // the record.
    ASSERT_GT(seed.size(), 1u);
    ASSERT_EQ(uint8_t(seed[0]), 0x37); // the custom shape in a file of format 0x90044
    FileBase file("Seed");
    // Has to match the format named by the seed's first byte, since Read takes the layout from the
    // file.
    file.SetFormatVersion(0x90044);
    auto* node = new ICustomShape2d();
    file.InsertChild(node, -1);
    // Skips the selector byte, so the stream starts at the record itself.
    MemStorage in(ByteString(seed.begin() + 1, seed.end()), false);
    uint32_t id, name;
    in >> id >> name;
    node->Read(&file, in);

    AlphaCanvas target;
    IWorldBoundsTraversalContext bounds;
    node->WorldBoundsTraversal(bounds);
    {
        IDrawContext ctx(&target.commune, nullptr, tRect<int>(0, 0, kSide, kSide));
        // The result is ignored because this drawing is expected to fail; what counts is whether
        // the canvas can be drawn on afterwards.
        node->DrawTraversal(ctx);
    }
    APrimitiveRenderer2d* drawer = target.commune.GetPrimitiveDrawer();
    drawer->BeginDraw();
    // Opens the clip to the whole canvas, so the small square below is not cut off by a narrower
    // clip already in force.
    drawer->SetClipRect(tRect<int>(0, 0, kSide, kSide));
    drawer->SetBrushAttributes(brush(IRGB(0xFFFFFFFFu)));
    drawer->DrawRectFill(0, 0, 4, 4, nullptr);
    drawer->EndDraw();
    // Pixel (1, 1) lies inside the 4 x 4 square just filled, so opaque white there proves the fill
    // arrived.
    EXPECT_EQ(target.word(1, 1), 0xFFFFFFFFu) << "the commune's drawer draws after the node";

    auto* fresh = new IPrimitiveRenderer2d_Skia(nullptr);
    // The new drawer shares nothing with the commune's but the canvas, so it would still run into
    // a failure latched on the surface.
    ASSERT_TRUE(fresh->AttachCanvas(target.canvas));
    fresh->BeginDraw();
    // Another colour and another place, x from 8 to 12, so the white square from the first check
    // cannot pass for this one.
    fresh->SetBrushAttributes(brush(IRGB(0xFFFF0000u)));
    fresh->DrawRectFill(8, 0, 12, 4, nullptr);
    fresh->EndDraw();
    SmartBody::release(fresh);
    EXPECT_EQ(target.word(9, 1), 0xFFFF0000u) << "a fresh drawer draws";
}

// Shapes take the drawer's colour-key flag from the draw context for their drawing and put it back: with it
// set, opaque black erases on an alpha canvas; with it clear (a canvas node without colour keying draws its
// children so), opaque black is painted.
TEST(ShapeDrawingState, ShapesTakeTheColourKeyFromTheDrawContext) {
    for (bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "colour key set" : "colour key clear");
        AlphaCanvas target;
        // White tells the three outcomes apart: erased pixels read 0, painted ones 0xFF000000, and
        // untouched ones stay 0xFFFFFFFF.
        target.fill(0xFFFFFFFFu);
        ReportingGroup group;
        ISimpleShape2d* n = simple(group, ISimpleShape2d::kGeoRect, tRect<float>(8, 8, 40, 40));
        n->SetFrameAttributes(pen(IRGB(0xFF000000u), 4));
        n->SetFillAttributes(brush(IRGB(0xFF000000u)));
        IWorldBoundsTraversalContext bounds;
        n->WorldBoundsTraversal(bounds);
        APrimitiveRenderer2d* drawer = target.commune.GetPrimitiveDrawer();
        // The drawer starts with the opposite of what the context asks for. If the shape ignored
        // the context the pixels would come out wrong, and if it did not restore the flag the
        // check after drawing would fail.
        drawer->GetRenderContext().m_colorKey = !keyed;
        {
            IDrawContext ctx(&target.commune, nullptr, tRect<int>(0, 0, kSide, kSide));
            ctx.m_alphaWrite = keyed;
            EXPECT_TRUE(n->DrawTraversal(ctx));
        }
        EXPECT_EQ(drawer->GetRenderContext().m_colorKey, !keyed) << "the flag is put back";
        // The brush and pen are the same opaque black in both rounds; only the flag decides
        // between erased and painted.
        const uint32_t covered = keyed ? 0u : 0xFF000000u;
        EXPECT_EQ(target.word(24, 24), covered) << "fill";
        // x = 8 is the rectangle's left side, which the 4-pixel frame covers, while (24, 24) lies
        // well inside the fill and (50, 50) beyond the frame on the right and below.
        EXPECT_EQ(target.word(8, 24), covered) << "frame";
        EXPECT_EQ(target.word(50, 50), 0xFFFFFFFFu) << "outside";
    }
}

// Makes one test for each entry of kCases and names it after the case, so a failing shape can be
// seen and run by name.
INSTANTIATE_TEST_SUITE_P(Shapes, ShapeDrawing, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace shapedrawingtest
