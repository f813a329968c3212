// The multi-line edit's display over the fixed-advance font (rows 18 px high): scrolling by rows with its
// clamps, the caret carried along, the attached scroll bar (its commands, range, page and input), canScroll,
// the word highlight, hit testing, the content rectangle with insets, the upright text under a rotation, and
// one layout per change however many queries follow.
#include <gtest/gtest.h>

#include <string>

#include "../TextFakes.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/Edit/TextEdits.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/Edit/UITextCursor.h"
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"

namespace mledisplaytest {

// The caret is as high as the text, 16.
constexpr float kTextHeight = 16.0f;

// Opens the redraw request and the canvas rectangle to the test.
class Edit : public UIMultiLineEdit {
public:
    bool redrawRequested() const { return (GetFlags() & kRedrawRequested) != 0; }
    void clearRedraw() { m_flags = uint16_t(m_flags & ~kRedrawRequested); }
    void setCanvas(const tRect<int>& r) { m_ownCanvasRect = r; }
};

class MultiLineEditDisplay : public textfakes::FixedFontTest {
protected:
    void SetUp() override {
        FixedFontTest::SetUp();
        file.InsertChild(edit, -1);
        edit->SetWorldRect(tRect<float>(0, 0, 200, 150), true);
        IWorldBoundsTraversalContext bounds;
        edit->WorldBoundsTraversal(bounds);
        edit->setCanvas(tRect<int>(0, 0, 200, 150));
    }
    void TearDown() override {
        file.RemoveChild(edit, false);
        delete edit;
        FixedFontTest::TearDown();
    }
    // `n` rows "r0" .. "r<n-1>".
    void rows(int n) {
        std::wstring text;
        for (int i = 0; i < n; ++i)
            text += (i ? L"\n" : L"") + (L"r" + std::to_wstring(i));
        edit->SetMleText(QXString<wchar_t>(text.c_str()));
    }
    int firstRow() { return edit->GetScroll().y; }
    unsigned caretRow() {
        TCursor c;
        edit->GetCursor(c);
        return edit->content().activeColumn().GetRow(c);
    }
    UIScrollbar* attachBar() {
        auto* bar = new UIScrollbar();
        edit->InsertChild(bar, -1);
        IScrollerActivationCmdRequest on(bar, true, IScrollerActivationCmdRequest::kVertical);
        EXPECT_TRUE(edit->OnCommand(on));
        return bar;
    }
    FileBase file{"Scene"};
    Edit* edit = new Edit();
};

TEST_F(MultiLineEditDisplay, ScrollingClampsAndCarriesTheCaret) {
    rows(12);
    ASSERT_EQ(edit->content().activeColumn().GetRowCount(), 12u);
    edit->ScrollTo(0, 50, false, true);
    EXPECT_EQ(firstRow(), 11);
    edit->ScrollTo(0, -4, false, true);
    EXPECT_EQ(firstRow(), 0);
    edit->ScrollTo(500, 0, false, true);
    EXPECT_EQ(edit->GetScroll().x, edit->GetRange());
    edit->ScrollTo(0, 0, false, true);

    // The current position again changes nothing (no redraw).
    edit->clearRedraw();
    edit->ScrollTo(0, 0, false, true);
    EXPECT_FALSE(edit->redrawRequested());
    edit->ScrollToRelative(0, 0, false, true);
    EXPECT_FALSE(edit->redrawRequested());

    // From row 2 to row 5 the caret moves down by three row heights.
    edit->ScrollTo(0, 2, false, true);
    // The caret on row 2: the first position the column puts there.
    TCursor onRow2(0, 0);
    while (edit->content().activeColumn().GetRow(onRow2) < 2)
        ++onRow2.x;
    edit->MoveCursor(onRow2);
    ASSERT_EQ(caretRow(), 2u);
    edit->ScrollTo(0, 5, true, true);
    EXPECT_EQ(firstRow(), 5);
    EXPECT_EQ(caretRow(), 5u);
    edit->ScrollToRelative(0, -2, true, true);
    EXPECT_EQ(firstRow(), 3);
    EXPECT_EQ(caretRow(), 3u);
}

TEST_F(MultiLineEditDisplay, ScrollBarCommandsRangeAndInput) {
    rows(12);
    // A plain request with the activation name, or one whose source is no scroll bar, attaches nothing.
    ICommandSGRoutedRequest plain("_ScrollbarActivation", edit);
    edit->OnCommand(plain);
    EXPECT_EQ(edit->attachedScrollbar(), nullptr);
    IScrollerActivationCmdRequest fromEdit(edit, true, IScrollerActivationCmdRequest::kVertical);
    edit->OnCommand(fromEdit);
    EXPECT_EQ(edit->attachedScrollbar(), nullptr);

    UIScrollbar* bar = attachBar();
    EXPECT_EQ(edit->attachedScrollbar(), bar);
    edit->updateScrolling();
    float lo = -1, hi = -1;
    bar->GetMinMax(lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 11.0f);
    EXPECT_EQ(bar->GetUnitIncrement(), 1.0f);
    EXPECT_EQ(bar->GetPageIncrement(), 10.0f);
    EXPECT_TRUE(bar->IsInputEnabled());

    // The bar's value request scrolls (a resend or "ToLocation" does not) and ScrollTo moves the bar.
    IScrollerValueCmdRequest to4(false, bar, 0, 4.7f);
    EXPECT_TRUE(edit->OnCommand(to4));
    EXPECT_EQ(firstRow(), 4);
    IScrollerValueCmdRequest resend(false, bar, -1, 8);
    edit->OnCommand(resend);
    EXPECT_EQ(firstRow(), 4);
    IScrollerValueCmdRequest toLocation(false, bar, 4, 8);
    toLocation.m_parameters = "ToLocation";
    edit->OnCommand(toLocation);
    EXPECT_EQ(firstRow(), 4);
    edit->ScrollTo(0, 7, false, true);
    EXPECT_EQ(bar->GetValue(), 7.0f);

    // ScrollVert scrolls by rows while a bar is attached.
    std::vector<IProperty> list{IProperty(nullptr, &g_PropDef_ScrollVert, IVariant(-2))};
    auto it = list.begin(), end = list.end();
    static_cast<ISceneGNode*>(edit)->Set(it, end);
    EXPECT_EQ(firstRow(), 5);

    // One row: the bar takes no input.
    rows(1);
    edit->ScrollTo(0, 0, false, true);
    edit->updateScrolling();
    EXPECT_FALSE(bar->IsInputEnabled());

    // Detached by its deactivation.
    IScrollerActivationCmdRequest off(bar, false, IScrollerActivationCmdRequest::kVertical);
    edit->OnCommand(off);
    EXPECT_EQ(edit->attachedScrollbar(), nullptr);
    IScrollerValueCmdRequest ignored(false, bar, 0, 3);
    edit->OnCommand(ignored);
    EXPECT_EQ(firstRow(), 0);
}

TEST_F(MultiLineEditDisplay, ActivationFindsTheScrollbarChild) {
    auto* bar = new UIScrollbar();
    edit->InsertChild(bar, -1);
    edit->onActiveTraversal(false);
    edit->onActiveTraversal(true);
    EXPECT_EQ(edit->attachedScrollbar(), bar);
}

TEST_F(MultiLineEditDisplay, CanScroll) {
    EXPECT_FALSE(edit->canScroll());
    rows(3);
    EXPECT_FALSE(edit->canScroll());
    rows(12);
    EXPECT_TRUE(edit->canScroll());
}

TEST_F(MultiLineEditDisplay, HighlightWords) {
    edit->SetMleText(L"one two three");
    EXPECT_EQ(edit->HighlightWord(0), 0u);
    EXPECT_FALSE(edit->highlightActive());
    for (unsigned k = 1; k <= 3; ++k) {
        EXPECT_EQ(edit->HighlightWord(k), k + 1);
        EXPECT_TRUE(edit->highlightActive());
        EXPECT_EQ(edit->highlightedWord(), int(k));
    }
    EXPECT_EQ(edit->HighlightWord(4), 0u);
    EXPECT_FALSE(edit->highlightActive());
    EXPECT_EQ(edit->highlightedWord(), 0);
}

TEST_F(MultiLineEditDisplay, HitTesting) {
    edit->SetMleText(L"one two");
    UIMultiLineEdit::HitTestReturn outside;
    EXPECT_TRUE(edit->HitTestPoint(500, 500, outside));
    EXPECT_TRUE(outside.word.empty());
    EXPECT_EQ(outside.wordIndex, 0);

    // "one " is 35 px wide: x 45 lies in "two".
    UIMultiLineEdit::HitTestReturn inside;
    EXPECT_TRUE(edit->HitTestPoint(45, 5, inside));
    EXPECT_EQ(std::string(inside.word), "two");
    EXPECT_EQ(inside.wordIndex, 2);
    EXPECT_EQ(inside.wordBegin, 4);
    EXPECT_EQ(inside.wordEnd, 7);
}

TEST_F(MultiLineEditDisplay, RectanglesAndUprightText) {
    edit->SetInsets(tRect<float>(10, 20, 300, 5));
    tRect<float> r;
    edit->GetRect(MSizeMove::kContentRect, r);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom, 145);
    // The right inset is limited to the width, then both edges meet in the middle.
    EXPECT_EQ(r.left, r.right);
    edit->GetRect(r);
    EXPECT_EQ(r.right - r.left, 200);

    // Without scaling and rotation the canvas rectangle keeps its size, centred on the transformed centre.
    std::vector<IProperty> list{IProperty(nullptr, &g_PropDef_AllowScalingAndRotation, IVariant(false))};
    auto it = list.begin(), end = list.end();
    static_cast<ISceneGNode*>(edit)->Set(it, end);
    ITransform2d rotate;
    rotate.SetViaParameters(300, 40, 90, 1, 1);
    const tRect<float> c = edit->XformRectWorldToCanvas(tRect<float>(0, 0, 200, 100), rotate);
    EXPECT_NEAR(c.right - c.left, 200, 1e-3);
    EXPECT_NEAR(c.bottom - c.top, 100, 1e-3);
    tPoint<float> centre(100, 50);
    rotate.Transform(centre);
    EXPECT_NEAR((c.left + c.right) / 2, centre.x, 1e-3);
    EXPECT_NEAR((c.top + c.bottom) / 2, centre.y, 1e-3);
}

// The runtime's caret sits on the caret's row, never closer than 1.5 to the content's left edge or 2 to its
// right edge; a change of the text scrolls the caret's row into view at the next update.
TEST_F(MultiLineEditDisplay, CaretPlacementAndScrollToCaret) {
    TextEdits::Install();
    IRuntime runtime;
    std::vector<IProperty> list{IProperty(nullptr, &g_PropDef_AcceptCursor, IVariant(true))};
    auto it = list.begin(), end = list.end();
    static_cast<ISceneGNode*>(edit)->Set(it, end);
    EXPECT_EQ(edit->OnSetCursor(), UIMultiLineEdit::kTextBeamCursor);
    edit->OnFocusChange(true);
    auto* caret = dynamic_cast<UITextCursor*>(runtime.GetTextCursor());
    ASSERT_NE(caret, nullptr);
    ASSERT_EQ(runtime.GetActorWithTextCursor(), edit);
    tPoint<float> location;
    edit->GetLocation(location);
    const tRect<float> content = edit->content().contentRect();
    EXPECT_FLOAT_EQ(caret->GetJointTranslation().x, content.left + 1.5f - location.x);

    // Twenty ten-pixel characters fill the 200-pixel row: the caret after them stays 2 inside.
    edit->SetMleText(L"aaaaaaaaaaaaaaaaaaaa");
    edit->MoveCursor(TCursor(20, 0));
    edit->updateCursor();
    EXPECT_FLOAT_EQ(caret->GetJointTranslation().x, content.right - 2.0f - location.x);
    EXPECT_FLOAT_EQ(caret->GetJointTranslation().y, content.top + kTextHeight / 2 - location.y);

    // Twelve rows and the caret on the last: the update scrolls until its row shows.
    rows(12);
    edit->MoveCursor(TCursor(edit->GetRange(), 0));
    ASSERT_EQ(caretRow(), 11u);
    IUpdateContext update;
    edit->UpdateTraversal(update);
    EXPECT_GT(firstRow(), 0);
    TRow* last = edit->content().activeColumn().GetRowPtr(11);
    ASSERT_NE(last, nullptr);
    EXPECT_LE(last->GetLocation().y + float(last->GetHeight()), content.bottom);
    edit->SetReadOnly(true);
    EXPECT_EQ(runtime.GetActorWithTextCursor(), nullptr) << "a read-only edit gives the caret back";
}

// Constraints from a file or a script may be any 32-bit values: the box stays within 2^24 pixels.
TEST_F(MultiLineEditDisplay, HugeConstraintsStayBounded) {
    rows(2);
    edit->SetSizeTo(MSizeMove::kSizeToContent);
    const int32_t big = 2000000000;
    edit->content().SetSizeToConstraints(&big, &big, &big, &big);
    tRect<float> r;
    edit->GetRect(r);
    EXPECT_EQ(r.right - r.left, float(1 << 24));
    EXPECT_EQ(r.bottom - r.top, float(1 << 24));
}

// The fixed font counts the fonts chosen: a layout chooses them, the queries below do not measure.
TEST_F(MultiLineEditDisplay, OneLayoutPerChange) {
    rows(8);
    edit->GetRange();
    const int after = font->m_fontsChosen;
    for (int i = 0; i < 5; ++i) {
        edit->canScroll();
        edit->GetRange();
        edit->HighlightWord(2);
        edit->GetScroll();
        edit->updateScrolling();
    }
    EXPECT_EQ(font->m_fontsChosen, after);
    rows(9);
    edit->GetRange();
    EXPECT_GT(font->m_fontsChosen, after);
}

} // namespace mledisplaytest
