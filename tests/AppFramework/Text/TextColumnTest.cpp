// The text column: row access, mapping positions onto rows for insertion, removal and replacement, styling
// and tri-state queries, paragraph alignment, reflow marks, visible rows and placement, text ranges, lines,
// formatted text, and the column record against struct-built fixtures.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/Edit/MleContentMgr.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TText.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "AppFramework/Text/TextRecordCases.h"
#include "ColumnFakes.h"
#include "RowFakes.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace textcolumntest {

using columnfakes::colOf;
using columnfakes::rowTexts;
using columnfakes::textOf;
using Texts = std::vector<std::wstring>;

// An index past the end is forgiven only while the column is empty: index 5 then yields the first
// row, but with three rows present index 5 yields null.
TEST(TextColumn, RowAccessAppendsAtTheCountAndCopiesOnlyRowsWithRuns) {
    TCol empty;
    TRow* first = empty.GetOrAddRow(5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(empty.GetRowCount(), 1u);
    auto col = colOf({{L"ab", false}, {L"cd", false}});
    EXPECT_EQ(col->GetOrAddRow(1), col->GetRowPtr(1));
    TRow* added = col->GetOrAddRow(2);
    ASSERT_NE(added, nullptr) << "the index equal to the row count appends";
    EXPECT_EQ(col->GetRowCount(), 3u);
    EXPECT_EQ(col->GetOrAddRow(5), nullptr);
    EXPECT_EQ(col->GetRow(added), 2u);
    EXPECT_EQ(col->GetPreviousRow(col->GetRowPtr(0)), nullptr);
    EXPECT_EQ(col->GetPreviousRow(added), col->GetRowPtr(1));

    // Clone hands over a raw pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<TCol> copy(col->Clone());
    EXPECT_EQ(rowTexts(*copy), (Texts{L"ab", L"cd"})) << "the row without runs is not copied";
    // This measures the original, which still has the added row without runs: 2 + 1 + 2 + 1 + 0 =
    // 6.
    EXPECT_EQ(col->GetRange(), 6) << "two characters a row and one position per break";
}

// Rows share one run of positions in which each break takes one. "ab" holds cursors 0 to 2 and
// "cd" holds 3 to 5, so 2 still types at the end of the first row, 3 at the start of the second,
// and 9 is pulled back to the end of the last row.
TEST(TextColumn, InsertAndRemoveFindTheirRow) {
    struct Case {
        int at;
        Texts rows;
    } cases[] = {{2, {L"abX", L"cd"}}, {3, {L"ab", L"Xcd"}}, {9, {L"ab", L"cdX"}}, {0, {L"Xab", L"cd"}}};
    for (const Case& c : cases) {
        auto col = colOf({{L"ab", false}, {L"cd", false}});
        EXPECT_TRUE(col->Insert(TCursor(c.at, 0), L'X')) << c.at;
        EXPECT_EQ(rowTexts(*col), c.rows) << c.at;
        EXPECT_TRUE(col->GetReflowPending());
    }
    auto col = colOf({{L"ab", false}, {L"cd", false}});
    // The "1" joins the "a" before the cursor and the "2" goes in front of the "b" after it. The
    // row "cd" is not drawn into the split.
    col->Insert(TCursor(1, 0), QXString<wchar_t>(L"1\r2"));
    EXPECT_EQ(rowTexts(*col), (Texts{L"a1", L"2b", L"cd"})) << "a return splits the row into paragraphs";
    EXPECT_TRUE(col->GetRowPtr(0)->Runs().back()->GetHardReturn());

    auto past = colOf({{L"ab", false}, {L"cd", false}});
    past->Remove(TCursor(40, 0));
    EXPECT_EQ(rowTexts(*past), (Texts{L"ab", L"cd"})) << "past the text: at the end of the last row";
    // Position 3 is the start of the second row, so "c" goes. Position 2 would be the end of the
    // first row, in front of the break.
    past->Remove(TCursor(3, 0));
    EXPECT_EQ(rowTexts(*past), (Texts{L"ab", L"d"})) << "the character after the position";

    TCol one;
    const IFontDesc kept(QXString<char>("Liberation Serif"), 20, 2, 1, 0.0f, 0);
    one.SetDefaultFontDesc(kept);
    one.Append(L'x');
    // The default is changed after the character is typed, so that the character's font and the
    // column's default differ. Only then can the check below tell that the removal took its font
    // from the character.
    one.SetDefaultFontDesc(IFontDesc());
    EXPECT_TRUE(one.Remove(TCursor(0, 0)));
    EXPECT_EQ(one.GetRowCount(), 0u);
    IFontDesc now;
    one.GetDefaultFontDesc(now);
    EXPECT_EQ(now, kept) << "the last character's font stays the default";
}

// A row that loses its last character keeps the row breaks around it: every break is a position, and a
// paragraph end a line of the text. The text with its paragraph ends and the positions stay in step.
TEST(TextColumn, EmptiedRowsKeepTheirBreaks) {
    struct Case {
        const char* name;
        std::vector<std::pair<const wchar_t*, bool>> rows;
        int begin, end; // a cursor when equal
        bool result;
        const wchar_t* text; // with line feeds at the paragraph ends
        int range;
        size_t rowCount;
    } cases[] = {
        // The last row behind a paragraph end: its break keeps its position.
        {"last row", {{L"abc", true}, {L"x", false}}, 4, 4, true, L"abc\n", 4, 2},
        {"last row, selected", {{L"abc", true}, {L"x", false}}, 4, 5, true, L"abc\n", 4, 2},
        {"last row and its break", {{L"abc", true}, {L"x", false}}, 3, 5, true, L"abc", 3, 1},
        {"last rows, selected", {{L"abc", true}, {L"x", true}, {L"y", false}}, 4, 7, true, L"abc\n", 4, 2},
        {"past the end behind a paragraph end", {{L"abc", true}, {L"", false}}, 40, 40, false, L"abc\n", 4, 2},
        // A paragraph of one character: its end stays, an empty line.
        {"one-character paragraph", {{L"abc", true}, {L"x", true}, {L"def", false}}, 4, 4, true,
         L"abc\n\ndef", 8, 3},
        {"first paragraph", {{L"x", true}, {L"def", false}}, 0, 0, true, L"\ndef", 4, 2},
        {"empty paragraph", {{L"abc", true}, {L"", true}, {L"def", false}}, 4, 4, false, L"abc\n\ndef", 8, 3},
        // Breaks that are no paragraph end, and the only row, go with the row.
        {"wrapped last row", {{L"abc", false}, {L"x", false}}, 4, 4, true, L"abc", 3, 1},
        {"wrapped row", {{L"abc", false}, {L"x", false}, {L"def", false}}, 4, 4, true, L"abcdef", 7, 2},
        {"only row", {{L"x", false}}, 0, 0, true, L"", 0, 0},
    };
    // In "last row", "abc" spans 0 to 3 and "x" 4 to 5. Removing "x" leaves an empty second row,
    // so the range is 3 + 1 + 0 = 4. Starting the selection at 3 also takes the paragraph end, and
    // with it the row, which leaves 3. In "wrapped row" the middle row goes with its break and the
    // range drops from 9 to 3 + 1 + 3 = 7.
    for (const Case& c : cases) {
        auto col = colOf(c.rows);
        // The two overloads are not interchangeable: a cursor removes the character after it,
        // while a selection removes what lies between its ends, breaks included.
        const bool result = c.begin == c.end ? col->Remove(TCursor(c.begin, 0))
                                             : col->Remove(TSelection(c.begin, c.end));
        EXPECT_EQ(result, c.result) << c.name;
        QXString<wchar_t> text;
        col->GetFormattedText(text, false);
        EXPECT_EQ(std::wstring(text), c.text) << c.name;
        EXPECT_EQ(col->GetRange(), c.range) << c.name;
        EXPECT_EQ(col->GetRowCount(), c.rowCount) << c.name;
        // Typing where a paragraph's only character was puts it back.
        const std::wstring left(c.text);
        // Only removals of at most one position at the start of a paragraph can be undone by
        // typing one "x". The result is tested first because the case at 40 would otherwise index
        // far outside the text. For "wrapped last row" the index equals the length of "abc", which
        // reads the string's terminating null and so skips the case.
        if (c.result && c.end - c.begin <= 1 && (c.begin == 0 || left[size_t(c.begin - 1)] == L'\n')) {
            col->Insert(TCursor(c.begin, 0), L'x');
            col->GetFormattedText(text, false);
            QXString<wchar_t> original;
            // The expected text comes from a fresh column with the same rows, so paragraph ends
            // are compared along with the characters.
            colOf(c.rows)->GetFormattedText(original, false);
            EXPECT_EQ(std::wstring(text), std::wstring(original)) << c.name;
        }
    }
    // The emptied paragraph keeps the deleted text's font for what is typed next.
    auto col = colOf({{L"abc", true}, {L"x", true}, {L"def", false}});
    const IFontDesc serif(QXString<char>("Liberation Serif"), 20, 2, 1, 0.0f, 0);
    // Positions 4 to 5 cover just the "x", so its font differs from that of both neighbours. A "y"
    // that took its font from "abc" or "def" would fail the check.
    col->SetFontDesc(serif, TSelection(4, 5));
    col->Remove(TCursor(4, 0));
    col->Insert(TCursor(4, 0), L'y');
    IFontDesc now;
    ASSERT_TRUE(col->GetFontDesc(TSelection(4, 5), now));
    EXPECT_EQ(now, serif);
}

// A selection holding nothing but row breaks reaches into no row; removing it still takes the paragraph ends
// it holds, and the next layout joins the rows. A wrapped break holds no paragraph end: nothing changes.
TEST(TextColumn, RemovingSelectedBreaksAloneJoinsParagraphs) {
    struct Case {
        std::vector<std::pair<const wchar_t*, bool>> rows;
        int begin, end;
        bool result;
        const wchar_t* text;
    } cases[] = {
        {{{L"abc", true}, {L"def", false}}, 3, 4, true, L"abcdef"},
        {{{L"", true}, {L"def", false}}, 0, 1, true, L"def"},
        {{{L"abc", true}, {L"", true}, {L"def", false}}, 3, 5, true, L"abcdef"},
        {{{L"abc", false}, {L"def", false}}, 3, 4, false, L"abcdef"},
    };
    // The text is compared rather than the rows, since the rows stay apart until a layout. In the
    // third case "abc" ends at 3, the empty paragraph sits at 4 and "def" starts at 5, so 3 to 5
    // holds two paragraph ends and both go.
    for (const Case& c : cases) {
        auto col = colOf(c.rows);
        EXPECT_EQ(col->Remove(TSelection(c.begin, c.end)), c.result) << c.begin << "-" << c.end;
        QXString<wchar_t> text;
        col->GetFormattedText(text, false);
        EXPECT_EQ(std::wstring(text), c.text) << c.begin << "-" << c.end;
    }
}

TEST(TextColumn, ReplaceAcrossRowsKeepsTheUnselectedTail) {
    auto col = colOf({{L"abc", false}, {L"def", false}, {L"ghi", false}});
    // Row spans (0, 3), (4, 7), (8, 11): from the middle of the first row to the middle of the third.
    EXPECT_TRUE(col->Replace(TSelection(1, 9), QXString<wchar_t>(L"X")));
    QXString<wchar_t> all;
    col->GetText(all);
    EXPECT_EQ(std::wstring(all), L"aXhi");

    TCol empty;
    // A column without rows has nothing to map the selection onto, so the replacement has to
    // create the first row itself.
    EXPECT_TRUE(empty.Replace(TSelection(0, 0), QXString<wchar_t>(L"new")));
    EXPECT_EQ(rowTexts(empty), (Texts{L"new"}));
}

TEST(TextColumn, StylingAndTriStateQueriesWorkPerRow) {
    struct Case {
        const char* name;
        TSelection secondBold;
        int answer;
    } cases[] = {{"all and none", TSelection(0, 0), 0},
                 {"all and some", TSelection(0, 1), 1},
                 {"all and all", TSelection(0, 2), 2}};
    for (const Case& c : cases) {
        // The first row is bold throughout and the second decides the answer: plain gives 0, half
        // bold gives 1 and fully bold gives 2. One plain row is therefore enough to turn the whole
        // answer to 0, not to the mixed value 1.
        auto col = colOf({{L"ab", false}, {L"cd", false}});
        col->SetBold(TSelection(0, 2), true);
        // The case gives the selection relative to the second row, which starts at position 3. An
        // end of 0 means that nothing there is made bold.
        if (c.secondBold.End() > 0)
            col->SetBold(TSelection(3 + c.secondBold.Begin(), 3 + c.secondBold.End()), true);
        EXPECT_EQ(col->GetBold(TSelection(0, 5)), c.answer) << c.name;
    }
    auto col = colOf({{L"ab", false}, {L"cd", false}});
    col->SetBold(TSelection(2, 3), true);
    EXPECT_EQ(col->GetBold(TSelection(0, 5)), 0) << "a selection of the row break styles nothing";
    // The unusual colours make a partly written result show up. The selection from 1 to 4 takes in
    // "b" and "c" from two rows, and the refused query must leave the caller's value as it was.
    IFontStyle out(IRGB(1, 2, 3), IRGB(4, 5, 6), false, 2, 0, 0);
    const IFontStyle before = out;
    EXPECT_FALSE(col->GetFontStyle(TSelection(1, 4), out));
    EXPECT_EQ(out, before);
    // Positions 3 to 4 hold only the "c". Styling part of a row must not change its text, which
    // the last check of this test confirms.
    col->SetTextColor(TSelection(3, 4), IRGB(9, 9, 9));
    EXPECT_TRUE(col->GetFontStyle(TSelection(3, 4), out));
    EXPECT_EQ(out.m_textColor, IRGB(9, 9, 9));
    EXPECT_EQ(rowTexts(*col), (Texts{L"ab", L"cd"}));
}

// The rows start at positions 0, 3, 6 and 9. A caret at 7 is in "ef" and one at 4 is in "cd", yet
// both align the two rows, because the change spreads back to the row after the previous paragraph
// end and forward to the row that ends the paragraph.
TEST(TextColumn, HorizontalAlignmentCoversWholeParagraphs) {
    struct Case {
        int caret;
        std::vector<int32_t> aligned;
    } cases[] = {{7, {0, 2, 2, 0}}, {4, {0, 2, 2, 0}}, {1, {2, 0, 0, 0}}, {10, {0, 0, 0, 2}}};
    for (const Case& c : cases) {
        // Paragraphs "ab" and "cdef" (two rows), then "gh".
        auto col = colOf({{L"ab", true}, {L"cd", false}, {L"ef", true}, {L"gh", false}});
        col->SetHorzAlign(TSelection(c.caret, c.caret), 2);
        std::vector<int32_t> got;
        for (TRow* row : col->Rows())
            got.push_back(row->GetHorzAlign());
        EXPECT_EQ(got, c.aligned) << c.caret;
    }
}

// A new column is pending without naming a row. The first mark replaces kNoRow, and later marks
// can only lower the row: 5, then 3, and 7 changes nothing. The column has no rows here, so a mark
// is kept even when its row does not exist.
TEST(TextColumn, ReflowMarksKeepTheLowestRow) {
    TCol col;
    EXPECT_TRUE(col.GetReflowPending());
    EXPECT_EQ(col.GetFirstDirtyRow(), TCol::kNoRow);
    for (unsigned row : {5u, 3u, 7u})
        col.SetForReflow(row);
    EXPECT_EQ(col.GetFirstDirtyRow(), 3u);
}

TEST(TextColumn, VisibleRowsAndPlacementFromTheScrollRow) {
    TCol col;
    for (unsigned h : {10u, 12u, 14u}) {
        auto* row = new rowfakes::OpenRow();
        row->m_runs.push_back(new rowfakes::Metered(h, 0, 30));
        col.AppendRow(row);
    }
    // The first two rows take 10 + 12 = 22 of the 25 units and the third would reach 36. It shows
    // only in part, so it counts with false and is left out with true.
    col.SetColRect(tRect<float>(0, 0, 100, 25));
    EXPECT_EQ(col.GetNumberVisibleRows(false), 3u);
    EXPECT_EQ(col.GetNumberVisibleRows(true), 2u);
    EXPECT_EQ(col.GetTotalRowHeight(2), 22);

    col.SetColRect(tRect<float>(0, 100, 100, 200));
    // The second number of the cursor is the scroll row. Row 2 sits at the top of the rectangle, y
    // = 100, and the rows before it are stacked upwards by their own heights: 100 - 12 = 88, then
    // 88 - 10 = 78.
    const TCursor origin(0, 2);
    const TTextUpdateContext ctx(nullptr, col.GetColRect(), &origin, TTextUpdateContext::kAllRows, 0, 4);
    col.SetEachRowsLocation(&origin, ctx);
    EXPECT_EQ(col.GetRowPtr(2)->GetLocation().y, 100.0f);
    EXPECT_EQ(col.GetRowPtr(1)->GetLocation().y, 88.0f);
    EXPECT_EQ(col.GetRowPtr(0)->GetLocation().y, 78.0f);
}

TEST(TextColumn, TextRangesAndLines) {
    auto col = colOf({{L"ab", false}, {L"cd", false}});
    QXString<wchar_t> text(L">");
    col->GetText(text);
    EXPECT_EQ(std::wstring(text), L">abcd") << "the whole text is appended";
    struct Case {
        TSelection range;
        const wchar_t* text;
    } cases[] = {{TSelection(1, 4), L"bc"},
                 {TSelection(2, 4), L"c"},
                 {TSelection(0, 5), L"abcd"},
                 {TSelection(2, 3), L""},
                 {TSelection(4, 5), L"d"}};
    // Unlike the call without a range, this one replaces what the string held, so the loop can
    // reuse one string. A break takes a position but adds no character: 1 to 4 gives "bc", and 2
    // to 3 gives nothing.
    for (const Case& c : cases) {
        col->GetText(text, c.range);
        EXPECT_EQ(std::wstring(text), c.text) << c.range.Begin() << "," << c.range.End();
    }

    auto lines = colOf({{L"ab", false}, {L"cd", true}, {L"ef", false}});
    EXPECT_TRUE(lines->GetLine(1, text, false));
    EXPECT_EQ(std::wstring(text), L"ef");
    auto paragraphs = colOf({{L"ab", true}, {L"cd", false}, {L"ef", false}});
    EXPECT_TRUE(paragraphs->GetLine(1, text, false));
    EXPECT_EQ(std::wstring(text), L"cdef");
    EXPECT_EQ(paragraphs->GetNumberOfLines(false), 2u);
    EXPECT_EQ(paragraphs->GetNumberOfLines(true), 3u);
    EXPECT_TRUE(paragraphs->GetLine(2, text, true));
    EXPECT_EQ(std::wstring(text), L"ef");
    EXPECT_FALSE(paragraphs->GetLine(3, text, true));
    TSelection line(4, 4);
    paragraphs->GetSelectionForLine(1, line, false);
    EXPECT_EQ(line, TSelection(0, 0));
}

TEST(TextColumn, FormattedTextEndsParagraphsWithLineEnds) {
    TCol col;
    // The carriage return ends a paragraph and the line feed after it is dropped. The final return
    // closes "cd" without opening an empty row behind it.
    col.SetFormattedText(QXString<wchar_t>(L"ab\r\ncd\r"));
    EXPECT_EQ(rowTexts(col), (Texts{L"ab", L"cd"}));
    for (TRow* row : col.Rows())
        EXPECT_TRUE(row->Runs().front()->GetHardReturn());
    QXString<wchar_t> text;
    col.GetFormattedText(text, true);
    EXPECT_EQ(std::wstring(text), L"ab\r\ncd\r\n");
    col.GetFormattedText(text, false);
    EXPECT_EQ(std::wstring(text), L"ab\ncd\n");
    // The selection holds "b", the break and "c". The break is one position but is written as two
    // characters when both line ends are asked for.
    col.GetFormattedText(text, TSelection(1, 4), true);
    EXPECT_EQ(std::wstring(text), L"b\r\nc");
    text = L"kept";
    // An empty selection leaves the caller's string alone instead of clearing it.
    col.GetFormattedText(text, TSelection(3, 3), true);
    EXPECT_EQ(std::wstring(text), L"kept");

    // A line feed without a carriage return is no paragraph end: it is dropped and the text around
    // it closes up.
    col.SetFormattedText(QXString<wchar_t>(L"ab\ncd"));
    EXPECT_EQ(rowTexts(col), (Texts{L"abcd"}));
    col.SetFormattedText(QXString<wchar_t>());
    EXPECT_EQ(col.GetRowCount(), 0u);

    // The samples include blank paragraphs, at the start and in the middle, and a text that ends
    // with a line end. Only the form with both characters can be read back, because the form with
    // line feeds alone loses its paragraphs.
    for (const wchar_t* t : {L"one\r\ntwo\r\n\r\nthree", L"\r\n\r\nx", L"a\r\nb\r\n"}) {
        col.SetFormattedText(QXString<wchar_t>(t));
        col.GetFormattedText(text, true);
        EXPECT_EQ(std::wstring(text), std::wstring(t)) << "written with both ends, read back the same";
        col.GetFormattedText(text, false);
        TCol single;
        single.SetFormattedText(text);
        EXPECT_EQ(single.GetNumberOfLines(false), 1u) << "line feeds alone give one paragraph";
    }
}

TEST(TextColumn, ManyReturnsGiveOneRowEach) {
    // Split in one pass: a text of 100,000 carriage returns stays cheap.
    TCol col;
    col.SetFormattedText(QXString<wchar_t>(std::wstring(100000, L'\r')));
    // Each return closes one empty row and none follows the last, so rows and paragraphs both
    // number exactly 100,000.
    EXPECT_EQ(col.GetRowCount(), 100000u);
    EXPECT_EQ(col.GetNumberOfLines(false), 100000u);
}

TEST(TextColumn, ReturnsAndTabsSplitRows) {
    auto col = colOf({{L"abcd", true}});
    col->InsertReturnAt(TCursor(2, 0));
    EXPECT_EQ(rowTexts(*col), (Texts{L"ab", L"cd"}));
    EXPECT_TRUE(col->GetRowPtr(0)->Runs().back()->GetHardReturn());
    EXPECT_TRUE(col->GetRowPtr(1)->Runs().back()->GetHardReturn()) << "the tail keeps the paragraph end";
    // At a row's start there is no text to split off, so an empty row that ends its paragraph goes
    // in front and "ab" moves down unchanged.
    col->InsertReturnAt(TCursor(0, 0));
    EXPECT_EQ(rowTexts(*col), (Texts{L"", L"ab", L"cd"})) << "a return at a row's start goes before its text";
    QXString<wchar_t> text;
    col->GetFormattedText(text, false);
    EXPECT_EQ(std::wstring(text), L"\nab\ncd\n");

    auto tabbed = colOf({{L"ab", false}});
    // The cursor is at the end of the text, so no characters move down. The tab is a property of
    // the new row's first run, and unlike a return it does not end the paragraph above.
    tabbed->InsertTabAt(TCursor(2, 0), 4);
    ASSERT_EQ(tabbed->GetRowCount(), 2u);
    EXPECT_TRUE(tabbed->GetRowPtr(1)->Runs().front()->GetHasTab()) << "an empty clone carries the tab";
    EXPECT_FALSE(tabbed->GetRowPtr(0)->Runs().back()->GetHardReturn());
}

// Column records against struct-built fixtures.
class TextColumnRecord : public ::testing::Test {
protected:
    void SetUp() override {
        // This comes first because the tests fetch fonts and styles from the file's tables by
        // index.
        texttest::registerRecordFonts(file);
        file.SetFormatVersion(0x90014);
        // The expected bytes come from a separate script and not from the column's own writer, so
        // an error shared by Write and Read cannot hide. Each record arrives as a name, a version
        // and a hex string, separated by white space.
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("AppFramework/Text/col_records.py")}));
        std::string name, version, hex;
        while (lines >> name >> version >> hex)
            cases[name] = testsupport::bytes(hex);
        // A script that fails or prints too little stops the test here, before a lookup by name
        // could throw.
        ASSERT_EQ(cases.size(), 6u);
    }
    // The column's fonts and styles are registered with the file before the column is written, so
    // tests should write through this helper rather than call Write directly.
    ByteString write(TCol& col) {
        col.RegisterSharedResources(file);
        MemStorage out(true);
        col.Write(&file, out);
        return out.m_buffer;
    }
    FileBase file{"Scene"};
    std::map<std::string, ByteString> cases;
};

TEST_F(TextColumnRecord, RoundTripsTheStructBytes) {
    TCol empty;
    empty.SetDefaultFontDesc(file.GetFontTable().GetFont(0));
    empty.SetDefaultFontStyle(file.GetStyleTable().GetStyle(0));
    EXPECT_EQ(testsupport::hex(write(empty)), testsupport::hex(cases.at("empty")));

    TCol col;
    col.SetDefaultFontDesc(file.GetFontTable().GetFont(0));
    col.SetDefaultFontStyle(file.GetStyleTable().GetStyle(0));
    col.SetFormattedText(QXString<wchar_t>(L"ab\r\ncd"));
    // The defaults change after the text is set, so the rows keep font 0 while the column's
    // default becomes font 1. A record that stored only one of them would not match.
    col.SetDefaultFontDesc(file.GetFontTable().GetFont(1));
    col.SetDefaultFontStyle(file.GetStyleTable().GetStyle(1));
    EXPECT_EQ(testsupport::hex(write(col)), testsupport::hex(cases.at("other_defaults")));

    for (const char* name : {"empty", "other_defaults"}) {
        TCol back;
        MemStorage in(cases.at(name), false);
        back.Read(&file, in);
        // Reading must end exactly at the end of the record, since bytes left over would go
        // unnoticed in the values alone.
        EXPECT_EQ(in.Tell(), in.Size()) << name;
        EXPECT_EQ(testsupport::hex(write(back)), testsupport::hex(cases.at(name))) << name;
        IFontDesc desc;
        back.GetDefaultFontDesc(desc);
        EXPECT_EQ(desc, file.GetFontTable().GetFont(std::string(name) == "empty" ? 0 : 1)) << name;
    }
    TCol back;
    MemStorage in(cases.at("other_defaults"), false);
    back.Read(&file, in);
    EXPECT_EQ(rowTexts(back), (Texts{L"ab", L"cd"}));
    EXPECT_EQ(back.GetRowPtr(0)->GetFontDesc(), file.GetFontTable().GetFont(0));
    EXPECT_TRUE(back.GetReflowPending());
    // A column that was read is marked from its first row, whereas a newly made one is pending
    // with no row named.
    EXPECT_EQ(back.GetFirstDirtyRow(), 0u);
}

// A row that goes on after a run ending its paragraph: a column keeps its rows as the record has them (a list
// box's column holds one item per row), a multi-line edit's content splits it as it is read, so that its save
// is the split form and reads back to the same bytes (before, the layout split such rows only as far as it had
// reached, and each save could give other rows).
TEST_F(TextColumnRecord, AnEditSplitsARowGoingOnAfterAReturnAsItIsRead) {
    TCol col;
    MemStorage in(cases.at("return_inside_row"), false);
    col.Read(&file, in);
    EXPECT_EQ(col.GetRowCount(), 1u);

    // The same bytes give one row in a plain column and two here, so the split belongs to the
    // content manager's reading and not to the column's.
    MleContentMgr content(0); // content of the first kind: its rows are this column's
    MemStorage record(cases.at("return_inside_row"), false);
    content.Read(&file, record, false);
    EXPECT_EQ(rowTexts(content.activeColumn()), (Texts{L"ab", L"cd"}));
    const ByteString saved = write(content.activeColumn());
    EXPECT_EQ(testsupport::hex(saved), testsupport::hex(cases.at("return_inside_row_split")));
    MleContentMgr back(0);
    // Reading the saved form again must change nothing: the rows are already split, so a second
    // save gives the same bytes.
    MemStorage again(saved, false);
    back.Read(&file, again, false);
    EXPECT_EQ(testsupport::hex(write(back.activeColumn())), testsupport::hex(saved));

    // Only rows are split: a line feed inside a run's text stays text, and the record is saved as read.
    MleContentMgr fed(0);
    MemStorage lineFeed(cases.at("line_feed_in_run"), false);
    fed.Read(&file, lineFeed, false);
    EXPECT_EQ(rowTexts(fed.activeColumn()).back(), L"a\nb");
    EXPECT_EQ(testsupport::hex(write(fed.activeColumn())), testsupport::hex(cases.at("line_feed_in_run")));
}

TEST_F(TextColumnRecord, DamagedRecordsThrowAndLeaveTheRows) {
    const ByteString& whole = cases.at("other_defaults");
    // Every proper prefix is tried, from no bytes at all up to one byte short. A fresh column is
    // made for each cut, so that rows damaged by one failed read cannot affect the next.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        auto col = colOf({{L"kept", false}});
        MemStorage in(ByteString(whole.substr(0, cut)), false);
        EXPECT_THROW(col->Read(&file, in), IException) << "cut at " << cut;
        EXPECT_EQ(rowTexts(*col), (Texts{L"kept"})) << cut;
    }
    TCol col;
    // Here the column starts empty, so the check shows that no rows from the failed read stay
    // behind.
    MemStorage in(cases.at("oversized_count"), false);
    EXPECT_THROW(col.Read(&file, in), IException);
    EXPECT_EQ(col.GetRowCount(), 0u);
}

} // namespace textcolumntest
