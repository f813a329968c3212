// The multi-line edit as the target of its own commands (commands executed on the node, undone and redone,
// markup, whole-text and range replacement through recorded commands), and its typing with injected events:
// read-only neighbours, replacing a selection, the character and line limits with the history kept in step,
// Backspace, Escape, Tab, paste, and the programming interface.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "../TextFakes.h"
#include "../EditTestHosts.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Properties/NodeNames.h"
#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/Edit/MleMarkdown.h"
#include "AppFramework/Text/Edit/MleSelectionCommands.h"
#include "AppFramework/Text/Edit/MleTextCommands.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TRun.h"
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "TestSupport/RecordingShell.h"
#include "Utils/Text/UniqueString.h"

namespace mleinputtest {

// Records the script calls (name and arguments after the node) and answers the prefilter.
class Host : public NodeRuntimeHost {
public:
    // Every name counts as an existing method, so whatever delegate name a test hands to the edit
    // can be called and ends up in `calls`.
    bool HasMethod(const QXString<char>*, const FileBase*) override { return true; }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const char*, IVariant, bool) override {
        calls.push_back({std::string(*name), {}});
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const std::vector<IVariant>& params,
                          bool) override {
        std::vector<std::string> args;
        // Element 0 is the node itself and is skipped; an empty list gives no arguments. The drag
        // test's call thus leaves {"one tw", "0", "6"}: the text and the two ends of the
        // selection.
        for (size_t i = 1; i < params.size(); ++i)
            args.push_back(std::string(params[i].toString()));
        calls.push_back({std::string(*name), args});
        // The name must be the one passed to SetPrefilter. The answer is handed over as raw bytes,
        // which leaves the decoding to the edit; the call has been recorded by then.
        if (std::string(*name) == "Prefilter")
            return IVariant(QXString<char>(prefilterAnswer.c_str()));
        return IVariant();
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    // Key 1 is the left button, the same number mouse() puts into its events. A drag needs
    // `leftDown` raised around the move event, since the button state comes from here.
    bool IsKeyPressed(int32_t key) override { return key == 1 && leftDown; }
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    std::string prefilterAnswer;
    bool leftDown = false;
};

using Listener = edittest::KeyNoteListener;

// An edit of 400 by 150 px in a scene, with undo on (50 levels).
class MleInput : public textfakes::FixedFontTest {
protected:
    void SetUp() override {
        FixedFontTest::SetUp();
        // The locale holds for the whole process, so TearDown sets "C" again before the next test
        // runs.
        std::setlocale(LC_CTYPE, "C.UTF-8");
        file.InsertChild(edit, -1);
        edit->SetWorldRect(tRect<float>(0, 0, 400, 150), true);
        IWorldBoundsTraversalContext bounds;
        edit->WorldBoundsTraversal(bounds);
        edit->undoHistory().SetMaxUndoLevels(50);
        NodeRuntimeHost::install(&host);
        // One listener serves both reasons and counts them apart, in `tabs` and `refusals`.
        // TearDown has to walk the same pair to take it off again.
        for (const INotificationReason* r : {&IEditControl::TabKeyReason(), &IEditControl::MaxSizeKeyReason()})
            edit->AddListener(*r, &listener, false);
    }
    void TearDown() override {
        for (const INotificationReason* r : {&IEditControl::TabKeyReason(), &IEditControl::MaxSizeKeyReason()})
            edit->RemoveListener(*r, &listener);
        // The installed pointer refers to a member of this fixture, so it has to go before the
        // fixture is destroyed.
        NodeRuntimeHost::install(nullptr);
        // The node leaves the scene without being deleted, because the next line deletes it;
        // passing ownership here as well would free it twice.
        file.RemoveChild(edit, false);
        delete edit;
        std::setlocale(LC_CTYPE, "C");
        FixedFontTest::TearDown();
    }
    std::wstring text() {
        QXString<wchar_t> out;
        // Helpers such as readOnly() change the column and merely mark the content dirty, so it is
        // brought up to date before being read. The result has a '\n' for each paragraph end.
        edit->content().updateIfDirty();
        edit->content().activeColumn().GetFormattedText(out, false);
        return std::wstring(out);
    }
    TCursor caret() {
        TCursor c;
        // `x` is a position in the whole text, not a column: row breaks count as one, so the end
        // of "ab\ncd" is 5.
        edit->GetCursor(c);
        return c;
    }
    TSelection selection() {
        TSelection s;
        edit->GetSelection(s);
        return s;
    }
    // Commands grouped in a sequence count as one entry. Typing over a selection adds 1, while
    // SetMleText over existing text, which is not grouped, adds 2.
    size_t undoSteps() { return edit->undoHistory().stack().size(); }
    // An editable edit that takes the caret holding `text`, with the caret and an optional selection; a
    // fresh history and no notifications or calls yet.
    void given(const wchar_t* text, int caret, int begin = -1, int end = -1) {
        // An earlier case of the same test may have left the edit read-only, without a caret or
        // with undo off, so these are set anew. Limits, tab stop, delegates and the copy and paste
        // switch are not reset: what a test sets there lasts through its later given() calls.
        edit->SetReadOnly(false);
        edit->SetAcceptCursor(true);
        edit->undoHistory().SetMaxUndoLevels(50);
        // Setting formatted text empties the edit and forgets the history. The insertion below is
        // then the one step on the stack, or there is none when `text` is empty.
        edit->SetFormattedText(L"");
        edit->SetMleText(text);
        edit->MoveCursor(TCursor(caret, 0));
        // A negative `begin` means no selection and collapses it at the caret; 0 is a real start,
        // as in given(L"abc", 3, 0, 2).
        edit->SetSelection(begin < 0 ? TSelection(caret, caret) : TSelection(begin, end));
        // Cleared last, so that nothing the setup itself triggered is counted by the test.
        listener.tabs = listener.refusals = 0;
        host.calls.clear();
    }
    bool type(unsigned key, unsigned short mods = 0) {
        IEvent e(IEvent::kKeyboardChar, IEvent::kSubtypeKeyboard, tKey(key), mods, false, 0, 0);
        // Goes straight to the character handler, whose result says whether the key was taken.
        // Backspace (8), Tab (9), Return ('\r') and Escape (27) come this way too, as characters.
        return edit->OnKeyboardChar(&e);
    }
    void key(int k, unsigned short mods = 0) {
        // Keys that type nothing, such as arrows, Home, End and Delete, take this path, with the
        // key's number instead of a character. The handler's result is dropped, so tests judge by
        // text, caret and selection.
        IEvent e(IEvent::kButtonPressed, IEvent::kSubtypeKeyboard, k, mods, false, 0, 0);
        edit->HandleEvent(&e);
    }
    void release(int k, unsigned short mods = 0) {
        // Some actions wait for the release: the Control shortcuts of the clipboard, and the
        // report of a selection made with Shift (key 16).
        IEvent e(IEvent::kButtonReleased, IEvent::kSubtypeKeyboard, k, mods, false, 0, 0);
        edit->HandleEvent(&e);
    }
    // Mouse events of the left button at a point of the edit (world and canvas coincide).
    void mouse(tEventType type, int x, int y, unsigned short mods = 0) {
        IEvent e(type, IEvent::kSubtypeMouse, 1, mods, false, x, y);
        edit->HandleEvent(&e);
    }
    void wheel(int v) {
        // The wheel's amount travels in the argument that holds the key number in the other
        // events; its sign is the direction.
        IEvent e(IEvent::kScrollWheel, IEvent::kSubtypeMouse, v, 0, false, 0, 0);
        edit->HandleEvent(&e);
    }
    std::vector<std::string> callNamed(const std::string& name) {
        // Returns the first call of that name, so a test that repeats an action clears
        // `host.calls` in between.
        for (auto& [n, args] : host.calls)
            if (n == name)
                return args;
        return {"<none>"};
    }
    void readOnly(int begin, int end) {
        // Set on the column itself and not through MLESetReadOnlyCommand, so it adds no undo step.
        // `end` is exclusive: readOnly(1, 3) protects b and c of "abcd". Call it after given(),
        // which replaces the text.
        edit->content().activeColumn().SetReadOnly(TSelection(begin, end), true);
        edit->content().markDirty();
    }

    Host host;
    Listener listener;
    testsupport::RecordingShell shell;

    FileBase file{"Scene"};
    // Owned by the fixture although it is a child of `file` while a test runs. gtest builds a new
    // fixture for each test, so settings made on the edit do not reach the next one.
    UIMultiLineEdit* edit = new UIMultiLineEdit();
};

TEST_F(MleInput, CommandsOnTheNodeUndoAndRedo) {
    ASSERT_TRUE(edit->ExecuteCommand(std::make_unique<MLEInsertTextCommand>(edit, TCursor(0, 0), L"one\ntwo")));
    EXPECT_EQ(text(), L"one\ntwo");
    // The row break takes one position: 3 + 1 + 3 = 7.
    EXPECT_EQ(caret().x, 7);
    EXPECT_EQ(undoSteps(), 1u);
    edit->scriptUndo();
    EXPECT_EQ(text(), L"");
    edit->scriptRedo();
    EXPECT_EQ(text(), L"one\ntwo");

    // A removal on the node selects its text again on undo.
    ASSERT_TRUE(edit->ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(edit, TSelection(1, 5), true)));
    // Positions 1 to 5 hold "ne\nt"; what is left is "o" and "wo", joined in one row.
    EXPECT_EQ(text(), L"owo");
    // This test does not go through given(), and an edit that takes no caret clears its selection,
    // so the range selected by the undo could not be seen without this.
    edit->SetAcceptCursor(true);
    edit->scriptUndo();
    EXPECT_EQ(text(), L"one\ntwo");
    EXPECT_EQ(selection().Begin(), 1);
    EXPECT_EQ(selection().End(), 5);
}

TEST_F(MleInput, MarkupOnTheNodeIsOneStep) {
    edit->SetMleText(L"old");
    // Taken after the first text, whose own step must not be counted in the comparison below.
    const size_t before = undoSteps();
    // The sequence gathers whatever the markup command does to the text and its styles, so that
    // one undo brings back "old".
    ASSERT_TRUE(edit->scriptStartUndoSequence());
    ASSERT_TRUE(edit->ExecuteCommand(
        std::make_unique<MLEApplyMarkdownFormattedText>(edit, QXString<wchar_t>(L"a **bold** word"))));
    edit->scriptStopUndoSequence();
    EXPECT_EQ(text(), L"a bold word");
    // GetBold answers for a range: 2 when all of it is bold, 0 when none is. The asterisks are
    // gone from the text, so "bold" stands at 2 to 6.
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
    // The four steps are: insert "abc", remove "abc", insert "xy", remove "xy". The first undo
    // brings "xy" back, the next two take its insertion and the removal of "abc" away.
    edit->scriptUndo();
    EXPECT_EQ(text(), L"xy");
    edit->scriptUndo();
    edit->scriptUndo();
    EXPECT_EQ(text(), L"abc");

    // A read-only range stays, after the new text.
    edit->ExecuteCommand(std::make_unique<MLESetReadOnlyCommand>(edit, TSelection(1, 2), true));
    edit->SetSelectedMleText(L"Z", TSelection(1, 2), false);
    // The range to replace is b, which is protected, so Z goes in at 1 and b moves to 2.
    EXPECT_EQ(text(), L"aZbc");
}

// A character may go in when a neighbour of the caret is editable. At 2 both b and c are
// protected; at 1 there is a to the left, at 3 there is d to the right, and at 0 the a to the
// right is editable.
TEST_F(MleInput, TypingNextToReadOnlyText) {
    struct Case {
        const char* name;
        int caret;
        bool typed;
        const wchar_t* after;
    };
    // "abcd" with b and c read-only.
    for (const Case& c : {Case{"between two read-only characters", 2, false, L"abcd"},
                          Case{"editable before, read-only after", 1, true, L"axbcd"},
                          Case{"read-only before, editable after", 3, true, L"abcxd"},
                          Case{"at the start, read-only after", 0, true, L"xabcd"}}) {
        given(L"abcd", c.caret);
        readOnly(1, 3);
        EXPECT_EQ(type('x'), c.typed) << c.name;
        EXPECT_EQ(text(), c.after) << c.name;
    }
    // Into an empty edit whose default style is read-only: the character goes in and is editable.
    given(L"", 0);
    EXPECT_TRUE(type('q'));
    EXPECT_EQ(text(), L"q");
    // 0 means that nothing in the range is read-only; the answer is 2 when all of it is.
    EXPECT_EQ(edit->content().activeColumn().GetReadOnly(TSelection(0, 1)), 0);
    // A read-only edit takes nothing; Control and Alt characters are not typing.
    given(L"ab", 1);
    EXPECT_FALSE(type('x', IEvent::kModCtrl));
    EXPECT_FALSE(type('x', IEvent::kModAlt));
    edit->SetReadOnly(true);
    EXPECT_FALSE(type('x'));
    EXPECT_EQ(text(), L"ab");
}

TEST_F(MleInput, TypingOverASelectionIsOneUndoStep) {
    given(L"hello", 4, 1, 4);
    const size_t before = undoSteps();
    ASSERT_TRUE(type('X'));
    // "ell" goes and X is put in at 1, the start of the selection, not at the old caret 4; the
    // caret ends behind it at 2.
    EXPECT_EQ(text(), L"hXo");
    EXPECT_EQ(caret().x, 2);
    EXPECT_EQ(undoSteps(), before + 1);
    edit->scriptUndo();
    EXPECT_EQ(text(), L"hello");
    EXPECT_EQ(selection().Begin(), 1);
    EXPECT_EQ(selection().End(), 4);

    // The read-only text after a replaced selection keeps its protection (the range after the old caret now
    // holds it).
    given(L"abcdef", 3, 1, 3);
    readOnly(4, 5);
    ASSERT_TRUE(type('X'));
    EXPECT_EQ(text(), L"aXdef");
    // The protected e was at 4 and is now at 3, two characters having gone and one come. That is
    // also where the caret stood before, so making the range at the old caret editable would
    // unprotect it.
    EXPECT_EQ(edit->content().activeColumn().GetReadOnly(TSelection(3, 4)), 2);
    EXPECT_EQ(edit->content().activeColumn().GetReadOnly(TSelection(1, 2)), 0);

    // A selection holding read-only text is not replaced.
    given(L"hello", 4, 1, 4);
    readOnly(2, 3);
    EXPECT_FALSE(type('X'));
    EXPECT_EQ(text(), L"hello");
    edit->scriptStopUndoSequence();
}

TEST_F(MleInput, CharacterLimit) {
    edit->SetMaxNumChars(5);
    given(L"abcde", 5);
    EXPECT_FALSE(type('f'));
    EXPECT_EQ(text(), L"abcde");
    EXPECT_EQ(listener.refusals, 1);
    // The selection counts as room here: 5 - 3 + 1 = 3 characters. The key scheme of content
    // versions 0 and 1 differs and refuses in a full edit even with a selection.
    given(L"abcde", 4, 1, 4);
    EXPECT_TRUE(type('Z'));
    EXPECT_EQ(text(), L"aZe");
    EXPECT_EQ(listener.refusals, 0);
}

// The character that makes one line too many is taken back through its command, so the history still fits
// the text: the next Undo takes back what came before it (kept, the command would remove the wrong text).
TEST_F(MleInput, LineLimitTakesTheCharacterBackThroughTheHistory) {
    edit->SetMaxLines(2);
    given(L"ab\ncd", 5);
    const size_t steps = undoSteps();
    // The refused line must not leave the view scrolled, so the position is kept for comparison.
    const TCursor scroll = edit->content().scrollPosition();
    EXPECT_FALSE(type('\r'));
    EXPECT_EQ(text(), L"ab\ncd");
    EXPECT_EQ(caret().x, 5);
    EXPECT_EQ(edit->content().scrollPosition().y, scroll.y);
    EXPECT_EQ(listener.refusals, 1);
    EXPECT_EQ(undoSteps(), steps) << "the refused character leaves no step";
    edit->scriptUndo();
    EXPECT_EQ(text(), L"") << "the text's own insertion is undone, nothing else";
    edit->scriptRedo();
    EXPECT_EQ(text(), L"ab\ncd");

    // Replacing a selection: the removal stays, the line break goes, one step for both.
    given(L"ab\ncd", 5, 3, 5);
    // With "cd" removed, the Return would make a third row after "ab\n", which has two already.
    // The text stays without "cd", and one undo restores it.
    EXPECT_FALSE(type('\r'));
    EXPECT_EQ(text(), L"ab\n");
    edit->scriptUndo();
    EXPECT_EQ(text(), L"ab\ncd");

    // With undo off the character is removed directly.
    given(L"ab\ncd", 5);
    // Has to follow given(), which turns undo on again with 50 levels.
    edit->undoHistory().SetMaxUndoLevels(0);
    EXPECT_FALSE(type('\r'));
    EXPECT_EQ(text(), L"ab\ncd");
}

TEST_F(MleInput, BackspaceAndEscape) {
    given(L"abc", 0);
    // Backspace counts as handled even when there is nothing to take or the text is protected, so
    // the result is true in all the cases here and the text tells them apart.
    EXPECT_TRUE(type(8));
    EXPECT_EQ(text(), L"abc");
    given(L"abc", 2);
    EXPECT_TRUE(type(8));
    EXPECT_EQ(text(), L"ac");
    EXPECT_EQ(caret().x, 1);
    given(L"abcdef", 5, 1, 4);
    EXPECT_TRUE(type(8));
    EXPECT_EQ(text(), L"aef");
    EXPECT_EQ(caret().x, 1);
    given(L"abc", 2);
    readOnly(1, 2);
    EXPECT_TRUE(type(8));
    EXPECT_EQ(text(), L"abc") << "read-only text before the caret stays";
    // A selection over two rows, one of them read-only all through, stays.
    given(L"ab\ncd", 5, 0, 5);
    // Protects "cd", the whole second row. One protected part is enough to keep the entire
    // selection, the editable "ab" included.
    readOnly(3, 5);
    EXPECT_TRUE(type(8));
    EXPECT_EQ(text(), L"ab\ncd");
    given(L"abc", 3, 0, 2);
    EXPECT_TRUE(type(27));
    EXPECT_EQ(text(), L"abc");
    EXPECT_EQ(selection().Begin(), selection().End());
}

TEST_F(MleInput, TabInsertsOnlyWithTheFocusAndNoTabStop) {
    given(L"ab", 1);
    edit->SetTabStop(true);
    // With a tab stop the key is reported to the listener but not taken: the result is false and
    // no text goes in.
    EXPECT_FALSE(type(9));
    EXPECT_EQ(listener.tabs, 1);
    EXPECT_EQ(text(), L"ab");

    IRuntime runtime;
    // Installed after the runtime is made, so that the recording host is the one in force from
    // here on.
    NodeRuntimeHost::install(&host);
    edit->SetTabStop(false);
    EXPECT_FALSE(type(9)) << "the focus is elsewhere";
    runtime.SetKeyboardFocus(edit);
    EXPECT_TRUE(type(9));
    // The listener hears of each Tab, also of the two that inserted nothing.
    EXPECT_EQ(listener.tabs, 3);
    EXPECT_EQ(edit->GetRange(), 3);
    EXPECT_EQ(caret().x, 2);
    edit->scriptUndo();
    EXPECT_EQ(text(), L"ab");

    // A tab that makes a line too many goes again through the history.
    edit->SetMaxLines(1);
    given(L"abcdefghijklmnopqrstuvwxyzabcdefghij", 36);
    // How many tabs fit into the row depends on the text's width, so the loop counts those that
    // went in by the growth of the range instead of assuming a number.
    int inserted = 0;
    for (int i = 0; i < 4; ++i) {
        const int before = edit->GetRange();
        type(9);
        inserted += edit->GetRange() > before ? 1 : 0;
    }
    EXPECT_EQ(edit->content().activeColumn().GetRowCount(), 1u);
    EXPECT_GE(listener.refusals, 1);
    for (int i = 0; i < inserted; ++i)
        edit->scriptUndo();
    EXPECT_EQ(text(), L"abcdefghijklmnopqrstuvwxyzabcdefghij");
    edit->scriptUndo();
    EXPECT_EQ(text(), L"") << "the history holds the tabs that went in and the text, nothing else";
    // The runtime ends with this test body and the edit is deleted in TearDown, so the focus is
    // let go while both still exist.
    runtime.SetKeyboardFocus(nullptr);
    NodeRuntimeHost::install(nullptr);
}

TEST_F(MleInput, PasteWithinTheLimits) {
    edit->SetAllowCopyPaste(true);
    edit->SetMaxNumChars(8);
    shell.setClipboardText("fghij");
    given(L"abcdef", 6);
    EXPECT_TRUE(edit->onPaste());
    // Six characters of eight are taken, so "fghij" is cut to "fg". A partly fitting paste
    // succeeds without a refusal; one into a full edit is refused.
    EXPECT_EQ(text(), L"abcdeffg");
    given(L"abcdefgh", 8);
    EXPECT_FALSE(edit->onPaste());
    EXPECT_EQ(text(), L"abcdefgh");
    EXPECT_EQ(listener.refusals, 1);

    // Three lines into an edit of two: the third goes with its row break, in the paste's own undo step.
    edit->SetMaxNumChars(100);
    edit->SetMaxLines(2);
    shell.setClipboardText("a\nb\nc");
    given(L"", 0);
    const size_t steps = undoSteps();
    EXPECT_TRUE(edit->onPaste());
    EXPECT_EQ(text(), L"a\nb");
    EXPECT_EQ(listener.refusals, 1);
    EXPECT_EQ(undoSteps(), steps + 1);
    edit->scriptUndo();
    EXPECT_EQ(text(), L"");
    // Redo brings back the trimmed text, not the clipboard's three lines: the cut belongs to the
    // recorded step.
    edit->scriptRedo();
    EXPECT_EQ(text(), L"a\nb");

    // Paste obeys the typing checks: no read-only text replaced, none written into.
    edit->SetMaxLines(10);
    shell.setClipboardText("Z");
    given(L"abcd", 3, 1, 3);
    readOnly(1, 2);
    EXPECT_FALSE(edit->onPaste());
    EXPECT_EQ(text(), L"abcd");
    given(L"abcd", 2);
    readOnly(1, 3);
    EXPECT_FALSE(edit->onPaste());
    EXPECT_EQ(text(), L"abcd");

    // Word-click tracking on, or copy and paste not allowed: nothing.
    given(L"ab", 1);
    edit->SetTrackWordClicks(true);
    EXPECT_FALSE(edit->onPaste());
    // Switched off again so that the next refusal can come from the copy and paste switch alone.
    edit->SetTrackWordClicks(false);
    edit->SetAllowCopyPaste(false);
    EXPECT_FALSE(edit->onPaste());
    EXPECT_EQ(text(), L"ab");
}

TEST_F(MleInput, PrefilterAnswerIsDecodedAsUtf8) {
    given(L"", 0);
    edit->SetPrefilter(true, "Prefilter");
    // The bytes C3 A9 are the one character U+00E9. Of the three characters in the answer the
    // first is typed; read byte by byte, the text would get a wrong character. When changing the
    // literal, mind that a hex escape swallows any following letter from a to f.
    host.prefilterAnswer = "\xc3\xa9t\xc3\xa9";
    EXPECT_TRUE(type('e'));
    EXPECT_EQ(text(), L"\u00e9");
    host.prefilterAnswer = "";
    EXPECT_FALSE(type('e')) << "an empty answer swallows the key";
    EXPECT_EQ(text(), L"\u00e9");
}

TEST_F(MleInput, ProgrammingInterface) {
    given(L"abc", 0);
    const size_t steps = undoSteps();
    edit->SetMleText(L"abc");
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_TRUE(host.calls.empty()) << "the same text: no command, no notification";

    // Changes outside commands forget the history.
    edit->SetMleText(L"xyz");
    // Makes sure there is a history to forget; otherwise the 0 expected below would prove nothing.
    ASSERT_GT(undoSteps(), 0u);
    edit->SetFormattedText(L"formatted");
    EXPECT_EQ(undoSteps(), 0u);
    edit->scriptUndo();
    EXPECT_EQ(text(), L"formatted");

    edit->SetMleText(L"abc");
    ASSERT_GT(undoSteps(), 0u);
    IFontDesc desc = edit->GetEditFontDesc();
    // The very font just read is set again: the history goes even though the value does not
    // change. The style below behaves the same.
    edit->SetEditFontDesc(desc);
    EXPECT_EQ(undoSteps(), 0u) << "the edit-wide font forgets the history";
    edit->SetMleText(L"formatted");
    ASSERT_GT(undoSteps(), 0u);
    IFontStyle style = edit->GetEditFontStyle();
    edit->SetEditFontStyle(style);
    EXPECT_EQ(undoSteps(), 0u);

    // Selection without caret acceptance is cleared.
    edit->SetAcceptCursor(false);
    edit->SetSelection(TSelection(1, 3));
    EXPECT_EQ(selection().Begin(), selection().End());

    // The middle of one run.
    MleRunCopies runs = edit->CloneSelection(TSelection(2, 6));
    ASSERT_EQ(runs.size(), 1u);
    QXString<wchar_t> part;
    runs[0]->GetText(part);
    EXPECT_EQ(std::wstring(part), L"rmat");
}

TEST_F(MleInput, InputMethodComposition) {
    given(L"ab", 1);
    // Gives the history an entry for the composition to forget. It also moves the caret, which is
    // why it is put back to 1 afterwards.
    edit->ExecuteCommand(std::make_unique<MLEInsertTextCommand>(edit, TCursor(2, 0), L"c"));
    ASSERT_GT(undoSteps(), 0u);
    edit->MoveCursor(TCursor(1, 0));
    edit->StartComposition();
    MImeScreenComponent::CompositionInfo info;
    info.m_text = L"xy";
    // Counted within the composition string: starting at 1, the caret comes to 1 + 2 = 3.
    info.m_cursor = 2;
    edit->SetCompositionString(info);
    EXPECT_EQ(text(), L"axybc");
    EXPECT_EQ(caret().x, 3);
    EXPECT_EQ(undoSteps(), 0u) << "the composition forgets the history";
    // The result takes the place of the composed "xy" and is not added to it, so the caret stands
    // at 1 + 3 = 4.
    edit->SetResultString(L"XYZ");
    EXPECT_EQ(text(), L"aXYZbc");
    EXPECT_EQ(caret().x, 4) << "the caret follows the committed text";
}

// Milliseconds that move only when a test sets them, so click intervals are exact. It is global
// because setClock gets a plain function, which has no fixture to read from.
static int64_t g_now = 0;
int64_t testClock() {
    return g_now;
}

// Positions run over the whole text. Down from 2 in "abcd\nefgh" passes the break at 4 and keeps
// column 2: 5 + 2 = 7. Control+Up from 7 in "ab\ncd\nef" goes to 6, the start of the caret's own
// paragraph. Page Up and Page Down go to the ends when no page is left to scroll.
TEST_F(MleInput, NavigationKeys) {
    struct Case {
        const char* name;
        const wchar_t* text;
        int caret;
        int key;
        unsigned short mods;
        int expected;
    };
    constexpr unsigned short ctrl = IEvent::kModCtrl;
    for (const Case& c : {
             Case{"Page Down on a text that fits", L"one\ntwo\nthree", 5, 34, 0, 13},
             Case{"Page Up on a text that fits", L"one\ntwo\nthree", 5, 33, 0, 0},
             Case{"End stops before the row break", L"ab\ncd", 0, 35, 0, 2},
             Case{"End on the last row", L"ab\ncd", 3, 35, 0, 5},
             Case{"Home", L"ab\ncd", 4, 36, 0, 3},
             Case{"Left at the start", L"ab", 0, 37, 0, 0},
             Case{"Right at the end", L"ab", 2, 39, 0, 2},
             Case{"Down keeps the column", L"abcd\nefgh", 2, 40, 0, 7},
             Case{"Up keeps the column", L"abcd\nefgh", 7, 38, 0, 2},
             Case{"Up on the first row", L"abcd\nefgh", 2, 38, 0, 2},
             Case{"Control+End", L"ab\ncd", 0, 35, ctrl, 5},
             Case{"Control+Home", L"ab\ncd", 4, 36, ctrl, 0},
             Case{"next word", L"one two three", 0, 39, ctrl, 4},
             Case{"next word from the middle", L"one two three", 5, 39, ctrl, 8},
             Case{"next word from the last", L"one two three", 9, 39, ctrl, 13},
             Case{"previous word", L"one two three", 6, 37, ctrl, 4},
             Case{"previous word to the start", L"one two three", 2, 37, ctrl, 0},
             Case{"next paragraph", L"ab\ncd\nef", 0, 40, ctrl, 3},
             Case{"previous paragraph", L"ab\ncd\nef", 7, 38, ctrl, 6},
         }) {
        given(c.text, c.caret);
        key(c.key, c.mods);
        EXPECT_EQ(caret().x, c.expected) << c.name;
        EXPECT_EQ(selection().Begin(), selection().End()) << c.name;
    }
    // Shift extends, and the report waits for the key's release.
    given(L"abcdef", 2);
    key(39, IEvent::kModShift);
    key(39, IEvent::kModShift);
    EXPECT_EQ(selection().Begin(), 2);
    EXPECT_EQ(selection().End(), 4);
    EXPECT_EQ(callNamed("Selected"), std::vector<std::string>{"<none>"});
    edit->SetOnTextSelectedDelegate("Selected");
    // Key 16 is Shift. Letting it go sends the report with the selected text and its two ends.
    release(16);
    EXPECT_EQ(callNamed("Selected"), (std::vector<std::string>{"cd", "2", "4"}));
    // Shift+Right from inside a selection whose ends are elsewhere.
    given(L"abcdef", 3, 1, 5);
    key(39, IEvent::kModShift);
    // The caret at 3 is neither end of the selection 1 to 5, so there is no end for the key to
    // move, and the selection comes out empty at 0.
    EXPECT_EQ(selection().Begin(), 0);
    EXPECT_EQ(selection().End(), 0);
    // Delete: one character, a selection, never read-only text; one step each.
    given(L"abcdef", 1);
    key(46);
    EXPECT_EQ(text(), L"acdef");
    edit->SetSelection(TSelection(1, 3));
    key(46);
    EXPECT_EQ(text(), L"aef");
    readOnly(0, 1);
    edit->MoveCursor(TCursor(0, 0));
    edit->clearSelection();
    key(46);
    EXPECT_EQ(text(), L"aef");
    edit->scriptUndo();
    // The undone step is the removal of "cd". The Delete refused by the protected a left none
    // behind, or this undo would have changed nothing.
    EXPECT_EQ(text(), L"acdef");
}

TEST_F(MleInput, WheelAccumulates) {
    std::wstring rows;
    for (int i = 0; i < 30; ++i)
        rows += (i ? L"\n" : L"") + std::to_wstring(i);
    given(rows.c_str(), 0);
    auto* bar = new UIScrollbar();
    edit->InsertChild(bar, -1);
    // Scrolling needs a bar the edit knows as its vertical one. The request tells it so; inserting
    // the child is not enough for the test to rely on, hence the check of canScroll().
    IScrollerActivationCmdRequest on(bar, true, IScrollerActivationCmdRequest::kVertical);
    ASSERT_TRUE(edit->OnCommand(on));
    ASSERT_TRUE(edit->canScroll());
    const int first = edit->GetScroll().y;
    wheel(3);
    wheel(3);
    wheel(3);
    // Three turns add up to 9 and do not move the text; the fourth makes 12 and moves it by one
    // row.
    EXPECT_EQ(edit->GetScroll().y, first);
    wheel(3);
    EXPECT_EQ(edit->GetScroll().y, first + 1);
    wheel(3);
    wheel(3);
    wheel(3);
    // A turn the other way drops the 9 gathered so far. Were they kept, the four turns back would
    // end at 9 - 12 = -3 and the last check would find no movement.
    wheel(-3);
    EXPECT_EQ(edit->GetScroll().y, first + 1) << "-3 after 9 starts again at -3";
    wheel(-3);
    wheel(-3);
    EXPECT_EQ(edit->GetScroll().y, first + 1);
    wheel(-3);
    EXPECT_EQ(edit->GetScroll().y, first);
}

TEST_F(MleInput, ClicksDragsAndTheirCounting) {
    edit->setClock(&testClock);
    edit->SetOnTextSelectedDelegate("Selected");
    given(L"one two\nthree four", 0);
    // A press, a drag with the button held and the release report the selection.
    g_now = 10000;
    mouse(IEvent::kButtonPressed, 5, 5);
    EXPECT_EQ(caret().x, 0);
    // The move event does not say that the button is held; the edit learns it from IsKeyPressed.
    host.leftDown = true;
    mouse(IEvent::kBrowseOver, 52, 5);
    host.leftDown = false;
    mouse(IEvent::kButtonReleased, 52, 5);
    EXPECT_EQ(selection().Begin(), 0);
    EXPECT_EQ(selection().End(), 6);
    EXPECT_EQ(callNamed("Selected"), (std::vector<std::string>{"one tw", "0", "6"}));

    // A double click selects the word; a press 400 ms later the paragraph, 500 ms later a new selection.
    for (const auto& [delay, paragraph] : {std::pair{400, true}, std::pair{500, false}}) {
        host.calls.clear();
        edit->clearSelection();
        // A long pause, so that clicks of the previous pass are not counted with this one.
        g_now += 5000;
        mouse(IEvent::kMultiClickPressed, 45, 5);
        EXPECT_EQ(selection().Begin(), 4) << delay;
        EXPECT_EQ(selection().End(), 7) << delay;
        g_now += delay;
        mouse(IEvent::kButtonPressed, 45, 5);
        if (paragraph) {
            EXPECT_EQ(selection().Begin(), 0) << delay;
            // The paragraph's selection takes in its row break, 7 + 1 = 8, while the reported text
            // leaves the break out.
            EXPECT_EQ(selection().End(), 8) << delay;
            EXPECT_EQ(callNamed("Selected").at(0), "one two") << "reported at once";
        } else {
            // 500 ms is too late to count as a third click, so the press places the caret and
            // begins an empty selection.
            EXPECT_EQ(selection().Begin(), selection().End()) << delay;
        }
        mouse(IEvent::kButtonReleased, 45, 5);
    }
}

TEST_F(MleInput, WordClicksAreReported) {
    // The scene is made active for this test and inactive again at its end; the two calls belong
    // together.
    file.onActiveTraversal(true);
    given(L"one two\nthree four", 0);
    edit->SetTrackWordClicks(true);
    edit->SetOnWordClickedDelegate("Word");
    edit->SetOnClickedDelegate("Clicked");
    mouse(IEvent::kButtonPressed, 55, 5);
    // The word comes first, then the character that was hit; the last two values are the word's
    // range, 4 to 7.
    EXPECT_EQ(callNamed("Word"), (std::vector<std::string>{"two", "w", "2", "1", "4", "7"}));
    EXPECT_EQ(caret().x, 0) << "a tracked click places no caret";
    host.calls.clear();
    mouse(IEvent::kButtonPressed, 35, 5);
    // The press lands on the space between the words, which belongs to neither.
    EXPECT_EQ(callNamed("Word"), std::vector<std::string>{"<none>"});
    host.calls.clear();
    mouse(IEvent::kButtonPressed, 300, 140);
    // Below the two rows there is no character to hit, which the click reports as -1.
    EXPECT_EQ(callNamed("Clicked").at(0), "-1");
    EXPECT_EQ(callNamed("Clicked").at(1), "-1");
    file.onActiveTraversal(false);
}

TEST_F(MleInput, ClipboardOnKeyRelease) {
    given(L"abc\ndef", 0, 2, 5);
    shell.setClipboardText("before");
    release(67, IEvent::kModCtrl);
    // Keys 67, 65, 88 and 86 are C, A, X and V. A row break inside the selection is copied as
    // '\n'.
    EXPECT_EQ(shell.clipboard, "c\nd");
    // Copy of an empty selection leaves the clipboard alone.
    shell.setClipboardText("before");
    edit->clearSelection();
    release(67, IEvent::kModCtrl);
    EXPECT_EQ(shell.clipboard, "before");
    // Select all, then cut.
    release(65, IEvent::kModCtrl);
    EXPECT_EQ(selection().End(), 7);
    release(88, IEvent::kModCtrl);
    EXPECT_EQ(shell.clipboard, "abc\ndef");
    EXPECT_EQ(text(), L"");
    // Paste puts it back.
    release(86, IEvent::kModCtrl);
    EXPECT_EQ(text(), L"abc\ndef");
    // Cut copies read-only text but leaves it.
    edit->SetSelection(TSelection(0, 2));
    readOnly(1, 2);
    release(88, IEvent::kModCtrl);
    EXPECT_EQ(shell.clipboard.substr(0, 2), "ab");
    EXPECT_EQ(text(), L"abc\ndef");
    // Cut on a read-only edit does nothing.
    edit->SetSelection(TSelection(0, 3));
    edit->SetReadOnly(true);
    edit->SetAcceptCursor(true);
    // Selected again after the caret is allowed, because an edit that takes no caret clears its
    // selection; without one, the cut would do nothing for the wrong reason.
    edit->SetSelection(TSelection(0, 3));
    shell.setClipboardText("before");
    release(88, IEvent::kModCtrl);
    EXPECT_EQ(text(), L"abc\ndef");
    // Not even the copy is made, unlike the cut of protected text in an editable edit above.
    EXPECT_EQ(shell.clipboard, "before");
}

// A track that keeps the chunks it is asked to play.
class ChunkTrack : public IAudioTrack2 {
public:
    void playChunk(unsigned int from, unsigned int to) override { chunks.emplace_back(from, to); }
    std::vector<std::pair<unsigned, unsigned>> chunks;
};

TEST_F(MleInput, PlayWordClipPlaysTheWordsChunk) {
    const QXString<char>* next = AppStr::shighlightNextWord;
    const QXString<char>* other = UniqueString::Get("somethingElse");
    IActorTransitions transitions;
    // Three entries, each with a duration and a reason. Word 2 is the second entry: it starts
    // after the first one's 400 and lasts 300, so its chunk is 400 to 700.
    transitions.SetTransitionValues(3, {400, 300, 200}, {next, next, other});

    ISequence one;
    auto* track = new ChunkTrack();
    one.InsertChild(track, -1);
    // The temporary array lives until the end of this statement, so the sequence must not keep the
    // pointer.
    one.SetHoldCounts(1, std::vector<unsigned>{2000}.data());
    edit->PlayWordClip(&one, &transitions, 2);
    EXPECT_EQ(track->chunks, (std::vector<std::pair<unsigned, unsigned>>{{400, 700}}));

    // The word starts 20 units before the end of the first clip: the same length from the next clip's start.
    ISequence two;
    auto* first = new ChunkTrack();
    auto* second = new ChunkTrack();
    two.InsertChild(first, -1);
    two.InsertChild(second, -1);
    // The first clip ends at 420 and the word starts at 400. The second track gets the full 300
    // from its own start, not the 280 that would remain after the first clip's last 20.
    const unsigned holds[] = {420, 1000};
    two.SetHoldCounts(2, holds);
    edit->PlayWordClip(&two, &transitions, 2);
    EXPECT_TRUE(first->chunks.empty());
    EXPECT_EQ(second->chunks, (std::vector<std::pair<unsigned, unsigned>>{{0, 300}}));
}

} // namespace mleinputtest
