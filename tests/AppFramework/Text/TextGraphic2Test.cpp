// The second-generation graphic run under a real screen component in a scene: binding by child index,
// measuring a 40 x 30 node, caret and hit, the node centred on the run, a node that left the component or was
// deleted (never touched: ASan), removal hiding the node, clones binding anew, and the record with the
// resource id giving back the child index.
#include <gtest/gtest.h>

#include <memory>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/Text/TGraphic2.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Storage/MemStorage.h"

namespace textgraphic2test {

using P = tPoint<float>;
using R = tRect<float>;

std::wstring textOf(TRun& run) {
    QXString<wchar_t> t;
    run.GetText(t);
    return std::wstring(t);
}

// A scene holding a screen component "C" with an image "Other" (child 0) and an image "Pic" of 40 x 30
// (child 1).
class TextGraphic2 : public ::testing::Test {
protected:
    // Insertion order fixes the indexes: -1 appends, so the image inserted second ends up as child
    // 1, and swapping the two would break the index checks. The bounds pass comes last, once sizes
    // are set and the nodes are registered.
    void SetUp() override {
        file.InsertChild(component, -1);
        component->InsertChild(other, -1);
        component->InsertChild(pic, -1);
        pic->SetSize(40, 30, true);
        other->SetSize(10, 10, true);
        for (ISceneGNode* n : {static_cast<ISceneGNode*>(component), static_cast<ISceneGNode*>(other),
                               static_cast<ISceneGNode*>(pic)})
            n->RegisterWithFileBase(&file);
        IWorldBoundsTraversalContext pass;
        pass.m_force = true;
        file.WorldBoundsTraversal(pass);
    }

    // Members are initialised in declaration order, so component must stay above ctx, which takes
    // the pointer. The nodes are handed to the scene in SetUp and not deleted by the fixture; a
    // test that deletes one through its parent clears the pointer.
    FileBase file{"Scene"};
    UIScreenComponent* component = new UIScreenComponent("C");
    IVisualImage* other = new IVisualImage("Other");
    IVisualImage* pic = new IVisualImage("Pic");
    TTextUpdateContext ctx{component, R(0, 0, 200, 100), nullptr, TTextUpdateContext::kAllRows, 0, 5};
};

TEST_F(TextGraphic2, BindsByChildIndexAndMeasuresTheNode) {
    TGraphic2 run(pic);
    EXPECT_EQ(run.GetChildIndex(), 1);
    EXPECT_FALSE(run.IsResolved()) << "bound at the update";
    const unsigned unboundHeight = run.GetHeight();
    // Hidden beforehand, so that finding it visible below proves that binding or placing the run
    // showed it.
    pic->SetVisible(false);
    run.UpdateText(ctx);
    ASSERT_TRUE(run.IsResolved());
    run.SetRunLocation(P(10, 0), ctx);
    EXPECT_TRUE(pic->IsVisible());
    EXPECT_EQ(run.GetLocation(), R(10, 0, 51, 30)) << "41 wide, 30 high";
    EXPECT_EQ(run.GetWidth(), 41u);
    EXPECT_EQ(run.GetHeight(), 30u);
    EXPECT_GE(run.GetHeight(), unboundHeight);
    EXPECT_EQ(run.GetRange(), 1);
    EXPECT_EQ(textOf(run), L"Pic");
    EXPECT_EQ(std::wstring(run.GetText()), L" Pic ");
    QXString<wchar_t> quick;
    run.GetTextQuick(quick);
    EXPECT_EQ(std::wstring(quick), L"X");
    EXPECT_FALSE(run.CanCombineWith(run, true));
    EXPECT_EQ(run.SplitRun(0u), nullptr);
    // The full 41 pixels are needed for the one character, and 40 give none. The rectangle is 10
    // high against the run's 30, so height does not count here.
    EXPECT_EQ(run.NumCharsThatFit(R(0, 0, 41, 10)), 1u);
    EXPECT_EQ(run.NumCharsThatFit(R(0, 0, 40, 10)), 0u);
    EXPECT_EQ(run.FindFirstOf(L'P', 0), -1);
    EXPECT_EQ(run.FindLastNotOf(L'P', 0), 0);
    EXPECT_TRUE(run.ValidateImage(component));

    // Hit: half of (41 + 1) from the left edge 10.
    struct Case {
        float x;
        // With whole set, the right edge 51 decides instead of the middle 31: 50 is still on the
        // graphic and gives 0, 53 is past it and gives 1.
        bool whole;
        int position;
    } cases[] = {{35, false, 1}, {30, false, 0}, {50, true, 0}, {53, true, 1}};
    for (const Case& c : cases) {
        TCursor out;
        EXPECT_TRUE(run.GetCursorAtPixel(TCursor(0, 0), P(c.x, 5), out, c.whole));
        EXPECT_EQ(out.Index(), c.position) << c.x;
    }
    // Pixel 0 lies left of the run, which starts at 10: no hit, and the start cursor comes back
    // unchanged.
    TCursor none;
    EXPECT_FALSE(run.GetCursorAtPixel(TCursor(3, 0), P(0, 0), none, false));
    EXPECT_EQ(none, TCursor(3, 0));
    R caret;
    int height = 0;
    // Position 1 is the right edge, 10 + 41 = 51, and position 0 the left edge. The rectangle has
    // no extent; the caret's height comes back separately.
    TCursor after(1, 0);
    run.GetCursorRect(TCursor(0, 0), after, caret, height);
    EXPECT_EQ(caret, R(51, 0, 51, 0));
    EXPECT_EQ(height, 30);
    TCursor before(0, 0);
    run.GetCursorRect(TCursor(0, 0), before, caret, height);
    EXPECT_EQ(caret, R(10, 0, 10, 0));
}

TEST_F(TextGraphic2, CentresTheNodeOnTheRun) {
    TGraphic2 run(pic);
    // Binding must come first: the run's width of 41, which enters the centre, is derived from the
    // node. Here the node lands at (-59.5, -25).
    run.UpdateText(ctx);
    run.SetRunLocation(P(20, 10), ctx);
    P at;
    pic->GetLocation(at);
    // Relative to the centre (100, 50) of the update rectangle: 20 - 100 + 41 / 2, 10 - 50 + 30 / 2.
    EXPECT_EQ(at, P(20 - 100 + 20.5f, 10 - 50 + 15));
}

TEST_F(TextGraphic2, ANodeThatLeftOrWasDeletedIsReleased) {
    TGraphic2 run(pic);
    run.UpdateText(ctx);
    ASSERT_TRUE(run.IsResolved());
    // The node stays alive under another parent, so the run has to notice at its update that the
    // component no longer holds it.
    component->RemoveChild(pic, false);
    file.InsertChild(pic, -1);
    run.UpdateText(ctx);
    EXPECT_FALSE(run.IsResolved());
    EXPECT_FALSE(pic->IsVisible()) << "hidden when it left the component";
    EXPECT_EQ(run.GetChildIndex(), -1);
    EXPECT_EQ(std::wstring(run.GetText()), L"");

    TGraphic2 second(other);
    second.UpdateText(ctx);
    ASSERT_TRUE(second.IsResolved());
    component->RemoveAndDeleteChild(other);
    other = nullptr;
    // No update lies between the deletion and this check. The calls after it would use a bound
    // node, and must finish without touching the freed one.
    EXPECT_FALSE(second.IsResolved()) << "the reference yields nothing";
    second.UpdateText(ctx);
    second.SetRunLocation(P(1, 1), ctx);
    unsigned a = 0, d = 0;
    second.GetMetrics(a, d);
    MemStorage out(true);
    second.Write(&file, out);
    second.Remove();
    EXPECT_EQ(second.GetRange(), 1);
}

TEST_F(TextGraphic2, RemovalHidesAndClonesBindAnew) {
    TGraphic2 run(pic);
    run.UpdateText(ctx);
    std::unique_ptr<TRun> copy(run.Clone());
    auto* clone = static_cast<TGraphic2*>(copy.get());
    EXPECT_FALSE(clone->IsResolved());
    EXPECT_EQ(clone->GetChildIndex(), 1);
    EXPECT_EQ(clone->GetLocation(), R());
    EXPECT_TRUE(run.Remove(TCursor(0, 0)));
    EXPECT_FALSE(pic->IsVisible());
    EXPECT_FALSE(run.IsResolved());
    EXPECT_EQ(run.GetChildIndex(), -1);
    // Updated only after the original's removal hid the node, so its being visible again is the
    // clone's doing.
    clone->UpdateText(ctx);
    EXPECT_TRUE(clone->IsResolved());
    EXPECT_TRUE(pic->IsVisible());
}

TEST_F(TextGraphic2, TheRecordNamesTheNodeByResourceId) {
    TGraphic2 run(pic);
    run.UpdateText(ctx);
    MemStorage out(true);
    run.Write(&file, out);
    // Without this check the comparison of ids below could pass as 0 == 0.
    ASSERT_NE(pic->GetResID(), 0u);

    MemStorage in(out.m_buffer, false);
    TGraphic2 loaded;
    loaded.Read(&file, in);
    EXPECT_EQ(loaded.GetResId(), pic->GetResID());
    EXPECT_EQ(loaded.GetChildIndex(), 1);
    MemStorage saved(true);
    loaded.Write(&file, saved);
    EXPECT_EQ(saved.m_buffer, out.m_buffer) << "saved before any update, the id is still written";
    loaded.UpdateText(ctx);
    EXPECT_TRUE(loaded.IsResolved());

    TGraphic2 lost;
    MemStorage again(out.m_buffer, false);
    // Read while the node still exists and deleted afterwards, so it is PostReadVisit that must
    // find the id without a node and drop the index.
    lost.Read(&file, again);
    component->RemoveAndDeleteChild(pic);
    pic = nullptr;
    lost.PostReadVisit(&file);
    EXPECT_EQ(lost.GetChildIndex(), -1) << "the node is gone: the run is released";
}

} // namespace textgraphic2test
