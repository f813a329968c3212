// The multi-line edit as the target of its own commands: commands executed on the node, undone and redone,
// markup applied to it, and whole-text and range replacement through recorded commands.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "../TextFakes.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/Edit/MleMarkdown.h"
#include "AppFramework/Text/Edit/MleSelectionCommands.h"
#include "AppFramework/Text/Edit/MleTextCommands.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/TCol.h"

namespace mleinputtest {

// An edit of 400 by 150 px in a scene, with undo on (50 levels).
class MleInput : public textfakes::FixedFontTest {
protected:
    void SetUp() override {
        FixedFontTest::SetUp();
        std::setlocale(LC_CTYPE, "C.UTF-8");
        file.InsertChild(edit, -1);
        edit->SetWorldRect(tRect<float>(0, 0, 400, 150), true);
        IWorldBoundsTraversalContext bounds;
        edit->WorldBoundsTraversal(bounds);
        edit->undoHistory().SetMaxUndoLevels(50);
    }
    void TearDown() override {
        file.RemoveChild(edit, false);
        delete edit;
        std::setlocale(LC_CTYPE, "C");
        FixedFontTest::TearDown();
    }
    std::wstring text() {
        QXString<wchar_t> out;
        edit->content().updateIfDirty();
        edit->content().activeColumn().GetFormattedText(out, false);
        return std::wstring(out);
    }
    TCursor caret() {
        TCursor c;
        edit->GetCursor(c);
        return c;
    }
    TSelection selection() {
        TSelection s;
        edit->GetSelection(s);
        return s;
    }
    size_t undoSteps() { return edit->undoHistory().stack().size(); }

    FileBase file{"Scene"};
    UIMultiLineEdit* edit = new UIMultiLineEdit();
};

TEST_F(MleInput, CommandsOnTheNodeUndoAndRedo) {
    ASSERT_TRUE(edit->ExecuteCommand(std::make_unique<MLEInsertTextCommand>(edit, TCursor(0, 0), L"one\ntwo")));
    EXPECT_EQ(text(), L"one\ntwo");
    EXPECT_EQ(caret().x, 7);
    EXPECT_EQ(undoSteps(), 1u);
    edit->scriptUndo();
    EXPECT_EQ(text(), L"");
    edit->scriptRedo();
    EXPECT_EQ(text(), L"one\ntwo");

    // A removal on the node selects its text again on undo.
    ASSERT_TRUE(edit->ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(edit, TSelection(1, 5), true)));
    EXPECT_EQ(text(), L"owo");
    edit->SetAcceptCursor(true);
    edit->scriptUndo();
    EXPECT_EQ(text(), L"one\ntwo");
    EXPECT_EQ(selection().Begin(), 1);
    EXPECT_EQ(selection().End(), 5);
}

TEST_F(MleInput, MarkupOnTheNodeIsOneStep) {
    edit->SetMleText(L"old");
    const size_t before = undoSteps();
    ASSERT_TRUE(edit->scriptStartUndoSequence());
    ASSERT_TRUE(edit->ExecuteCommand(
        std::make_unique<MLEApplyMarkdownFormattedText>(edit, QXString<wchar_t>(L"a **bold** word"))));
    edit->scriptStopUndoSequence();
    EXPECT_EQ(text(), L"a bold word");
    EXPECT_EQ(edit->content().activeColumn().GetBold(TSelection(2, 6)), 2) << "all bold";
    EXPECT_EQ(edit->content().activeColumn().GetBold(TSelection(0, 1)), 0);
    EXPECT_EQ(undoSteps(), before + 1);
    edit->scriptUndo();
    EXPECT_EQ(text(), L"old");
}

TEST_F(MleInput, TextReplacementIsRecorded) {
    edit->SetMleText(L"abc");
    EXPECT_EQ(undoSteps(), 1u) << "an empty edit: only the insertion";
    edit->SetMleText(L"abc");
    EXPECT_EQ(undoSteps(), 1u) << "the same text makes no command";
    edit->SetMleText(L"xy");
    EXPECT_EQ(undoSteps(), 3u) << "the removal and the insertion";
    edit->SetMleText(L"");
    EXPECT_EQ(text(), L"");
    EXPECT_EQ(undoSteps(), 4u) << "an empty text inserts nothing";
    edit->scriptUndo();
    EXPECT_EQ(text(), L"xy");
    edit->scriptUndo();
    edit->scriptUndo();
    EXPECT_EQ(text(), L"abc");

    // A read-only range stays, after the new text.
    edit->ExecuteCommand(std::make_unique<MLESetReadOnlyCommand>(edit, TSelection(1, 2), true));
    edit->SetSelectedMleText(L"Z", TSelection(1, 2), false);
    EXPECT_EQ(text(), L"aZbc");
}

} // namespace mleinputtest
