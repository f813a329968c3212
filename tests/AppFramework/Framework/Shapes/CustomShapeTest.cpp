// Custom shape node: the path and its rectangle, stretching with the rectangle, moving the location,
// "PathData" and "ShapeClosed", what draws and what is hit, re-centring, the record and a malformed one.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Shapes/ICustomShape2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "ShapeTestSupport.h"
#include "Utils/Values/IException.h"

namespace customshapetest {

using namespace shapetest;

// A path with bounds (10, 20, 110, 70): a triangle with a cubic side.
IGeoPath2d samplePath() {
    // The coordinates are local to the node. With a location of (5, 5), the world rectangle
    // becomes (15, 25, 115, 75), which the tests below rely on.
    IGeoPath2d path;
    path.AddMoveTo(10, 70);
    path.AddLineTo(110, 70);
    path.AddCCurveTo(60, 20, 110, 40, 80, 20);
    return path;
}

struct Placed : Scene<ICustomShape2d> {
    Placed() {
        // The list of reported changes is cleared after the set-up, so that a test sees only the
        // changes it causes itself.
        node->SetLocation(P(5, 5), false);
        node->SetPath2d(samplePath());
        group.m_reported.clear();
    }
};

// The path is stored in local coordinates. A new world rectangle rescales the path, while a new
// location moves the rectangle and leaves the path alone.
TEST(CustomShape, PathRectangleAndStretching) {
    Scene<ICustomShape2d> fresh;
    EXPECT_TRUE(fresh.node->GetPath2d().m_ops.empty());
    EXPECT_TRUE(fresh.node->IsClosed());
    tRect<float> r;
    fresh.node->GetRect(r);
    EXPECT_EQ(r, tRect<float>(0, 0, 0, 0));
    fresh.bounds();
    EXPECT_FALSE(fresh.hit(0, 0)) << "an empty path is never hit";

    Placed s;
    s.node->GetRect(r);
    EXPECT_EQ(r, tRect<float>(15, 25, 115, 75));

    // The width doubles from 100 to 200 while the left edge stays in place.
    s.node->SetWorldRect(tRect<float>(15, 25, 215, 75), true);
    const IGeoPath2d& p = s.node->GetPath2d();
    const IGeoPath2d original = samplePath();
    ASSERT_EQ(p.m_coords.size(), original.m_coords.size());
    for (size_t i = 0; i < p.m_coords.size(); ++i) {
        // Even indexes are x values. Stretching by 2 around the left edge at 10 gives 2 * (x - 10)
        // + 10 = 2x - 10, so 110 becomes 210, which is 215 in the world. The y values do not
        // change.
        const float want = i % 2 == 0 ? 2 * original.m_coords[i] - 10 : original.m_coords[i];
        EXPECT_NEAR(p.m_coords[i], want, 1e-3) << i;
    }
    EXPECT_TRUE(s.group.reported("PathData"));
    EXPECT_TRUE(s.group.reported("Rect"));

    s.group.m_reported.clear();
    // Only x changes, from 5 to 15, so the rectangle moves by 10 and "Y" must not be reported.
    s.node->SetLocation(P(15, 5), false);
    s.node->GetRect(r);
    EXPECT_EQ(r, tRect<float>(25, 25, 225, 75));
    EXPECT_NEAR(s.node->GetPath2d().m_coords[0], 10.0f, 1e-3) << "the path stays where it was";
    for (const char* name : {"Location", "X", "Rect", "FinalizedWorldRect", "PathData"})
        EXPECT_TRUE(s.group.reported(name)) << name;
    EXPECT_FALSE(s.group.reported("Y"));
}

TEST(CustomShape, PathDataAndShapeClosed) {
    Placed s;
    IPropertyList out;
    ASSERT_EQ(s.node->Get(&g_PropDef_PathData, out, ISceneGNode::kValueAsHeld), 1u);
    // Feeds the value from Get straight back into Set, so both must agree on how a path is held in
    // a property.
    std::vector<IProperty> props{IProperty(nullptr, &g_PropDef_PathData, out[0].value)};
    auto it = props.begin(), end = props.end();
    EXPECT_EQ(s.node->Set(it, end), 1u);
    EXPECT_TRUE(s.group.reported("PathData")) << "the same path read back replaces the path";

    props = {IProperty(nullptr, &g_PropDef_ShapeIsClosed, IVariant(false))};
    // Assigning to the vector makes the old iterators invalid, so both are fetched again.
    it = props.begin();
    end = props.end();
    EXPECT_EQ(s.node->Set(it, end), 1u);
    EXPECT_FALSE(s.node->IsClosed());
    EXPECT_EQ(s.group.m_reported.back(), "ShapeClosed");
}

TEST(CustomShape, WhatDrawsAndWhatIsHit) {
    Placed s;
    IPenAttributes pen;
    // A fully transparent pen leaves the fill as the only thing that can be hit.
    pen.m_color.alpha = 0;
    s.node->SetFrameAttributes(pen);
    s.bounds();
    EXPECT_TRUE(s.hit(70, 65)) << "inside the fill";
    // An open shape has no fill. With the pen still transparent, nothing is left to draw or to
    // hit, not even at (16, 75), which lies on the bottom edge.
    std::vector<IProperty> props{IProperty(nullptr, &g_PropDef_ShapeIsClosed, IVariant(false))};
    auto it = props.begin(), end = props.end();
    s.node->Set(it, end);
    s.bounds();
    IArtistCommune commune(kPix32Alpha, nullptr);
    {
        IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, 64, 64));
        EXPECT_FALSE(s.node->DrawTraversal(ctx)) << "only an open brush: nothing draws";
    }
    EXPECT_FALSE(s.hit(70, 65));
    EXPECT_FALSE(s.hit(16, 75));
    pen.m_color.alpha = 255;
    // With a visible pen the outline can be hit again. The bottom edge lies at y = 70 + 5 = 75, so
    // y = 72 is within reach and y = 71 is not.
    pen.m_width = 1;
    s.node->SetFrameAttributes(pen);
    s.bounds();
    EXPECT_TRUE(s.hit(60, 72)) << "3 pixels from the bottom edge";
    EXPECT_FALSE(s.hit(60, 71)) << "4 pixels away";
}

TEST(CustomShape, RegistrationPointRecentres) {
    Placed s;
    // Moves the path so that its centre lies at the local origin, and moves the location the other
    // way to make up for it. The old centre is (60, 45), so the location goes from (5, 5) to (65,
    // 50).
    s.node->UpdateRegistrationPoint(P(0, 0));
    // m_bounds is read directly on the next line, so it is brought up to date first.
    s.node->GetPath2d().updateBounds();
    const tRect<float> b = s.node->GetPath2d().m_bounds;
    EXPECT_NEAR(b.left, -50, 1e-3);
    EXPECT_NEAR(b.top, -25, 1e-3);
    EXPECT_NEAR(b.right, 50, 1e-3);
    EXPECT_NEAR(b.bottom, 25, 1e-3);
    tPoint<float> l;
    s.node->GetLocation(l);
    EXPECT_EQ(l, P(65, 50));
    tRect<float> r;
    s.node->GetRect(r);
    EXPECT_EQ(r, tRect<float>(15, 25, 115, 75)) << "the shape stays where it was";
}

TEST(CustomShape, RecordRoundTripAndAMalformedPath) {
    Placed s;
    IBrushAttributes brush;
    brush.m_color = IRGB(1, 2, 3, 4);
    s.node->SetFillAttributes(brush);
    MemStorage out(true);
    s.node->Write(out);
    FileBase file("Scene");
    auto* back = readRecord<ICustomShape2d>(file, out.m_buffer, NodeProps::kCurrentFormatVersion);
    EXPECT_EQ(back->GetPath2d().m_ops, samplePath().m_ops);
    EXPECT_EQ(back->GetPath2d().m_coords, samplePath().m_coords);
    tPoint<float> l;
    back->GetLocation(l);
    EXPECT_EQ(l, P(5, 5));
    EXPECT_TRUE(back->GetFillAttributes() == brush);
    tRect<float> r;
    back->GetRect(r);
    EXPECT_EQ(r, tRect<float>(15, 25, 115, 75));

    // The same record with a zero op byte: the read fails instead of reading on from a wrong place.
    ICustomShape2d plain;
    plain.SetPath2d(samplePath());
    MemStorage rec(true);
    plain.Write(rec);
    ByteString bytes = rec.m_buffer;
    MemStorage pathOnly(true);
    samplePath().Write(pathOnly);
    // In this record the path is followed by 8 more bytes. Counting back over them and over the
    // path's own length gives the place where the path starts.
    const size_t at = bytes.size() - 8 - pathOnly.m_buffer.size();
    // The op bytes follow the op count at the start of the path record.
    MemStorage count(true);
    // The count is written on its own just to learn how many bytes it takes, so the test does not
    // have to assume the length of its encoding.
    count << (unsigned int)(samplePath().m_ops.size());
    bytes[at + count.m_buffer.size()] = 0;
    file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    auto* failing = new ICustomShape2d();
    file.InsertChild(failing, -1);
    MemStorage in(bytes, false);
    // The id and the name come first in the record and are taken by the caller, so Read has to
    // start behind them.
    uint32_t id, name;
    in >> id >> name;
    EXPECT_THROW(failing->Read(&file, in), IException);
}

// Draws a line of width 2 at a scale of 2 and counts the rows it covers: 2 * 2 = 4 when the pen
// scales with the node, 2 when the width is in canvas pixels.
TEST(CustomShape, PenScalingDecidesTheStrokeWidth) {
    for (const bool scaling : {true, false}) {
        auto* canvas = new qxSkiaCanvas(nullptr);
        ASSERT_TRUE(canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), 64, 64, kPix32Alpha));
        IArtistCommune commune(kPix32Alpha, nullptr);
        commune.adoptRenderers({CountedPointer<APrimitiveRenderer>(new IPrimitiveRenderer2d_Skia(nullptr))});
        commune.AttachCanvas(canvas);
        Scene<ICustomShape2d> s;
        IGeoPath2d path;
        // A long horizontal line with a short step at its end. At scale 2 it runs from x = 4 to x
        // = 56, so the column at x = 30 crosses it well away from the step.
        path.AddMoveTo(2, 10);
        path.AddLineTo(28, 10);
        path.AddLineTo(28, 11);
        s.node->SetPath2d(path);
        std::vector<IProperty> props{IProperty(nullptr, &g_PropDef_ShapeIsClosed, IVariant(false)),
                                     IProperty(nullptr, &g_PropDef_AllowPenScaling, IVariant(scaling))};
        auto it = props.begin(), end = props.end();
        while (it != end)
            ASSERT_GT(s.node->Set(it, end), 0u);
        IPenAttributes pen;
        pen.m_width = 2;
        // Without smoothing, no partly covered rows appear at the edges, which would otherwise add
        // to the count.
        pen.m_antiAlias = false;
        pen.m_color = IRGB(200, 0, 0); // opaque black would erase under the colour key
        s.node->SetFrameAttributes(pen);
        ITransform2d twice;
        twice.a = twice.d = 2;
        twice.m_flags = ITransform2d::kScale;
        s.bounds(twice);
        {
            IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, 64, 64));
            EXPECT_TRUE(s.node->DrawTraversal(ctx));
        }
        const uint8_t* p = canvas->GetPtr(true, kMemoryRead);
        int rows = 0;
        // Each pixel takes 4 bytes with alpha last, and the stride gives the bytes per row. A row
        // counts when its alpha at x = 30 is not 0.
        for (int y = 0; y < 64; ++y)
            rows += p[size_t(y) * size_t(canvas->GetStride()) + 30 * 4 + 3] != 0; // x = 30, alpha
        canvas->ReturnPtr();
        EXPECT_EQ(rows, scaling ? 4 : 2) << (scaling ? "scaled with the node" : "canvas pixels");
        // The canvas is detached before it is released, so that the commune is not left holding a
        // canvas that is gone.
        commune.AttachCanvas(nullptr);
        SmartBody::release(canvas);
    }
}

} // namespace customshapetest
