// Simple shape node: outlines of the four geometries, the corner rules, the pen adjustment, geometry and
// corner reports, the first bounds pass, hit tests, and records of current and old formats.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/PaintRecords.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRecords.h"
#include "AppFramework/Framework/SceneGraph/ReportingGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Storage/MemStorage.h"

namespace simpleshapetest {

using scenetest::ReportingGroup;

// A simple shape under a recording parent, activated and given its rectangle before the record is
// cleared. Its paths are still dirty at this point: tests that hit or draw the node call bounds()
// first, while those that call generatePath directly need no pass.
struct Scene {
    explicit Scene(tRect<float> rect = tRect<float>(0, 0, 100, 50)) {
        group.InsertChild(node, -1);
        node->onActiveTraversal(true);
        node->SetWorldRect(rect, true);
        group.m_reported.clear();
    }
    // Runs the pass on the node itself, not through the group. The pass brings the local and
    // drawing paths and the canvas rectangle up to date for the given transform.
    void bounds(const ITransform2d& t = ITransform2d()) {
        IWorldBoundsTraversalContext ctx;
        ctx.m_transform = t;
        node->WorldBoundsTraversal(ctx);
    }
    ReportingGroup group;
    ISimpleShape2d* node = new ISimpleShape2d();
};

using Names = std::vector<std::string>;

// Returns the bare coordinates without the operation codes. A move or line takes two numbers; a
// curve takes six, with its end point first and the two control points after it.
std::vector<float> pathNumbers(ISimpleShape2d& node) {
    IGeoPath2d path;
    node.generatePath(path);
    return path.m_coords;
}

TEST(SimpleShape, DefaultsAndTheFirstBoundsPass) {
    Scene s;
    EXPECT_EQ(s.node->GetGeometryType(), ISimpleShape2d::kGeoRect);
    EXPECT_FLOAT_EQ(s.node->GetCornerRadius(), 10.0f);
    EXPECT_EQ(s.node->GetRoundedCorners(), 0u);
    EXPECT_TRUE(s.node->AllowsPenScaling());
    EXPECT_EQ(s.node->GetFrameAttributes().m_width, 1);
    EXPECT_EQ(s.node->GetFillAttributes().m_color.GetPacked(), 0xFFFFFFFFu);
    // Setting the rectangle only marks the path as dirty; the bounds pass below builds it and
    // reports "PathData" once.
    EXPECT_TRUE(s.node->IsPathDirty());
    s.bounds();
    EXPECT_FALSE(s.node->IsPathDirty());
    EXPECT_EQ(s.group.m_reported, Names{"PathData"});
    // Four corners need one move and three lines; the fourth side has no operation of its own.
    EXPECT_EQ(s.node->GetLocalPath().m_ops, (std::vector<uint8_t>{'M', 'l', 'l', 'l'}));
    // The canvas rectangle covers the rectangle; the drawing path is pulled in by half the pen width.
    const tRect<int> c = s.node->GetBoundingRect();
    EXPECT_LE(c.left, 0);
    EXPECT_GE(c.right, 100);
    // The default pen is 1 wide, so the corner at (0, 0) moves in by half of that to (0.5, 0.5).
    EXPECT_NEAR(s.node->GetDrawingPath().m_coords[0], 0.5f, 1e-4);
    EXPECT_NEAR(s.node->GetDrawingPath().m_coords[1], 0.5f, 1e-4);
}

// Changing the geometry also rewrites the corner bits: a rounded rectangle turns on all four (1 +
// 2 + 4 + 8 = 15) and an ellipse clears them again.
TEST(SimpleShape, GeometryAndCornerReports) {
    Scene s;
    s.node->SetGeometryType(ISimpleShape2d::kGeoRoundedRect);
    EXPECT_EQ(s.node->GetRoundedCorners(), 15u);
    EXPECT_EQ(s.group.m_reported, (Names{"GeoType", "RoundedCorners", "CornerRadius"}));
    s.node->SetGeometryType(ISimpleShape2d::kGeoEllipse);
    EXPECT_EQ(s.node->GetRoundedCorners(), 0u);
    s.group.m_reported.clear();
    s.node->SetGeometryType(ISimpleShape2d::kGeoEllipse);
    // 10 is still the default radius, since the geometry changes left it alone, so this call
    // reports nothing, just like the repeated geometry.
    s.node->SetCornerRadius(10.0f);
    EXPECT_TRUE(s.group.m_reported.empty());
    s.node->SetCornerRadius(12.0f);
    // 5 sets the bits 1 and 4. Radius and corners are accepted and reported even while the shape
    // is an ellipse, which does not have corners.
    s.node->SetRoundedCorners(5);
    EXPECT_EQ(s.group.m_reported, (Names{"CornerRadius", "RoundedCorners"}));
    EXPECT_FALSE(s.node->IsClosed() == false);
    s.node->SetGeometryType(ISimpleShape2d::kGeoLine);
    EXPECT_FALSE(s.node->IsClosed());
}

TEST(SimpleShape, Outlines) {
    Scene s(tRect<float>(0, 0, 100, 40));
    s.node->SetGeometryType(ISimpleShape2d::kGeoRoundedRect);
    s.node->SetCornerRadius(30);
    // All corners: e = min(30, 50, 20) = 20.
    std::vector<float> n = pathNumbers(*s.node);
    // The outline starts on the left side, below the top-left curve, at (L, T + e) = (0, 20).
    EXPECT_FLOAT_EQ(n[0], 0);
    EXPECT_FLOAT_EQ(n[1], 20);
    EXPECT_FLOAT_EQ(n[2], 20); // curve end (L + e, T)
    EXPECT_FLOAT_EQ(n[3], 0);
    // With e = 20 the control distance k is 0.275 * 2e = 11, which puts the first control point at
    // y = 20 - 11 = 9.
    EXPECT_FLOAT_EQ(n[5], 20 - 0.275f * 40); // first control (L, T + e - k)
    // Only the top-left corner: e = min(30, 100, 40) = 30.
    s.node->SetRoundedCorners(ISimpleShape2d::kTopLeft);
    n = pathNumbers(*s.node);
    EXPECT_FLOAT_EQ(n[1], 30);
    EXPECT_FLOAT_EQ(n[2], 30);
    IGeoPath2d path;
    s.node->generatePath(path);
    // One curve for the rounded corner, then four lines: to the three square corners and back to
    // the start.
    EXPECT_EQ(path.m_ops, (std::vector<uint8_t>{'M', 'c', 'l', 'l', 'l', 'l'}));

    s.node->SetGeometryType(ISimpleShape2d::kGeoEllipse);
    n = pathNumbers(*s.node);
    // move to (L, cy); curve to (cx, T) with controls (L, cy - 0.275 h) and (cx - 0.275 w, T).
    const std::vector<float> first{0, 20, 50, 0, 0, 20 - 11, 50 - 27.5f, 0};
    // The first eight numbers are the move (2) and the first quarter curve (6). The controls come
    // to y = 9 and x = 22.5.
    EXPECT_EQ(std::vector<float>(n.begin(), n.begin() + 8), first);

    s.node->SetGeometryType(ISimpleShape2d::kGeoLine);
    EXPECT_EQ(pathNumbers(*s.node), (std::vector<float>{0, 0, 100, 40}));
    // 7 lies outside the four geometries 0 to 3; such a value yields an empty path.
    s.node->SetGeometryType(ISimpleShape2d::GeometryType_t(7));
    EXPECT_TRUE(pathNumbers(*s.node).empty());
}

// The adjustment shrinks the outline so that the stroke stays inside the rectangle. For a width of
// 10 on 100 x 50 the scales are (100 - 10) / 100 = 0.9 and (50 - 10) / 50 = 0.8, with a shift of
// 5. The corner (100, 50) thus lands on (95, 45).
TEST(SimpleShape, PenAdjustment) {
    Scene s;
    IPenAttributes pen;
    pen.m_width = 10;
    s.node->SetFrameAttributes(pen);
    ITransform2d adjust;
    s.node->calcPenAdjustXform(ITransform2d(), adjust);
    EXPECT_FLOAT_EQ(adjust.a, 0.9f);
    EXPECT_FLOAT_EQ(adjust.d, 0.8f);
    tPoint<float> corner(0, 0);
    adjust.Transform(corner);
    EXPECT_FLOAT_EQ(corner.x, 5.0f);
    EXPECT_FLOAT_EQ(corner.y, 5.0f);
    // A fully transparent pen needs no room, so the result must be the identity. The same
    // transform object is passed again, so the call also has to overwrite the earlier scale.
    pen.m_color.alpha = 0;
    s.node->SetFrameAttributes(pen);
    s.node->calcPenAdjustXform(ITransform2d(), adjust);
    EXPECT_EQ(adjust.m_flags, 0);
    EXPECT_FLOAT_EQ(adjust.a, 1.0f);
}

// The steps build on one another: one node and one context are changed bit by bit, so their order
// matters. The probe stays at y = 25 and, apart from one miss at x = 500, at x = 50.
TEST(SimpleShape, HitTests) {
    Scene s;
    s.bounds();
    IHitDetectContext ctx;
    IHitDetectReturnData out;
    ctx.m_x = 50;
    ctx.m_y = 25;
    EXPECT_TRUE(s.node->HitDetectTraversal(ctx, out)) << "box pick";
    ctx.m_x = 500;
    EXPECT_FALSE(s.node->HitDetectTraversal(ctx, out));

    // With box picking off, a hit depends on what is drawn and no longer on the rectangle alone.
    std::vector<IProperty> props{IProperty(nullptr, &g_PropDef_BoxPick, IVariant(false))};
    auto it = props.begin();
    auto end = props.end();
    s.node->Set(it, end);
    IPenAttributes pen;
    pen.m_color.alpha = 0;
    IBrushAttributes brush;
    brush.m_color.alpha = 0;
    s.node->SetFrameAttributes(pen);
    s.node->SetFillAttributes(brush);
    s.bounds();
    ctx.m_x = 50;
    EXPECT_FALSE(s.node->HitDetectTraversal(ctx, out)) << "nothing drawn, nothing hit";
    // This flag brings back picking by bounds for a single query, even though pen and brush are
    // both transparent.
    ctx.m_flags = 1;
    EXPECT_TRUE(s.node->HitDetectTraversal(ctx, out)) << "bounds-only picking";
    ctx.m_flags = 0;
    brush.m_color.alpha = 255;
    s.node->SetFillAttributes(brush);
    // No bounds pass is needed after the brush change: the fill test takes the new alpha at once.
    EXPECT_TRUE(s.node->HitDetectTraversal(ctx, out)) << "the fill";
    // The probe (50, 25) lies exactly on the line from (0, 0) to (100, 50). The pen is still
    // transparent, so only the opaque brush could give a hit, and a line must ignore it.
    s.node->SetGeometryType(ISimpleShape2d::kGeoLine);
    s.bounds();
    EXPECT_FALSE(s.node->HitDetectTraversal(ctx, out)) << "a line never fills";
}

// Reads hand-built and freshly written records through one file object. The version given to
// read() must be the one the bytes were laid out for, because it decides which fields are
// expected.
class SimpleShapeRecord : public ::testing::Test {
protected:
    ISimpleShape2d* read(const ByteString& bytes, uint32_t version) {
        return scenetest::readRecord<ISimpleShape2d>(m_file, bytes, version);
    }
    // The record of a file of `version`: node base, size operations, rectangle (inset flags only after
    // 0x90028), geometry, pen and brush, and the corner fields.
    ByteString oldRecord(uint32_t version, uint16_t classFlags, uint8_t geo, uint32_t penColor,
                         bool corners) {
        // Fields are written strictly in reading order, as nothing in the record names them.
        // 0x8000E has neither of the two optional numbers below, 0x90016 and 0x90018 have only the
        // int32, and 0x90029 has both.
        MemStorage out(true);
        out << uint32_t(1) << uint32_t(0) << classFlags << uint16_t(0x0004);
        if (version >= 0x90015)
            out << int32_t(0);
        out << uint8_t(0) << 0.0f << 0.0f << 100.0f << 50.0f;
        if (version > 0x90028)
            out << uint16_t(0);
        out << geo;
        out << uint8_t(1);
        out.WriteColor(penColor);
        out << uint16_t(3) << uint8_t(0);
        out << uint8_t(1);
        // The top byte, the alpha, is 0 here. An opaque brush read from the oldest layout can
        // therefore only have got its alpha from the class flags.
        out.WriteColor(0x00FF0000u);
        // Other geometries end after the brush. The caller must pass `corners` to match the
        // version: false for 0x90016, true for 0x90018 and 0x90029.
        if (geo == ISimpleShape2d::kGeoRoundedRect) {
            out << 16.0f;
            if (corners)
                out << uint8_t(5);
        }
        return out.m_buffer;
    }
    FileBase m_file{"Scene"};
};

TEST_F(SimpleShapeRecord, OldLayouts) {
    // 0x8000E: alphas from the class flags (0x8000 brush opaque, 0x4000 pen opaque).
    ISimpleShape2d* a = read(oldRecord(0x8000E, 0x4000, 0, 0x00000000u, false), 0x8000E);
    EXPECT_EQ(a->GetFrameAttributes().m_color.alpha, 255);
    EXPECT_EQ(a->GetFillAttributes().m_color.alpha, 0);
    EXPECT_EQ(a->GetFrameAttributes().m_width, 3);
    // The mirror case: with only 0x8000 set the brush is opaque and the pen transparent, which
    // shows that the two bits are not mixed up.
    ISimpleShape2d* b = read(oldRecord(0x8000E, 0x8000, 0, 0x00000000u, false), 0x8000E);
    EXPECT_EQ(b->GetFrameAttributes().m_color.alpha, 0);
    EXPECT_EQ(b->GetFillAttributes().m_color.alpha, 255);
    // 0x90016: a rounded rectangle without the corner byte gets all four corners.
    ISimpleShape2d* c = read(oldRecord(0x90016, 0, 3, 0xFF000000u, false), 0x90016);
    EXPECT_EQ(c->GetRoundedCorners(), 15u);
    // The record holds 16 and the node ends up with 8, so the reader halves the stored number.
    EXPECT_FLOAT_EQ(c->GetCornerRadius(), 8.0f);
    // 0x90018: the corner byte is there.
    ISimpleShape2d* d = read(oldRecord(0x90018, 0, 3, 0xFF000000u, true), 0x90018);
    // 5 and not 15 proves that the stored byte wins over the default of all four corners.
    EXPECT_EQ(d->GetRoundedCorners(), 5u);
    ISimpleShape2d* e = read(oldRecord(0x90029, 0, 3, 0xFF000000u, true), 0x90029);
    EXPECT_EQ(e->GetRoundedCorners(), 5u);
    // Reading does not build the outline; the node still needs a bounds pass.
    EXPECT_TRUE(e->IsPathDirty());
}

// Each of the four geometries is written and read back with non-default pen and brush values, so
// that a field left out or read in the wrong order shows up as a difference.
TEST_F(SimpleShapeRecord, RoundTrip) {
    m_file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    for (int geo = 0; geo < 4; ++geo) {
        ISimpleShape2d node;
        node.SetGeometryType(ISimpleShape2d::GeometryType_t(geo));
        node.SetCornerRadius(7.5f);
        IPenAttributes pen;
        pen.m_width = 4;
        pen.m_style = 5;
        pen.m_customDashPattern = {2, 1};
        // The arrowhead is set for closed geometries too and must survive there, although only
        // open shapes pad for it.
        pen.m_endArrowHead = true;
        node.SetFrameAttributes(pen);
        IBrushAttributes brush;
        brush.m_useGradient = true;
        brush.m_gradientLoc1X = 3;
        node.SetFillAttributes(brush);
        MemStorage out(true);
        node.Write(out);
        ISimpleShape2d* back = read(out.m_buffer, NodeProps::kCurrentFormatVersion);
        EXPECT_EQ(back->GetGeometryType(), geo);
        EXPECT_TRUE(back->GetFrameAttributes() == node.GetFrameAttributes()) << geo;
        EXPECT_TRUE(back->GetFillAttributes() == node.GetFillAttributes()) << geo;
        EXPECT_EQ(back->GetRoundedCorners(), node.GetRoundedCorners());
        // The radius is compared only where the old layouts above store it as well; for the other
        // geometries the test makes no demand.
        if (geo == ISimpleShape2d::kGeoRoundedRect) {
            EXPECT_FLOAT_EQ(back->GetCornerRadius(), 7.5f);
        }
    }
}

} // namespace simpleshapetest

namespace simpleshapetest {

// The node drawn through a commune's 2-D drawer on a Cairo canvas, against pycairo drawing the expected
// picture from the sizing rules alone.
TEST(SimpleShapeDrawing, MatchesCairo) {
    for (const char* kind : {"rect", "ellipse"}) {
        auto* canvas = new qxSkiaCanvas(nullptr);
        ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), 64, 64, kPix32Alpha));
        IArtistCommune commune(kPix32Alpha, nullptr);
        commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
        commune.AttachCanvas(canvas);
        // The rectangle keeps 8 pixels free on all sides of the 64 x 64 canvas. With the 4 wide
        // pen pulled in by 2, the outline runs from (10, 10) to (54, 38) and the outer edge of the
        // stroke falls on the rectangle.
        Scene s(tRect<float>(8, 8, 56, 40));
        if (std::string(kind) == "ellipse")
            s.node->SetGeometryType(ISimpleShape2d::kGeoEllipse);
        IPenAttributes pen;
        pen.m_width = 4;
        pen.m_color = IRGB(200, 30, 30);
        s.node->SetFrameAttributes(pen);
        IBrushAttributes brush;
        brush.m_color = IRGB(30, 160, 60);
        s.node->SetFillAttributes(brush);
        // Has to follow the geometry, pen and brush changes and precede drawing, because it builds
        // the drawing path.
        s.bounds();
        {
            // The inner block ends the draw context's life before the pixels are read back.
            IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, 64, 64));
            EXPECT_TRUE(s.node->DrawTraversal(ctx));
        }
        // Declared in the loop body, so the directory object outlives the reading of the file and
        // each kind gets its own.
        testsupport::ScopedTempDir dir;
        const std::string file = dir / "shape.raw";
        testsupport::runProgram({"/usr/bin/python3",
                                 testsupport::dataPath("AppFramework/Framework/shape_reference.py"), kind,
                                 file});
        std::ifstream in(file, std::ios::binary);
        const std::string reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Four bytes for each pixel, 16384 in all. An unreadable or short file stops the test
        // here, before the loop indexes into the data.
        ASSERT_EQ(reference.size(), 64u * 64u * 4u);
        const uint8_t* p = canvas->GetPtr(true, kMemoryRead);
        int worst = 0;
        // Canvas rows are a stride apart, while the reference is packed at 64 * 4 = 256 bytes a
        // row. Byte 1 of row 2 is at 2 * stride + 1 in one and at 513 in the other.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 256; ++x)
                worst = std::max(worst, std::abs(int(p[size_t(y) * size_t(canvas->GetStride()) + size_t(x)]) -
                                                 int(uint8_t(reference[size_t(y) * 256 + size_t(x)]))));
        canvas->ReturnPtr();
        // Every byte, alpha included, may differ by at most 2, which leaves room for small
        // rounding differences.
        EXPECT_LE(worst, 2) << kind;
        // The canvas is detached before its reference is released, so the commune does not keep a
        // pointer to it.
        commune.AttachCanvas(nullptr);
        SmartBody::release(canvas);
    }
}

} // namespace simpleshapetest
