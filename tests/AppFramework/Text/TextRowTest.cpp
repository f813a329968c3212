// The text row: run queries, cutting a selection into one run and styling it, tri-state queries, inserting
// characters and runs, replacing, selected text, words, and the row record against struct-built fixtures
// (old-file conversion, empty runs, damaged records).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TText.h"
#include "AppFramework/Text/TextRecordCases.h"
#include "RowFakes.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace textrowtest {

using rowfakes::OpenRow;
using rowfakes::Pinned;

// A graphic run reads as a single space here, so a row holding a Pinned gives L" " in that place.
std::wstring text(TRun& run) {
    QXString<wchar_t> t;
    run.GetText(t);
    return std::wstring(t);
}

// One entry per run in row order, with empty runs as L"". Comparing the list therefore checks
// where the row is split as well as which characters it holds.
std::vector<std::wstring> texts(const TRow& row) {
    std::vector<std::wstring> out;
    for (TRun* run : row.Runs())
        out.push_back(text(*run));
    return out;
}

using Texts = std::vector<std::wstring>;

// The runs cover 0..6 and 6..11, so position 6 belongs to both. An empty selection there yields
// "world", while GetRun with the same caret yields "Hello " with local position 6. For a selection
// with width, a run that is only touched at its edge is left out: 0..6 gives "Hello " alone.
TEST(TextRow, RunQueriesPickTheLaterRunForACaretButGetRunTheEarlier) {
    OpenRow row;
    row.add(L"Hello ", true);
    row.add(L"world");
    struct Case {
        int begin, end;
        Texts want;
    } cases[] = {
        {6, 6, {L"world"}},  {0, 0, {L"Hello "}}, {11, 11, {L"world"}}, {3, 8, {L"Hello ", L"world"}},
        {0, 6, {L"Hello "}}, {2, 3, {L"Hello "}}, {6, 11, {L"world"}},  {0, 11, {L"Hello ", L"world"}}};
    for (const Case& c : cases) {
        TRow::RunList runs;
        std::list<TSelection> spans;
        row.GetRunsInSelection(runs, spans, TSelection(c.begin, c.end));
        Texts got;
        for (TRun* r : runs)
            got.push_back(text(*r));
        EXPECT_EQ(got, c.want) << c.begin << "," << c.end;
    }
    // The local cursor is the caret less the length of the runs before it: 7 - 6 = 1 in the second
    // run.
    TCursor local(-1, -1);
    EXPECT_EQ(row.GetRun(TCursor(6, 0), &local), 0);
    EXPECT_EQ(local, TCursor(6, 0));
    EXPECT_EQ(row.GetRun(TCursor(7, 0), &local), 1);
    EXPECT_EQ(local, TCursor(1, 0));
    EXPECT_EQ(row.GetRun(TCursor(0, 0), &local), 0);
    EXPECT_EQ(row.GetRun(TCursor(40, 0), &local), 1) << "past the end: the last run";
    // This overload takes a run index rather than a position, and an index off either end gives
    // null.
    EXPECT_EQ(row.GetRun(5), nullptr);
    EXPECT_EQ(row.GetRun(-1), nullptr);
    // Characters 2 to 7 take "llo " from the first run and "w" from the second. The end position
    // is exclusive.
    QXString<wchar_t> part;
    row.GetText(part, TSelection(2, 7));
    EXPECT_EQ(std::wstring(part), L"llo w");
}

// A selection over several runs becomes a single run in the style of the run where it begins. For
// 3..8, "lo " and "wo" join as "lo wo" at index 1, and an empty run stays between it and "rld". A
// selection that matches a run's bounds, such as 0..6, splits nothing.
TEST(TextRow, StylingCutsTheSelectionIntoOneRunOfTheFirstRunsStyle) {
    struct Case {
        int begin, end;
        Texts runs;
        int styled; // the index of the cut run
    } cases[] = {{3, 8, {L"Hel", L"lo wo", L"", L"rld"}, 1}, {0, 11, {L"Hello world"}, 0},
                 {1, 3, {L"H", L"el", L"lo ", L"world"}, 1}, {0, 6, {L"Hello ", L"world"}, 0},
                 {6, 8, {L"Hello ", L"wo", L"rld"}, 1},      {8, 11, {L"Hello ", L"wo", L"rld"}, 2}};
    for (const Case& c : cases) {
        OpenRow row;
        row.add(L"Hello ", true)->SetTextColor(IRGB(200, 0, 0));
        row.add(L"world", false, true);
        // Both styles are copied before the cut, because afterwards the front and back of the list
        // may be other runs.
        const IFontStyle firstStyle = row.m_runs.front()->GetFontStyle();
        const IFontStyle secondStyle = row.m_runs.back()->GetFontStyle();
        row.SetItalic(TSelection(c.begin, c.end), true);
        EXPECT_EQ(texts(row), c.runs) << c.begin << "," << c.end;
        TRun* cut = row.GetRun(c.styled);
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->GetFontDesc().m_effects & 2, 2);
        // The first run is six characters long, so a selection beginning at 6 already takes the
        // second run's style.
        const bool fromFirst = c.begin < 6;
        EXPECT_EQ(cut->GetFontStyle(), fromFirst ? firstStyle : secondStyle) << c.begin << "," << c.end;
        EXPECT_TRUE(row.m_runs.back()->GetHardReturn()) << "the row still ends with its hard return";
        // Counting the hard returns shows that no cut piece got a copy of the flag. Selection
        // 0..11 is the telling case: the one remaining run has the first run's style but the
        // second run's hard return.
        int hardReturns = 0;
        for (TRun* r : row.Runs())
            hardReturns += r->GetHardReturn() ? 1 : 0;
        EXPECT_EQ(hardReturns, 1);
        // No characters are lost or doubled by the cut, and an empty run left behind adds nothing
        // to the range.
        EXPECT_EQ(row.GetRange(), 11);
    }
    // Styling a row without runs must not create one, even when the selection has width.
    OpenRow empty;
    empty.SetBold(TSelection(0, 3), true);
    EXPECT_TRUE(empty.Runs().empty());
    IFontStyle centred;
    centred.m_horzAlign = 2;
    empty.SetFontStyle(centred, TSelection(0, 0));
    EXPECT_EQ(empty.GetHorzAlign(), 2) << "the alignment is the row's even when nothing is cut";
}

// The answers are 0 for none, 1 for some and 2 for all. The runs cover 0..3 (bold), 3..8 (plain)
// and 8..11 (read-only), so 2..9 touches all three and gives 1 for both flags. A caret asks the
// later run at a boundary: 3,3 is not bold, while 1,1 lies inside the bold run and gives 2.
TEST(TextRow, FlagQueriesAnswerNoneSomeOrAll) {
    OpenRow row;
    row.add(L"Hel", true);
    row.add(L"lo wo");
    row.add(L"rld");
    row.m_runs.back()->SetReadOnly(true);
    struct Case {
        int begin, end, bold, readOnly;
    } cases[] = {{0, 3, 2, 0}, {2, 9, 1, 1}, {3, 8, 0, 0}, {1, 1, 2, 0}, {3, 3, 0, 0}, {9, 10, 0, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(row.GetBold(TSelection(c.begin, c.end)), c.bold) << c.begin << "," << c.end;
        EXPECT_EQ(row.GetReadOnly(TSelection(c.begin, c.end)), c.readOnly) << c.begin << "," << c.end;
        EXPECT_EQ(row.GetItalic(TSelection(c.begin, c.end)), 0);
    }
    // The flag tells whether one description holds for the whole selection: 0..2 stays in the bold
    // run, 0..5 runs on into the plain one.
    bool single = false;
    EXPECT_EQ(row.GetFontDesc(TSelection(0, 2), single).m_effects, 1);
    EXPECT_TRUE(single);
    row.GetFontDesc(TSelection(0, 5), single);
    EXPECT_FALSE(single);
}

TEST(TextRow, InsertingCharactersTextAndRuns) {
    {
        // With no run to take the character, the row makes one from its own font description.
        TRow row;
        row.Append(L'a');
        ASSERT_EQ(row.Runs().size(), 1u);
        EXPECT_EQ(row.Runs().front()->GetFontDesc(), row.GetFontDesc());
    }
    {
        OpenRow row;
        row.m_runs.push_back(new Pinned());
        row.add(L"bc");
        EXPECT_TRUE(row.Insert(TCursor(0, 0), L'a'));
        EXPECT_EQ(texts(row), (Texts{L" ", L"abc"})) << "after the leading graphic";
    }
    {
        // The graphic counts as one character, so position 3 is the end of the row.
        OpenRow row;
        row.add(L"ab");
        row.m_runs.push_back(new Pinned());
        EXPECT_TRUE(row.Insert(TCursor(3, 0), L'c'));
        EXPECT_EQ(texts(row), (Texts{L"ab", L" ", L"c"})) << "a new text run after a final graphic";
    }
    {
        // Two graphics, then text: the new run made for the character merges into the equal last run, and
        // the character goes at that run's end.
        OpenRow row;
        row.m_runs.push_back(new Pinned());
        row.m_runs.push_back(new Pinned());
        row.add(L"z");
        EXPECT_TRUE(row.Insert(TCursor(0, 0), L'c'));
        EXPECT_EQ(texts(row), (Texts{L" ", L" ", L"zc"}));
    }
    // The hard return stays with the old text and never passes to the inserted run. At 3 the row
    // is split and the tail "de" keeps it (index 2), at 0 the whole old run moves to index 1 with
    // it, and at 5 "abcde" keeps it at index 0.
    struct RunCase {
        int at;
        Texts want;
        int hardAt;
    } runCases[] = {{3, {L"abc", L"NEW", L"de"}, 2}, {0, {L"NEW", L"abcde"}, 1}, {5, {L"abcde", L"NEW"}, 0}};
    for (const RunCase& c : runCases) {
        OpenRow row;
        row.add(L"abcde", false, true);
        // An accepted run belongs to the row, so the test does not delete it.
        auto* fresh = new TText();
        fresh->SetText(QXString<wchar_t>(L"NEW"));
        EXPECT_TRUE(row.Insert(TCursor(c.at, 0), fresh));
        EXPECT_EQ(texts(row), c.want) << c.at;
        for (int i = 0; i < int(c.want.size()); ++i)
            EXPECT_EQ(row.GetRun(i)->GetHardReturn(), i == c.hardAt) << c.at << " run " << i;
    }
    // A row whose one run is empty refuses the new run. The caller then still owns it, which is
    // why this one can live on the stack.
    OpenRow emptyRun;
    emptyRun.add(L"");
    TText refused;
    EXPECT_FALSE(emptyRun.Insert(TCursor(0, 0), static_cast<TRun*>(&refused)));
    EXPECT_EQ(emptyRun.Runs().size(), 1u);
}

TEST(TextRow, ReplacingAndRemoving) {
    // Replacing an empty selection in a row without runs works as an insertion.
    TRow row;
    EXPECT_TRUE(row.Replace(TSelection(0, 0), QXString<wchar_t>(L"abc")));
    EXPECT_EQ(texts(row), (Texts{L"abc"}));

    OpenRow whole;
    TText* run = whole.add(L"abc");
    run->SetPtSize(31);
    whole.add(L"def", true);
    EXPECT_TRUE(whole.Replace(TSelection(0, 3), QXString<wchar_t>()));
    EXPECT_EQ(texts(whole), (Texts{L"def"}));
    EXPECT_EQ(whole.GetFontDesc().m_pointSize, 31) << "the row keeps the removed run's description";
    // The replacement gets a run of its own between the two halves of "def". The following Remove
    // of 0..3 then takes "d" and "EE" whole and leaves "f".
    EXPECT_TRUE(whole.Replace(TSelection(1, 2), QXString<wchar_t>(L"EE")));
    EXPECT_EQ(texts(whole), (Texts{L"d", L"EE", L"f"}));
    EXPECT_TRUE(whole.Remove(TSelection(0, 3)));
    EXPECT_EQ(texts(whole), (Texts{L"f"}));
    // The row is one character long by now, so 5..7 selects nothing and the call reports false.
    EXPECT_FALSE(whole.Remove(TSelection(5, 7)));
    whole.Remove();
    EXPECT_TRUE(whole.Runs().empty());

    // An empty first run with the hard return stays while runs follow: the paragraph end does not move.
    OpenRow first;
    first.add(L"", false, true);
    first.add(L"abc");
    first.RemoveEmptyRun(first.m_runs.front());
    EXPECT_EQ(first.Runs().size(), 2u);
    // Here a run precedes the empty one and can take over the hard return, so the empty run goes
    // and the paragraph end still closes the row.
    OpenRow later;
    later.add(L"abc");
    later.add(L"", false, true);
    later.RemoveEmptyRun(later.m_runs.back());
    EXPECT_EQ(texts(later), (Texts{L"abc"}));
    EXPECT_TRUE(later.m_runs.front()->GetHardReturn());
}

// Hyphens and apostrophes inside a word do not split it, but a full stop does, so "e.g." counts as
// two. Punctuation standing alone is no word, and a word may continue over a run boundary, as
// "Hel" and "lo" do.
TEST(TextRow, Words) {
    struct Count {
        Texts runs;
        unsigned words;
    } counts[] = {{{}, 0},
                  {{L" - "}, 0},
                  {{L"well-known"}, 1},
                  {{L"a--b"}, 1},
                  {{L"don't"}, 1},
                  {{L"a - b"}, 2},
                  {{L"e.g."}, 2},
                  {{L"Hel", L"lo world"}, 2},
                  {{L"abc -", L"def"}, 2},
                  {{L"-abc def"}, 2}};
    for (const Count& c : counts) {
        OpenRow row;
        // The first run is made bold so that neighbouring runs differ in style. It is recognised
        // by address, which works only because t is a reference into the list.
        for (const auto& t : c.runs)
            row.add(t.c_str(), &t == &c.runs.front());
        EXPECT_EQ(row.GetNumberOfWords(), c.words)
            << (c.runs.empty() ? "" : std::string(c.runs[0].begin(), c.runs[0].end()));
    }
    // Words are numbered from 1, so 0 and a number past the last give empty text and the range
    // 0..0. A graphic after the word widens the range but adds nothing to the text: "abc" spans
    // 0..4.
    struct Word {
        Texts runs;
        bool graphic;
        unsigned n;
        std::wstring text;
        int begin, end;
    } words[] = {{{L"Hel", L"lo world"}, false, 1, L"Hello", 0, 5},
                 {{L"Hel", L"lo world"}, false, 2, L"world", 6, 11},
                 {{L"abc", L" def"}, false, 1, L"abc", 0, 3},
                 {{L"abc", L" def"}, false, 2, L"def", 4, 7},
                 {{L"-abc def"}, false, 1, L"-abc", 0, 4},
                 {{L"abc"}, true, 1, L"abc", 0, 4},
                 {{L"abc def"}, false, 3, L"", 0, 0},
                 {{L"abc def"}, false, 0, L"", 0, 0},
                 {{L"abc -", L"def"}, false, 1, L"abc", 0, 3},
                 {{L"abc -", L"def"}, false, 2, L"", 0, 0}};
    for (const Word& w : words) {
        OpenRow row;
        for (const auto& t : w.runs)
            row.add(t.c_str(), &t == &w.runs.front());
        if (w.graphic)
            row.m_runs.push_back(new Pinned());
        QXString<wchar_t> got;
        // Starting from -1 shows that the range is written even when no word is found.
        TSelection range(-1, -1);
        // The result is false whether or not a word was found, so only the text and the range tell
        // the two apart.
        EXPECT_FALSE(row.GetWord(w.n, got, range));
        EXPECT_EQ(std::wstring(got), w.text) << w.n;
        EXPECT_EQ(range, TSelection(w.begin, w.end)) << std::string(w.text.begin(), w.text.end());
    }
    OpenRow row;
    row.add(L"abc");
    row.m_runs.push_back(new Pinned());
    EXPECT_EQ(row.GetNumberOfWords(), 1u) << "a graphic after a word belongs to it";

    OpenRow hello;
    hello.add(L"hello world");
    // The offset is that of the character before the caret within its word: caret 9 in "world",
    // which starts at 6, gives 9 - 6 - 1 = 2. At 6 that character is the space, so no word is
    // found and the offset is set to 0. Past the end, at 12, both outputs keep the 7 they started
    // with.
    struct Caret {
        int at;
        bool found;
        unsigned index, offset;
    } carets[] = {{4, true, 1, 3}, {9, true, 2, 2}, {1, true, 1, 0}, {6, false, 0, 0}, {12, false, 7, 7}};
    for (const Caret& c : carets) {
        unsigned index = 0, offset = 7;
        if (c.at == 12)
            index = 7;
        EXPECT_EQ(hello.GetWordFromCursor(TCursor(0, 0), TCursor(c.at, 0), index, offset, true), c.found)
            << c.at;
        EXPECT_EQ(index, c.index) << c.at;
        EXPECT_EQ(offset, c.offset) << c.at;
    }
}

// Struct-built row records.
class TextRowRecord : public ::testing::Test {
protected:
    void SetUp() override {
        texttest::registerRecordFonts(file);
        cases = texttest::recordCases("AppFramework/Text/row_records.py");
        // The truncation test loops over whatever cases were loaded, so a missing one would
        // otherwise go unnoticed there.
        ASSERT_EQ(cases.size(), 11u);
    }
    using Fixture = texttest::RecordCase;
    // The format version must be set before Read, since the cases come from different versions.
    // The position check requires the record to be consumed to its last byte; data stored after a
    // row would otherwise be read from the wrong place.
    void read(TRow& row, const std::string& name) {
        const Fixture& f = cases.at(name);
        file.SetFormatVersion(f.version);
        MemStorage in(f.bytes, false);
        row.Read(&file, in);
        EXPECT_EQ(in.Tell(), in.Size()) << name;
    }
    FileBase file{"Scene"};
    std::map<std::string, Fixture> cases;
};

// In the old records a return splits the text into runs and becomes the hard return flag of the
// run before it; a carriage return with line feed counts once. A final return adds no empty run.
// Tabs differ: the character stays in the text and the run is flagged.
TEST_F(TextRowRecord, ReadsEveryGeneration) {
    struct Case {
        const char* name;
        Texts runs;
        std::vector<bool> hardReturns;
        std::vector<bool> tabs;
    } reads[] = {
        {"two_runs", {L"Hello ", L"world"}, {false, true}, {false, false}},
        {"untyped", {L"Hi\tthere"}, {false}, {true}},
        {"old_returns", {L"ab", L"cd"}, {true, false}, {false, false}},
        {"old_final_return", {L"ab"}, {true}, {false}},
        {"old_crlf", {L"ab", L"cd\tx"}, {true, false}, {false, true}},
        {"old_line_feed", {L"ab", L"cd"}, {true, false}, {false, false}},
        {"empty_runs", {L"abc"}, {true}, {false}},
        {"all_empty", {}, {}, {}},
    };
    for (const Case& c : reads) {
        TRow row;
        read(row, c.name);
        EXPECT_EQ(texts(row), c.runs) << c.name;
        std::vector<bool> hard, tabs;
        for (TRun* r : row.Runs()) {
            hard.push_back(r->GetHardReturn());
            tabs.push_back(r->GetHasTab());
        }
        EXPECT_EQ(hard, c.hardReturns) << c.name;
        EXPECT_EQ(tabs, c.tabs) << c.name;
    }
    // Fonts and styles are resolved through the file's tables, here style entry 1 for the second
    // run.
    TRow row;
    read(row, "two_runs");
    EXPECT_EQ(row.GetFontDesc().m_faceName, "Liberation Serif");
    EXPECT_EQ(row.GetRun(1)->GetFontStyle(), file.GetStyleTable().GetStyle(1));
}

TEST_F(TextRowRecord, WritesTheStructBytes) {
    TRow row;
    read(row, "two_runs");
    // Registration comes before Write, so that the file's tables hold the row's fonts and styles
    // when the record is written.
    row.RegisterSharedResources(file);
    MemStorage out(true);
    row.Write(&file, out);
    EXPECT_EQ(out.m_buffer, cases.at("two_runs").bytes) << "a read row writes the same bytes";

    OpenRow built;
    built.SetFontDesc(file.GetFontTable().GetFont(0));
    built.SetFontStyle(file.GetStyleTable().GetStyle(0));
    // Of the two empty runs only the one with the hard return carries information. The plain one
    // is dropped from the row itself as well as from the record: three runs are added and two
    // remain.
    for (auto [t, hard] : {std::pair{L"", false}, std::pair{L"abc", false}, std::pair{L"", true}}) {
        TText* r = built.add(t, false, hard);
        r->SetFontDesc(file.GetFontTable().GetFont(0));
        r->SetFontStyle(file.GetStyleTable().GetStyle(0));
    }
    built.RegisterSharedResources(file);
    MemStorage written(true);
    built.Write(&file, written);
    EXPECT_EQ(written.m_buffer, cases.at("written_two").bytes) << "the empty plain run is dropped";
    EXPECT_EQ(built.Runs().size(), 2u);
}

// A failed Read must leave the runs the row already had, so they may be replaced only once the
// record has proved readable.
TEST_F(TextRowRecord, DamagedRecordsThrowAndLeaveTheRow) {
    for (const char* name : {"type_three", "oversized_count"}) {
        OpenRow row;
        row.add(L"kept");
        const Fixture& f = cases.at(name);
        file.SetFormatVersion(f.version);
        MemStorage in(f.bytes, false);
        EXPECT_THROW(row.Read(&file, in), IException) << name;
        EXPECT_EQ(texts(row), (Texts{L"kept"})) << name;
    }
    for (const auto& [name, f] : cases) {
        if (name == "type_three" || name == "oversized_count")
            continue;
        file.SetFormatVersion(f.version);
        // Every proper prefix must throw, starting with no bytes at all. The full length is
        // excluded because these records are valid when complete.
        for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
            MemStorage in(ByteString(f.bytes.substr(0, cut)), false);
            TRow row;
            EXPECT_THROW(row.Read(&file, in), IException) << name << " cut at " << cut;
        }
    }
}

} // namespace textrowtest
