// The multi-line edit's commands on a content manager over a real column (both generations where they
// differ), with the fixed-advance font: insertion of text with tabs and line ends, removal with its undo,
// scrolling after removed rows, the property setters' undo over mixed runs and rows, and the state checks of
// the base class.
#include <gtest/gtest.h>

#include "AppFramework/Text/Edit/MleSelectionCommands.h"
#include "AppFramework/Text/Edit/MleTextCommands.h"
#include "AppFramework/Text/MleTargetFake.h"
#include "AppFramework/Text/TRun.h"
#include "AppFramework/Text/TextFakes.h"
#include "Utils/Values/IException.h"

namespace mlecommandstest {

using mletargetfake::Target;

class MleCommands : public textfakes::FixedFontTest {
protected:
    static void setText(Target& t, const wchar_t* text) {
        t.content.activeColumn().SetFormattedText(QXString<wchar_t>(text));
        t.content.markDirty();
    }
    static std::vector<bool> bolds(Target& t, const TSelection& s) {
        std::list<TSelection> ranges;
        return t.content.parseRunProps(MleContentMgr::kBold, s, ranges).bold;
    }
    // Whether each character of [0, n) is bold.
    static std::vector<bool> boldPerChar(Target& t, int n) {
        std::vector<bool> out;
        for (int i = 0; i < n; ++i) {
            const auto b = bolds(t, TSelection(i, i + 1));
            out.push_back(!b.empty() && b.front());
        }
        return out;
    }
};

// The commands that only style or only touch one row behave alike over both generations of column.
class MleCommandsBoth : public MleCommands, public ::testing::WithParamInterface<int32_t> {};

TEST_F(MleCommands, InsertsTabsAndLineEndsAsRunsAndRows) {
    Target t(2);
    auto owned = std::make_unique<MLEInsertTextCommand>(&t, TCursor(0, 0), QXString<wchar_t>(L"a\tb\r\nc"));
    MLEInsertTextCommand* insert = owned.get();
    ASSERT_TRUE(t.ExecuteCommand(std::move(owned)));
    EXPECT_EQ(t.text(), L"a\tb\nc");
    EXPECT_EQ(t.content.activeColumn().GetRowCount(), 2u);
    EXPECT_EQ(t.cursor.x, 5);
    EXPECT_FALSE(t.selected);
    // a, the tab run, b with the line end, c.
    ASSERT_EQ(insert->insertedRuns().size(), 4u);
    EXPECT_EQ(insert->insertedRuns()[1]->GetType(), TRun::kTab);
    EXPECT_TRUE(insert->insertedRuns()[2]->GetHardReturn());

    // Undo takes exactly the five positions; text after them stays.
    t.content.activeColumn().Insert(TCursor(5, 0), QXString<wchar_t>(L"xy"));
    t.content.markDirty();
    t.history.Undo();
    EXPECT_EQ(insert->state(), MLECommand::kUndone);
    EXPECT_EQ(t.text(), L"xy");
    EXPECT_EQ(t.cursor.x, 0);
    t.history.Redo();
    EXPECT_EQ(t.text(), L"a\tb\ncxy");
    EXPECT_EQ(insert->insertedRuns().size(), 4u);
}

TEST_F(MleCommands, LeadingTabComesFirst) {
    // The empty text before the tab is offered first (and succeeds in the text run), then the tab run.
    Target t(2);
    auto owned = std::make_unique<MLEInsertTextCommand>(&t, TCursor(0, 0), QXString<wchar_t>(L"\tx"));
    MLEInsertTextCommand* insert = owned.get();
    ASSERT_TRUE(t.ExecuteCommand(std::move(owned)));
    EXPECT_EQ(t.text(), L"\tx");
    EXPECT_EQ(t.cursor.x, 2);
    int tabs = 0;
    for (const auto& run : insert->insertedRuns())
        tabs += run->GetType() == TRun::kTab ? 1 : 0;
    EXPECT_EQ(tabs, 1);
    t.history.Undo();
    EXPECT_EQ(t.text(), L"");
}

TEST_F(MleCommands, EmptyTextRecordsNothing) {
    Target t(2);
    auto insert = std::make_unique<MLEInsertTextCommand>(&t, TCursor(0, 0), QXString<wchar_t>());
    ASSERT_TRUE(insert->Execute());
    EXPECT_TRUE(insert->insertedRuns().empty());
    EXPECT_FALSE(insert->Undo());
    EXPECT_EQ(insert->state(), MLECommand::kExecuted);
}

TEST_F(MleCommands, RemovalAcrossRowsComesBackWithStylesAndSelection) {
    Target t(2);
    setText(t, L"abcd\nefgh\nij");
    t.content.activeColumn().SetBold(TSelection(2, 7), true);
    t.content.activeColumn().SetTextColor(TSelection(6, 8), IRGB(0xFF112233u));
    t.content.markDirty();
    const auto boldBefore = boldPerChar(t, 12);
    const TSelection s(1, 8); // "bcd\nefg"
    ASSERT_TRUE(t.ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(&t, s, true)));
    EXPECT_EQ(t.text(), L"ah\nij");
    EXPECT_EQ(t.cursor.x, 1);
    EXPECT_EQ(t.scrolls, std::vector<int>{-1});

    t.history.Undo();
    EXPECT_EQ(t.text(), L"abcd\nefgh\nij");
    EXPECT_EQ(boldPerChar(t, 12), boldBefore);
    std::list<TSelection> ranges;
    const auto colors = t.content.parseRunProps(MleContentMgr::kTextColor, TSelection(6, 7), ranges).textColors;
    ASSERT_EQ(colors.size(), 1u);
    EXPECT_EQ(colors[0], IRGB(0xFF112233u));
    EXPECT_TRUE(t.selected);
    EXPECT_EQ(t.selection, s);
    EXPECT_EQ(t.cursor.x, 8);

    t.history.Redo();
    EXPECT_EQ(t.text(), L"ah\nij");
}

TEST_F(MleCommands, RemovingRowsScrollsUpByTheirNumber) {
    Target t(2);
    setText(t, L"a\nb\nc\nd\ne");
    ASSERT_TRUE(t.ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(&t, TSelection(1, 7), false)));
    EXPECT_EQ(t.text(), L"a\ne");
    EXPECT_EQ(t.scrolls, std::vector<int>{-3});
    // Within one row nothing scrolls; without the flag undo leaves no selection.
    ASSERT_TRUE(t.ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(&t, TSelection(0, 1), false)));
    EXPECT_EQ(t.scrolls.size(), 1u);
    t.history.Undo();
    EXPECT_FALSE(t.selected);
    EXPECT_EQ(t.text(), L"a\ne");
}

TEST_P(MleCommandsBoth, BoldOverHalfBoldUndoesExactlyThatHalf) {
    Target t(GetParam());
    setText(t, L"abcdefgh");
    t.content.activeColumn().SetBold(TSelection(2, 4), true);
    t.content.markDirty();
    const auto before = boldPerChar(t, 8);
    auto owned = std::make_unique<MLESetBoldCommand>(&t, TSelection(0, 6), true);
    MLESetBoldCommand* bold = owned.get();
    ASSERT_TRUE(t.ExecuteCommand(std::move(owned)));
    EXPECT_EQ(boldPerChar(t, 8), (std::vector<bool>{1, 1, 1, 1, 1, 1, 0, 0}));
    // The saved parts lie inside the selection.
    for (const TSelection& r : bold->savedRanges()) {
        EXPECT_GE(r.Begin(), 0);
        EXPECT_LE(r.End(), 6);
    }
    t.history.Undo();
    EXPECT_EQ(boldPerChar(t, 8), before);
    t.history.Redo();
    EXPECT_EQ(boldPerChar(t, 8), (std::vector<bool>{1, 1, 1, 1, 1, 1, 0, 0}));
}

TEST_F(MleCommands, AlignmentOfThreeRowsIsRestoredRowByRow) {
    Target t(2);
    setText(t, L"ab\ncd\nef");
    TCol& col = t.content.activeColumn();
    col.SetHorzAlign(TSelection(0, 1), 0);
    col.SetHorzAlign(TSelection(3, 4), 1);
    col.SetHorzAlign(TSelection(6, 7), 2);
    t.content.markDirty();
    auto alignments = [&] {
        std::list<TSelection> ranges;
        std::vector<int32_t> out;
        t.content.GetHorzAlign(TSelection(0, 8), ranges, out);
        return out;
    };
    ASSERT_EQ(alignments(), (std::vector<int32_t>{0, 1, 2}));
    ASSERT_TRUE(t.ExecuteCommand(std::make_unique<MLESetHAlignCommand>(&t, TSelection(0, 8), 1)));
    EXPECT_EQ(alignments(), (std::vector<int32_t>{1, 1, 1}));
    t.history.Undo();
    EXPECT_EQ(alignments(), (std::vector<int32_t>{0, 1, 2}));
}

// Run copies and run styles do not hold the rows' alignments: undoing a removal across rows, or a font style
// (which aligns the rows it touches), gives every row its own alignment back.
TEST_F(MleCommands, UndoGivesRowsTheirAlignmentBack) {
    Target t(2);
    setText(t, L"ab\ncd\nef\ngh");
    TCol& col = t.content.activeColumn();
    for (int row = 0; row < 4; ++row)
        col.SetHorzAlign(TSelection(row * 3, row * 3 + 1), row % 3);
    t.content.markDirty();
    auto alignments = [&] {
        std::list<TSelection> ranges;
        std::vector<int32_t> out;
        t.content.GetHorzAlign(TSelection(0, t.GetRange()), ranges, out);
        return out;
    };
    const std::vector<int32_t> before{0, 1, 2, 0};
    ASSERT_EQ(alignments(), before);
    // Removing "b\ncd\ne" joins "a" and "f": the last touched paragraph's alignment goes with it.
    ASSERT_TRUE(t.ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(&t, TSelection(1, 7), false)));
    EXPECT_EQ(t.text(), L"af\ngh");
    t.history.Undo();
    EXPECT_EQ(t.text(), L"ab\ncd\nef\ngh");
    EXPECT_EQ(alignments(), before);

    IFontStyle style;
    style.m_horzAlign = 2;
    ASSERT_TRUE(t.ExecuteCommand(std::make_unique<MLESetFontStyleCommand>(&t, TSelection(1, 5), style)));
    EXPECT_EQ(alignments(), (std::vector<int32_t>{2, 2, 2, 0}));
    t.history.Undo();
    EXPECT_EQ(alignments(), before);
}

TEST_F(MleCommands, VerticalAlignmentAndSingleCharacterInserts) {
    Target t(2);
    setText(t, L"abc");
    MLESetVAlignCommand valign(&t, 2);
    ASSERT_TRUE(valign.Execute());
    EXPECT_EQ(t.content.activeColumn().GetVertAlign(), 2);
    ASSERT_TRUE(valign.Undo());
    EXPECT_EQ(t.content.activeColumn().GetVertAlign(), 0);

    MLEInsertLineBreakCommand lineBreak(&t, TCursor(1, 0));
    ASSERT_TRUE(lineBreak.Execute());
    EXPECT_EQ(t.text(), L"a\nbc");
    EXPECT_EQ(t.cursor.x, 2);
    MLEInsertTabCommand tab(&t, TCursor(3, 0), 5);
    ASSERT_TRUE(tab.Execute());
    EXPECT_EQ(t.text(), L"a\nb\tc");
    ASSERT_TRUE(tab.Undo());
    ASSERT_TRUE(lineBreak.Undo());
    EXPECT_EQ(t.text(), L"abc");
    EXPECT_EQ(t.cursor.x, 1);
}

TEST_P(MleCommandsBoth, SecondUndoIsRefusedByTheBase) {
    Target t(GetParam());
    setText(t, L"abc");
    MLESetItalicCommand italic(&t, TSelection(0, 2), true);
    EXPECT_THROW(italic.Undo(), IException);
    ASSERT_TRUE(italic.Execute());
    ASSERT_TRUE(italic.Undo());
    EXPECT_THROW(italic.Undo(), IException);
}

INSTANTIATE_TEST_SUITE_P(Generations, MleCommandsBoth, ::testing::Values(0, 2));

} // namespace mlecommandstest
