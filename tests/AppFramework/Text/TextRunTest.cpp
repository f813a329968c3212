// The styled text run with a fixed-advance font renderer: editing (with the clamped indices), searches and
// words, measuring and alignment, fitting and splitting, caret, selection and hit geometry, drawing in two
// passes with and without an effect, what happens without a display mode, and the record against struct-built
// fixtures.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/TText.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "AppFramework/Text/TextRecordCases.h"
#include "TestSupport/RunProgram.h"
#include "TextFakes.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace textruntest {

using textfakes::FixedFontTest;
using textfakes::Log;
using R = tRect<float>;

// The alignment offsets expected below are worked out from this rectangle of 200 by 100.
const TTextUpdateContext kLayout(nullptr, R(0, 0, 200, 100), nullptr, TTextUpdateContext::kAllRows, 0, 5);

// The run comes back unmeasured and with the default font; tests that need a size call UpdateText
// or CalcDims on it.
TText textRun(const wchar_t* text) {
    TText run;
    run.SetText(QXString<wchar_t>(text));
    return run;
}

// Needs a TText, so a tail returned as a TRun is cast before it is read here.
std::wstring textOf(TText& run) {
    return std::wstring(run.GetText());
}

TEST(TextRun, EditsClampTheirIndices) {
    struct InsertCase {
        const wchar_t* text;
        int at;
        const wchar_t* want;
    } inserts[] = {{L"", 7, L"X"},       {L"", -3, L"X"},      {L"abc", 3, L"abcX"},
                   {L"abc", 9, L"abcX"}, {L"abc", 1, L"aXbc"}, {L"abc", -4, L"Xabc"}};
    // The overload for one character and the one for a string must give the same text. An index
    // below 0 counts as 0 and one past the end as the end, so 9 in "abc" appends.
    for (const auto& c : inserts) {
        TText run = textRun(c.text);
        EXPECT_TRUE(run.Insert(TCursor(c.at, 0), L'X'));
        EXPECT_EQ(textOf(run), c.want) << c.at;
        TText twice = textRun(c.text);
        EXPECT_TRUE(twice.Insert(TCursor(c.at, 0), QXString<wchar_t>(L"X")));
        EXPECT_EQ(textOf(twice), c.want);
    }
    struct RangeCase {
        int begin, end;
        bool want;
        const wchar_t* text;
    } replaces[] = {{0, 0, true, L"HelloNEW"}, {2, 2, false, L"Hello"},  {1, 3, true, L"HNEWlo"},
                    {-5, 2, true, L"NEWllo"},  {3, 99, true, L"HelNEW"}, {7, 9, true, L"NEW"},
                    {4, 1, true, L"HellNEWo"}};
    // An empty range is refused at (2, 2), but at (0, 0) the new text is appended. Ends outside
    // the text are clamped, as (3, 99) keeps "Hel" and replaces the rest. A reversed range removes
    // nothing and inserts at its begin, so (4, 1) gives "HellNEWo", and a range wholly past the
    // end replaces the entire text.
    for (const auto& c : replaces) {
        TText run = textRun(L"Hello");
        EXPECT_EQ(run.Replace(TSelection(c.begin, c.end), QXString<wchar_t>(L"NEW")), c.want);
        EXPECT_EQ(textOf(run), c.text) << c.begin << "," << c.end;
    }
    RangeCase removes[] = {{1, 1, false, L"Hello"},
                           {1, 3, true, L"Hlo"},
                           {3, 99, true, L"Hel"},
                           {-2, 2, true, L"llo"},
                           {4, 1, true, L"Hello"}};
    // Removal clamps in the same way: (-2, 2) takes the first two characters. The empty range is
    // refused, while the reversed (4, 1) reports success and leaves the text alone.
    for (const auto& c : removes) {
        TText run = textRun(L"Hello");
        EXPECT_EQ(run.Remove(TSelection(c.begin, c.end)), c.want);
        EXPECT_EQ(textOf(run), c.text) << c.begin << "," << c.end;
    }
    TText run = textRun(L"Hello");
    // Only the index below 0 is refused. Then 5 takes nothing, 0 takes the "H" and the call
    // without arguments takes the "o", which leaves "ell".
    EXPECT_FALSE(run.Remove(TCursor(-1, 0)));
    EXPECT_TRUE(run.Remove(TCursor(5, 0))) << "the end removes nothing";
    EXPECT_TRUE(run.Remove(TCursor(0, 0)));
    run.Remove();
    EXPECT_EQ(textOf(run), L"ell");
    TText empty;
    EXPECT_FALSE(empty.Remove(TCursor(0, 0)));
    EXPECT_FALSE(empty.Remove(TSelection(0, 3)));
    // Nothing is left to remove here; the call just has to come back.
    empty.Remove();

    // SetText over a range replaces the half-open range, as GetText reads it.
    struct SetCase {
        int begin, end;
        bool want;
        const wchar_t* text;
    } sets[] = {
        {0, 1, true, L"Jello"}, {4, 9, true, L"HellJ"}, {2, 2, false, L"Hello"}, {-3, 2, true, L"Jllo"}};
    // The range (0, 1) replaces one character and gives "Jello". The ends are clamped, so (4, 9)
    // replaces only the last character, and an empty range changes nothing and returns false.
    for (const auto& c : sets) {
        TText r = textRun(L"Hello");
        EXPECT_EQ(r.SetText(QXString<wchar_t>(L"J"), TSelection(c.begin, c.end)), c.want);
        EXPECT_EQ(textOf(r), c.text) << c.begin << "," << c.end;
    }
    TText r = textRun(L"Hello");
    // Starts with other text to show that GetText replaces what the string held.
    QXString<wchar_t> out(L"old");
    r.GetText(out, TSelection(1, 3));
    EXPECT_EQ(out, L"el");
    // A reversed range empties the result rather than leaving the text of the call before.
    r.GetText(out, TSelection(3, 1));
    EXPECT_TRUE(out.empty());
    r.GetText(out, TSelection(-4, 99));
    EXPECT_EQ(out, L"Hello");
    // The qualified call runs the version of the base class. It asks for (0, 6) on five
    // characters, and the end is clamped as in the call above.
    static_cast<TBase&>(r).TBase::GetText(out);
    EXPECT_EQ(out, L"Hello") << "the base asks for (0, range + 1)";
}

TEST(TextRun, SearchesAndWords) {
    TText run = textRun(L"Hello");
    // In "Hello" the letter stands at 2 and 3, so a start of 3 still finds one and a start of 4
    // does not. A negative start counts as 0.
    EXPECT_EQ(run.FindFirstOf(L'l', 0), 2);
    EXPECT_EQ(run.FindFirstOf(L'l', 3), 3);
    EXPECT_EQ(run.FindFirstOf(L'l', 4), -1);
    EXPECT_EQ(run.FindFirstOf(L'H', -2), 0);
    EXPECT_EQ(run.FindLastOf(L'l', 0), 3);
    EXPECT_EQ(run.FindLastOf(L'l', 4), -1) << "the limit only rejects the last occurrence";
    EXPECT_EQ(run.FindLastOf(L'l', -1), -1) << "compared as unsigned";
    EXPECT_EQ(run.FindFirstNotOf(L'H', 0), 1);
    EXPECT_EQ(run.FindFirstNotOf(L'o', 4), -1);
    EXPECT_EQ(run.FindFirstNotOf(L'x', 5), -1);
    // A negative start finds nothing here, unlike in FindFirstOf.
    EXPECT_EQ(run.FindFirstNotOf(L'x', -1), -1);
    // Here the limit is where the backward search begins, not a bound on the result: 99 comes down
    // to the last character, the "o" is passed over and 3 is returned. From 0 only the "H" is
    // looked at.
    EXPECT_EQ(run.FindLastNotOf(L'o', 99), 3);
    EXPECT_EQ(run.FindLastNotOf(L'o', -1), -1);
    EXPECT_EQ(run.FindLastNotOf(L'H', 0), -1);

    // Words are counted from 1. Hyphens between letters hold a word together, so "a--b" is one
    // word, while the "--" standing alone is none. The full stop does separate, so "e.g." gives
    // "e" at 20 and "g" at 22.
    TText words = textRun(L"well-known a--b, -- e.g.");
    struct Case {
        unsigned n;
        bool found;
        const wchar_t* word;
        TSelection sel;
    } cases[] = {{0, false, L"", {0, 0}},   {1, true, L"well-known", {0, 10}}, {2, true, L"a--b", {11, 15}},
                 {3, true, L"e", {20, 21}}, {4, true, L"g", {22, 23}},         {5, false, L"", {0, 0}}};
    for (const Case& c : cases) {
        // Starts as "x" so that the cases 0 and 5 show that a miss empties the word; the selection
        // is then (0, 0).
        QXString<wchar_t> word(L"x");
        TSelection sel;
        EXPECT_EQ(words.GetWord(c.n, word, sel), c.found) << c.n;
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(sel, c.sel);
    }
    TText empty;
    QXString<wchar_t> word;
    TSelection sel;
    EXPECT_FALSE(empty.GetWord(1, word, sel));
}

TEST(TextRun, StyleSettersKeepTheLocationAndEmptyTheKey) {
    TText run;
    EXPECT_EQ(run.GetFontDesc().m_pointSize, 14);
    EXPECT_EQ(run.GetFontDesc().m_faceName, "Arial");
    EXPECT_EQ(run.GetType(), TRun::kText);
    run.SetBold(true);
    run.SetItalic(true);
    run.SetStrike(true);
    run.SetUnderline(true);
    // The four attributes are bits of one value and make 15 together. Clearing italic takes away 2
    // and leaves the other three set.
    EXPECT_EQ(run.GetFontDesc().m_effects, 15);
    run.SetItalic(false);
    EXPECT_EQ(run.GetFontDesc().m_effects, 13);
    run.SetFontName(QXString<char>("Liberation Serif"));
    run.SetPtSize(20);
    run.SetLeading(3);
    EXPECT_EQ(run.GetFontDesc().m_faceName, "Liberation Serif");
    EXPECT_EQ(run.GetFontDesc().m_pointSize, 20);
    EXPECT_EQ(run.GetFontDesc().m_leading, 3);
    // The derived key must not outlive a change to the font fields beside it, so it is empty after
    // the setters.
    EXPECT_TRUE(run.GetFontDesc().m_derived.empty());
    // The alpha value decides: 0 makes the background transparent, and the smallest value above it
    // already makes it opaque.
    run.SetBGColor(IRGB(1, 2, 3, 0));
    EXPECT_TRUE(run.GetFontStyle().m_transparent);
    run.SetBGColor(IRGB(1, 2, 3, 1));
    EXPECT_FALSE(run.GetFontStyle().m_transparent);
    run.SetTextColor(IRGB(9, 8, 7));
    EXPECT_EQ(run.GetFontStyle().m_textColor, IRGB(9, 8, 7));
    TText other;
    // The two runs differ in font and colours by now, and TText still agrees to combine them.
    EXPECT_TRUE(run.CanCombineWith(other, false));
    TText lower = textRun(L"MiXeD 1!");
    lower.ToLower();
    EXPECT_EQ(textOf(lower), L"mixed 1!");
}

TEST(TextRun, WithoutADisplayModeNothingIsMeasured) {
    // The checks below hold only while there is no drawing commune, so the test stops at once if a
    // display mode is still set.
    ASSERT_EQ(IGraphicsSystem::Instance()->GetCommune(), nullptr);
    // Sets the location and the extent directly, because without a renderer no measuring call can
    // fill them in.
    struct Sized : TText {
        void size(const R& r) {
            m_location = r;
            m_extent = tPoint<float>(r.right - r.left, r.bottom - r.top);
        }
    } run;
    run.SetText(QXString<wchar_t>(L"Hello"));
    EXPECT_FALSE(run.UpdateText(kLayout));
    EXPECT_EQ(run.GetLocation(), R());
    // The values 7 and 8 are there to show that GetMetrics leaves both outputs alone when it
    // returns 0.
    unsigned ascent = 7, descent = 8;
    EXPECT_EQ(run.GetMetrics(ascent, descent), 0u);
    EXPECT_EQ(ascent, 7u);
    EXPECT_EQ(descent, 8u);
    EXPECT_EQ(run.NumCharsThatFit(R(0, 0, 100, 10)), 0u);
    EXPECT_EQ(run.SplitRun(R(0, 0, 5, 10), nullptr), nullptr);
    run.size(R(1, 2, 30, 20));
    R rect(9, 9, 9, 9);
    int height = -1;
    TCursor at(3, 0);
    // With no character widths to add up, the rectangle shrinks to the run's top left corner, (1,
    // 2), and the height becomes 0. The selection below ends the same way.
    run.GetCursorRect(TCursor(0, 0), at, rect, height);
    EXPECT_EQ(rect, R(1, 2, 1, 2));
    EXPECT_EQ(height, 0);
    run.GetSelectionLocation(TSelection(1, 3), rect);
    EXPECT_EQ(rect, R(1, 2, 1, 2));
    TCursor out;
    // The hit test still reports success but can only answer with the start cursor it was given.
    EXPECT_TRUE(run.GetCursorAtPixel(TCursor(2, 0), tPoint<float>(20, 5), out, false));
    EXPECT_EQ(out.Index(), 2);
    TCursor end(5, 0);
    run.GetCursorRectReverse(out, end, R(0, 0, 10, 10));
    EXPECT_EQ(out.Index(), 0);
}

using TextRunMeasured = FixedFontTest;

TEST_F(TextRunMeasured, HeightIsThatOfIPlusLeadingAndAlignmentOffsetsFollowTheStyle) {
    // The run measures 50 by 18 in a rectangle of 200 by 100. Right alignment gives 200 - 50 =
    // 150, centring half of that, 75, and the bottom 100 - 18 = 82. The centred vertical offset is
    // 42, not half of 82. In the last case the unknown horizontal value 7 acts as left and the
    // vertical 5 as bottom.
    struct Case {
        int horz, vert;
        float dx, dy;
    } cases[] = {{0, 0, 0, 0},    {1, 0, 75, 0}, {2, 0, 150, 0}, {0, 1, 0, 42},   {1, 1, 75, 42},
                 {2, 1, 150, 42}, {0, 2, 0, 82}, {1, 2, 75, 82}, {2, 2, 150, 82}, {7, 5, 0, 82}};
    for (const Case& c : cases) {
        TText run = textRun(L"Hello");
        run.SetLeading(2);
        run.SetFontStyle(IFontStyle(IRGB(0, 0, 0), IRGB(255, 255, 255), true, c.horz, c.vert, 0));
        EXPECT_FALSE(run.UpdateText(kLayout));
        EXPECT_EQ(run.GetLocation(), R(0, 0, 50, 18)) << "16 for \"I\" plus the leading";
        EXPECT_EQ(run.GetAlignmentOffset(), tPoint<float>(c.dx, c.dy)) << c.horz << "," << c.vert;
        // The alignment offset is added to the given point: with both directions centred the run
        // starts at (5 + 75, 7 + 42) = (80, 49).
        run.SetRunLocation(tPoint<float>(5, 7), kLayout);
        EXPECT_EQ(run.GetLocation(), R(5 + c.dx, 7 + c.dy, 55 + c.dx, 25 + c.dy));
        EXPECT_EQ(run.GetWidth(), 50u);
        EXPECT_EQ(run.GetHeight(), 18u);
    }
    TText empty;
    // An empty run has no width but keeps the height of "I", so an empty line still takes up room.
    empty.CalcDims(kLayout);
    EXPECT_EQ(empty.GetLocation(), R(0, 0, 0, 16));
    unsigned ascent = 0, descent = 0;
    TText leading = textRun(L"x");
    leading.SetLeading(2);
    EXPECT_EQ(leading.GetMetrics(ascent, descent), 20u);
    EXPECT_EQ(ascent, 13u);
    EXPECT_EQ(descent, 4u);

    // Measured runs keep their size until their text or font changes.
    TText run = textRun(L"Hello");
    // Five characters give the width 50. One is then removed, and the width stays at 50 until the
    // run is measured again, so a caller that needs the true size has to measure first.
    run.CalcDims(kLayout);
    run.Remove(TCursor(0, 0));
    run.SetBold(true);
    EXPECT_EQ(run.GetWidth(), 50u) << "single characters and attributes leave the location";
    run.Append(L'!');
    EXPECT_EQ(run.GetLocation(), R()) << "a new character asks for measuring";
}

TEST_F(TextRunMeasured, FittingAndSplittingByWidth) {
    TText hello = textRun(L"Hello");
    // The sum must stay below the width: 50 holds four characters of 10, and the fifth needs 50.5.
    // The rectangle starts at x = 10, so the width counts and not the right edge.
    struct Fit {
        float width;
        unsigned want;
    } fits[] = {{0, 0}, {25, 2}, {50, 4}, {50.5f, 5}, {500, 5}};
    for (const Fit& f : fits)
        EXPECT_EQ(hello.NumCharsThatFit(R(10, 0, 10 + f.width, 5)), f.want) << f.width;

    struct Split {
        const wchar_t* text;
        float avail;
        const R* full;
        const wchar_t* kept;
        const wchar_t* rest; // null: nothing split off
    };
    // These stand for the whole line: one is wider than the space left over, the other exactly as
    // wide.
    const R wide(0, 0, 100, 10), same(0, 0, 25, 10);
    // "ab cd" adds up to 10, 20, 25, 35 and 45. At 45 the last character just reaches the width,
    // so the run is cut after the space, and at 46 it stays whole. "abcdef" has no break: it is
    // cut inside the word at 25 when no whole line is given or the whole line is just as wide, and
    // moves on uncut when the line is wider. In "a,b.c" the comma serves as a break.
    Split splits[] = {
        {L"ab cd", 30, nullptr, L"ab ", L"cd"},     {L"ab cd", 45, nullptr, L"ab ", L"cd"},
        {L"ab cd", 46, nullptr, L"ab cd", nullptr}, {L"abcdef", 25, nullptr, L"ab", L"cdef"},
        {L"abcdef", 25, &wide, L"abcdef", nullptr}, {L"abcdef", 25, &same, L"ab", L"cdef"},
        {L"Hello", 50, nullptr, L"Hell", L"o"},     {L"a,b.c", 35, &wide, L"a,", L"b.c"},
        {L"abc", 5, nullptr, L"abc", nullptr}, // the first character does not fit: the whole run moves on
    };
    for (const Split& s : splits) {
        TText run = textRun(s.text);
        // Set before the split, so that each tail can be checked for having taken the hard return.
        run.SetHardReturn(true);
        std::unique_ptr<TRun> rest(run.SplitRun(R(0, 0, s.avail, 10), s.full));
        EXPECT_EQ(textOf(run), s.kept) << s.text << " in " << s.avail;
        // No tail is expected here, so the loop goes on before the lines below would dereference
        // it.
        if (s.rest == nullptr) {
            EXPECT_EQ(rest, nullptr) << s.text;
            continue;
        }
        ASSERT_NE(rest, nullptr) << s.text;
        EXPECT_EQ(textOf(static_cast<TText&>(*rest)), s.rest);
        EXPECT_TRUE(rest->GetHardReturn());
    }
    TText empty;
    EXPECT_EQ(empty.SplitRun(R(0, 0, 10, 10), nullptr), nullptr);
}

// A run many rows long splits where the first row ends (it is measured in pieces, as far as the split); a NUL
// character (from a damaged record) measures nothing, and the characters after it measure as elsewhere.
TEST_F(TextRunMeasured, LongRunsAndNulCharactersMeasureEveryCharacter) {
    // 70 groups of three characters make 210 characters with a width of 1750.
    std::wstring repeated;
    for (int i = 0; i < 70; ++i)
        repeated += L"ab "; // 25 px every three characters
    // 20 groups fill 500, and the next "a" would reach 510, so 60 characters are kept; in the same
    // way 1010 keeps 40 groups or 120 characters. The width 5000 holds everything, and the 0
    // stands for no split.
    for (const auto& [avail, kept] : {std::pair<float, size_t>{510, 60}, {1010, 120}, {5000, 0}}) {
        TText run = textRun(repeated.c_str());
        std::unique_ptr<TRun> rest(run.SplitRun(R(0, 0, avail, 10), nullptr));
        if (kept == 0) {
            EXPECT_EQ(rest, nullptr) << avail;
            continue;
        }
        EXPECT_EQ(textOf(run), repeated.substr(0, kept)) << avail;
        ASSERT_NE(rest, nullptr) << avail;
        EXPECT_EQ(textOf(static_cast<TText&>(*rest)), repeated.substr(kept));
    }

    // The length is given because the constructor without it would stop at the NUL. Six letters of
    // 10 and a space of 5 make the 65 below.
    const std::wstring withNul(L"ab\0cd ef", 8);
    TText nul;
    nul.SetText(QXString<wchar_t>(withNul));
    nul.UpdateText(kLayout);
    EXPECT_EQ(nul.GetWidth(), 65u);
    std::vector<float> widths;
    // The result has one entry for every character from 1 to 6, with 0 for the NUL, so that its
    // indices stay in step with the text.
    nul.GetCharWidths(*font, widths, TSelection(1, 7));
    EXPECT_EQ(widths, (std::vector<float>{10, 0, 10, 10, 5, 10}));
    // The sums reach 45 after the space, and the "e" would make 55, so the cut falls at index 6.
    // The NUL stays in the head as one of its characters.
    std::unique_ptr<TRun> rest(nul.SplitRun(R(0, 0, 50, 10), nullptr));
    EXPECT_EQ(textOf(nul), withNul.substr(0, 6));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(textOf(static_cast<TText&>(*rest)), L"ef");
}

TEST(TextRun, SplittingByIndexDropsALineFeedAtTheCut) {
    TText run = textRun(L"ab\ncd");
    // A font other than the default and the read-only flag are set so that the checks below can
    // show that the tail takes both over.
    run.SetFontDesc(IFontDesc(QXString<char>("Liberation Mono"), 9, 1, 0, 0.0f, 0));
    run.SetReadOnly(true);
    EXPECT_EQ(run.SplitRun(0u), nullptr);
    EXPECT_EQ(run.SplitRun(5u), nullptr);
    // The line feed stands at index 2, right at the cut, and goes to neither side: "ab" and "cd"
    // hold four of the five characters.
    std::unique_ptr<TRun> rest(run.SplitRun(2u));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(textOf(run), L"ab");
    EXPECT_EQ(textOf(static_cast<TText&>(*rest)), L"cd");
    EXPECT_EQ(rest->GetFontDesc(), run.GetFontDesc());
    EXPECT_TRUE(rest->GetReadOnly());
    // The tail has an empty location and must be measured before its size is used.
    EXPECT_EQ(rest->GetLocation(), R());
}

TEST_F(TextRunMeasured, CaretSelectionAndHitGeometry) {
    TText run = textRun(L"Hello");
    R rect(1, 1, 1, 1);
    int height = -1;
    TCursor cursor(3, 0);
    run.GetCursorRect(TCursor(0, 0), cursor, rect, height);
    // The call returns without writing, so a caller must not take the rectangle for a result
    // before the run is measured.
    EXPECT_EQ(rect, R(1, 1, 1, 1)) << "an unmeasured run leaves the rectangle";
    EXPECT_EQ(height, -1);
    run.UpdateText(kLayout);
    run.SetRunLocation(tPoint<float>(100, 10), kLayout);
    // The run starts at x = 100 with characters 10 wide, so the one before the caret at 3 covers
    // 120 to 130.
    run.GetCursorRect(TCursor(0, 0), cursor, rect, height);
    EXPECT_EQ(rect, R(120, 10, 130, 26)) << "the last character before the caret";
    EXPECT_EQ(height, 16);
    // When the caret stands at the start cursor there is no shown character before it, so a strip
    // one pixel wide at the run's left edge is returned.
    TCursor same(2, 0);
    run.GetCursorRect(TCursor(2, 0), same, rect, height);
    EXPECT_EQ(rect, R(100, 10, 101, 26)) << "one pixel at the run's left";

    struct Reverse {
        int end;
        float right;
        int hidden;
    } reverses[] = {{5, 35, 2}, {5, 30, 3}, {5, 60, 0}, {2, 15, 1}, {0, 5, 0}};
    // Counts back from the end cursor and answers with the first character that can still be
    // shown. From 5 in a width of 35, three characters take 30 and a fourth would need 40, so 2
    // are hidden. In a width of 30 the third one just reaches the limit and is hidden too.
    for (const Reverse& r : reverses) {
        TCursor out(9, 9), end(r.end, 0);
        run.GetCursorRectReverse(out, end, R(0, 0, r.right, 10));
        EXPECT_EQ(out.Index(), r.hidden) << r.end << " in " << r.right;
    }

    struct Sel {
        TSelection sel;
        R want;
    } sels[] = {{{1, 3}, R(110, 10, 130, 26)},
                {{0, 5}, R(100, 10, 150, 26)},
                {{3, 99}, R(130, 10, 150, 26)},
                {{7, 9}, R(150, 10, 150, 26)},
                {{-2, 1}, R(100, 10, 110, 26)}};
    // The edges are 100 plus 10 for each character, so (1, 3) covers 110 to 130. Indices are
    // clamped to the text, which leaves (7, 9) as an empty rectangle at the right edge, 150.
    for (const Sel& s : sels) {
        run.GetSelectionLocation(s.sel, rect);
        EXPECT_EQ(rect, s.want) << s.sel.Begin() << "," << s.sel.End();
    }

    // A point at (0, 0) returns the start cursor's index. Otherwise the nearer edge wins, and the
    // exact middle goes to the left: 145 gives 4 and 146 gives 5. With "whole" one pixel into a
    // character is enough to pass it. The count begins at the start cursor, so 106 gives 1 from
    // start 0 and 3 from start 2.
    struct Hit {
        int start;
        float x, y;
        bool whole;
        int want;
    } hits[] = {{0, 0, 0, false, 0},   {3, 0, 0, false, 3},  {0, 104, 5, false, 0}, {0, 106, 5, false, 1},
                {0, 101, 5, true, 1},  {0, 100, 5, true, 0}, {2, 106, 5, false, 3}, {0, 400, 5, false, 5},
                {0, 145, 5, false, 4}, {0, 146, 5, false, 5}};
    for (const Hit& h : hits) {
        TCursor out(42, 42);
        EXPECT_TRUE(run.GetCursorAtPixel(TCursor(h.start, 7), tPoint<float>(h.x, h.y), out, h.whole));
        EXPECT_EQ(out.Index(), h.want) << h.start << " at " << h.x << (h.whole ? " whole" : "");
        // The start cursor has y = 7 and the result 42 beforehand, so the 0 is written by the hit
        // test itself.
        EXPECT_EQ(out.y, 0);
    }
}

class TextRunDrawn : public FixedFontTest {
protected:
    // Draws "Hello", measured at (0, 0), through a context of the drawing commune.
    void draw(TTextEffect* effect, const TCursor* cursor, uint32_t mode = 2, bool focused = true,
              const IRGB& background = IRGB(255, 255, 255)) {
        TText run = textRun(L"Hello");
        run.SetFontStyle(IFontStyle(IRGB(0, 0, 0), IRGB(255, 255, 255), false, 0, 0, 0));
        // Comes after the font style because the alpha of the colour sets the transparent flag
        // anew, whatever the style said.
        run.SetBGColor(background);
        run.UpdateText(kLayout);
        // Cleared after measuring, so the font log holds only what Draw does. The fill log is not
        // cleared here: a test that draws more than once empties it itself or sees the fills add
        // up.
        font->m_log.clear();
        IDrawContext dc(&drawing, nullptr, tRect<int>(0, 0, 100, 100));
        TTextRenderContext ctx(dc, ITransform2d::Identity(), R(0, 0, 200, 18), cursor, effect, true);
        // Mode 0 draws the background alone, 1 the text alone and 2 both.
        ctx.m_drawMode = mode;
        ctx.m_focused = focused;
        run.Draw(ctx);
        EXPECT_EQ(ctx.m_effectRect, R()) << "the effect rectangle is put back";
    }
};

TEST_F(TextRunDrawn, PlainRunsDrawTheirBackgroundThenTheirText) {
    draw(nullptr, nullptr);
    // The box is as wide as the run, 50, and takes its height of 18 from the context's rectangle,
    // not from the run's 16.
    EXPECT_EQ(fills->m_log, (Log{"fill 0,0,50,18 FFFFFFFF"}));
    EXPECT_EQ(font->m_log, (Log{"text 0,0+0 Hello FF000000 FFFFFFFF clear"}));
    fills->m_log.clear();
    // The cursor names the first character shown. The two before it are skipped, and "llo" starts
    // at the left edge rather than at offset 20.
    const TCursor scrolled(2, 0);
    draw(nullptr, &scrolled, 1);
    EXPECT_EQ(fills->m_log, Log{}) << "the text pass alone";
    EXPECT_EQ(font->m_log, (Log{"text 0,0+0 llo FF000000 FFFFFFFF clear"}));
    const TCursor beyond(99, 0);
    draw(nullptr, &beyond, 0);
    EXPECT_EQ(font->m_log, Log{}) << "a cursor past the end shows nothing";
    EXPECT_EQ(fills->m_log, (Log{"fill 0,0,50,18 FFFFFFFF"}));

    fills->m_log.clear();
    draw(nullptr, nullptr, 2, true, IRGB(255, 255, 255, 0));
    EXPECT_EQ(fills->m_log, Log{}) << "a background of alpha 0 is transparent: no fill";
    EXPECT_EQ(font->m_log, (Log{"text 0,0+0 Hello FF000000 00FFFFFF clear"}));

    TText empty;
    IDrawContext dc(&drawing, nullptr, tRect<int>(0, 0, 100, 100));
    TTextRenderContext ctx(dc, ITransform2d::Identity(), R(0, 0, 200, 18), nullptr, nullptr, true);
    fills->m_log.clear();
    // An empty run paints nothing, not even a background box.
    empty.Draw(ctx);
    EXPECT_EQ(fills->m_log, Log{});
}

TEST_F(TextRunDrawn, TheSelectionEffectInvertsTheSelectedCharacters) {
    // The selection cuts the text into "H", "el" and "lo", drawn at the offsets 0, 10 and 30.
    // White is inverted to black for the fill, which is 16 high like "I" while the box is 18.
    TSelectionEffect effect(TSelection(1, 3), IFontStyle());
    draw(&effect, nullptr);
    EXPECT_EQ(fills->m_log,
              (Log{"fill 0,0,50,18 FFFFFFFF", "fill 10,0,30,16 FF000000", "fill 10,0,30,16 FF000000"}))
        << "box, then the inverted fill in each pass; the glyphs paint no background of their own";
    EXPECT_EQ(font->m_log,
              (Log{"text 0,0+0 H FF000000 FFFFFFFF clear", "text 0,0+10 el FFFFFFFF FFFFFFFF clear",
                   "text 0,0+30 lo FF000000 FFFFFFFF clear"}));
    EXPECT_FALSE(font->GetFontStyle().m_transparent) << "the run's own mode afterwards";

    // Without focus (and without show-without-focus) the effect is ignored: the run's own colours, opaque.
    fills->m_log.clear();
    // Now the middle part is filled once, in the run's own white, and its glyphs are drawn opaque
    // in the run's own black. The text is still drawn in three parts.
    draw(&effect, nullptr, 2, false);
    EXPECT_EQ(fills->m_log, (Log{"fill 0,0,50,18 FFFFFFFF", "fill 10,0,30,16 FFFFFFFF"}));
    EXPECT_EQ(font->m_log,
              (Log{"text 0,0+0 H FF000000 FFFFFFFF clear", "text 0,0+10 el FF000000 FFFFFFFF opaque",
                   "text 0,0+30 lo FF000000 FFFFFFFF clear"}));

    // Scrolled by three characters, a selection before them selects nothing shown.
    fills->m_log.clear();
    // Only "lo" is shown. The selection (1, 3) ends where the shown text begins, so the text is
    // drawn in one piece.
    const TCursor scrolled(3, 0);
    draw(&effect, &scrolled, 1);
    EXPECT_EQ(font->m_log, (Log{"text 0,0+0 lo FF000000 FFFFFFFF clear"}));
    // Of the characters 2 and 3 only the latter is shown, so the effect covers one character at
    // the left edge.
    effect.SetSelection(TSelection(2, 4));
    draw(&effect, &scrolled, 1);
    EXPECT_EQ(font->m_log,
              (Log{"text 0,0+0 l FFFFFFFF FFFFFFFF clear", "text 0,0+10 o FF000000 FFFFFFFF clear"}));
    // The log covers both scrolled draws. The first added nothing, as the text pass draws no box
    // and no selected character was shown.
    EXPECT_EQ(fills->m_log, (Log{"fill 0,0,10,16 FF000000"}));
}

TEST_F(TextRunDrawn, TheHighlightColoursTheBackgroundAndMaybeTheText) {
    // The flag changes only the text colour, black when kept and yellow when not; the blue behind
    // "He" is the same. Unlike the selection, this effect fills its band once and draws its glyphs
    // opaque.
    for (bool keep : {false, true}) {
        THiLiteWordEffect effect(TSelection(0, 2), IRGB(255, 255, 0), IRGB(0, 0, 255), false, keep);
        fills->m_log.clear();
        draw(&effect, nullptr);
        EXPECT_EQ(fills->m_log, (Log{"fill 0,0,50,18 FFFFFFFF", "fill 0,0,20,16 FF0000FF"}));
        const std::string colour = keep ? "FF000000" : "FFFFFF00";
        EXPECT_EQ(font->m_log, (Log{"text 0,0+0 He " + colour + " FF0000FF opaque",
                                    "text 0,0+20 llo FF000000 FFFFFFFF clear"}));
    }
}

// Struct-built records: read them in every case, and write the cases a run writes that way.
class TextRunRecord : public ::testing::Test {
protected:
    void SetUp() override {
        // Fills the file's font and style tables, which the records refer to by id, so it has to
        // come before any reading or writing.
        texttest::registerRecordFonts(file);
        cases = texttest::recordCases("AppFramework/Text/run_records.py");
        // The reading test below names all eight cases; a different number stops the test in
        // SetUp.
        ASSERT_EQ(cases.size(), 8u);
    }
    using Fixture = texttest::RecordCase;
    std::unique_ptr<TText> read(const std::string& name) {
        const Fixture& f = cases.at(name);
        // The version is set first because reading depends on it, and the cases come from
        // different versions.
        file.SetFormatVersion(f.version);
        MemStorage in(f.bytes, false);
        auto run = std::make_unique<TText>();
        run->Read(&file, in);
        // The record must be used up to its last byte; a read that stopped early would put
        // whatever follows it in a stream out of step.
        EXPECT_EQ(in.Tell(), in.Size()) << name;
        return run;
    }
    FileBase file{"Scene"};
    std::map<std::string, Fixture> cases;
};

TEST_F(TextRunRecord, ReadsOldAndCurrentRecords) {
    // The hard return is a flag of the run and leaves no trace in the text: the record with a
    // carriage return and line feed reads as plain "ab", and the one with nothing but the return
    // reads as an empty text.
    struct Case {
        const char* name;
        bool hardReturn, hasTab, readOnly;
        const wchar_t* text;
        const char* face;
    } reads[] = {
        {"old_plain", false, true, false, L"Hi", "Liberation Sans"},
        {"old_hard_return", true, false, false, L"Line", "Liberation Sans"},
        {"read_only", false, false, true, L"Fixed", "Liberation Sans"},
        {"third_byte_two", false, true, false, L"Tab\tbed", "Liberation Serif"},
        {"hard_return_crlf", true, false, false, L"ab", "Liberation Sans"},
        {"hard_return_empty", true, false, false, L"", "Liberation Sans"},
        {"long_ids", false, false, false, L"x", "Arial"},
        {"written_hard_return", true, false, false, L"Line", "Liberation Serif"},
    };
    for (const Case& c : reads) {
        auto run = read(c.name);
        EXPECT_EQ(run->GetHardReturn(), c.hardReturn) << c.name;
        EXPECT_EQ(run->GetHasTab(), c.hasTab) << c.name;
        EXPECT_EQ(run->GetReadOnly(), c.readOnly) << c.name;
        EXPECT_EQ(textOf(*run), c.text) << c.name;
        EXPECT_EQ(run->GetFontDesc().m_faceName, c.face) << c.name;
        EXPECT_EQ(run->GetLocation(), R()) << "a read run still needs measuring";
    }
    // An id outside the tables is no error: the run gets the default style and, as the table above
    // shows, the face "Arial".
    EXPECT_EQ(read("long_ids")->GetFontStyle(), IFontStyle()) << "unknown ids give the tables' defaults";
    EXPECT_EQ(read("third_byte_two")->GetFontStyle(), file.GetStyleTable().GetStyle(0));
}

TEST_F(TextRunRecord, WritesTheStructBytes) {
    // Both runs are built to match fixtures: the same text, flags and table entries as the records
    // "read_only" and "written_hard_return".
    TText plain = textRun(L"Fixed");
    plain.SetFontDesc(file.GetFontTable().GetFont(0));
    plain.SetFontStyle(file.GetStyleTable().GetStyle(0));
    plain.SetReadOnly(true);
    TText hard = textRun(L"Line");
    hard.SetHardReturn(true);
    hard.SetFontDesc(file.GetFontTable().GetFont(1));
    hard.SetFontStyle(file.GetStyleTable().GetStyle(1));
    for (auto [run, name] : {std::pair{&plain, "read_only"}, std::pair{&hard, "written_hard_return"}}) {
        // Must come before Write, as the record holds ids and the run's font and style need
        // entries in the tables. Equal entries are found again, so the font table stays at two.
        run->RegisterSharedResources(file);
        MemStorage out(true);
        run->Write(&file, out);
        EXPECT_EQ(out.m_buffer, cases.at(name).bytes) << name;
    }
    EXPECT_EQ(file.GetFontTable().size(), 2u) << "registering found the equal entries";
    // The pairs in the loop hold pointers, so it was this very run that was written, and its text
    // must come out unchanged.
    EXPECT_EQ(textOf(hard), L"Line") << "writing adds the carriage return to the record only";
}

TEST_F(TextRunRecord, TruncatedRecordsThrow) {
    for (const auto& [name, f] : cases) {
        file.SetFormatVersion(f.version);
        // Tries every length from 0 up to one byte short of the whole, so a read that runs out has
        // to throw at whichever field the cut falls in.
        for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
            MemStorage in(ByteString(f.bytes.substr(0, cut)), false);
            TText run;
            EXPECT_THROW(run.Read(&file, in), IException) << name << " cut at " << cut;
        }
    }
    // A length beyond the stream's string bound is refused before anything is allocated.
    MemStorage in(cases.at("read_only").bytes, false);
    // One less than the five characters of "Fixed", so the complete and otherwise valid record is
    // refused.
    in.m_maxStringLength = 4;
    // The loop leaves the version of its last case in the file, so it is set again for this
    // record.
    file.SetFormatVersion(0x90014);
    TText run;
    EXPECT_THROW(run.Read(&file, in), IException);
}

} // namespace textruntest
