// Polygon node: the point lists and the rectangle, the refit after a layout change, moving the location,
// change reports, closing, hits, the record and its older layouts.
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Shapes/IVisualPolygon2d.h"
#include "ShapeTestSupport.h"

namespace polygonnodetest {

using namespace shapetest;

// Compares points within 1e-4, because refitting goes through normalised coordinates and rounds.
// The size check returns from this helper only, so the loop never reads past the end but the
// calling test goes on.
void expectPoints(const IGeoPolygon2d& got, std::initializer_list<P> want) {
    ASSERT_EQ(got.size(), want.size());
    size_t i = 0;
    for (const P& w : want) {
        EXPECT_NEAR(got[i].x, w.x, 1e-4) << "point " << i;
        EXPECT_NEAR(got[i].y, w.y, 1e-4) << "point " << i;
        ++i;
    }
}

TEST(PolygonNode, NewNodeAndInstallingPoints) {
    Scene<IVisualPolygon2d> s;
    EXPECT_TRUE(s.node->GetPolygon().empty());
    EXPECT_TRUE(s.node->IsClosed());
    EXPECT_TRUE(s.node->AllowsPenScaling());
    EXPECT_EQ(s.node->GetClassFlags() & AVisual::kBoxPick, 0);
    tRect<float> r;
    s.node->GetRect(r);
    EXPECT_EQ(r, tRect<float>(0, 0, 0, 0));

    s.node->SetPolygon(poly({P(0, 0), P(100, 0), P(100, 50)}));
    // Normalised points are offsets from the box centre divided by the box size. With centre (50,
    // 25) and size 100 x 50, (0, 0) becomes (-0.5, -0.5) and (100, 50) becomes (0.5, 0.5).
    expectPoints(s.node->GetNormalisedPolygon(), {P(-0.5f, -0.5f), P(0.5f, -0.5f), P(0.5f, 0.5f)});
    s.node->GetRect(r);
    EXPECT_EQ(r, tRect<float>(0, 0, 100, 50));
    EXPECT_TRUE(s.group.reported("Points"));

    // Layout makes the rectangle 200 x 100 about the same centre (50, 25).
    s.node->SetWorldRect(tRect<float>(-50, -25, 150, 75), true);
    // The normalised points are scaled to the new rectangle: x = 50 - 0.5 * 200 = -50 for the
    // first point, and y = 25 + 0.5 * 100 = 75 for the last.
    expectPoints(s.node->GetPolygon(), {P(-50, -25), P(150, -25), P(150, 75)});

    // Cleared so that the check below sees only what the property call reports.
    s.group.m_reported.clear();
    std::vector<IProperty> props{IProperty(nullptr, &g_PropDef_PolyPoints, IVariant(polyBlob(s.node->GetPolygon())))};
    auto it = props.begin(), end = props.end();
    EXPECT_EQ(s.node->Set(it, end), 1u);
    EXPECT_TRUE(s.group.m_reported.empty()) << "the current points report nothing";
    props = {IProperty(nullptr, &g_PropDef_PolyPoints, IVariant(ByteString(2, 5)))};
    it = props.begin();
    end = props.end();
    EXPECT_EQ(s.node->Set(it, end), 1u) << "a cut record is consumed";
    EXPECT_EQ(s.node->GetPolygon().size(), 3u) << "and changes nothing";
}

TEST(PolygonNode, OneAxisWithoutExtentIsOnlyMoved) {
    Scene<IVisualPolygon2d> s;
    s.node->SetPolygon(poly({P(5, 0), P(5, 10), P(5, 20)}));
    // The box is 0 wide, so x cannot be scaled; it follows the centre, which stays at (-15 + 25) /
    // 2 = 5. The height doubles from 20 to 40 about y = 10, which takes 0 to -10 and 20 to 30.
    s.node->SetWorldRect(tRect<float>(-15, -10, 25, 30), true);
    expectPoints(s.node->GetPolygon(), {P(5, -10), P(5, 10), P(5, 30)});
}

TEST(PolygonNode, LocationMovesTheRectangleNotThePoints) {
    Scene<IVisualPolygon2d> s;
    s.node->SetPolygon(poly({P(0, 0), P(10, 0), P(10, 10)}));
    s.node->SetLocation(P(5, 5), false);
    tPoint<float> l;
    s.node->GetLocation(l);
    EXPECT_EQ(l, P(5, 5));
    tRect<float> r;
    s.node->GetRect(r);
    // The rectangle is the points' box, 0 to 10 on both axes, shifted by the location (5, 5).
    EXPECT_EQ(r, tRect<float>(5, 5, 15, 15));
    expectPoints(s.node->GetPolygon(), {P(0, 0), P(10, 0), P(10, 10)});
    EXPECT_TRUE(s.group.reported("Location"));
    // The canvas polygon is where points and location are added together, and it is brought up to
    // date by the bounds traversal.
    s.bounds();
    expectPoints(s.node->GetCanvasPolygon(), {P(5, 5), P(15, 5), P(15, 15)});
}

TEST(PolygonNode, RegistrationPointRecentres) {
    Scene<IVisualPolygon2d> s;
    s.node->SetPolygon(poly({P(0, 0), P(10, 0), P(10, 10)}));
    s.node->UpdateRegistrationPoint(P(1, 2));
    // The points shift by (-5, -5) so that their box is centred on the origin; the location takes
    // up that centre, less the offset passed in.
    expectPoints(s.node->GetPolygon(), {P(-5, -5), P(5, -5), P(5, 5)});
    tPoint<float> l;
    s.node->GetLocation(l);
    EXPECT_EQ(l, P(4, 3)) << "the box centre (5, 5) less the offset";
    // The clone must copy the points as they now stand, not as they were installed.
    std::unique_ptr<ISceneGNode> copy(s.node->Clone());
    expectPoints(static_cast<IVisualPolygon2d&>(*copy).GetPolygon(), {P(-5, -5), P(5, -5), P(5, 5)});
}

TEST(PolygonNode, ClosingFillingAndHits) {
    Scene<IVisualPolygon2d> s;
    s.node->SetPolygon(poly({P(0, 0), P(40, 0), P(40, 40), P(0, 40)}));
    s.bounds();
    EXPECT_TRUE(s.hit(20, 20)) << "inside the filled polygon";
    s.node->SetIsClosed(false);
    EXPECT_EQ(s.group.m_reported.back(), "ShapeClosed");
    s.bounds();
    EXPECT_FALSE(s.hit(20, 20)) << "an open polygon is never filled";
    // (20, 2) is 2 pixels from the edge between the first two points, which an open polygon still
    // has. (2, 20) is just as close to the left side, but that side would be the edge from the
    // last point back to the first.
    EXPECT_TRUE(s.hit(20, 2)) << "near an edge";
    EXPECT_FALSE(s.hit(2, 20)) << "the closing edge is not there";
    IPenAttributes pen;
    pen.m_width = 0;
    s.node->SetFrameAttributes(pen);
    s.bounds();
    EXPECT_TRUE(s.hit(20, 3)) << "width 0 with a visible colour: tolerance 3";
    pen.m_color.alpha = 0;
    s.node->SetFrameAttributes(pen);
    // The point lies on the edge itself, so it is the colour's alpha and not the distance that
    // decides.
    EXPECT_FALSE(s.hit(20, 0)) << "a transparent open polygon is never hit";
    s.node->SetInputEnabled(false);
    EXPECT_FALSE(s.hit(20, 20)) << "hits need input";
}

TEST(PolygonNode, PathAndRoundTrip) {
    Scene<IVisualPolygon2d> s;
    s.node->SetPolygon(poly({P(-10, -5), P(10, -5), P(0, 5)}));
    s.node->SetLocation(P(30, 40), false);
    s.node->SetIsClosed(false);
    IPenAttributes pen;
    pen.m_width = 5;
    pen.m_endArrowHead = true;
    s.node->SetFrameAttributes(pen);
    IGeoPath2d path;
    s.node->ConvertToPath(path);
    // One operation for each of the three points and none to close the path, since the polygon is
    // open.
    EXPECT_EQ(path.m_ops.size(), 3u);
    // The path holds the node's own points; the location (30, 40) is not added.
    EXPECT_EQ(path.m_coords, (std::vector<float>{-10, -5, 10, -5, 0, 5}));

    MemStorage out(true);
    s.node->Write(out);
    FileBase file("Scene");
    auto* back = readRecord<IVisualPolygon2d>(file, out.m_buffer, NodeProps::kCurrentFormatVersion);
    expectPoints(back->GetPolygon(), {P(-10, -5), P(10, -5), P(0, 5)});
    tPoint<float> l;
    back->GetLocation(l);
    EXPECT_EQ(l, P(30, 40));
    EXPECT_FALSE(back->IsClosed());
    EXPECT_TRUE(back->GetFrameAttributes() == pen);
    tRect<float> r;
    back->GetRect(r);
    // The box of the points runs from (-10, -5) to (10, 5); adding the location (30, 40) gives
    // this rectangle, so the reader rebuilds it from both.
    EXPECT_EQ(r, tRect<float>(20, 35, 40, 45));
}

// One format version, with what a record written in it should load as.
struct OldCase {
    uint32_t version;
    bool closedInFile;
    bool loadsClosed;
    P location;
    P firstPoint;
};

TEST(PolygonNode, OldLayouts) {
    // Points (0, 0), (10, 0), (10, 10), (0, 0) stored open, with a file rectangle centred on (20, 30).
    const OldCase cases[] = {
        {0x90016, false, true, P(5, 5), P(-5, -5)},  // parent coordinates: re-centred on the box
        {0x90018, false, true, P(5, 5), P(-5, -5)},  // the last such version
        {0x90020, false, true, P(20, 30), P(0, 0)},  // location from the rectangle; closed by the repeat
        {0x90028, false, true, P(20, 30), P(0, 0)},  // the last version closed by the repeat
        {0x90029, false, false, P(20, 30), P(0, 0)}, // open stays open
    };
    for (const OldCase& c : cases) {
        MemStorage out(true);
        // Each case stores the closed flag clear, so wherever the node loads closed, the reader
        // decided that from the version and the points.
        const uint16_t flags = c.closedInFile ? 0x8000 : 0;
        // The rectangle has no extent; only its centre, (20, 30), matters to the versions that
        // take the location from it.
        oldRectRecord(out, c.version, tRect<float>(20, 30, 20, 30), flags);
        // The last point repeats the first, which is the sign the versions up to 0x90028 are
        // closed by. The box is centred on (5, 5), so re-centring turns (0, 0) into (-5, -5).
        writeGeoPoly(poly({P(0, 0), P(10, 0), P(10, 10), P(0, 0)}), out);
        oldPenAndBrush(out);
        FileBase file("Scene");
        auto* node = readRecord<IVisualPolygon2d>(file, out.m_buffer, c.version);
        EXPECT_EQ(node->IsClosed(), c.loadsClosed) << std::hex << c.version;
        ASSERT_EQ(node->GetPolygon().size(), 4u) << "the repeated point stays";
        EXPECT_EQ(node->GetPolygon()[0], c.firstPoint) << std::hex << c.version;
        tPoint<float> l;
        node->GetLocation(l);
        EXPECT_EQ(l, c.location) << std::hex << c.version;
        // The pen follows the points in the record, so a right width also shows that the points
        // were read to their proper end.
        EXPECT_EQ(node->GetFrameAttributes().m_width, 3);
    }
}

} // namespace polygonnodetest
