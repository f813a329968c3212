// Regular polygon node: the five numbers and their setters, generated polygons and stars, the side cap,
// vertex lists, staying in place after a frame, hits, and the record.
#include <cmath>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Shapes/IVisualRegPolygon2d.h"
#include "ShapeTestSupport.h"

namespace regpolygontest {

using namespace shapetest;

// Adds a setter that goes through the property interface. It empties the log first, so m_reported
// describes the latest call alone, and returns how many properties were consumed.
struct Reg : Scene<IVisualRegPolygon2d> {
    unsigned set(const _data_member_info* info, IVariant v) {
        group.m_reported.clear();
        std::vector<IProperty> props{IProperty(nullptr, info, v)};
        auto it = props.begin(), end = props.end();
        return node->Set(it, end);
    }
};

// Distance from the origin, about which the node generates its vertices.
double radiusOf(const P& p) {
    return std::hypot(double(p.x), double(p.y));
}

TEST(RegPolygon, SquareFromTheNumbers) {
    Reg s;
    EXPECT_TRUE(s.node->GetPolygon().empty());
    s.set(&g_PropDef_OuterRadius, IVariant(50));
    EXPECT_TRUE(s.node->GetPolygon().empty()) << "no sides yet";
    EXPECT_TRUE(std::isnan(s.node->GetApothem())) << "no sides: the cosine of an infinite angle";
    EXPECT_EQ(s.set(&g_PropDef_NumSides, IVariant(4)), 1u);
    ASSERT_GE(s.group.m_reported.size(), 3u);
    EXPECT_EQ(s.group.m_reported.front(), "Points");
    EXPECT_EQ(Names(s.group.m_reported.end() - 2, s.group.m_reported.end()), (Names{"NumSides", "InnerRadius"}));
    // The apothem is the outer radius times the cosine of half a side's angle: 50 * cos(45
    // degrees) = 35.355.
    EXPECT_NEAR(s.node->GetApothem(), 35.355339, 1e-5);
    const IGeoPolygon2d& v = s.node->GetPolygon();
    ASSERT_EQ(v.size(), 4u);
    // Angles 135, 225, 315 and 45 degrees.
    const P want[] = {P(-35.355339f, 35.355339f), P(-35.355339f, -35.355339f), P(35.355339f, -35.355339f),
                      P(35.355339f, 35.355339f)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[size_t(i)].x, want[i].x, 1e-4) << i;
        EXPECT_NEAR(v[size_t(i)].y, want[i].y, 1e-4) << i;
    }
}

// A start of 0 leaves the new node as it is, without sides; any other start is set first.
struct SidesCase {
    int start;
    int value;
    int stored;
};

TEST(RegPolygon, SidesAndAnglesThroughTheSetters) {
    // Values are held between 3 and 1000, with one exception: 0 on a node that has no sides yet
    // stays 0, while 0 on a node with five sides becomes 3.
    const SidesCase sides[] = {{0, 0, 0}, {0, 2, 3}, {5, 0, 3}, {5, 1001, 1000}, {5, 1000, 1000}, {5, -4, 3}};
    for (const SidesCase& c : sides) {
        Reg s;
        if (c.start != 0)
            s.set(&g_PropDef_NumSides, IVariant(c.start));
        s.set(&g_PropDef_NumSides, IVariant(c.value));
        EXPECT_EQ(s.node->GetNumSides(), c.stored) << c.start << " then " << c.value;
        EXPECT_EQ(s.group.m_reported.back(), "InnerRadius") << "reported, changed or not";
    }
    // Angles lose their fraction and wrap into 0 up to, but not including, 360: 370 - 360 = 10,
    // -30 + 360 = 330, 45.9 is cut to 45, and two full turns give 0.
    const std::pair<double, double> angles[] = {{370, 10}, {-30, 330}, {45.9, 45}, {720, 0}};
    for (const auto& [value, stored] : angles) {
        Reg s;
        s.set(&g_PropDef_PolyAngle, IVariant(value));
        EXPECT_EQ(s.node->GetPolyAngle(), stored) << value;
        EXPECT_EQ(s.group.m_reported.back(), "PolyAngle");
    }
}

TEST(RegPolygon, StarsAndInnerRadius) {
    Reg s;
    s.set(&g_PropDef_NumSides, IVariant(5));
    s.set(&g_PropDef_OuterRadius, IVariant(100));
    // Five sides give half angles of 36 degrees: 100 * cos(36 degrees) = 80.9017.
    EXPECT_NEAR(s.node->GetApothem(), 80.901699, 1e-5);
    EXPECT_NEAR(s.node->GetInnerRadius(), 80.901699, 1e-5) << "a polygon's inner radius follows the apothem";
    s.set(&g_PropDef_InnerRadius, IVariant(40));
    EXPECT_TRUE(s.group.m_reported.empty()) << "a polygon ignores the inner radius";
    s.set(&g_PropDef_IsStar, IVariant(true));
    // Turning into a star sets the inner radius to three quarters of the apothem, 0.75 * 80.9017 =
    // 60.6763; the 40 refused earlier is not remembered.
    EXPECT_NEAR(s.node->GetInnerRadius(), 60.676275, 1e-5);
    const IGeoPolygon2d& v = s.node->GetPolygon();
    // A star has two vertices for each side, outer at even indices and inner at odd ones, so 5
    // sides make 10.
    ASSERT_EQ(v.size(), 10u);
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR(radiusOf(v[i]), i % 2 == 0 ? 100.0 : 60.676275, 1e-3) << i;
    s.set(&g_PropDef_InnerRadius, IVariant(90));
    EXPECT_NEAR(s.node->GetInnerRadius(), 60.676275, 1e-5) << "above the apothem: refused";
    s.set(&g_PropDef_InnerRadius, IVariant(40));
    EXPECT_EQ(s.node->GetInnerRadius(), 40.0);
    ASSERT_GE(s.group.m_reported.size(), 2u);
    EXPECT_EQ(Names(s.group.m_reported.end() - 2, s.group.m_reported.end()), (Names{"OuterRadius", "InnerRadius"}));
    // Going back to a polygon drops the chosen 40: the inner radius follows the apothem again and
    // the inner vertices go.
    s.set(&g_PropDef_IsStar, IVariant(false));
    EXPECT_NEAR(s.node->GetInnerRadius(), 80.901699, 1e-5);
    EXPECT_EQ(s.node->GetPolygon().size(), 5u);
}

TEST(RegPolygon, VertexListsSetTheNumbers) {
    Reg s;
    // Starts from a turned star, so that every number the vertex list replaces differs from its
    // new value.
    s.set(&g_PropDef_NumSides, IVariant(5));
    s.set(&g_PropDef_OuterRadius, IVariant(100));
    s.set(&g_PropDef_IsStar, IVariant(true));
    s.set(&g_PropDef_PolyAngle, IVariant(30));
    const IGeoPolygon2d square = poly({P(0, 0), P(30, 0), P(30, 40), P(0, 40)});
    s.set(&g_PropDef_PolyPoints, IVariant(polyBlob(square)));
    EXPECT_EQ(s.node->GetPolygon(), square) << "used unchanged";
    EXPECT_EQ(s.node->GetNumSides(), 4);
    EXPECT_FALSE(s.node->IsStar());
    EXPECT_EQ(s.node->GetPolyAngle(), 0.0);
    // The radius is measured from the centre of the box to the vertex: sqrt(15 * 15 + 20 * 20) =
    // 25.
    EXPECT_DOUBLE_EQ(s.node->GetOuterRadius(), 25.0) << "from the box centre (15, 20) to (0, 0)";

    // A list longer than the setters allow keeps all its vertices; regenerating makes at most 1000 sides.
    IGeoPolygon2d many;
    for (int i = 0; i < 1500; ++i)
        many.emplace_back(std::cos(i * 0.01f) * 50, std::sin(i * 0.01f) * 50);
    s.node->SetPolygon(many);
    // The limit of 1000 belongs to the property setter and to generating. Installing a list
    // directly skips both, and updatePath then replaces the list with generated vertices.
    EXPECT_EQ(s.node->GetNumSides(), 1500);
    EXPECT_EQ(s.node->GetPolygon().size(), 1500u);
    s.node->updatePath();
    EXPECT_EQ(s.node->GetPolygon().size(), 1000u);
}

TEST(RegPolygon, StaysInPlaceAfterAFrame) {
    Reg s;
    s.node->SetLocation(P(200, 100), false);
    s.set(&g_PropDef_NumSides, IVariant(3));
    s.set(&g_PropDef_OuterRadius, IVariant(40));
    s.bounds();
    // Compares centroids, not box centres: the box of a triangle changes as it turns and its
    // centre is not the triangle's, so only the centroid should stay at the location.
    const P before = s.node->GetCanvasPolygon().CalcCentroid();
    s.set(&g_PropDef_PolyAngle, IVariant(90));
    s.bounds();
    const P after = s.node->GetCanvasPolygon().CalcCentroid();
    EXPECT_NEAR(after.x, before.x, 1e-3);
    EXPECT_NEAR(after.y, before.y, 1e-3);
    EXPECT_NEAR(before.x, 200, 1e-3);
}

TEST(RegPolygon, Hits) {
    Reg s;
    s.set(&g_PropDef_NumSides, IVariant(4));
    s.set(&g_PropDef_OuterRadius, IVariant(50));
    s.node->SetLocation(P(60, 60), false);
    s.bounds();
    EXPECT_TRUE(s.hit(60, 60)) << "inside the fill";
    IBrushAttributes brush;
    // With the fill fully transparent the middle stops counting, which leaves the edges as the
    // only thing to hit.
    brush.m_color.alpha = 0;
    s.node->SetFillAttributes(brush);
    IPenAttributes pen;
    pen.m_width = 0;
    s.node->SetFrameAttributes(pen);
    s.bounds();
    EXPECT_FALSE(s.hit(60, 60));
    // The apothem is 35.36, so the upper edge lies at y = 60 - 35.36 = 24.64. The tested y is 27,
    // about 2.4 pixels inside it.
    EXPECT_TRUE(s.hit(60, 60 - 35 + 2)) << "width 0 still tests the edges within 3 pixels";
}

TEST(RegPolygon, RecordKeepsTheFileVertices) {
    Reg s;
    s.set(&g_PropDef_NumSides, IVariant(6));
    s.set(&g_PropDef_OuterRadius, IVariant(30));
    s.set(&g_PropDef_IsStar, IVariant(true));
    s.node->SetLocation(P(7, 9), false);
    MemStorage out(true);
    s.node->Write(out);
    FileBase file("Scene");
    auto* back = readRecord<IVisualRegPolygon2d>(file, out.m_buffer, NodeProps::kCurrentFormatVersion);
    // Exact equality: the vertices come straight from the record and are not generated again from
    // the numbers, which could round differently.
    EXPECT_EQ(back->GetPolygon(), s.node->GetPolygon());
    EXPECT_EQ(back->GetNumSides(), 6);
    EXPECT_TRUE(back->IsStar());
    EXPECT_DOUBLE_EQ(back->GetInnerRadius(), s.node->GetInnerRadius());
    EXPECT_DOUBLE_EQ(back->GetOuterRadius(), 30.0);
    EXPECT_DOUBLE_EQ(back->GetApothem(), s.node->GetApothem());
    tPoint<float> l;
    back->GetLocation(l);
    // The node was written at (7, 9), yet a loaded one starts at the origin, so whoever loads it
    // has to place it.
    EXPECT_EQ(l, P(0, 0)) << "the location is not filed";

    // Numbers that do not match the vertices, and more sides than the setters allow: kept as read.
    MemStorage odd(true);
    oldRectRecord(odd, 0x90029, tRect<float>(0, 0, 10, 10));
    writeGeoPoly(poly({P(0, 0), P(10, 0), P(10, 10)}), odd);
    oldPenAndBrush(odd);
    // Three vertices against a side count of 5000: reading must neither cap the count nor rebuild
    // the vertices to match. Distinct radii, 10 and 20, would show up a swap.
    odd << int32_t(5000) << 0.0 << 10.0 << 20.0 << 15.0 << false;
    auto* read = readRecord<IVisualRegPolygon2d>(file, odd.m_buffer, 0x90029);
    EXPECT_EQ(read->GetPolygon().size(), 3u);
    EXPECT_EQ(read->GetNumSides(), 5000);
    EXPECT_DOUBLE_EQ(read->GetInnerRadius(), 10.0) << "the inner radius is filed first";
    EXPECT_DOUBLE_EQ(read->GetOuterRadius(), 20.0);
    MemStorage again(true);
    read->Write(again);
    auto* reread = readRecord<IVisualRegPolygon2d>(file, again.m_buffer, NodeProps::kCurrentFormatVersion);
    // The count survives a second write and read without being cut to 1000; the limit applies only
    // once updatePath generates vertices.
    EXPECT_EQ(reread->GetNumSides(), 5000) << "kept for writing";
    reread->updatePath();
    EXPECT_EQ(reread->GetPolygon().size(), 1000u) << "but at most 1000 sides are generated";
}

} // namespace regpolygontest
