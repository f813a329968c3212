// The single-line edit's input with injected events: typing, the limits, Return and Tab, Backspace and
// Delete, forced case, Shift selection, clicks and drags, the clipboard commands (a fake shell clipboard),
// the notifications its listeners receive and the text-changed script calls, and the input-method hooks.
#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <string>

#include "../TextFakes.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "TestSupport/RecordingShell.h"

namespace sleinputtest {

// Counts the script calls and says whether the left button is held.
class Host : public NodeRuntimeHost {
public:
    bool HasMethod(const QXString<char>*, const FileBase*) override { return true; }
    // Both overloads share one counter, so a test need not know which form of call the edit makes.
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        ++calls;
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const std::vector<IVariant>&,
                          bool) override {
        ++calls;
        return IVariant();
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    // Only key 1 can be held, and only while a test sets leftDown; this answer, not the event,
    // tells a drag from a plain move.
    bool IsKeyPressed(int32_t key) override { return key == 1 && leftDown; }
    int calls = 0;
    bool leftDown = false;
};

class Listener : public ANotifyMethod {
public:
    void OnNotify(INotificationMsg& m) override {
        if (m.reason() == IEditControl::EnterKeyReason())
            ++counts["enter"];
        else if (m.reason() == IEditControl::TabKeyReason())
            ++counts["tab"];
        else if (m.reason() == IEditControl::MaxSizeKeyReason())
            ++counts["max"];
    }
    std::map<std::string, int> counts;
};

class SingleLineEditInput : public textfakes::FixedFontTest {
protected:
    void SetUp() override {
        FixedFontTest::SetUp();
        // The upper-case é row and the non-ASCII pastes rely on a UTF-8 character type; TearDown
        // goes back to C because the locale belongs to the whole process.
        std::setlocale(LC_CTYPE, "C.UTF-8");
        NodeRuntimeHost::install(&host);
        file.InsertChild(edit, -1);
        edit->SetOnTextChangedDelegate("OnTextChanged");
        for (const INotificationReason* r : {&IEditControl::EnterKeyReason(), &IEditControl::TabKeyReason(),
                                             &IEditControl::MaxSizeKeyReason()})
            edit->AddListener(*r, &listener, false);
        // Mouse events carry positions, so the bounds are worked out here, before a click has to
        // be judged inside or outside the edit.
        IWorldBoundsTraversalContext bounds;
        edit->WorldBoundsTraversal(bounds);
    }
    void TearDown() override {
        // The listener and the installed host are members of this fixture, so both are detached
        // before it dies; otherwise a pointer to them could outlive them.
        for (const INotificationReason* r : {&IEditControl::EnterKeyReason(), &IEditControl::TabKeyReason(),
                                             &IEditControl::MaxSizeKeyReason()})
            edit->RemoveListener(*r, &listener);
        NodeRuntimeHost::install(nullptr);
        std::setlocale(LC_CTYPE, "C");
        FixedFontTest::TearDown();
    }
    // Text, caret and selection; the script-call count starts again at 0.
    void given(const wchar_t* text, int caret, int begin = -1, int end = -1) {
        // Text goes in first because the caret is kept within the text, and the selection last so
        // that moving the caret cannot disturb it. A negative begin gives an empty selection at
        // the caret.
        edit->SetSleText(text);
        edit->MoveCursor(TCursor(caret, 0));
        edit->SetSelection(begin < 0 ? TSelection(caret, caret) : TSelection(begin, end));
        host.calls = 0;
        listener.counts.clear();
    }
    bool type(int key, unsigned short mods = 0) {
        IEvent e(IEvent::kKeyboardChar, IEvent::kSubtypeKeyboard, key, mods, false, 0, 0);
        return edit->onKeyboardChar(&e);
    }
    // Sends a key press through the general event entry. The numbers are key codes, not
    // characters: 46 is Delete here, whereas type(46) would enter a full stop.
    void key(int key, unsigned short mods = 0) {
        IEvent e(IEvent::kButtonPressed, IEvent::kSubtypeKeyboard, key, mods, false, 0, 0);
        edit->HandleEvent(&e);
    }
    std::wstring text() {
        QXString<wchar_t> out;
        edit->GetSleText(out);
        return std::wstring(out);
    }
    int caret() {
        TCursor c;
        edit->GetCursor(c);
        return c.Index();
    }
    TSelection selection() {
        TSelection s;
        edit->GetSelection(s);
        return s;
    }

    Host host;
    Listener listener;
    testsupport::RecordingShell shell;
    FileBase file{"Scene"};
    UISingleLineEdit* edit = new UISingleLineEdit();
};

TEST_F(SingleLineEditInput, CharactersKeysAndLimits) {
    // begin and end of -1 ask for no selection; handled is the character handler's return value.
    // Return, and Tab in a tab stop, come back unhandled but still notify. A full edit refuses a
    // character even when replacing the selection would make room: "abcde" with 0 to 2 selected
    // and a maximum of 5 keeps its text and notifies "max".
    struct Case {
        const char* what;
        const wchar_t* text;
        int caret, begin, end, maximum;
        unsigned flags;
        bool tabStop;
        int key;
        unsigned short mods;
        bool handled;
        const wchar_t* after;
        int caretAfter, calls;
        std::map<std::string, int> notes;
    } cases[] = {
        {"typing", L"ac", 1, -1, -1, 100, 1, true, 'b', 0, true, L"abc", 2, 1, {}},
        {"over a selection", L"abcd", 3, 1, 3, 100, 1, true, 'X', 0, true, L"aXd", 2, 1, {}},
        {"Return", L"ab", 1, -1, -1, 100, 1, true, 13, 0, false, L"ab", 1, 0, {{"enter", 1}}},
        {"Tab in a tab stop", L"ab", 1, -1, -1, 100, 1, true, 9, 0, false, L"ab", 1, 0, {{"tab", 1}}},
        {"Tab elsewhere", L"ab", 1, -1, -1, 100, 1, false, 9, 0, true, L"a\tb", 2, 1, {{"tab", 1}}},
        {"full", L"abcde", 5, -1, -1, 5, 1, true, 'f', 0, true, L"abcde", 5, 0, {{"max", 1}}},
        {"full, with a selection", L"abcde", 2, 0, 2, 5, 1, true, 'f', 0, true, L"abcde", 2, 0, {{"max", 1}}},
        {"upper case", L"", 0, -1, -1, 100, 4, true, 'q', 0, true, L"Q", 1, 1, {}},
        {"upper case of \u00e9", L"", 0, -1, -1, 100, 4, true, 0xE9, 0, true, L"\u00c9", 1, 1, {}},
        {"lower case", L"", 0, -1, -1, 100, 8, true, 'Q', 0, true, L"q", 1, 1, {}},
        {"Backspace at 0", L"ab", 0, -1, -1, 100, 1, true, 8, 0, true, L"ab", 0, 0, {}},
        {"Backspace", L"abc", 2, -1, -1, 100, 1, true, 8, 0, true, L"ac", 1, 1, {}},
        {"Backspace over a selection", L"abcd", 3, 1, 3, 100, 1, true, 8, 0, true, L"ad", 1, 1, {}},
        {"Alt", L"ab", 1, -1, -1, 100, 1, true, 'z', IEvent::kModAlt, true, L"ab", 1, 0, {}},
        {"Control and another letter",
         L"ab",
         1,
         -1,
         -1,
         100,
         1,
         true,
         'q',
         IEvent::kModCtrl,
         true,
         L"ab",
         1,
         0,
         {}},
        {"Escape", L"ab", 1, -1, -1, 100, 1, true, 27, 0, true, L"ab", 1, 0, {}},
        {"negative maximum types freely", L"ab", 2, -1, -1, -1, 1, true, 'c', 0, true, L"abc", 3, 1, {}},
    };
    for (const Case& c : cases) {
        edit->SetEditFlags(c.flags);
        // All rows share one edit. The limit left by the row before is lifted first, and the row's
        // own comes after its text, because lowering the limit cuts text already there.
        edit->SetMaxNumChars(100);
        given(c.text, c.caret, c.begin, c.end);
        // A maximum of -1 becomes the largest unsigned value here, so the last row has room to
        // type.
        edit->SetMaxNumChars(unsigned(c.maximum));
        edit->SetTabStop(c.tabStop);
        EXPECT_EQ(type(c.key, c.mods), c.handled) << c.what;
        EXPECT_EQ(text(), c.after) << c.what;
        EXPECT_EQ(caret(), c.caretAfter) << c.what;
        EXPECT_EQ(host.calls, c.calls) << c.what;
        EXPECT_EQ(listener.counts, c.notes) << c.what;
        EXPECT_EQ(selection().Begin(), selection().End())
            << c.what << ": every character clears the selection";
    }
}

TEST_F(SingleLineEditInput, ReadOnlyChangesNothing) {
    given(L"abc", 2, 0, 2);
    edit->SetReadOnly(true);
    shell.setClipboardText("kept");
    for (int k : {int('x'), 8, int('v')})
        type(k, k == 'v' ? static_cast<unsigned short>(IEvent::kModCtrl) : static_cast<unsigned short>(0));
    key(46);
    EXPECT_EQ(text(), L"abc");
    EXPECT_EQ(shell.clipboard, "kept");
    key(37);
    EXPECT_EQ(caret(), 1) << "the navigation keys still move";
}

TEST_F(SingleLineEditInput, NavigationSelectionAndDelete) {
    given(L"abcdef", 3);
    // The selection stays anchored at 3, where the caret was: Left selects 2 to 3, then Home
    // selects 0 to 3. Begin is the smaller index even though the caret moved backwards to it.
    key(37, IEvent::kModShift);
    EXPECT_EQ(selection(), TSelection(2, 3));
    EXPECT_EQ(caret(), 2);
    key(36, IEvent::kModShift);
    EXPECT_EQ(selection(), TSelection(0, 3));
    key(35);
    EXPECT_EQ(caret(), 6);
    EXPECT_EQ(selection().Begin(), selection().End());
    // Home then Delete removes the character after the caret, the a. The single script call is
    // Delete's; the moves make none.
    key(36);
    key(46);
    EXPECT_EQ(text(), L"bcdef");
    EXPECT_EQ(host.calls, 1);
    given(L"abcdef", 4, 1, 4);
    key(46);
    EXPECT_EQ(text(), L"aef");
    EXPECT_EQ(caret(), 1);
    EXPECT_EQ(host.calls, 1);
    key(38, IEvent::kModShift);
    EXPECT_EQ(caret(), 1) << "Up does nothing";
}

TEST_F(SingleLineEditInput, Clipboard) {
    given(L"hello world", 11, 6, 11);
    type('c', IEvent::kModCtrl);
    EXPECT_EQ(shell.clipboard, "world");
    for (int k : {'x', 'X'}) {
        given(L"hello world", 11, 6, 11);
        type(k, IEvent::kModCtrl);
        EXPECT_EQ(text(), L"hello ") << char(k);
        EXPECT_EQ(shell.clipboard, "world");
        EXPECT_EQ(host.calls, 1);
    }

    // Maximum 10, 7 characters, caret at 2, 6 on the clipboard: the first 3 go in.
    edit->SetMaxNumChars(10);
    given(L"1234567", 2);
    shell.setClipboardText("abcdef");
    // 22 is the control character for Ctrl+V, the code of V less 64 (86 - 64), and pastes just as
    // the letter does. Room is 10 - 7 = 3, so abc goes in at 2 and the caret ends at 5.
    type(22, IEvent::kModCtrl);
    EXPECT_EQ(text(), L"12abc34567");
    EXPECT_EQ(caret(), 5);
    // A paste that is cut short does not notify; the next one, which finds 10 of 10 characters
    // taken, does.
    EXPECT_TRUE(listener.counts.empty());
    type('v', IEvent::kModCtrl);
    EXPECT_EQ(text(), L"12abc34567") << "no room";
    EXPECT_EQ(listener.counts["max"], 1);
    // Over a selection that cannot take it all: the leading characters that fit replace it.
    given(L"1234567", 4, 1, 3);
    // The 2 selected characters count as room: 7 - 2 = 5 remain and 5 more fit, so abcde goes in
    // at 1 and the caret ends at 1 + 5 = 6.
    type('V', IEvent::kModCtrl);
    EXPECT_EQ(text(), L"1abcde4567");
    EXPECT_EQ(caret(), 6);
    edit->SetMaxNumChars(100);
    given(L"ab", 1, 0, 1);
    // The shell's clipboard holds the system's narrow text: UTF-8, or text in the older single-byte form.
    shell.setClipboardText("Gr\xfc\xdf"
                           "e");
    // FC DF is not valid UTF-8, so each byte is read as one character. The literal is split
    // because e is a hex digit and would otherwise join the \xdf escape.
    type('v', IEvent::kModCtrl);
    EXPECT_EQ(text(), L"Gr\u00fc\u00dfeb") << "non-ASCII kept";
    EXPECT_EQ(caret(), 5);
    given(L"ab", 1, 0, 1);
    shell.setClipboardText("Zo\xC3\xAB \xE4\xB8\xAD");
    // The 8 bytes make 5 characters, as ë takes two bytes and the last character three; the caret
    // must land at 5, not 8.
    type('v', IEvent::kModCtrl);
    EXPECT_EQ(text(), L"Zo\u00eb \u4e2db");
    EXPECT_EQ(caret(), 5) << "after the last character pasted, counted in characters";

    edit->SetPassword(true);
    given(L"secret", 6, 0, 6);
    type('c', IEvent::kModCtrl);
    EXPECT_EQ(shell.clipboard, "") << "a password is never copied";
    type('x', IEvent::kModCtrl);
    EXPECT_EQ(text(), L"secret") << "nor cut";
}

TEST_F(SingleLineEditInput, ClickDragAndHooks) {
    given(L"abcdef", 2);
    IEvent outside(IEvent::kButtonPressed, IEvent::kSubtypeMouse, 1, 0, false, 500, 5);
    edit->HandleEvent(&outside);
    EXPECT_EQ(caret(), 2) << "a click outside leaves the caret";
    // Characters are 10 px wide, so the second spans 10 to 20 and 16 lies past its middle at 15:
    // the caret goes after it. The press at 4 falls short of 5 and goes before the first.
    IEvent inside(IEvent::kButtonPressed, IEvent::kSubtypeMouse, 1, 0, false, 16, 5);
    edit->HandleEvent(&inside);
    EXPECT_EQ(caret(), 2) << "right of the middle of the second character";
    IEvent first(IEvent::kButtonPressed, IEvent::kSubtypeMouse, 1, 0, false, 4, 5);
    edit->HandleEvent(&first);
    EXPECT_EQ(caret(), 0);
    host.leftDown = true;
    // The press at 4 left the anchor at 0; 36 is past 35, the middle of the fourth character, so
    // the drag selects 0 to 4.
    IEvent drag(IEvent::kBrowseOver, IEvent::kSubtypeMouse, 0, 0, false, 36, 5);
    edit->HandleEvent(&drag);
    EXPECT_EQ(caret(), 4);
    EXPECT_EQ(selection(), TSelection(0, 4));
    host.leftDown = false;
    // At 56 the caret would go to 6 if this move counted as a drag.
    IEvent still(IEvent::kBrowseOver, IEvent::kSubtypeMouse, 0, 0, false, 56, 5);
    edit->HandleEvent(&still);
    EXPECT_EQ(caret(), 4) << "only while the button is held";

    given(L"ab", 1);
    edit->StartComposition();
    // The string goes in at the caret, 1, and its own caret position of 2 counts from there: 1 + 2
    // = 3.
    edit->SetCompositionString({QXString<wchar_t>(L"xy"), 2});
    EXPECT_EQ(text(), L"axyb");
    EXPECT_EQ(caret(), 3);
    edit->SetCompositionString({QXString<wchar_t>(L"xyz"), 3});
    EXPECT_EQ(text(), L"axyzb");
    // The result replaces xyz. The caret would be 1 + 3 = 4, but aZb has 3 characters, so it stops
    // at 3.
    edit->SetResultString(L"Z");
    EXPECT_EQ(text(), L"aZb");
    EXPECT_EQ(caret(), 3) << "the start plus the length of the composition replaced, kept within the text";
    EXPECT_EQ(host.calls, 0) << "the hooks make no text-changed call";
}

} // namespace sleinputtest
