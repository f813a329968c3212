// The inline graphic run under a real screen component in a scene: resolving by name, measuring (the node's
// size and its joint pivot), moving the node to the run, hiding a renamed node and showing it again, a node
// without the size-and-move interface, a deleted node (never touched: ASan), caret, hit and record with the
// resource id, and a scene saved after loading that keeps its graphic.
#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/IJointNode.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/Text/TGraphic.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Storage/MemStorage.h"

namespace textgraphictest {

using P = tPoint<float>;
using R = tRect<float>;

std::wstring textOf(TRun& run) {
    QXString<wchar_t> t;
    run.GetText(t);
    return std::wstring(t);
}

// A scene holding a screen component "C" with an image "Pic" of 40 x 20 and a joint node "Joint".
class TextGraphic : public ::testing::Test {
protected:
    void SetUp() override {
        file.InsertChild(component, -1);
        component->InsertChild(pic, -1);
        component->InsertChild(jointNode, -1);
        pic->SetSize(40, 20, true);
        for (ISceneGNode* n : {static_cast<ISceneGNode*>(component), static_cast<ISceneGNode*>(pic),
                               static_cast<ISceneGNode*>(jointNode)})
            n->RegisterWithFileBase(&file);
        bounds();
    }
    // MovesTheNodeToTheRun repeats this after placing the run, before it reads the node's
    // finalized world rectangle.
    void bounds() {
        IWorldBoundsTraversalContext pass;
        pass.m_force = true;
        file.WorldBoundsTraversal(pass);
    }
    P picLocation() const {
        P p;
        pic->GetLocation(p);
        return p;
    }

    FileBase file{"Scene"};
    UIScreenComponent* component = new UIScreenComponent("C");
    IVisualImage* pic = new IVisualImage("Pic");
    IJointNode* jointNode = new IJointNode("Joint");
    TTextUpdateContext ctx{component, R(0, 0, 200, 100), nullptr, TTextUpdateContext::kAllRows, 0, 5};
};

TEST_F(TextGraphic, ResolvesByNameAndMeasuresTheNode) {
    TGraphic run(pic);
    EXPECT_EQ(run.GetVisualName(), "Pic");
    EXPECT_FALSE(run.IsResolved()) << "the name is looked up at the update";
    EXPECT_EQ(run.GetRange(), 1);
    pic->SetVisible(false);
    run.UpdateText(ctx);
    ASSERT_TRUE(run.IsResolved());
    EXPECT_TRUE(pic->IsVisible());
    EXPECT_EQ(run.GetWidth(), 41u);
    EXPECT_EQ(run.GetHeight(), 20u);
    EXPECT_EQ(run.GetRange(), 1);
    EXPECT_EQ(textOf(run), L"Pic");
    QXString<wchar_t> quick;
    run.GetTextQuick(quick);
    EXPECT_EQ(std::wstring(quick), L"X");
    unsigned ascent = 0, descent = 0;
    EXPECT_EQ(run.GetMetrics(ascent, descent), 20u);
    EXPECT_EQ(ascent, 20u) << "no joint: the graphic stands on the baseline";
    EXPECT_EQ(descent, 0u);
    // Text set from outside does not replace the label, which is the name between two spaces; the
    // nameless run further down shows a lone space instead of the x it is given.
    run.SetText(QXString<wchar_t>(L"ignored"));
    EXPECT_EQ(std::wstring(run.GetText()), L" Pic ");

    std::unique_ptr<TRun> copy(run.Clone());
    EXPECT_FALSE(static_cast<TGraphic&>(*copy).IsResolved()) << "a copy resolves at its next update";
    EXPECT_EQ(copy->GetLocation(), R());

    std::unique_ptr<IVisualImage> loose(new IVisualImage("Loose"));
    TGraphic outside(loose.get());
    EXPECT_TRUE(outside.GetVisualName().empty()) << "a node outside a screen component changes nothing";
    TGraphic unresolved;
    unresolved.SetText(QXString<wchar_t>(L"x"));
    EXPECT_EQ(std::wstring(unresolved.GetText()), L" ");
}

TEST_F(TextGraphic, AJointPivotSetsTheBaseline) {
    auto* sized = new UIScreenComponent("Sized");
    component->InsertChild(sized, -1);
    sized->SetSizeTo(MSizeMove::kSizeToOwnRect);
    sized->SetSize(40, 20, true);
    // The table follows half the height plus the pivot, kept within 0 to 20, with the descent as
    // the rest: 0 gives 10 and 10, 15 gives 25 and so 20 and 0, -15 gives -5 and so 0 and 20, and
    // 10 just reaches 20.
    struct Case {
        float pivot;
        unsigned ascent, descent;
    } cases[] = {{0, 10, 10}, {15, 20, 0}, {-15, 0, 20}, {10, 20, 0}};
    for (const Case& c : cases) {
        // The pivot is set before the run is made and updated, since the update is where the node
        // is measured; a new run per case carries nothing over.
        sized->SetJointPivotXY(0, c.pivot);
        TGraphic run(sized);
        run.UpdateText(ctx);
        ASSERT_TRUE(run.IsResolved());
        unsigned ascent = 0, descent = 0;
        EXPECT_EQ(run.GetMetrics(ascent, descent), 20u);
        EXPECT_EQ(ascent, c.ascent) << c.pivot;
        EXPECT_EQ(descent, c.descent) << c.pivot;
    }
}

TEST_F(TextGraphic, MovesTheNodeToTheRun) {
    TGraphic run(pic);
    run.UpdateText(ctx);
    // The cases build on each other, as the run stays placed from one to the next. Repeating a
    // location must not move the node, nor must a step of about 0.00005, which float still tells
    // apart from 100, while 3 pixels must.
    struct Case {
        P at;
        bool moves;
        float left;
    } cases[] = {{P(100, 50), true, 101},
                 {P(100, 50), false, 101},
                 {P(100.00005f, 50), false, 101},
                 {P(103, 50), true, 104}};
    for (const Case& c : cases) {
        const P before = picLocation();
        run.SetRunLocation(c.at, ctx);
        EXPECT_EQ(picLocation() != before, c.moves) << c.at.x;
        bounds();
        const R placed = pic->GetFinalizedWorldRect();
        EXPECT_EQ(placed.left, c.left) << "one pixel right of the run's left";
        EXPECT_EQ(placed.top, 50.0f);
        EXPECT_EQ(placed.right - placed.left, 40.0f);
    }
}

TEST_F(TextGraphic, ARenamedNodeIsHiddenAndShownAgain) {
    TGraphic run(pic);
    run.UpdateText(ctx);
    ASSERT_TRUE(run.IsResolved());
    // The run looks its node up by name at the update, so a rename alone breaks the link until the
    // name returns. The update that fails to find it hides the node.
    pic->ChangeName(QXString<char>("Other"));
    run.UpdateText(ctx);
    EXPECT_FALSE(run.IsResolved());
    EXPECT_FALSE(pic->IsVisible());
    EXPECT_EQ(run.GetVisualName(), "Pic") << "the run keeps the name for a later update";
    pic->ChangeName(QXString<char>("Pic"));
    run.UpdateText(ctx);
    EXPECT_TRUE(run.IsResolved());
    EXPECT_TRUE(pic->IsVisible());

    // Removal, unlike a failed lookup, also drops the name, so a later update has nothing to look
    // for.
    run.Remove(TCursor(0, 0));
    EXPECT_FALSE(pic->IsVisible());
    EXPECT_TRUE(run.GetVisualName().empty());
}

TEST_F(TextGraphic, WithoutTheSizeAndMoveInterfaceTheRunIsText) {
    TGraphic run(jointNode);
    EXPECT_EQ(run.GetVisualName(), "Joint");
    // The constructor accepted the joint node's name; the update finds that the node cannot be
    // sized and moved, and gives the name up. The type stays that of a graphic.
    run.UpdateText(ctx);
    EXPECT_FALSE(run.IsResolved());
    EXPECT_TRUE(run.GetVisualName().empty());
    EXPECT_EQ(run.GetType(), TRun::kGraphic);
}

TEST_F(TextGraphic, ADeletedNodeIsNeverTouched) {
    TGraphic run(pic);
    run.UpdateText(ctx);
    ASSERT_TRUE(run.IsResolved());
    component->RemoveAndDeleteChild(pic);
    pic = nullptr;
    // False straight after the deletion, before an update. The calls that follow must cope with
    // the absent node, and the run still counts as one character at the end.
    EXPECT_FALSE(run.IsResolved());
    run.UpdateText(ctx);
    run.SetRunLocation(P(10, 10), ctx);
    unsigned a = 0, d = 0;
    run.GetMetrics(a, d);
    run.GetWidth();
    MemStorage out(true);
    run.Write(&file, out);
    run.Remove();
    EXPECT_EQ(run.GetRange(), 1);
}

TEST_F(TextGraphic, CaretAndHit) {
    TGraphic run(pic);
    run.UpdateText(ctx);
    run.SetRunLocation(P(100, 50), ctx);
    // Position 0 gives the right edge, 100 + 41 = 141, and 1 and 2 the left edge, the reverse of
    // what the second-generation run gives for 0 and 1. The cursor passed in holds 1 afterwards in
    // the three cases.
    struct Caret {
        int position;
        float x;
        int after;
    } carets[] = {{1, 100, 1}, {0, 141, 1}, {2, 100, 1}};
    for (const Caret& c : carets) {
        TCursor at(c.position, 0);
        R rect;
        int height = 0;
        run.GetCursorRect(TCursor(), at, rect, height);
        EXPECT_EQ(rect.left, c.x) << c.position;
        EXPECT_EQ(rect.right, c.x);
        EXPECT_EQ(at.x, c.after);
        EXPECT_EQ(height, 20);
    }
    // The middle: 100 + 42 / 2 = 121.
    struct Hit {
        float x;
        bool whole;
        int position;
    } hits[] = {{121, false, 4}, {122, false, 5}, {130, true, 4}};
    for (const Hit& h : hits) {
        TCursor out;
        EXPECT_TRUE(run.GetCursorAtPixel(TCursor(3, 0), P(h.x, 55), out, h.whole));
        EXPECT_EQ(out.x, h.position) << h.x;
    }
}

TEST_F(TextGraphic, ASceneSavedAfterLoadingKeepsItsGraphic) {
    TGraphic run(pic);
    run.UpdateText(ctx);
    MemStorage out(true);
    run.Write(&file, out);
    ASSERT_NE(pic->GetResID(), 0u);

    MemStorage in(out.m_buffer, false);
    TGraphic loaded;
    loaded.Read(&file, in);
    EXPECT_EQ(loaded.GetResId(), pic->GetResID());
    // PostReadVisit turns the id read from the record into the name, before an update has run.
    loaded.PostReadVisit(&file);
    EXPECT_EQ(loaded.GetVisualName(), "Pic");
    MemStorage saved(true);
    loaded.Write(&file, saved);
    EXPECT_EQ(saved.m_buffer, out.m_buffer) << "saved before any update, the id is still written";

    // In a row record the graphic is run type 2.
    TRow row;
    row.AppendRun(new TGraphic(pic));
    // Resolved and registered before writing, so that the record can name the node by its id. The
    // row is handed a run made with new, and the test does not delete it.
    row.GetRun(0)->UpdateText(ctx);
    row.RegisterSharedResources(file);
    MemStorage rowOut(true);
    row.Write(&file, rowOut);
    MemStorage rowIn(rowOut.m_buffer, false);
    TRow back;
    back.Read(&file, rowIn);
    ASSERT_EQ(back.Runs().size(), 1u);
    ASSERT_EQ(back.GetRun(0)->GetType(), TRun::kGraphic);
    EXPECT_EQ(static_cast<TGraphic*>(back.GetRun(0))->GetResId(), pic->GetResID());
}

} // namespace textgraphictest
