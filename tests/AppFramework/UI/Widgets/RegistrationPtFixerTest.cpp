// Registration-point fixer over screen components: the component's origin moves to its bounds centre (or its
// pivot) while nothing moves on screen; children of every kind shift the opposite way (canvas nodes and
// layout frames with what they hold); nested components, already-centred components, the viewer window and
// leaves.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Resources/IScript.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/SGRegistrationPtFixerVisitor.h"
#include "AppFramework/Framework/Shapes/IVisualPolygon2d.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "AppFramework/Framework/Visuals/ICanvasNode.h"
#include "AppFramework/Framework/Visuals/IJointNode.h"
#include "AppFramework/Framework/Visuals/ILayoutFrame.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "WidgetFakes.h"

namespace registrationptfixertest {

using namespace widgetfakes;
using P = tPoint<float>;

P locationOf(const MSizeMove& node) {
    P p;
    node.GetLocation(p);
    return p;
}

P translationOf(const MJoint& joint) {
    return P(joint.GetJointTranslation().x, joint.GetJointTranslation().y);
}

P pivotOf(const MJoint& joint) {
    return P(joint.GetJointPivot().x, joint.GetJointPivot().y);
}

// A component at (10, 10) whose local bounds are (0, 0, 40, 20), under a reporting group, with one child of
// each kind the fixer shifts: an image, a joint node, a polygon, a path walker.
struct Fixture {
    Fixture() {
        root.InsertChild(c, -1);
        c->SetJointTranslation(10, 10, 0);
        c->overrideBoundsW(tRect<float>(0, 0, 40, 20));
        box->SetLocation(P(5, 6), true);
        c->InsertChild(box, -1);
        joint->SetJointTranslation(3, 4, 0);
        c->InsertChild(joint, -1);
        polygon->SetPolygon(
            IGeoPolygon2d({P(-5, -5), P(5, -5), P(5, 5)})); // centred: the location alone moves
        c->InsertChild(polygon, -1);
        IGeoPath2d path;
        path.AddMoveTo(0, 0);
        path.AddLineTo(30, 0);
        path.AddLineTo(30, 40);
        walker->GetPathFactory().SetDuration(2.0f);
        walker->GetPathFactory().SetPath(path);
        c->InsertChild(walker, -1);
        root.onActiveTraversal(true);
        root.m_reported.clear();
    }
    ReportingGroup root{"Root"};
    UIScreenComponent* c = new UIScreenComponent("C");
    IVisualImage* box = new IVisualImage("Image");
    IJointNode* joint = new IJointNode("J");
    IVisualPolygon2d* polygon = new IVisualPolygon2d("Poly");
    IFactoryPath2dNode* walker = new IFactoryPath2dNode("Walker");
};

TEST(RegistrationPtFixer, ComponentMovesToBoundsCentreAndChildrenStayOnScreen) {
    Fixture f;
    const P boxBefore = locationOf(*f.box);
    const P polygonBefore = locationOf(*f.polygon);
    std::vector<float> durationsBefore;
    f.walker->GetPathFactory().GetInterpolator().GetSegmentDurations(durationsBefore);

    SGRegistrationPtFixerVisitor fixer(0);
    f.c->Visit(fixer);

    EXPECT_EQ(translationOf(*f.c), P(20, 10));
    EXPECT_EQ(pivotOf(*f.c), P(0, 0));
    EXPECT_EQ(fixer.GetOffset(), P(0, 0)) << "the offset is restored for the siblings";
    // Every child shifts by (-10, 0).
    EXPECT_EQ(locationOf(*f.box), P(boxBefore.x - 10, boxBefore.y));
    EXPECT_EQ(translationOf(*f.joint), P(-7, 4));
    EXPECT_EQ(locationOf(*f.polygon), P(polygonBefore.x - 10, polygonBefore.y));
    tPoint<float> pos;
    float duration = 0;
    const std::vector<P> pathWant = {P(-10, 0), P(20, 0), P(20, 40)};
    for (unsigned i = 0; i < pathWant.size(); ++i) {
        f.walker->GetPathFactory().GetPathPoint(i, pos, duration);
        EXPECT_EQ(pos, pathWant[i]) << "path point " << i;
    }
    std::vector<float> durationsAfter;
    f.walker->GetPathFactory().GetInterpolator().GetSegmentDurations(durationsAfter);
    EXPECT_EQ(durationsAfter, durationsBefore) << "the walker keeps its segment timing";
    // The moves reached the listeners as property changes.
    const auto& reported = f.root.m_reported;
    EXPECT_NE(std::find(reported.begin(), reported.end(), "Location"), reported.end());
}

TEST(RegistrationPtFixer, CentredComponentIsNotMovedAndChildrenKeepTheirPlaces) {
    Fixture f;
    f.c->overrideBoundsW(tRect<float>(-10, 0, 30, 20)); // centre (10, 10): the translation
    const P boxBefore = locationOf(*f.box);
    SGRegistrationPtFixerVisitor fixer(0);
    f.c->Visit(fixer);
    EXPECT_EQ(translationOf(*f.c), P(10, 10));
    EXPECT_EQ(locationOf(*f.box), boxBefore);
    EXPECT_EQ(translationOf(*f.joint), P(3, 4));
    const auto& reported = f.root.m_reported;
    EXPECT_EQ(std::find(reported.begin(), reported.end(), "Location"), reported.end()) << "nothing moved";
}

TEST(RegistrationPtFixer, EmptyBoundsGiveNoTarget) {
    Fixture f;
    f.c->overrideBoundsW(tRect<float>(5, 5, 5, 5));
    SGRegistrationPtFixerVisitor fixer(0);
    f.c->Visit(fixer);
    EXPECT_EQ(translationOf(*f.c), P(10, 10));
    EXPECT_EQ(translationOf(*f.joint), P(3, 4));
}

TEST(RegistrationPtFixer, NestedComponentSubtractsTheOuterOffset) {
    Fixture f;
    auto* inner = new UIScreenComponent("Inner");
    inner->SetJointTranslation(5, 5, 0);
    inner->overrideBoundsW(tRect<float>(0, 0, 10, 30)); // centre (5, 15): own offset (0, 10)
    auto* innerJoint = new IJointNode("InnerJ");
    innerJoint->SetJointTranslation(1, 1, 0);
    inner->InsertChild(innerJoint, -1);
    f.c->InsertChild(inner, -1);
    auto* after = new IJointNode("After");
    after->SetJointTranslation(2, 2, 0);
    f.c->InsertChild(after, -1);

    SGRegistrationPtFixerVisitor fixer(0);
    f.c->Visit(fixer);
    EXPECT_EQ(translationOf(*f.c), P(20, 10));
    EXPECT_EQ(translationOf(*inner), P(-5, 15)) << "its target (5, 15) less the outer offset (10, 0)";
    EXPECT_EQ(pivotOf(*inner), P(0, 0));
    EXPECT_EQ(translationOf(*innerJoint), P(1, -9)) << "shifted by the inner offset only";
    EXPECT_EQ(translationOf(*after), P(-8, 2)) << "a later sibling sees the outer offset again";
}

// A canvas node moves its group location and a layout frame its rectangle; what they hold (drawn into the
// canvas, laid out in the frame) moves with them and is left as it is.
TEST(RegistrationPtFixer, CanvasNodesAndLayoutFramesShiftWithWhatTheyHold) {
    Fixture f;
    auto* canvas = new ICanvasNode("Canvas");
    canvas->SetGLocation(5, 6);
    auto* painted = new IJointNode("Painted");
    painted->SetJointTranslation(1, 2, 0);
    canvas->InsertChild(painted, -1);
    f.c->InsertChild(canvas, -1);
    auto* frame = new ILayoutFrame("Frame");
    frame->SetWorldRect(tRect<float>(2, 3, 12, 13), true);
    auto* laidOut = new IJointNode("LaidOut");
    laidOut->SetJointTranslation(4, 4, 0);
    frame->InsertChild(laidOut, -1);
    f.c->InsertChild(frame, -1);

    SGRegistrationPtFixerVisitor fixer(0);
    f.c->Visit(fixer);
    EXPECT_EQ(translationOf(*f.c), P(20, 10));
    EXPECT_EQ(canvas->GetGLocation(), P(-5, 6));
    EXPECT_EQ(translationOf(*painted), P(1, 2));
    tRect<float> rect;
    frame->GetRect(rect);
    EXPECT_EQ(rect, tRect<float>(-8, 3, 2, 13));
    EXPECT_EQ(translationOf(*laidOut), P(4, 4));
}

TEST(RegistrationPtFixer, PivotTargetAndPlainGroups) {
    // Registered to the pivot: the location becomes the pivot point itself.
    {
        Fixture f;
        f.c->SetJointPivotXY(4, 6);
        const ITransform2d xf = f.c->GetTransformMatrix();
        SGRegistrationPtFixerVisitor fixer(1);
        f.c->Visit(fixer);
        EXPECT_EQ(translationOf(*f.c), P(4, 6));
        EXPECT_EQ(pivotOf(*f.c), P(0, 0));
        EXPECT_EQ(translationOf(*f.joint), P(3 - (4 - xf.tx), 4 - (6 - xf.ty)));
    }
    // A plain group above the component passes the fixer down and does not move itself.
    {
        Fixture f;
        MGroup top("Top");
        f.root.RemoveChild(f.c, false);
        top.InsertChild(f.c, -1);
        top.SetGLocation(7, 7);
        SGRegistrationPtFixerVisitor fixer(0);
        top.Visit(fixer);
        EXPECT_EQ(top.GetGLocation(), P(7, 7));
        EXPECT_EQ(translationOf(*f.c), P(20, 10));
        EXPECT_EQ(translationOf(*f.joint), P(-7, 4));
    }
}

TEST(RegistrationPtFixer, ViewerWindowAndLeavesAreLeftAlone) {
    struct Case {
        const char* name;
        bool moves;
    };
    for (const Case& k : {Case{"DefaultView", false}, Case{"Other", true}}) {
        ReportingGroup root("Root");
        auto* window = new QX::UIWindow(k.name);
        root.InsertChild(window, -1);
        window->SetJointTranslation(10, 10, 0);
        window->overrideBoundsW(tRect<float>(0, 0, 40, 20));
        auto* joint = new IJointNode("J");
        joint->SetJointTranslation(3, 4, 0);
        window->InsertChild(joint, -1);
        SGRegistrationPtFixerVisitor fixer(0);
        window->Visit(fixer);
        EXPECT_EQ(translationOf(*window), k.moves ? P(20, 10) : P(10, 10)) << k.name;
        EXPECT_EQ(translationOf(*joint), k.moves ? P(-7, 4) : P(3, 4)) << k.name;
    }
    // A leaf that is neither a group nor a visual: nothing to change, no request.
    ReportingGroup root("Root");
    auto* script = new IScript();
    root.InsertChild(script, -1);
    SGRegistrationPtFixerVisitor fixer(0);
    script->Visit(fixer);
    EXPECT_TRUE(root.m_reported.empty());
    EXPECT_EQ(fixer.GetOffset(), P(0, 0));
}

// Inside a scene graph with a command manager, every change goes through the manager as a property change
// request: one for the component and one per shifted child.
TEST(RegistrationPtFixer, RequestsGoThroughTheSceneCommandManager) {
    // The nodes of each announced request, after it ran.
    class Recorder : public ANotifyMethod {
    public:
        void OnNotify(INotificationMsg& message) override {
            auto& n = static_cast<SGChangedNotification&>(message);
            if (!n.m_before && n.m_command != nullptr)
                for (ISceneGNode* node : n.m_command->GetSelection().GetNodes())
                    m_after.push_back(node);
        }
        std::vector<ISceneGNode*> m_after;
    };
    ISceneGraphFactory factory;
    std::unique_ptr<ISGMgr> mgr(factory.CreateSGMgr());
    auto* graph = new ISceneGraph("Managed");
    auto* contents = new MGroup("Contents");
    graph->InsertChild(contents, -1);
    graph->SetContentNode(contents);
    contents->RegisterWithFileBase(graph);
    mgr->SetSceneGraph(graph);
    Recorder counter;
    mgr->AddListener(INotificationReason("PropChangeRequest"), &counter, false);
    auto* c = new UIScreenComponent("C");
    contents->InsertChild(c, -1);
    c->SetJointTranslation(10, 10, 0);
    c->overrideBoundsW(tRect<float>(0, 0, 40, 20));
    auto* joint = new IJointNode("J");
    joint->SetJointTranslation(3, 4, 0);
    c->InsertChild(joint, -1);
    counter.m_after.clear();

    SGRegistrationPtFixerVisitor fixer(0);
    c->Visit(fixer);
    EXPECT_EQ(translationOf(*c), P(20, 10));
    EXPECT_EQ(translationOf(*joint), P(-7, 4));
    EXPECT_EQ(counter.m_after, (std::vector<ISceneGNode*>{joint, c}))
        << "the child first, then the component";
    mgr->RemoveListener(INotificationReason("PropChangeRequest"), &counter);
    mgr.reset();
    FileBase::RemoveAllFileBases();
}

// Visitors that know nothing of widgets still meet components and windows as groups.
TEST(RegistrationPtFixer, WidgetSlotsDefaultToTheGroupOperation) {
    class GroupCounter : public IVisitor {
    public:
        void Visit_General(ISceneGNode*) override { ++m_general; }
        void Visit_MGroup(MGroup&) override { ++m_groups; }
        int m_general = 0;
        int m_groups = 0;
    };
    GroupCounter visitor;
    UIScreenComponent component("C");
    QX::UIWindow window("W");
    component.Visit(visitor);
    window.Visit(visitor);
    EXPECT_EQ(visitor.m_groups, 2);
    EXPECT_EQ(visitor.m_general, 0);
}

} // namespace registrationptfixertest
