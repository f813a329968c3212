// The first key scheme of multi-line edits read with content version 0 (format 0x90013) and 1 (0x90014), from
// struct-built records (mle_key1_records.py), fed injected events: Backspace at a row's start, the character
// limit, Return, Tab, Shift+Up, Control+A, Delete and read-only text as tables; the prefilter's answer read
// as UTF-8; and a seeded run of key events on both versions against a plain-text model (no undo: the scheme
// records nothing).
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "../TextFakes.h"
#include "../EditTestHosts.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TRun.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"

namespace mlekeys1test {

enum : int { kEnd = 35, kHome = 36, kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kDelete = 46, kA = 65 };
constexpr unsigned short kShift = IEvent::kModShift;
constexpr unsigned short kCtrl = IEvent::kModCtrl;

// Records the script calls by name and answers the prefilter.
class Host : public NodeRuntimeHost {
public:
    bool HasMethod(const QXString<char>*, const FileBase*) override { return true; }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const char*, IVariant, bool) override {
        calls.push_back(std::string(*name));
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const std::vector<IVariant>&,
                          bool) override {
        calls.push_back(std::string(*name));
        if (std::string(*name) == "Prefilter")
            return IVariant(QXString<char>(prefilterAnswer.c_str()));
        return IVariant();
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    int count(const std::string& name) const { return int(std::count(calls.begin(), calls.end(), name)); }
    std::vector<std::string> calls;
    std::string prefilterAnswer;
};

using Listener = edittest::KeyNoteListener;

class Mle1 : public textfakes::FixedFontTest {
protected:
    void SetUp() override {
        FixedFontTest::SetUp();
        std::setlocale(LC_CTYPE, "C.UTF-8");
        file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Liberation Sans"), 12, 0, 0, 0.0f, 0));
        file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(0, 0, 0), IRGB(255, 255, 255), true, 0, 0, 0));
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("AppFramework/Text/mle_key1_records.py")}));
        std::string name, version, hex;
        while (lines >> name >> version >> hex) {
            ByteString bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            records[name] = {uint32_t(std::stoul(version, nullptr, 16)), bytes};
        }
        ASSERT_EQ(records.size(), 6u);
        NodeRuntimeHost::install(&host);
    }
    void TearDown() override {
        drop();
        NodeRuntimeHost::install(nullptr);
        std::setlocale(LC_CTYPE, "C");
        FixedFontTest::TearDown();
    }
    void drop() {
        if (edit == nullptr)
            return;
        for (const INotificationReason* r : {&IEditControl::TabKeyReason(), &IEditControl::MaxSizeKeyReason()})
            edit->RemoveListener(*r, &listener);
        file.RemoveChild(edit, false);
        delete edit;
        edit = nullptr;
    }
    // A fresh edit read from the record `name`, `width` pixels wide, the caret at `caret` and the selection
    // [begin, end) when given.
    void load(const std::string& name, int caret, int begin = -1, int end = -1, float width = 400) {
        drop();
        edit = new UIMultiLineEdit();
        const auto& [version, bytes] = records.at(name);
        file.SetFormatVersion(version);
        MemStorage in(bytes, false);
        edit->readOwnRecord(&file, in);
        ASSERT_EQ(in.Tell(), in.Size()) << name;
        file.InsertChild(edit, -1);
        edit->SetWorldRect(tRect<float>(0, 0, width, 150), true);
        IWorldBoundsTraversalContext bounds;
        edit->WorldBoundsTraversal(bounds);
        edit->SetOnTextChangedDelegate("Changed");
        for (const INotificationReason* r : {&IEditControl::TabKeyReason(), &IEditControl::MaxSizeKeyReason()})
            edit->AddListener(*r, &listener, false);
        edit->MoveCursor(TCursor(caret, 0));
        edit->SetSelection(begin < 0 ? TSelection(caret, caret) : TSelection(begin, end));
        listener.tabs = listener.refusals = 0;
        host.calls.clear();
    }
    // The text with its paragraph ends.
    std::wstring text() {
        QXString<wchar_t> out;
        col().GetFormattedText(out, false);
        return std::wstring(out);
    }
    int caret() {
        TCursor c;
        edit->GetCursor(c);
        return c.x;
    }
    TSelection selection() {
        TSelection s;
        edit->GetSelection(s);
        return s;
    }
    TCol& col() {
        edit->content().updateIfDirty();
        return edit->content().activeColumn();
    }
    void readOnly(int begin, int end) {
        edit->content().activeColumn().SetReadOnly(TSelection(begin, end), true);
        edit->content().markDirty();
    }
    bool type(unsigned ch, unsigned short mods = 0) {
        IEvent e(IEvent::kKeyboardChar, IEvent::kSubtypeKeyboard, tKey(ch), mods, false, 0, 0);
        return edit->HandleEvent(&e);
    }
    bool key(int k, unsigned short mods = 0) {
        IEvent e(IEvent::kButtonPressed, IEvent::kSubtypeKeyboard, k, mods, false, 0, 0);
        return edit->HandleEvent(&e);
    }

    FileBase file{"Scene"};
    std::map<std::string, std::pair<uint32_t, ByteString>> records;
    Host host;
    Listener listener;
    UIMultiLineEdit* edit = nullptr;
};

TEST_F(Mle1, RecordsReadAsTheirVersions) {
    load("v0_rows", 0);
    EXPECT_EQ(edit->GetContentVersion(), 0);
    EXPECT_EQ(text(), L"abc\ndef\nghi");
    EXPECT_EQ(edit->GetRange(), 11) << "the row breaks count";
    load("v1_rows", 0);
    EXPECT_EQ(edit->GetContentVersion(), 1);
    EXPECT_EQ(text(), L"abc\ndef\nghi");
    EXPECT_EQ(edit->GetRange(), 11);
    // The edit's plain text is the characters alone on both versions: paragraph ends are in the formatted
    // text only.
    for (const char* record : {"v0_rows", "v1_rows"}) {
        load(record, 0);
        QXString<wchar_t> plain;
        edit->GetMleText(plain);
        EXPECT_EQ(std::wstring(plain), L"abcdefghi") << record;
    }
}

// Backspace at the start of the second row; in the narrow edit "abcdef " wraps before "ghijkl" without a
// hard return.
TEST_F(Mle1, BackspaceAtARowStart) {
    struct Case {
        const char* record;
        float width;
        int caret;
        const wchar_t* text;
        int caretAfter;
    } cases[] = {
        {"v0_rows", 400, 4, L"abcdef\nghi", 3},
        {"v1_rows", 400, 4, L"abcdef\nghi", 3},
        {"v1_wrap", 80, 7, L"abcdefghijkl", 6},
        // Not at a row's start: the character before the caret.
        {"v0_rows", 400, 6, L"abc\ndf\nghi", 5},
        {"v1_rows", 400, 6, L"abc\ndf\nghi", 5},
    };
    for (const Case& c : cases) {
        load(c.record, c.caret, -1, -1, c.width);
        if (std::string(c.record) == "v1_wrap") {
            ASSERT_EQ(col().GetRowCount(), 2u) << "the paragraph wraps";
        }
        EXPECT_TRUE(type(8));
        EXPECT_EQ(text(), c.text) << c.record << " " << c.caret;
        EXPECT_EQ(caret(), c.caretAfter) << c.record << " " << c.caret;
        EXPECT_EQ(host.count("Changed"), 1) << c.record;
        EXPECT_EQ(edit->undoHistory().stack().size(), 0u) << "no command recorded";
    }
    // Backspace after an empty paragraph: version 0 clears the hard return of its run, version 1 drops the
    // run it left empty too; the paragraph is gone either way.
    for (const char* record : {"v0_blank", "v1_blank"}) {
        load(record, 5);
        ASSERT_EQ(text(), L"abc\n\ndef") << record;
        type(8);
        EXPECT_EQ(text(), L"abc\ndef") << record;
        EXPECT_EQ(caret(), 4) << record;
        EXPECT_EQ(col().GetRowCount(), 2u) << record;
        for (const TRow* row : col().Rows())
            for (TRun* run : row->Runs())
                EXPECT_FALSE(run->GetRange() == 0 && !run->GetHardReturn()) << record << ": no empty run left";
    }
}

TEST_F(Mle1, LimitsReturnTabAndEscape) {
    struct Case {
        const char* name;
        const char* record;
        unsigned maximum;
        int caret, begin, end;
        unsigned ch;
        const wchar_t* text;
        int caretAfter;
        int refusals, tabs;
    } cases[] = {
        // A full edit with a selection still refuses: the selection is no room.
        {"full with selection", "v0_rows", 11, 3, 0, 3, 'x', L"abc\ndef\nghi", 3, 1, 0},
        {"full, version 1", "v1_rows", 11, 11, -1, -1, 'x', L"abc\ndef\nghi", 11, 1, 0},
        {"room for one", "v0_rows", 12, 11, -1, -1, 'x', L"abc\ndef\nghix", 12, 0, 0},
        {"typing replaces the selection", "v0_rows", 100, 3, 0, 3, 'x', L"x\ndef\nghi", 1, 0, 0},
        // Return ignores the limit.
        {"return at the maximum", "v0_rows", 11, 11, -1, -1, 13, L"abc\ndef\nghi\n", 12, 0, 0},
        {"return at the maximum, version 1", "v1_rows", 11, 5, -1, -1, 13, L"abc\nd\nef\nghi", 6, 0, 0},
        {"return with a selection", "v0_rows", 100, 3, 0, 3, 13, L"abc\ndef\nghi", 3, 0, 0},
        {"tab", "v0_rows", 100, 2, -1, -1, 9, L"abc\ndef\nghi", 2, 0, 1},
        {"tab, version 1", "v1_rows", 100, 2, -1, -1, 9, L"abc\ndef\nghi", 2, 0, 1},
        {"escape", "v1_rows", 100, 3, 0, 3, 27, L"abc\ndef\nghi", 3, 0, 0},
    };
    for (const Case& c : cases) {
        load(c.record, c.caret, c.begin, c.end);
        edit->SetMaxNumChars(c.maximum);
        EXPECT_TRUE(type(c.ch)) << c.name << ": every character is handled";
        EXPECT_EQ(text(), c.text) << c.name;
        EXPECT_EQ(caret(), c.caretAfter) << c.name;
        EXPECT_EQ(listener.refusals, c.refusals) << c.name;
        EXPECT_EQ(listener.tabs, c.tabs) << c.name;
        if (c.ch == 27 || c.caretAfter != c.caret) {
            EXPECT_EQ(selection().Begin(), selection().End()) << c.name;
        } else if (c.begin >= 0) {
            EXPECT_NE(selection().Begin(), selection().End()) << c.name << ": a refused key keeps the selection";
        }
        EXPECT_EQ(edit->undoHistory().stack().size(), 0u) << c.name;
    }
}

TEST_F(Mle1, SelectionKeys) {
    // Shift+Up without a selection selects from the row above to the old caret.
    load("v0_rows", 5);
    EXPECT_TRUE(key(kUp, kShift));
    EXPECT_EQ(caret(), 1);
    EXPECT_EQ(selection().Begin(), 1);
    EXPECT_EQ(selection().End(), 5);
    // Shift+Down from the selection's begin moves the begin.
    EXPECT_TRUE(key(kDown, kShift));
    EXPECT_EQ(caret(), 5);
    EXPECT_EQ(selection().Begin(), 5);
    EXPECT_EQ(selection().End(), 5);
    load("v1_rows", 9);
    key(kUp, kShift);
    EXPECT_EQ(caret(), 5);
    EXPECT_EQ(selection().Begin(), 5);
    EXPECT_EQ(selection().End(), 9);
    // Shift+Up on the first row: the caret stays.
    load("v1_rows", 2);
    key(kUp, kShift);
    EXPECT_EQ(caret(), 2);

    // Control+A selects everything and scrolls to the top; without caret acceptance the selection clears.
    for (const char* record : {"v0_rows", "v1_rows"}) {
        load(record, 6);
        edit->ScrollTo(0, 1, false, true);
        ASSERT_EQ(edit->content().scrollPosition().y, 1);
        EXPECT_TRUE(key(kA, kCtrl));
        EXPECT_EQ(caret(), 0) << record;
        EXPECT_EQ(selection().Begin(), 0) << record;
        EXPECT_EQ(selection().End(), 11) << record;
        EXPECT_EQ(edit->content().scrollPosition().y, 0) << record;
        load(record, 6, 4, 6);
        edit->SetAcceptCursor(false);
        key(kA, kCtrl);
        EXPECT_EQ(selection().Begin(), selection().End()) << record;
    }
    // Control+End and Control+Home.
    load("v0_rows", 2, 1, 2);
    key(kEnd, kCtrl);
    EXPECT_EQ(caret(), 11);
    EXPECT_EQ(selection().Begin(), selection().End());
    key(kHome, kCtrl);
    EXPECT_EQ(caret(), 0);
}

TEST_F(Mle1, NavigationKeys) {
    struct Case {
        const char* record;
        int caret;
        int key;
        int caretAfter;
    } cases[] = {
        {"v0_rows", 5, kEnd, 7},   {"v1_rows", 5, kEnd, 7},   {"v0_rows", 9, kEnd, 11},
        {"v0_rows", 6, kHome, 4},  {"v1_rows", 10, kHome, 8}, {"v0_rows", 4, kLeft, 3},
        {"v1_rows", 3, kRight, 4}, {"v0_rows", 5, kDown, 9},  {"v1_rows", 10, kUp, 6},
        {"v0_rows", 1, kUp, 1},
    };
    for (const Case& c : cases) {
        load(c.record, c.caret, 0, 2);
        EXPECT_TRUE(key(c.key));
        EXPECT_EQ(caret(), c.caretAfter) << c.record << " " << c.caret << " key " << c.key;
        if (c.key != kUp || c.caret > 3) {
            EXPECT_EQ(selection().Begin(), selection().End()) << c.record << " key " << c.key;
        }
    }
}

// Delete takes the next character without a text-changed call; read-only text blocks Backspace, Delete and
// typing, and the keys still report handled.
TEST_F(Mle1, DeleteAndReadOnlyText) {
    struct Case {
        const char* name;
        const char* record;
        int caret, begin, end;
        int roBegin, roEnd;
        bool isKey;
        unsigned code;
        const wchar_t* text;
        int changedCalls;
    } cases[] = {
        {"delete", "v0_rows", 0, -1, -1, 0, 0, true, kDelete, L"bc\ndef\nghi", 0},
        {"delete, version 1", "v1_rows", 1, -1, -1, 0, 0, true, kDelete, L"ac\ndef\nghi", 0},
        {"delete a selection", "v1_rows", 2, 1, 5, 0, 0, true, kDelete, L"aef\nghi", 0},
        {"delete at the end", "v0_rows", 11, -1, -1, 0, 0, true, kDelete, L"abc\ndef\nghi", 0},
        // At a row's end the row break goes and the rows join (version 0: a position, not a character).
        {"delete at a row end", "v0_rows", 3, -1, -1, 0, 0, true, kDelete, L"abcdef\nghi", 0},
        {"delete at a row end, version 1", "v1_rows", 7, -1, -1, 0, 0, true, kDelete, L"abc\ndefghi", 0},
        {"delete at an empty row", "v0_blank", 4, -1, -1, 0, 0, true, kDelete, L"abc\ndef", 0},
        // A selection of the row break alone joins the rows.
        {"delete a selected row break", "v0_rows", 4, 3, 4, 0, 0, true, kDelete, L"abcdef\nghi", 0},
        {"delete a selected row break, version 1", "v1_rows", 4, 3, 4, 0, 0, true, kDelete, L"abcdef\nghi", 0},
        {"delete of read-only", "v0_rows", 1, -1, -1, 0, 3, true, kDelete, L"abc\ndef\nghi", 0},
        {"backspace after read-only", "v0_rows", 3, -1, -1, 0, 3, false, 8, L"abc\ndef\nghi", 0},
        {"backspace of a read-only selection", "v1_rows", 2, 1, 5, 4, 6, false, 8, L"abc\ndef\nghi", 0},
        {"typing between read-only", "v1_rows", 1, -1, -1, 0, 3, false, 'x', L"abc\ndef\nghi", 0},
        {"typing over read-only", "v0_rows", 2, 1, 5, 4, 5, false, 'x', L"abc\ndef\nghi", 0},
        {"typing after read-only", "v0_rows", 3, -1, -1, 0, 3, false, 'x', L"abcx\ndef\nghi", 1},
        {"typing at the end after read-only", "v0_rows", 11, -1, -1, 8, 11, false, 'x', L"abc\ndef\nghi", 0},
        {"return between read-only", "v1_rows", 1, -1, -1, 0, 3, false, 13, L"abc\ndef\nghi", 0},
        // The neighbours are judged on the text left after the selection went: the end after read-only text.
        {"typing over the end after read-only", "v1_rows", 11, 10, 11, 8, 10, false, 'x', L"abc\ndef\ngh", 1},
        {"typing over the end after read-only, version 0", "v0_rows", 11, 10, 11, 8, 10, false, 'x',
         L"abc\ndef\ngh", 1},
        {"read-only edit", "v0_rows", 3, -1, -1, 0, 0, false, 'x', L"abc\ndef\nghi", 0},
    };
    for (const Case& c : cases) {
        load(c.record, c.caret, c.begin, c.end);
        if (c.roEnd > c.roBegin)
            readOnly(c.roBegin, c.roEnd);
        if (std::string(c.name) == "read-only edit")
            edit->SetReadOnly(true);
        EXPECT_TRUE(c.isKey ? key(int(c.code)) : type(c.code)) << c.name;
        EXPECT_EQ(text(), c.text) << c.name;
        EXPECT_EQ(host.count("Changed"), c.changedCalls) << c.name;
    }
}

// A row's only character taken by Backspace, Delete or a selection: the row breaks around it stay, on both
// versions. The text is first "abc\ndef\nghi" with Return and "x" typed after "abc" (`blankAt` 4) or at the
// end (`blankAt` 12); the caret after the key and the edit's range agree with the text.
TEST_F(Mle1, ARowsOnlyCharacterKeepsTheBreaks) {
    struct Case {
        const char* name;
        int blankAt;
        int caret, begin, end;
        bool isKey;
        unsigned code;
        const wchar_t* text;
        int caretAfter;
    } cases[] = {
        {"backspace, a line of its own", 4, 5, -1, -1, false, 8, L"abc\n\ndef\nghi", 4},
        {"delete, a line of its own", 4, 4, -1, -1, true, kDelete, L"abc\n\ndef\nghi", 4},
        {"backspace over a selection", 4, 5, 4, 5, false, 8, L"abc\n\ndef\nghi", 4},
        {"backspace, the last line", 12, 13, -1, -1, false, 8, L"abc\ndef\nghi\n", 12},
        {"delete, the last line", 12, 12, -1, -1, true, kDelete, L"abc\ndef\nghi\n", 12},
        {"typing over a selection, the last line", 12, 13, 12, 13, false, 'y', L"abc\ndef\nghi\ny", 13},
    };
    for (const char* record : {"v0_rows", "v1_rows"}) {
        for (const Case& c : cases) {
            const std::string name = std::string(record) + ": " + c.name;
            load(record, c.blankAt - 1);
            type(13);
            type('x');
            ASSERT_EQ(text(), c.blankAt == 4 ? L"abc\nx\ndef\nghi" : L"abc\ndef\nghi\nx") << name;
            edit->MoveCursor(TCursor(c.caret, 0));
            edit->SetSelection(c.begin < 0 ? TSelection(c.caret, c.caret) : TSelection(c.begin, c.end));
            EXPECT_TRUE(c.isKey ? key(int(c.code)) : type(c.code)) << name;
            EXPECT_EQ(text(), c.text) << name;
            EXPECT_EQ(caret(), c.caretAfter) << name;
            EXPECT_EQ(edit->GetRange(), int(std::wstring(c.text).size())) << name << ": a position per character";
        }
    }
}

// The prefilter's answer is UTF-8 text: its first character is typed, not its first byte.
TEST_F(Mle1, PrefilterAnswerIsReadAsUtf8) {
    for (const char* record : {"v0_rows", "v1_rows"}) {
        load(record, 3);
        edit->SetPrefilter(true, "Prefilter");
        host.prefilterAnswer = "\xc3\xa9t\xc3\xa9";
        type('e');
        EXPECT_EQ(text(), L"abc\u00e9\ndef\nghi") << record;
        host.prefilterAnswer = "";
        type('e');
        EXPECT_EQ(text(), L"abc\u00e9\ndef\nghi") << record << ": an empty answer types nothing";
    }
}

// Seeded key events on both versions against a model: the text, each character's read-only flag and the
// caret agree after every step (row breaks are positions of the text in both versions); the flag of a
// paragraph end is the run's it ends, read from the edit.
TEST_F(Mle1, SeededKeysAgreeWithTheModel) {
    for (const char* record : {"v0_rows", "v1_rows"}) {
        SCOPED_TRACE(record);
        std::mt19937 rng(92);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        load(record, 0, -1, -1, 4000);
        constexpr int kMaximum = 40;
        edit->SetMaxNumChars(kMaximum);
        std::u32string model;
        std::vector<char> ro;
        for (wchar_t c : text())
            model.push_back(char32_t(c));
        ro.assign(model.size(), 0);
        int caret = 0;
        TSelection sel(0, 0);
        // Whether a range holds read-only text: the model's flags of its characters; a paragraph end is
        // protected by the runs around it (empty ones too), which the edit answers for.
        auto anyReadOnly = [&](int b, int e) {
            bool ends = false;
            for (int i = b; i < e; ++i) {
                if (model[size_t(i)] == U'\n')
                    ends = true;
                else if (ro[size_t(i)])
                    return true;
            }
            if (!ends)
                return false;
            if (col().GetReadOnly(TSelection(b, e)) != 0)
                return true;
            std::list<TSelection> ranges;
            for (bool on : edit->content().parseRunProps(MleContentMgr::kReadOnly, TSelection(b, e), ranges).readOnly)
                if (on)
                    return true;
            return false;
        };
        auto erase = [&](int b, int e) {
            model.erase(size_t(b), size_t(e - b));
            ro.erase(ro.begin() + b, ro.begin() + e);
        };
        auto neighboursAllow = [&](int at) {
            const int count = int(model.size());
            if (count == 0 || (at - 1 >= 0 && !anyReadOnly(at - 1, at)))
                return true;
            return at + 1 <= count && !anyReadOnly(at, at + 1);
        };
        const char32_t letters[] = U"abcde ";
        for (int step = 0; step < 2000; ++step) {
            const int n = int(model.size());
            const TSelection o(std::min(sel.Begin(), sel.End()), std::max(sel.Begin(), sel.End()));
            const bool hasSel = o.Begin() != o.End();
            const std::u32string before = model;
            const int op = pick(100);
            std::string what;
            // The key goes to the edit after the model has judged the text as it was.
            std::function<void()> act;
            if (op < 35) {
                what = "char";
                const char32_t ch = letters[pick(6)];
                act = [&, ch] { type(unsigned(ch)); };
                if (n < kMaximum && !(hasSel && anyReadOnly(o.Begin(), o.End()))) {
                    int p = caret;
                    if (hasSel) {
                        erase(o.Begin(), o.End());
                        p = o.Begin();
                    }
                    caret = p;
                    if (neighboursAllow(p)) {
                        model.insert(size_t(p), 1, ch);
                        ro.insert(ro.begin() + p, 0);
                        caret = p + 1;
                    }
                }
            } else if (op < 45) {
                what = "return";
                act = [&] { type(13); };
                if (!hasSel && neighboursAllow(caret)) {
                    model.insert(size_t(caret), 1, U'\n');
                    ro.insert(ro.begin() + caret, 0);
                    ++caret;
                }
            } else if (op < 48) {
                what = "tab";
                act = [&] { type(9); };
            } else if (op < 60) {
                what = "backspace";
                act = [&] { type(8); };
                if (hasSel) {
                    if (!anyReadOnly(o.Begin(), o.End())) {
                        erase(o.Begin(), o.End());
                        caret = o.Begin();
                    }
                } else if (caret > 0 && !anyReadOnly(caret - 1, caret)) {
                    erase(caret - 1, caret);
                    --caret;
                }
            } else if (op < 68) {
                what = "delete";
                act = [&] { key(kDelete); };
                if (hasSel) {
                    if (!anyReadOnly(o.Begin(), o.End())) {
                        erase(o.Begin(), o.End());
                        caret = o.Begin();
                    }
                } else if (caret < n && !anyReadOnly(caret, caret + 1)) {
                    erase(caret, caret + 1);
                }
            } else if (op < 78) {
                what = "select";
                const int a = pick(n + 1), b = pick(n + 1);
                sel = TSelection(std::min(a, b), std::max(a, b));
                caret = sel.End();
                edit->MoveCursor(TCursor(caret, 0));
                edit->SetSelection(sel);
                goto check;
            } else if (op < 84 && hasSel && o.End() < n) {
                what = "read-only mark";
                const bool on = pick(3) == 0;
                edit->content().activeColumn().SetReadOnly(o, on);
                edit->content().markDirty();
                for (int i = o.Begin(); i < o.End(); ++i)
                    ro[size_t(i)] = on ? 1 : 0;
                goto check;
            } else {
                const int keys[] = {kLeft, kRight, kHome, kEnd};
                const int k = keys[pick(4)];
                what = "key " + std::to_string(k);
                key(k);
                if (k == kLeft)
                    caret = std::max(caret - 1, 0);
                else if (k == kRight)
                    caret = std::min(caret + 1, n);
                else if (k == kHome)
                    while (caret > 0 && before[size_t(caret - 1)] != U'\n')
                        --caret;
                else
                    while (caret < n && before[size_t(caret)] != U'\n')
                        ++caret;
            }
            if (act)
                act();
            sel = TSelection(caret, caret);
        check:
            std::u32string actual;
            for (wchar_t c : text())
                actual.push_back(char32_t(c));
            auto show = [](const std::u32string& s) {
                std::string out;
                for (char32_t c : s)
                    out += c == U'\n' ? '|' : char(c);
                return out;
            };
            ASSERT_TRUE(actual == model) << "step " << step << " " << what << ": " << show(before) << " -> "
                                         << show(actual) << ", model " << show(model);
            ASSERT_EQ(this->caret(), caret) << "step " << step << " " << what << " " << show(model);
            for (size_t i = 0; i < model.size(); ++i)
                if (model[i] != U'\n') {
                    ASSERT_EQ(col().GetReadOnly(TSelection(int(i), int(i + 1))) != 0, ro[i] != 0)
                        << "step " << step << " " << what << " at " << i;
                }
            if (actual != before) {
                ASSERT_EQ(selection().Begin(), selection().End()) << "step " << step << " " << what;
            }
            sel = selection();
        }
        EXPECT_EQ(edit->undoHistory().stack().size(), 0u);
    }
}

} // namespace mlekeys1test
