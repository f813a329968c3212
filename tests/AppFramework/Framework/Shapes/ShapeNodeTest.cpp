// Shape node base: pen and brush replacement with their change reports, "Allow Pen Scaling", the pen's
// canvas padding, the pen and brush properties, and the factory's choice for type id 37.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/IClassDescription.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/ReportingGroup.h"
#include "AppFramework/Framework/Shapes/AShapeNode.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"

namespace shapenodetest {

using scenetest::ReportingGroup;

// An open shape, so that arrowheads pad.
class OpenShape : public AShapeNode {
public:
    // The answer comes from a plain field, so one node type can stand for both kinds of shape. In
    // the padding table an end arrowhead on a width 4 pen pads by 13 while this is false and by 0
    // once it is true.
    bool IsClosed() const override { return m_closed; }
    bool m_closed = false;
};

// A shape node under a parent that records what the child reports. Both members are initialised
// before the constructor body runs, group first, so the body can insert the node at once. The
// struct hands the node to the group and never deletes it itself.
struct Scene {
    Scene() {
        group.InsertChild(node, -1);
        node->onActiveTraversal(true);
        // Clearing comes last, so that whatever insertion and activation reported does not show up
        // in a test's exact comparison.
        group.m_reported.clear();
        group.m_boundsChanges = 0;
    }
    ReportingGroup group;
    OpenShape* node = new OpenShape();
};

using Names = std::vector<std::string>;

// Every case gets a fresh Scene, so reports cannot pile up across cases. The names are compared in
// order: single components come first, then the groups that contain them, and "Pen" last.
TEST(ShapeNode, PenChangeReports) {
    struct Case {
        const char* what;
        void (*change)(IPenAttributes&);
        Names reported;
    } cases[] = {
        {"same", [](IPenAttributes&) {}, {}},
        {"alpha",
         [](IPenAttributes& p) { p.m_color.alpha = 10; },
         {"Alpha", "RGB", "HSL", "ColorComponents", "Color", "Pen"}},
        {"anti-alias", [](IPenAttributes& p) { p.m_antiAlias = false; }, {"Pen"}},
        {"red",
         [](IPenAttributes& p) { p.m_color.red = 255; },
         // Black and red both have hue 0.
         {"Red", "Saturation", "Lightness", "RGB", "HSL", "ColorComponents", "Color", "Pen"}},
        {"black to blue",
         [](IPenAttributes& p) { p.m_color.blue = 255; },
         {"Blue", "Hue", "Saturation", "Lightness", "RGB", "HSL", "ColorComponents", "Color", "Pen"}},
        {"width and arrows",
         [](IPenAttributes& p) {
             // Three fields change in one call. Each is reported under its own name, but the
             // closing "Pen" appears once and the bounds change once.
             p.m_width = 3;
             p.m_endArrowHead = true;
             p.m_customDashPattern = {1, 2};
         },
         {"Width", "EndArrowHead", "CustomDashPattern", "Pen"}},
    };
    for (const Case& c : cases) {
        Scene s;
        // This is a copy, so the edit reaches the node only through SetFrameAttributes, which can
        // then compare the old pen with the new one.
        IPenAttributes pen = s.node->GetFrameAttributes();
        c.change(pen);
        s.node->SetFrameAttributes(pen);
        EXPECT_EQ(s.group.m_reported, c.reported) << c.what;
        // Any real pen change, even one of colour alone, counts as exactly one bounds change,
        // however many names it reports.
        EXPECT_EQ(s.group.m_boundsChanges, c.reported.empty() ? 0 : 1) << c.what;
        EXPECT_TRUE(s.node->GetFrameAttributes() == pen) << c.what;
    }
}

// Brush changes go through the same steps as pen changes but must leave the bounds alone. Colour
// changes close with "Paint", gradient changes with "GradientAttributes".
TEST(ShapeNode, BrushChangeReports) {
    struct Case {
        const char* what;
        void (*change)(IBrushAttributes&);
        Names reported;
    } cases[] = {
        {"same", [](IBrushAttributes&) {}, {}},
        {"alpha", [](IBrushAttributes& b) { b.m_color.alpha = 0; }, {"Alpha", "Color", "Paint"}},
        {"gradient",
         [](IBrushAttributes& b) {
             b.m_useGradient = true;
             // The single coordinate is reported under the wider name "Location".
             b.m_gradientLoc2X = 5;
         },
         {"UseGradient", "Location", "GradientAttributes"}},
    };
    for (const Case& c : cases) {
        Scene s;
        IBrushAttributes brush = s.node->GetFillAttributes();
        c.change(brush);
        s.node->SetFillAttributes(brush);
        EXPECT_EQ(s.group.m_reported, c.reported) << c.what;
        EXPECT_EQ(s.group.m_boundsChanges, 0) << c.what;
    }
}

TEST(ShapeNode, PaddingForThePen) {
    struct Case {
        uint16_t width;
        bool forceDiagonal, corners, endArrow, closed, scaling;
        float sx;
        // Expected growth on each of the four sides. The last row traces as 200 * 0.7071 = 141.42,
        // rounded up to 142, plus 1 = 143, although no flag asks for the diagonal.
        int pad;
    } cases[] = {
        {10, false, false, false, true, false, 1, 0},
        {10, true, false, false, true, false, 1, 9},  // 7.0711 -> 8 + 1
        {4, false, false, true, false, false, 1, 13}, // 12 -> 12 + 1
        {4, false, false, true, true, false, 1, 0},   // closed shapes have no arrowheads
        {4, false, true, false, true, false, 1, 7},   // 6 -> 6 + 1
        {0, true, true, true, false, false, 1, 0},
        {10, true, false, false, true, true, 2, 16},     // 14.14 -> 15 + 1
        {200, false, false, false, true, false, 1, 143}, // wider than the rectangle: diagonal
    };
    for (const Case& c : cases) {
        OpenShape node;
        node.m_closed = c.closed;
        IPenAttributes pen;
        pen.m_width = c.width;
        pen.m_endArrowHead = c.endArrow;
        node.SetFrameAttributes(pen);
        std::vector<IProperty> props{IProperty(nullptr, &g_PropDef_AllowPenScaling, IVariant(c.scaling))};
        auto it = props.begin();
        auto end = props.end();
        node.Set(it, end);
        ITransform2d t;
        t.a = c.sx;
        t.d = c.sx;
        // The matrix entries are written directly, so the flag that marks the transform as a scale
        // has to be set by hand as well.
        t.m_flags = ITransform2d::kScale;
        tRect<int> out;
        node.padCanvasRectForPen(tRect<int>(0, 0, 100, 100), t, c.forceDiagonal, c.corners, out);
        EXPECT_EQ(out, tRect<int>(-c.pad, -c.pad, 100 + c.pad, 100 + c.pad)) << c.width << " " << c.sx;
    }
}

// The rectangle already reaches 2^30 in each direction. The diagonal of a width 100 pen would add
// 72 (70.71 rounded up, plus 1), yet the result must stay at the limits.
TEST(ShapeNode, PaddingAtTheEdgesOfTheCanvasRange) {
    OpenShape node;
    IPenAttributes pen;
    pen.m_width = 100;
    node.SetFrameAttributes(pen);
    tRect<int> out;
    node.padCanvasRectForPen(tRect<int>(-1073741824, -1073741824, 1073741824, 1073741824), ITransform2d(),
                             true, true, out);
    EXPECT_EQ(out, tRect<int>(-1073741824, -1073741824, 1073741824, 1073741824));
}

TEST(ShapeNode, PropertiesAndPenScalingSwitch) {
    Scene s;
    std::vector<IProperty> props{IProperty(nullptr, &g_PropDef_AllowPenScaling, IVariant(true))};
    auto it = props.begin();
    auto end = props.end();
    EXPECT_EQ(s.node->Set(it, end), 1u);
    EXPECT_TRUE(s.node->AllowsPenScaling());
    EXPECT_EQ(s.group.m_reported, Names{"Allow Pen Scaling"});
    EXPECT_EQ(s.group.m_boundsChanges, 1);
    // The iterator is wound back, so that the second call gets the same property whatever the
    // first did to it.
    it = props.begin();
    // The return value counts handled properties, not changes: it is 1 again although nothing is
    // reported.
    EXPECT_EQ(s.node->Set(it, end), 1u);
    EXPECT_EQ(s.group.m_reported.size(), 1u) << "the same value reports nothing";

    s.group.m_reported.clear();
    std::vector<IProperty> width{IProperty(nullptr, &g_PropDef_PenWidth, IVariant(int32_t(7)))};
    it = width.begin();
    end = width.end();
    EXPECT_EQ(s.node->Set(it, end), 1u);
    EXPECT_EQ(s.node->GetFrameAttributes().m_width, 7);
    // Setting one pen field as a property gives the same reports as replacing the whole pen.
    EXPECT_EQ(s.group.m_reported, (Names{"Width", "Pen"}));

    IPropertyList out;
    EXPECT_EQ(s.node->Get(&g_PropDef_PenWidth, out, ISceneGNode::kValueAsHeld), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value.toInt32(), 7);
    // Emptied so that out[0] below is the answer to the second query.
    out.clear();
    EXPECT_EQ(s.node->Get(&g_PropDef_AllowPenScaling, out, ISceneGNode::kValueAsHeld), 1u);
    EXPECT_TRUE(out[0].value.toBool());
}

TEST(ShapeNode, TypeId37MakesARectangleVisualAndTheShapeIsFoundByName) {
    // Must run before the class is looked up by name below.
    MetaClassMgr.ProcessAutoLinkedClasses();
    ISceneGraphFactory factory;
    std::unique_ptr<ISceneGNode> made(factory.CreateNode(37, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClassInfoV().m_name, "AVisualRect");
    IClassDescription* shape = MetaClassMgr.GetClassDescription("AShapeNode");
    ASSERT_NE(shape, nullptr);
    std::unique_ptr<ISceneGNode> node(static_cast<ISceneGNode*>(shape->CreateObject()));
    ASSERT_NE(dynamic_cast<AShapeNode*>(node.get()), nullptr);
    IGeoPath2d path;
    // The path starts with one operation, so finding it empty afterwards shows that the base
    // conversion clears the path and does not merely add nothing.
    path.AddMoveTo(1, 2);
    static_cast<AShapeNode*>(node.get())->ConvertToPath(path);
    EXPECT_TRUE(path.m_ops.empty());
    std::unique_ptr<ISceneGNode> copy(node->Clone());
    EXPECT_NE(dynamic_cast<AShapeNode*>(copy.get()), nullptr);
}

} // namespace shapenodetest
