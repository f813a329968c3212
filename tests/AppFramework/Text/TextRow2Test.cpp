// The second-generation row with the fixed-advance font renderer: cutting runs at a selection (replace,
// style) and merging them back, inserting into and next to graphics and inside runs, removal keeping the
// font, alignment within the update rectangle, a common baseline, the click after a paragraph's text, and
// the record with its alignment byte and tab runs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/TGraphic2.h"
#include "AppFramework/Text/TRow2.h"
#include "AppFramework/Text/TTab.h"
#include "AppFramework/Text/TText2.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "RowFakes.h"
#include "TextFakes.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace textrow2test {

using R = tRect<float>;

const TTextUpdateContext kLayout(nullptr, R(0, 0, 300, 100), nullptr, TTextUpdateContext::kAllRows, 0, 5);

// The caller passes the run on to a row and does not delete it. A line end takes up a position
// after the text, so "ab" with one has positions 0 to 2 to remove.
TText2* text2(const wchar_t* text, bool lineEnd = false) {
    auto* run = new TText2();
    run->SetText(QXString<wchar_t>(text));
    run->SetHardReturn(lineEnd);
    return run;
}

// The runs as text: "|" between runs, "/" for a line end, "*" before a bold run.
std::string runsOf(const TRow& row) {
    // Text is narrowed character by character, so this suits ASCII only. A run that is empty but
    // holds the line end shows as a bare slash.
    std::string out;
    for (TRun* run : row.Runs()) {
        QXString<wchar_t> t;
        run->GetText(t);
        out += (out.empty() ? "" : "|") + std::string(run->GetFontDesc().m_effects & 1 ? "*" : "") +
               std::string(t.begin(), t.end()) + (run->GetHardReturn() ? "/" : "");
    }
    return out;
}

TEST(TextRow2, ReplacingCutsRunsThatReflowMergesBack) {
    struct Case {
        const wchar_t* text;
        bool lineEnd;
        // Selections run up to but not including their end, and an empty one inserts: (1, 3) takes
        // out b and c. Cutting at the end of "ab" leaves an empty run behind that carries the line
        // end, whereas replacing the full text of the last case leaves no empty piece.
        TSelection range;
        std::string cut, merged;
    } cases[] = {
        {L"abcd", false, TSelection(2, 2), "ab|X|cd", "abXcd"},
        {L"ab", true, TSelection(2, 2), "ab|X|/", "abX/"},
        {L"abcd", true, TSelection(1, 3), "a|X|d/", "aXd/"},
        {L"abcd", false, TSelection(0, 4), "X", "X"},
    };
    for (const Case& c : cases) {
        TRow2 row;
        row.AppendRun(text2(c.text, c.lineEnd));
        row.Replace(c.range, QXString<wchar_t>(L"X"));
        EXPECT_EQ(runsOf(row), c.cut) << c.cut;
        row.ConsolidateRuns();
        EXPECT_EQ(runsOf(row), c.merged) << c.cut;
    }
    TRow2 across;
    across.AppendRun(text2(L"ab"));
    across.AppendRun(text2(L"cd"));
    across.Runs().back()->SetBold(true);
    // b and c come from different runs, and the bold one must keep its font: d stays bold while X
    // gets a run of its own. Replace returns false here although the text has changed, and true on
    // the empty row below.
    EXPECT_FALSE(across.Replace(TSelection(1, 3), QXString<wchar_t>(L"X")));
    EXPECT_EQ(runsOf(across), "a|X|*d");
    TRow2 empty;
    EXPECT_TRUE(empty.Replace(TSelection(0, 0), QXString<wchar_t>(L"new")));
    EXPECT_EQ(runsOf(empty), "new");
}

TEST(TextRow2, BoldInTheMiddleGivesThreeRuns) {
    TRow2 row;
    row.AppendRun(text2(L"abcdef", true));
    row.SetBold(TSelection(2, 4), true);
    EXPECT_EQ(runsOf(row), "ab|*cd|ef/");
    // Alignment belongs to the row, so a style applied to the first character alone still changes
    // it.
    IFontStyle centred;
    centred.m_horzAlign = 1;
    row.SetFontStyle(centred, TSelection(0, 1));
    EXPECT_EQ(row.GetHorzAlign(), 1);
}

TEST(TextRow2, InsertingNextToGraphicsAndInsideRuns) {
    TRow2 row;
    auto* graphic = new TGraphic2();
    graphic->SetText(QXString<wchar_t>());
    row.AppendRun(graphic);
    row.AppendRun(text2(L"cd"));
    EXPECT_TRUE(row.Insert(TCursor(1, 0), L'x'));
    EXPECT_EQ(runsOf(row), " |xcd") << "typed into the graphic: the start of the next text run";

    TRow2 alone;
    auto* only = new TGraphic2();
    only->SetText(QXString<wchar_t>());
    IFontDesc big(QXString<char>("Arial"), 30, 0, 0, 0.0f, 0);
    static_cast<TRun*>(only)->SetFontDesc(big);
    alone.AppendRun(only);
    EXPECT_TRUE(alone.Insert(TCursor(1, 0), L'x'));
    EXPECT_EQ(runsOf(alone), " |x") << "a new text run after it";
    EXPECT_EQ(alone.GetRun(1)->GetFontDesc().m_pointSize, 30) << "in the graphic's font";

    TRow2 split;
    split.AppendRun(text2(L"abcd", true));
    EXPECT_TRUE(split.Insert(TCursor(2, 0), new TTab()));
    EXPECT_EQ(runsOf(split), "ab|\t|cd/") << "the part after the position keeps the line end";
    // Position 0 goes before the first run, and 99, far beyond the end, goes behind the last run,
    // even though that run holds the line end.
    EXPECT_TRUE(split.Insert(TCursor(0, 0), text2(L"<")));
    EXPECT_TRUE(split.Insert(TCursor(99, 0), text2(L">")));
    EXPECT_EQ(runsOf(split), "<|ab|\t|cd/|>");
}

// Typing at a row's start in front of a run that takes no text puts the text in front of it (the row used to
// hand it to the run after it, so the text appeared after the tab); an empty run merged with text takes the
// text's font (it used to impose its own on the text, which the edit's undo could not give back).
TEST(TextRow2, TextInFrontOfATabAndEmptyRunsGivingWay) {
    TRow2 row;
    auto* tab = new TTab();
    tab->SetText(QXString<wchar_t>(L"\t"));
    row.AppendRun(tab);
    row.AppendRun(text2(L"cd", true));
    EXPECT_TRUE(row.Insert(TCursor(0, 0), L'x'));
    EXPECT_EQ(runsOf(row), "x|\t|cd/");

    TRow2 merged;
    TText2* empty = text2(L"");
    // Size 30 on the empty run and bold 10 on the text tell the two apart: if the first run's font
    // won, the result would be 30 and not bold.
    empty->SetPtSize(30);
    merged.AppendRun(empty);
    TText2* ab = text2(L"ab");
    ab->SetPtSize(10);
    ab->SetBold(true);
    merged.AppendRun(ab);
    merged.ConsolidateRuns();
    ASSERT_EQ(merged.Runs().size(), 1u);
    EXPECT_EQ(merged.GetRun(0)->GetFontDesc().m_pointSize, 10);
    EXPECT_EQ(runsOf(merged), "*ab");
}

TEST(TextRow2, RemovalKeepsTheFontOfTheLastText) {
    TRow2 row;
    row.AppendRun(text2(L"a"));
    row.AppendRun(text2(L"bc", true));
    EXPECT_TRUE(row.Remove(TCursor(0, 0)));
    EXPECT_EQ(runsOf(row), "bc/") << "the run of the only character goes";
    // Position 2 lies behind b and c, so this removes the line end and leaves the text.
    EXPECT_TRUE(row.Remove(TCursor(2, 0)));
    EXPECT_EQ(runsOf(row), "bc");
    // The cast gives the null a type and so selects the overload taking a cursor pointer. Position
    // 5 is past the row's two characters.
    EXPECT_EQ(row.GetRun(TCursor(5, 0), static_cast<TCursor*>(nullptr)), -1);
    EXPECT_FALSE(row.Remove(TCursor(5, 0)));

    TRow2 last;
    IFontDesc big(QXString<char>("Arial"), 30, 0, 0, 0.0f, 0);
    TText2* run = text2(L"z");
    run->SetFontDesc(big);
    last.AppendRun(run);
    last.Remove();
    EXPECT_TRUE(last.Runs().empty());
    EXPECT_EQ(last.GetFontDesc().m_pointSize, 30) << "kept for the next text typed";
    // GetLastRun still answers with a run carrying the font when Runs() is empty.
    EXPECT_EQ(last.GetLastRun()->GetFontDesc().m_pointSize, 30);

    TRow2 selected;
    selected.AppendRun(text2(L"abcdef"));
    EXPECT_TRUE(selected.Remove(TSelection(1, 4)));
    EXPECT_EQ(runsOf(selected), "a|ef");
}

using TextRow2Font = textfakes::FixedFontTest;

TEST_F(TextRow2Font, AlignsWithinTheUpdateRectangle) {
    struct Case {
        // Ten characters at 10 pixels make 100: centred gives (300 - 100) / 2 = 100, right gives
        // 300 - 100 = 200. In 60 pixels the indent is 0, not -20, so the text still starts at the
        // left edge. The unbounded and NaN widths offer no edge to align to and also give 0.
        int32_t alignment;
        const wchar_t* text;
        float width;
        float firstX;
    } cases[] = {
        {1, L"abcdefghjk", 300, 100}, // 100 wide, centred in 300
        {2, L"abcdefghjk", 300, 200}, // right
        {0, L"abcdefghjk", 300, 0},   // left
        {1, L"abcdefghjk", 60, 0},    // wider than the rectangle
        {2, L"abcdefghjk", float(TRow2::kUnboundedSize), 0},
        // A damaged record's room far below the range of int: the indent saturates.
        {2, L"abcdefghjk", -5e37f, -2147483520.0f},
        {1, L"abcdefghjk", -5e37f, -2147483520.0f},
        {2, L"abcdefghjk", std::nanf(""), 0},
    };
    for (const Case& c : cases) {
        TRow2 row;
        row.AppendRun(text2(c.text));
        row.SetHorzAlign(c.alignment);
        const TTextUpdateContext ctx(nullptr, R(0, 0, c.width, c.width), nullptr,
                                     TTextUpdateContext::kAllRows, 0, 5);
        row.UpdateText(ctx);
        row.SetRowLocation(tPoint<float>(0, 0), ctx);
        EXPECT_EQ(row.GetRun(0)->GetLocation().left, c.firstX) << c.alignment << " in " << c.width;
    }
}

// Pixel extents and whole units of coordinates that may come from a damaged record.
TEST(TextRow2, ExtentsOfDamagedCoordinatesSaturate) {
    const float inf = std::numeric_limits<float>::infinity();
    // Fractions are cut towards zero: 12.75 gives 12, -3.5 gives -3 whole units. Converting a
    // float outside the target's range is undefined in C++, so both functions have to clamp. The
    // limit 2147483520 is the largest float below 2^31; 4294967040 is the largest below 2^32 and
    // passes as an extent unchanged, while 5e9 ends at the unsigned maximum.
    struct Case {
        float length;
        unsigned extent;
        int whole;
    } cases[] = {
        {12.75f, 12, 12},
        {-3.5f, 0, -3},
        {std::nanf(""), 0, 0},
        {inf, 4294967295u, 2147483520},
        {-inf, 0, -2147483520},
        {5e9f, 4294967295u, 2147483520},
        {4294967040.0f, 4294967040u, 2147483520},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TText::ExtentOf(c.length), c.extent) << c.length;
        EXPECT_EQ(TText::WholeUnits(c.length), c.whole) << c.length;
    }
}

TEST_F(TextRow2Font, SharesABaselineAndPlacesTabs) {
    TRow2 row;
    // Ascents are 12 - 3 = 9 and 24 - 6 = 18, so the first run has to start 9 pixels lower than
    // the second. The widths 30 and 40 put the tab at 70.
    row.AppendRun(new rowfakes::Metered(12, 3, 30));
    row.AppendRun(new rowfakes::Metered(24, 6, 40));
    row.AppendRun(new TTab());
    row.UpdateText(kLayout);
    row.SetRowLocation(tPoint<float>(0, 0), kLayout);
    const auto baseline = [&](int i, float height, float descent) {
        return row.GetRun(i)->GetLocation().top + height - descent;
    };
    EXPECT_EQ(baseline(0, 12, 3), baseline(1, 24, 6)) << "12 and 24 point runs meet at one baseline";
    auto* tab = static_cast<TTab*>(row.GetRun(2));
    EXPECT_EQ(tab->GetTabWidths(), std::vector<unsigned>{30}) << "from 70 to the stop at 100";
}

TEST_F(TextRow2Font, AClickRightOfAParagraphLandsBeforeItsLineEnd) {
    TRow2 row;
    row.AppendRun(text2(L"ab", true));
    row.UpdateText(kLayout);
    row.SetRowLocation(tPoint<float>(0, 0), kLayout);
    TCursor out;
    // Two characters of 10 pixels end at 20, so 200 is past the run: the row returns false and the
    // start 10 plus 2, not 13, which would be after the line end. At 16, in the right half of b,
    // the run itself answers.
    EXPECT_FALSE(row.GetCursorAtPixel(TCursor(10, 3), tPoint<float>(200, 5), out, false));
    EXPECT_EQ(out, TCursor(12, 3)) << "before the line end";
    EXPECT_TRUE(row.GetCursorAtPixel(TCursor(0, 0), tPoint<float>(16, 5), out, false));
    EXPECT_EQ(out.Index(), 2) << "a run answers";
    EXPECT_FALSE(row.GetCursorAtPixel(TCursor(10, 3), tPoint<float>(0, 5), out, false));
    EXPECT_EQ(out, TCursor(10, 3));
}

TEST(TextRow2, TheRecordKeepsAlignmentAndTabs) {
    FileBase file{"Scene"};
    file.SetFormatVersion(0x90044);
    TRow2 row;
    row.AppendRun(text2(L"ab"));
    auto* tabs = new TTab();
    tabs->SetTabs(3);
    row.AppendRun(tabs);
    row.AppendRun(text2(L"cd", true));
    row.SetHorzAlign(2);
    row.RegisterSharedResources(file);
    MemStorage out(true);
    row.Write(&file, out);
    MemStorage in(out.m_buffer, false);
    TRow2 back;
    back.Read(&file, in);
    EXPECT_EQ(runsOf(back), "ab|\t\t\t|cd/");
    EXPECT_EQ(back.GetHorzAlign(), 2);
    EXPECT_EQ(back.GetRun(1)->GetType(), TRun::kTab);

    // The same bytes are read again under an older version, so the version alone causes the
    // refusal.
    file.SetFormatVersion(0x90038);
    MemStorage old(out.m_buffer, false);
    TRow2 refused;
    EXPECT_THROW(refused.Read(&file, old), IException) << "no tab runs before 0x90039";
}

} // namespace textrow2test
