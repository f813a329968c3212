// The second-generation column with the fixed-advance font renderer: the re-pouring reflow (moving the last
// word, cutting a long word, a run alone on its line, hanging spaces, alignment past a line end, the empty
// last row), vertical alignment, editing across abutting rows, plain formatted text, the queries (words,
// paragraphs, lines, caret, hit, selection rectangles, the scrolled drawing), and the record against
// struct-built fixtures.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/TCol2.h"
#include "AppFramework/Text/TRow2.h"
#include "AppFramework/Text/TTab.h"
#include "AppFramework/Text/TText2.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "AppFramework/Text/TextRecordCases.h"
#include "RowFakes.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "TextFakes.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace textcolumn2test {

using R = tRect<float>;
using Rows = std::vector<std::string>;

// Describes one run for the builders below; with both flags left out it is plain text that ends
// softly, so a reflow may join it to what follows.
struct RunDesc {
    const wchar_t* text;
    bool lineEnd = false;
    bool bold = false;
};

// The run is returned as a raw pointer, which the callers pass straight to a row's AppendRun.
TText2* text2(const RunDesc& desc) {
    auto* run = new TText2();
    run->SetText(QXString<wchar_t>(desc.text));
    run->SetHardReturn(desc.lineEnd);
    run->SetBold(desc.bold);
    return run;
}

// One row per entry, each holding its runs.
std::unique_ptr<TCol2> colOf(std::initializer_list<std::initializer_list<RunDesc>> rows,
                             std::initializer_list<int32_t> aligns = {}) {
    // No layout happens here: the rows stay exactly as listed until a test calls layOut, which
    // lets a test start from soft breaks a reflow would not have chosen.
    auto col = std::make_unique<TCol2>();
    auto align = aligns.begin();
    for (const auto& runs : rows) {
        TRow* row = col->CreateNewRow();
        for (const RunDesc& desc : runs)
            row->AppendRun(text2(desc));
        // The alignments are used up row by row; when the list is shorter than the rows, the
        // remaining rows keep the alignment they were created with.
        if (align != aligns.end())
            row->SetHorzAlign(*align++);
        col->AppendRow(row);
    }
    return col;
}

// Each row's runs: "|" between runs, "/" for a line end, "*" before a bold run.
Rows layoutOf(const TCol& col) {
    // The runs "ab" with a line end and bold "cd" in one row give "ab/|*cd", and a row without
    // runs gives an empty string. The separator depends on the text gathered so far, so an empty
    // plain first run leaves no bar behind it. Characters are narrowed to char, which is enough
    // for the ASCII texts used here.
    Rows out;
    for (TRow* row : col.Rows()) {
        std::string s;
        for (TRun* run : row->Runs()) {
            QXString<wchar_t> t;
            run->GetText(t);
            s += (s.empty() ? "" : "|") + std::string(run->GetFontDesc().m_effects & 1 ? "*" : "") +
                 std::string(t.begin(), t.end()) + (run->GetHardReturn() ? "/" : "");
        }
        out.push_back(s);
    }
    return out;
}

std::vector<int32_t> alignsOf(const TCol& col) {
    std::vector<int32_t> out;
    for (TRow* row : col.Rows())
        out.push_back(row->GetHorzAlign());
    return out;
}

// A run as wide as the whole line that places no character.
struct Wide : TText2 {
    // With its 150 it is wider than the 100 of a default layout, and refusing to combine keeps it
    // a run of its own. m_fit is the number of characters it claims will fit, which a test can
    // raise to 1.
    Wide() { SetText(QXString<wchar_t>(L"#")); }
    unsigned GetWidth() const override { return 150; }
    unsigned NumCharsThatFit(const tRect<float>&) override { return m_fit; }
    unsigned m_fit = 0;
    _tType GetType() const override { return kGraphic; }
    bool CanCombine() const override { return false; }
    bool CanCombineWith(TRun&, bool) const override { return false; }
    TRun* Clone() override { return new Wide(*this); }
};

class TextColumn2 : public textfakes::FixedFontTest {
protected:
    // Lays the column out 100 wide (space 5, "i" 4, "W" 15, other characters 10).
    static bool layOut(TCol2& col, float width = 100) {
        // The rectangle has to be set first, because a column without a size declines to reflow.
        // The same width goes into the update context so that both agree.
        col.SetColRect(R(0, 0, width, 200));
        return col.UpdateText(
            TTextUpdateContext(nullptr, R(0, 0, width, 200), nullptr, TTextUpdateContext::kAllRows, 0, 5));
    }
};

TEST_F(TextColumn2, ReflowBreaksLines) {
    struct Case {
        const char* name;
        std::unique_ptr<TCol2> col;
        Rows rows;
    };
    // The widths decide the cases. "aaaa bbbbbb" needs 40 + 5 + 60 = 105, so its last word moves.
    // "aa bb" with eight bold characters needs 125, and the only space lies inside the first run,
    // so that run is split and "bb" moves along to fill the next line exactly. Fifteen letters
    // without a space are cut after ten. Eight letters and six spaces reach 110, but the spaces
    // may pass the edge, and only "bb" wraps.
    Case cases[] = {
        {"the last word moves", colOf({{{L"aaaa bbbbbb"}}}), {"aaaa ", "bbbbbb"}},
        {"back-up over a run", colOf({{{L"aaaa "}, {L"bbbbbb", false, true}}}), {"aaaa ", "*bbbbbb"}},
        {"back-up splits at the space",
         colOf({{{L"aa bb"}, {L"cccccccc", false, true}}}),
         {"aa ", "bb|*cccccccc"}},
        {"a long word is cut", colOf({{{L"abcdefghijklmno"}}}), {"abcdefghij", "klmno"}},
        {"spaces hang", colOf({{{L"aaaaaaaa      bb"}}}), {"aaaaaaaa      ", "bb"}},
        {"spaces of the next run hang",
         colOf({{{L"aaaaaaaaa   "}, {L"   bb", false, true}}}),
         {"aaaaaaaaa   |*   ", "*bb"}},
        {"a line end ends the row", colOf({{{L"ab", true}, {L"cd"}}}), {"ab/", "cd"}},
        {"rows join up", colOf({{{L"ab"}}, {{L"cd", true}}, {{L"e"}}}), {"abcd/", "e"}},
        {"the empty last row", colOf({{{L"ab", true}}}), {"ab/", ""}},
        {"no runs keep one row", colOf({{}, {}}), {""}},
    };
    // The pending flag is checked as well, since a finished reflow has to clear it; otherwise the
    // column would count as still waiting for layout.
    for (Case& c : cases) {
        EXPECT_TRUE(layOut(*c.col)) << c.name;
        EXPECT_EQ(layoutOf(*c.col), c.rows) << c.name;
        EXPECT_FALSE(c.col->GetReflowPending()) << c.name;
    }

    // The middle run reports that none of its characters fit, even on an empty line. It gets a
    // line to itself, so the layout moves on to "cd" instead of stalling on it.
    TCol2 alone;
    TRow* row = alone.CreateNewRow();
    row->AppendRun(text2({L"ab"}));
    row->AppendRun(new Wide());
    row->AppendRun(text2({L"cd"}));
    alone.AppendRow(row);
    layOut(alone);
    EXPECT_EQ(layoutOf(alone), (Rows{"ab", "#", "cd"})) << "a run that places nothing stands alone";

    TCol2 ended;
    auto* wide = new Wide();
    // Now the single character is accepted but the run's line end comes after it. The line end has
    // to stay with its run, and the second row is just the empty one that follows a final line
    // end.
    wide->m_fit = 1;
    wide->SetHardReturn(true);
    TRow* only = ended.CreateNewRow();
    only->AppendRun(wide);
    ended.AppendRow(only);
    layOut(ended);
    EXPECT_EQ(layoutOf(ended), (Rows{"#/", ""})) << "the line end is not cut off onto a line of its own";
}

TEST_F(TextColumn2, AlignmentCarriesPastALineEnd) {
    // The second paragraph needs 80 + 5 + 40 = 125 and wraps, so the reflow has to create a third
    // row and pick an alignment for it.
    auto col = colOf({{{L"ab", true}}, {{L"cccccccc dddd"}}}, {2, 1});
    layOut(*col);
    EXPECT_EQ(layoutOf(*col), (Rows{"ab/", "cccccccc ", "dddd"}));
    EXPECT_EQ(alignsOf(*col), (std::vector<int32_t>{2, 1, 1})) << "the continuation keeps its paragraph's";
}

TEST_F(TextColumn2, LeftAloneWhenSuspendedEmptyOrZeroSized) {
    const TTextUpdateContext ctx(nullptr, R(0, 0, 100, 200), nullptr, TTextUpdateContext::kAllRows, 0, 5);
    auto suspended = colOf({{{L"aaaa bbbbbb"}}});
    suspended->SetColRect(R(0, 0, 100, 200));
    // The rectangle is valid here, so the suspension alone is what stops the reflow.
    suspended->SetNoReflow(true);
    EXPECT_FALSE(suspended->Reflow(ctx, 0, true, nullptr));
    EXPECT_TRUE(suspended->GetReflowPending()) << "flags untouched";
    // This column never gets a rectangle, which is the second reason to decline.
    auto zero = colOf({{{L"aaaa bbbbbb"}}});
    EXPECT_FALSE(zero->Reflow(ctx, 0, true, nullptr));
    // A column without rows stays without them; the reflow does not add an empty row to it.
    TCol2 empty;
    empty.SetColRect(R(0, 0, 100, 200));
    EXPECT_FALSE(empty.Reflow(ctx, 0, true, nullptr));
    EXPECT_EQ(empty.GetRowCount(), 0u);
    EXPECT_EQ(layoutOf(*suspended), Rows{"aaaa bbbbbb"});
    EXPECT_EQ(layoutOf(*zero), Rows{"aaaa bbbbbb"});
}

TEST_F(TextColumn2, VerticalAlignmentOffsetsTheRows) {
    // Three rows of 20 take 60. Alignment 2 puts the spare 40 above them, and alignment 1 puts
    // half of it there: (101 - 60) / 2 = 20.5, of which the whole 20 is used, so the rows start on
    // a whole unit.
    struct Case {
        int32_t alignment;
        float height;
        float firstTop;
    } cases[] = {{0, 100, 0}, {2, 100, 40}, {1, 101, 20}};
    for (const Case& c : cases) {
        TCol2 col;
        const TTextUpdateContext ctx(nullptr, R(0, 0, 100, c.height), nullptr, TTextUpdateContext::kAllRows,
                                     0, 5);
        for (int i = 0; i < 3; ++i) {
            TRow* row = col.CreateNewRow();
            row->AppendRun(new rowfakes::Metered(20, 5, 30));
            // There is no column reflow in this test, so the rows are updated one at a time before
            // their locations are worked out.
            row->UpdateText(ctx);
            col.AppendRow(row);
        }
        col.SetColRect(R(0, 0, 100, c.height));
        col.SetVertAlign(c.alignment);
        EXPECT_EQ(col.GetVertAlign(), c.alignment);
        col.SetEachRowsLocation(nullptr, ctx);
        EXPECT_EQ(col.GetRowPtr(0)->GetLocation().y, c.firstTop) << c.alignment;
        // The third row lies two row heights of 20 below the first, whatever the alignment.
        EXPECT_EQ(col.GetRowPtr(2)->GetLocation().y, c.firstTop + 40) << c.alignment;
    }
}

TEST_F(TextColumn2, RowsAbut) {
    auto col = colOf({{{L"ab", true}}, {{L"cd"}}, {{L"ef", true}}});
    // A line end takes up one position and a soft break none: 3 + 2 + 3 = 8.
    EXPECT_EQ(col->GetRange(), 8);
    struct Case {
        int position;
        // The spans are half-open, so position 3 belongs to the row that starts there and not to
        // the one that ends there. Position 8, the end of the text, and 40, far past it, both fall
        // in the last row.
        unsigned row;
        TSelection span;
    } cases[] = {{0, 0, {0, 3}}, {2, 0, {0, 3}}, {3, 1, {3, 5}},
                 {5, 2, {5, 8}}, {8, 2, {5, 8}}, {40, 2, {5, 8}}};
    for (const Case& c : cases) {
        TSelection span;
        EXPECT_EQ(col->GetRow(TCursor(c.position, 0), &span), c.row) << c.position;
        EXPECT_EQ(span, c.span) << c.position;
    }
    TCol::RowList rows;
    std::list<TSelection> spans;
    // Position 3 is the end of the first row's span and the start of the second's, so an empty
    // selection there could match both.
    col->GetRowsInSelection(rows, spans, TSelection(3, 3), true);
    ASSERT_EQ(rows.size(), 1u) << "the paragraph ending at the caret is left out";
    EXPECT_EQ(rows.front(), col->GetRowPtr(1));
    col->GetRowsInSelection(rows, spans, TSelection(1, 6), true);
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(spans.back(), TSelection(5, 8));
    TCol2 empty;
    // Starts with a recognisable value, to show that an empty column returns row 0 without writing
    // the span.
    TSelection untouched(7, 9);
    EXPECT_EQ(empty.GetRow(TCursor(3, 0), &untouched), 0u);
    EXPECT_EQ(untouched, TSelection(7, 9));
}

TEST_F(TextColumn2, EditsAcrossRows) {
    auto replaced = colOf({{{L"ab", true}}, {{L"cd"}}, {{L"ef", true}}});
    // Positions 1 to 5 hold "b", its line end, "cd" and "e". What remains is "a" and "f" with its
    // line end, and the new text goes in behind "a" as a run of its own.
    EXPECT_TRUE(replaced->Replace(TSelection(1, 6), QXString<wchar_t>(L"X")));
    EXPECT_EQ(layoutOf(*replaced), (Rows{"a|X", "f/"})) << "the middle row goes, the paragraphs join";
    EXPECT_TRUE(replaced->GetReflowPending());
    // The selection starts past the end of the text, so nothing is replaced and the call reports
    // it.
    EXPECT_FALSE(replaced->Replace(TSelection(50, 60), QXString<wchar_t>(L"Y")));

    TCol2 fresh;
    EXPECT_TRUE(fresh.Replace(TSelection(0, 0), QXString<wchar_t>(L"new")));
    EXPECT_EQ(layoutOf(fresh), Rows{"new"});

    auto joined = colOf({{{L"ab", true}}, {{L"cd"}}});
    // Position 2 is the line end itself. Removing it turns the break into a soft one, and the two
    // rows stay apart until a reflow joins them.
    EXPECT_TRUE(joined->Remove(TCursor(2, 0)));
    EXPECT_EQ(layoutOf(*joined), (Rows{"ab", "cd"})) << "the line end goes";
    layOut(*joined);
    EXPECT_EQ(layoutOf(*joined), Rows{"abcd"});
    EXPECT_FALSE(joined->Remove(TCursor(4, 0))) << "nothing after the end";

    auto styled = colOf({{{L"abc", true}}, {{L"def"}}});
    // The selection covers "c", the line end and "d", so a run is split in both rows. Asked about
    // the same selection afterwards, GetBold answers 2, its value for text that is bold
    // throughout.
    styled->SetBold(TSelection(2, 5), true);
    EXPECT_EQ(layoutOf(*styled), (Rows{"ab|*c/", "*d|ef"}));
    EXPECT_EQ(styled->GetBold(TSelection(2, 5)), 2);
    auto cleared = colOf({{{L"abc", true}}, {{L"def"}}, {{L"g"}}});
    // Positions 4 to 6 are exactly "def", so the middle row loses its only run while the row
    // itself stays in the list.
    cleared->Remove(TSelection(4, 7));
    EXPECT_EQ(layoutOf(*cleared), (Rows{"abc/", "", "g"})) << "a row left without runs waits for the reflow";
    layOut(*cleared);
    EXPECT_EQ(layoutOf(*cleared), (Rows{"abc/", "g"}));
}

TEST_F(TextColumn2, ReturnsAndTabs) {
    auto col = colOf({{{L"aaaa bbbbbb"}}});
    layOut(*col);
    ASSERT_EQ(col->GetRowCount(), 2u);
    // The layout has already broken the line at position 5. The return sets the line end on the
    // run before the break, so there is still one break and no empty row appears.
    col->InsertReturnAt(TCursor(5, 0));
    EXPECT_EQ(layoutOf(*col), (Rows{"aaaa /", "bbbbbb"})) << "a return on a soft wrap only flags";

    auto split = colOf({{{L"abcd"}, {L"ef", false, true}}});
    // The return falls inside "abcd": the first half keeps the line end, and the second half
    // starts a new row together with the bold run that followed it.
    split->InsertReturnAt(TCursor(2, 0));
    EXPECT_EQ(layoutOf(*split), (Rows{"ab/", "cd|*ef"}));
    // With nothing before the caret, the first row becomes an empty run that carries only the line
    // end.
    split->InsertReturnAt(TCursor(0, 0));
    EXPECT_EQ(layoutOf(*split), (Rows{"/", "ab/", "cd|*ef"})) << "at a run's start the text moves on";
    EXPECT_EQ(split->GetFirstDirtyRow(), 0u);

    auto tabbed = colOf({{{L"ab"}}, {{L"cd", false, true}}});
    // Position 2 is both the end of the first row and the start of the bold one. The tab joins the
    // earlier row and so stays plain.
    tabbed->InsertTabAt(TCursor(2, 0), 4);
    EXPECT_EQ(layoutOf(*tabbed), (Rows{"ab|\t", "*cd"})) << "a tab at a soft break ends the row before";
    // The tab inserted before takes one position, so "c" is at 3 and "d" at 4. The caret falls
    // between them and splits the bold run.
    tabbed->InsertTabAt(TCursor(4, 0), 4);
    EXPECT_EQ(layoutOf(*tabbed), (Rows{"ab|\t", "*c|*\t|*d"})) << "the tab takes the bold font";
    EXPECT_EQ(tabbed->GetRowPtr(1)->GetRun(1)->GetType(), TRun::kTab);
}

TEST_F(TextColumn2, PlainFormattedText) {
    TCol2 col;
    // Both kinds of line break are read as one line end, and the flag of GetFormattedText alone
    // decides which kind is written back. The final break adds no empty row here, because that row
    // comes from the reflow and none has run.
    col.SetFormattedText(QXString<wchar_t>(L"a\r\nb\n"));
    EXPECT_EQ(layoutOf(col), (Rows{"a/", "b/"}));
    QXString<wchar_t> out;
    col.GetFormattedText(out, true);
    EXPECT_EQ(std::wstring(out), L"a\r\nb\r\n");
    col.GetFormattedText(out, false);
    EXPECT_EQ(std::wstring(out), L"a\nb\n");
    col.SetFormattedText(QXString<wchar_t>(L"x\ny"));
    EXPECT_EQ(layoutOf(col), (Rows{"x/", "y"}));
    // Empty text removes the rows altogether instead of leaving one empty row.
    col.SetFormattedText(QXString<wchar_t>());
    EXPECT_EQ(col.GetRowCount(), 0u);
    EXPECT_EQ(col.GetFirstDirtyRow(), 0u);
}

TEST_F(TextColumn2, WordsParagraphsAndLines) {
    // Rows: "one two/" | "three " | "four/" | "five" (the second paragraph soft-wrapped).
    auto col = colOf({{{L"one two", true}}, {{L"three "}}, {{L"four", true}}, {{L"five"}}});
    QXString<wchar_t> word;
    TSelection sel;
    // Words are counted from 1 across the rows: "one", "two", "three", "four", "five". The
    // selection stops at 13, before the trailing space.
    EXPECT_TRUE(col->GetWord(3, word, sel));
    EXPECT_EQ(std::wstring(word), L"three");
    EXPECT_EQ(sel, TSelection(8, 13));
    EXPECT_FALSE(col->GetWord(9, word, sel));

    unsigned row = 99;
    // Word 4 is "four" in row 2, and that row is reported although its paragraph already starts in
    // row 1. The selection covers the whole paragraph, from 8 to 19 with its line end. A word past
    // the last one gives an empty selection at 0.
    col->GetParagraphFromWord(4, row, sel, false);
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(sel, TSelection(8, 19));
    col->GetParagraphFromWord(40, row, sel, false);
    EXPECT_EQ(sel, TSelection(0, 0));

    // Lines are counted from 0, unlike words. Without byRow a number means a paragraph, so 1
    // covers both soft-wrapped rows, 8 to 19; with byRow it means a single row, 8 to 14. A number
    // past the end gives an empty selection at 0.
    struct Line {
        unsigned n;
        bool byRow;
        TSelection sel;
    } lines[] = {{1, false, {8, 19}}, {0, false, {0, 8}}, {2, false, {19, 23}},
                 {3, false, {0, 0}},  {1, true, {8, 14}}, {4, true, {0, 0}}};
    for (const Line& l : lines) {
        col->GetSelectionForLine(l.n, sel, l.byRow);
        EXPECT_EQ(sel, l.sel) << l.n << " " << l.byRow;
    }

    unsigned w = 0, second = 0;
    EXPECT_TRUE(col->GetWordFromCursor(TCursor(0, 0), TCursor(16, 0), w, second, false));
    EXPECT_EQ(w, 4u);
    // Cleared so that the 4 from the call before cannot satisfy the next check. The origin now
    // skips two rows, yet the word number still counts from the start of the text.
    w = 0;
    EXPECT_TRUE(col->GetWordFromCursor(TCursor(0, 2), TCursor(16, 0), w, second, false));
    EXPECT_EQ(w, 4u) << "the skipped rows' words are counted";
    EXPECT_TRUE(col->GetParagraphFromCursor(TCursor(0, 0), TCursor(10, 0), sel));
    EXPECT_EQ(sel, TSelection(8, 19));
    TCol2 empty;
    EXPECT_FALSE(empty.GetParagraphFromCursor(TCursor(0, 0), TCursor(1, 0), sel));
    // Even when it fails, the call writes the second number, which a caller can tell from a real
    // index.
    EXPECT_FALSE(empty.GetWordFromCursor(TCursor(0, 0), TCursor(1, 0), w, second, false));
    EXPECT_EQ(second, 0xFFFFFFFFu);
}

TEST_F(TextColumn2, CaretHitAndSelectionGeometry) {
    // Rows 18 high: "abc/" at 0, "de" at 18, "fgh" at 36 (the last two soft-wrapped).
    auto col = colOf({{{L"abc", true}}, {{L"de"}}, {{L"fgh"}}});
    // "de" and "fgh" together need only 50 of the 100, so a reflow would join them. Suspending it
    // keeps three rows, which is also why the row locations are then set by an explicit call.
    col->SetNoReflow(true);
    layOut(*col);
    col->SetEachRowsLocation(
        nullptr, TTextUpdateContext(nullptr, R(0, 0, 100, 200), nullptr, TTextUpdateContext::kAllRows, 0, 5));
    // The second row's top equals one row height, and the later checks are written in terms of it
    // so that they do not depend on the font's exact metrics.
    const float h = col->GetRowPtr(1)->GetLocation().y;
    ASSERT_GT(h, 0.0f);

    tRect<float> rect;
    int height = 0;
    // "abc" and its line end take positions 0 to 3, so 5 lies behind "d", whose right edge is at
    // 10.
    TCursor c(5, 0);
    col->GetCursorRect(TCursor(0, 0), c, rect, height);
    EXPECT_EQ(rect.right, 10.0f) << "the rectangle of the character before the caret";
    EXPECT_EQ(rect.top, h);
    EXPECT_EQ(c.x, 5);
    // Position 9 is the full range, 4 + 2 + 3, with no character after it. Three characters of 10
    // put the right edge at 30.
    TCursor end(9, 0);
    col->GetCursorRect(TCursor(0, 0), end, rect, height);
    EXPECT_EQ(rect.right, 30.0f) << "the end of the text is the end of the last row";
    EXPECT_EQ(rect.top, 2 * h);
    EXPECT_EQ(end.x, 9);

    // The y of an origin is the number of rows scrolled past. A point outside the rows is drawn to
    // the nearest one considered, and x = 11 is nearer to the edge at 10 behind "d" than to the
    // one at 20.
    struct Hit {
        tPoint<float> p;
        TCursor origin;
        int position;
    } hits[] = {
        {{11, h + 2}, {0, 0}, 5},  // "d|e"
        {{12, 10 * h}, {0, 0}, 7}, // below the last row: in it
        {{200, 2}, {0, 0}, 3},     // right of a paragraph: before its line end
        {{1, -5}, {0, 1}, 4},      // above the first considered row: in it
        {{11, h + 2}, {0, 7}, 5},  // an origin row past the count skips nothing
    };
    for (const Hit& hit : hits) {
        TCursor out;
        col->GetCursorAtPixel(hit.origin, hit.p, out, false);
        EXPECT_EQ(out.x, hit.position) << hit.p.x << "," << hit.p.y;
    }
    // Starts with a value different from the origin, so the check shows that the failed call
    // really writes the origin into it.
    TCursor out(1, 1);
    EXPECT_FALSE(col->GetCursorAtPixel(TCursor(3, 2), tPoint<float>(0, 0), out, false));
    EXPECT_EQ(out, TCursor(3, 2)) << "(0, 0) is no point";

    std::vector<tRect<float>> rects;
    // The selection runs from "b" to "g" and gives one rectangle per row. The first starts behind
    // "a" at 10 and the last ends behind "g" at 20.
    col->GetSelectionLocations(TCursor(0, 0), TSelection(1, 8), rects);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].left, 10.0f);
    const float runTop = col->GetRowPtr(1)->GetRun(0)->GetLocation().top;
    EXPECT_EQ(rects[1].top, runTop) << "the second row's";
    EXPECT_EQ(rects[2].right, 20.0f);
    // The single-rectangle form covers both rows at once: it begins at the top of the second row's
    // run and reaches to 20, the right edge of both "de" and "fg".
    col->GetSelectionLocation(TCursor(0, 0), TSelection(4, 8), rect);
    EXPECT_EQ(rect.top, runTop);
    EXPECT_EQ(rect.right, 20.0f);
    // Here an origin equal to the row count leaves nothing to select, whereas GetCursorAtPixel
    // above treats an origin past the count as no scrolling.
    col->GetSelectionLocations(TCursor(0, 3), TSelection(1, 8), rects);
    EXPECT_TRUE(rects.empty()) << "an origin row at the count";
    col->GetSelectionLocations(TCursor(0, 0), TSelection(0, 0), rects);
    EXPECT_TRUE(rects.empty());
}

TEST_F(TextColumn2, ScrollingSkipsRowsAndCountsTheirCharacters) {
    auto col = colOf({{{L"abc", true}}, {{L"de", true}}, {{L"fgh"}}});
    layOut(*col);
    // Two rows are scrolled away. They hold 4 and 3 positions, line ends included, so drawing has
    // to start at text index 7 for selections and the caret to fall on the right characters.
    TCursor origin(0, 2);
    IDrawContext dc(&drawing, nullptr, tRect<int>(0, 0, 100, 200));
    TTextRenderContext ctx(dc, ITransform2d::Identity(), R(0, 0, 100, 200), &origin, nullptr, true);
    // The calls move the first iterator forward themselves, so non-const iterators into the
    // column's own list are needed.
    auto first = const_cast<TCol::RowList&>(col->Rows()).begin();
    auto end = const_cast<TCol::RowList&>(col->Rows()).end();
    col->scrollContext(ctx, first, end);
    EXPECT_EQ(*first, col->GetRowPtr(2));
    EXPECT_EQ(ctx.m_indexOffset, 7u);
    EXPECT_EQ(ctx.m_rowIndex, 2u);
    // Drawing continues the same counters: the last row adds its three characters and one row.
    col->drawRows(ctx, first, end);
    EXPECT_EQ(ctx.m_indexOffset, 10u);
    EXPECT_EQ(ctx.m_rowIndex, 3u);
}

// Seeded edits against a plain string where "\n" stands for a line end: typing, returns, removal of a
// position and of a selection, replacement, each followed at random by a reflow at a random width.
TEST_F(TextColumn2, SeededEditsKeepTheText) {
    // The seeds are fixed, so a failing step can be repeated from the seed and step number in the
    // message.
    for (const unsigned seed : {88u, 7u, 2026u, 41u, 5u}) {
        std::mt19937 random(seed);
        TCol2 col;
        std::wstring model;
        // The upper bound is included, so an edit position can also be the very end of the text.
        const auto pick = [&](size_t n) { return size_t(random() % (n + 1)); };
        for (int step = 0; step < 4000; ++step) {
            const size_t at = pick(model.size());
            // Removal and replacement need a character at the position. When the position is the
            // end of the text, they fall through to the reflow branch, as the value 5 does.
            const int what = int(random() % 6);
            std::string done;
            if (what == 0) {
                const wchar_t c = L"ab c"[random() % 4];
                col.Insert(TCursor(int(at), 0), c);
                model.insert(at, 1, c);
                done = "type";
            } else if (what == 1) {
                col.InsertReturnAt(TCursor(int(at), 0));
                model.insert(at, 1, L'\n');
                done = "return";
            } else if (what == 2 && at < model.size()) {
                col.Remove(TCursor(int(at), 0));
                model.erase(at, 1);
                done = "remove";
            } else if (what == 3 && at < model.size()) {
                // Takes one to seven characters and never goes past the end: with 10 characters
                // and a start at 8, the end is 9 or 10.
                const size_t end = at + 1 + pick(std::min<size_t>(6, model.size() - at - 1));
                col.Remove(TSelection(int(at), int(end)));
                model.erase(at, end - at);
                done = "remove selection";
            } else if (what == 4 && at < model.size()) {
                const size_t end = at + 1 + pick(std::min<size_t>(6, model.size() - at - 1));
                col.Replace(TSelection(int(at), int(end)), QXString<wchar_t>(L"xy"));
                model.replace(at, end - at, L"xy");
                done = "replace";
            } else {
                // Widths from 40 to 119 keep moving the soft breaks about. The model is left
                // alone, because a reflow must not change the text.
                layOut(col, float(40 + random() % 80));
                done = "reflow";
            }
            QXString<wchar_t> text;
            col.GetFormattedText(text, false);
            ASSERT_EQ(std::wstring(text), model)
                << "seed " << seed << " step " << step << " " << done << " at " << at;
            // The text alone could hide a wrong position count, so the range is compared too; both
            // sides count a line end as one.
            ASSERT_EQ(col.GetRange(), int(model.size())) << "step " << step << " " << done;
        }
    }
}

// Records against struct-built fixtures.
class TextColumn2Record : public ::testing::Test {
protected:
    void SetUp() override {
        // The fonts are registered in the file first, so that the tests can take fonts and styles
        // from its tables by index.
        texttest::registerRecordFonts(file);
        // The script prints a name, a format version in hexadecimal and the record's bytes in
        // hexadecimal for each case. The expected bytes are therefore produced independently of
        // the column's own writer.
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("AppFramework/Text/col2_records.py")}));
        std::string name, version, hex;
        while (lines >> name >> version >> hex) {
            cases[name] = testsupport::bytes(hex);
            versions[name] = uint32_t(std::stoul(version, nullptr, 16));
        }
        // Stops the tests early when the script did not run or printed too little, instead of
        // failing later at a missing name.
        ASSERT_EQ(cases.size(), 8u);
    }
    ByteString write(TCol2& col) {
        // The file object is shared within a test and a read may have left another version in it,
        // so the version is set before each write.
        file.SetFormatVersion(0x90044);
        col.RegisterSharedResources(file);
        MemStorage out(true);
        col.Write(&file, out);
        return out.m_buffer;
    }
    void read(TCol2& col, const std::string& name) {
        file.SetFormatVersion(versions.at(name));
        MemStorage in(cases.at(name), false);
        col.Read(&file, in);
        // A reader that stops early could still produce the right rows, so the record must be used
        // up to its last byte.
        EXPECT_EQ(in.Tell(), in.Size()) << name;
    }
    TText2* run(const wchar_t* text, bool lineEnd = false) {
        TText2* r = text2({text, lineEnd});
        // Font and style come from entry 0 of the file's tables, so that the written references
        // match the prepared records.
        r->SetFontDesc(file.GetFontTable().GetFont(0));
        r->SetFontStyle(file.GetStyleTable().GetStyle(0));
        return r;
    }
    FileBase file{"Scene"};
    std::map<std::string, ByteString> cases;
    std::map<std::string, uint32_t> versions;
};

TEST_F(TextColumn2Record, WritesAndReadsTheStructBytes) {
    TCol2 col;
    col.SetDefaultFontDesc(file.GetFontTable().GetFont(0));
    col.SetDefaultFontStyle(file.GetStyleTable().GetStyle(0));
    TRow* first = col.CreateNewRow();
    first->AppendRun(run(L"ab", true));
    first->SetHorzAlign(1);
    col.AppendRow(first);
    TRow* second = col.CreateNewRow();
    second->AppendRun(run(L"cd"));
    auto* tab = new TTab(file.GetFontTable().GetFont(0), file.GetStyleTable().GetStyle(0));
    tab->SetTabs(3);
    second->AppendRun(tab);
    // An empty run is put between the tab and "e" on purpose. It carries neither text nor a line
    // end, and the expected record has no trace of it.
    second->AppendRun(run(L""));
    second->AppendRun(run(L"e"));
    second->SetHorzAlign(2);
    col.AppendRow(second);
    col.SetVertAlign(2);
    EXPECT_EQ(testsupport::hex(write(col)), testsupport::hex(cases.at("paragraphs")))
        << "the empty run without a line end is dropped";

    TCol2 back;
    read(back, "paragraphs");
    // The tab run with a count of 3 reads back as three tab characters, still in a single run.
    EXPECT_EQ(layoutOf(back), (Rows{"ab/", "cd|\t\t\t|e"}));
    EXPECT_EQ(alignsOf(back), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(back.GetVertAlign(), 2);
    // Writing what was read has to give the same bytes again, so nothing in the record is lost on
    // the way through memory.
    EXPECT_EQ(testsupport::hex(write(back)), testsupport::hex(cases.at("paragraphs")));

    TCol2 defaults;
    read(defaults, "defaults");
    IFontDesc desc;
    defaults.GetDefaultFontDesc(desc);
    EXPECT_EQ(desc, file.GetFontTable().GetFont(1));
    // A row without runs has no text to take a font from, so it reports the column's default,
    // entry 1 here.
    EXPECT_EQ(defaults.GetRowPtr(0)->GetFontDesc(), file.GetFontTable().GetFont(1)) << "an empty row";
    EXPECT_EQ(defaults.GetVertAlign(), 1);
    EXPECT_TRUE(defaults.GetReflowPending());

    TCol2 untyped;
    read(untyped, "untyped");
    EXPECT_EQ(layoutOf(untyped), Rows{"a\tb"});
    TCol2 old;
    read(old, "old_returns");
    // Reading alone does not lay the text out, so both runs are still in one row although the
    // first ends its line.
    EXPECT_EQ(layoutOf(old), Rows{"ab/|cd"}) << "the carriage return became a line end (the reflow splits)";
}

TEST_F(TextColumn2Record, DamagedRecordsThrowAndChangeNothing) {
    const ByteString& whole = cases.at("paragraphs");
    file.SetFormatVersion(0x90044);
    // Tries every proper prefix of a good record, from no bytes at all to all but the last, so the
    // reader meets the end of the data at each possible place.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        auto col = colOf({{{L"kept"}}});
        // The complete record holds alignment 2 and other text, so even a partly applied read
        // would show against these values.
        col->SetVertAlign(1);
        MemStorage in(ByteString(whole.substr(0, cut)), false);
        EXPECT_THROW(col->Read(&file, in), IException) << "cut at " << cut;
        EXPECT_EQ(layoutOf(*col), Rows{"kept"}) << cut;
        EXPECT_EQ(col->GetVertAlign(), 1) << cut;
    }
    // These records are refused for their contents rather than their length. The column has to
    // keep its old rows here too, so a read must not replace them before the record has proved
    // good.
    for (const char* name : {"bad_type", "early_tab", "oversized_count", "oversized_runs"}) {
        auto col = colOf({{{L"kept"}}});
        file.SetFormatVersion(versions.at(name));
        MemStorage in(cases.at(name), false);
        EXPECT_THROW(col->Read(&file, in), IException) << name;
        EXPECT_EQ(layoutOf(*col), Rows{"kept"}) << name;
    }
}

TEST(TextColumn2Copy, CopiesEveryRowIntoTheCopy) {
    // The middle row has no runs, to show that the copy keeps it along with its place in the
    // alignments.
    auto col = colOf({{{L"ab", true}}, {}, {{L"cd"}}}, {1, 0, 2});
    col->SetVertAlign(2);
    std::unique_ptr<TCol> copy(col->Clone());
    EXPECT_EQ(layoutOf(*copy), (Rows{"ab/", "", "cd"}));
    EXPECT_EQ(copy->GetVertAlign(), 2);
    EXPECT_EQ(alignsOf(*copy), (std::vector<int32_t>{1, 0, 2}));
    // The original goes first, so a copied row that still referred to it would now point at a
    // deleted column.
    col.reset();
    // Called only for its side effect on the row's column, which the next check reads; the
    // returned run is not used.
    copy->GetRowPtr(1)->GetLastRun();
    EXPECT_EQ(copy->GetFirstDirtyRow(), 0u) << "the copied row marks its own column (not the deleted one)";
    EXPECT_EQ(TCol2::BigRect().right, 1073741824.0f);
}

} // namespace textcolumn2test
