// Markup text: the plain text and style ranges of the documented inputs (with the two mended rows), heading
// sizes, the colour table against matplotlib's CSS4 colours, and loading markup into an edit with text as one
// undo step.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <string>

#include "AppFramework/Text/Edit/MleMarkdown.h"
#include "AppFramework/Text/MleTargetFake.h"
#include "AppFramework/Text/TextFakes.h"

namespace mlemarkdowntest {

using M = MLEApplyMarkdownFormattedText;

class MleMarkdown : public textfakes::FixedFontTest {
protected:
    // Wide-character classification and case conversion follow LC_CTYPE, which is process-wide, so
    // TearDown puts "C" back to keep the setting from reaching other tests.
    void SetUp() override {
        textfakes::FixedFontTest::SetUp();
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    void TearDown() override {
        std::setlocale(LC_CTYPE, "C");
        textfakes::FixedFontTest::TearDown();
    }
    static M::Translation translate(const wchar_t* text) {
        const QXString<wchar_t> source(text);
        return M::translate(M::tokenize(source), source);
    }
};

// A half-open range in positions of the plain text, not of the input. The value is 1 for a switch
// such as bold, otherwise a packed colour or a point size.
struct Range {
    M::StyleKind kind;
    int begin, end;
    uint32_t value;
    bool operator==(const Range& o) const {
        return kind == o.kind && begin == o.begin && end == o.end && value == o.value;
    }
};
// googletest finds this through the argument's namespace. Hex suits the colours, but a heading
// size of 32 appears as 20.
void PrintTo(const Range& r, std::ostream* os) {
    *os << "{" << r.kind << ", [" << r.begin << ", " << r.end << "), " << std::hex << r.value << std::dec << "}";
}

// In these rows a starred style takes in the space after its closing marker and a tilde one does
// not: "*bold* text" gives 0..5 for a four-letter word, "x ~~y~~ z" gives 2..3. A heading takes in
// its line feed: " Title" has 6 characters, so its range ends at 7.
TEST_F(MleMarkdown, PlainTextAndRanges) {
    struct Case {
        const wchar_t* input;
        const wchar_t* plain;
        std::vector<Range> ranges;
    };
    // Packed from the top byte down as alpha, red, green, blue.
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
    const Case cases[] = {
        {L"*bold* text", L"bold text", {{M::kItalic, 0, 5, 1}}},
        {L"Some **bold** text", L"Some bold text", {{M::kBold, 5, 10, 1}}},
        {L"one *two* three", L"one two three", {{M::kItalic, 4, 8, 1}}},
        {L"x ~~y~~ z", L"x y z", {{M::kStrikethru, 2, 3, 1}}},
        {L"~x~ and ~~y~~", L"x and y", {{M::kStrikethru, 0, 1, 1}, {M::kStrikethru, 6, 7, 1}}},
        {L"snake_case", L"snake_case", {}},
        {L"/red red text/ plain", L"red text plain", {{M::kTextColor, 0, 8, red}}},
        {L"\\x00ff00 hi\\", L"hi", {{M::kBGColor, 0, 2, 0xFF00FF00u}}},
        {L"/blue a /red b/ c/", L"a b c", {{M::kTextColor, 0, 3, blue}, {M::kTextColor, 2, 3, red}}},
        {L"Intro text\n# Heading \nMore", L"Intro text\n Heading \nMore", {{M::kPtSize, 12, 21, 32}}},
        // Mended: the line feed inside the text ends the heading (it ran to 12, past the plain text).
        {L"# Title\nBody", L" Title\nBody", {{M::kPtSize, 0, 7, 32}}},
        {L"#######", L"", {}},
        {L"####### x", L" x", {{M::kPtSize, 0, 0, 13}}},
        // Mended: "or" names no colour, so the slash word is text.
        {L"and/or", L"and/or", {}},
        {L"#", L"", {}},
        {L"", L"", {}},
        // An unclosed colour ends the colours: the later pair is not applied.
        {L"/red a \\blue b\\", L"a b", {}},
        {L"\\blue a\\ /red b", L"a b", {{M::kBGColor, 0, 1, blue}}},
        {L"/red a /blue b", L"a b", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input: " << QXString<char>(std::string(c.input, c.input + wcslen(c.input))));
        const M::Translation t = translate(c.input);
        EXPECT_EQ(t.text, c.plain);
        // The vectors compare element by element, so the order in which translate emits the styles
        // is checked too.
        std::vector<Range> got;
        for (const auto& s : t.styles)
            got.push_back({s.kind, s.range.Begin(), s.range.End(), s.value});
        EXPECT_EQ(got, c.ranges);
    }
}

TEST_F(MleMarkdown, HeadingSizesByNumberOfSigns) {
    const int sizes[] = {32, 22, 18, 16, 14, 13};
    for (int n = 1; n <= 6; ++n) {
        // For n = 2 the source is "## T\nx" and the expected size is sizes[1], 22.
        const QXString<wchar_t> source = QXString<wchar_t>(size_t(n), L'#') + L" T\nx";
        const auto t = M::translate(M::tokenize(source), source);
        ASSERT_EQ(t.styles.size(), 1u) << n;
        EXPECT_EQ(t.styles[0].kind, M::kPtSize);
        EXPECT_EQ(int(t.styles[0].value), sizes[n - 1]) << n;
    }
}

TEST_F(MleMarkdown, ColourTableAgreesWithCss4Colours) {
    // matplotlib's CSS4 names give the same colours.
    FILE* p = popen("/usr/bin/python3 -c \"import matplotlib.colors as c\n"
                    "for k in ['red','gray','blue','maroon','green','yellow','white','olive','black','lime',"
                    "'silver','aqua','teal','navy','fuchsia','purple']: print(k, c.CSS4_COLORS[k])\"",
                    "r");
    ASSERT_NE(p, nullptr);
    std::map<std::wstring, uint32_t> css;
    char name[32], hex[16];
    // The widths 31 and 15 leave room for the terminator. hex + 1 skips the '#' and the alpha byte
    // is added, so "#ff0000" becomes 0xFFFF0000.
    while (fscanf(p, "%31s %15s", name, hex) == 2)
        css[std::wstring(name, name + strlen(name))] = 0xFF000000u | uint32_t(strtoul(hex + 1, nullptr, 16));
    // A failing script, for instance without matplotlib installed, gives a non-zero status and
    // ends the test here.
    ASSERT_EQ(pclose(p), 0);
    ASSERT_EQ(css.size(), 16u);
    for (const auto& entry : M::s_colorTable) {
        EXPECT_EQ(entry.value, css.at(entry.name));
        // Any letter case names the colour.
        std::wstring upper(entry.name);
        for (auto& ch : upper)
            ch = wchar_t(towupper(wint_t(ch)));
        EXPECT_EQ(M::ColorToken_t::WordToRGB(upper).GetPacked(), entry.value);
    }
    M::ColorToken_t token;
    // An unknown name has to give opaque black.
    token.ColorToRGB(L"nosuch");
    EXPECT_EQ(token.color.GetPacked(), 0xFF000000u);
}

TEST_F(MleMarkdown, LoadingIntoAnEditIsOneUndoStep) {
    mletargetfake::Target t(2);
    t.content.activeColumn().SetFormattedText(L"old\ntext");
    t.content.markDirty();
    // The sequence has to be open before the markup is built: constructing it already empties the
    // edit, as the check below shows, and that removal must land in the same undo step as the new
    // text.
    ASSERT_TRUE(t.history.StartUndoSequence());
    auto markup = std::make_unique<M>(&t, QXString<wchar_t>(L"Some **bold** and /red red/ # Big\nend"));
    EXPECT_EQ(t.text(), L"");
    ASSERT_TRUE(t.ExecuteCommand(std::move(markup)));
    t.history.StopUndoSequence();
    // The spaces on both sides of the dropped "#" remain, hence two before "Big". Its B is at
    // position 19, where the size is queried below.
    EXPECT_EQ(t.text(), L"Some bold and red  Big\nend");
    std::list<TSelection> ranges;
    const auto bold = t.content.parseRunProps(MleContentMgr::kBold, TSelection(5, 6), ranges).bold;
    ASSERT_EQ(bold.size(), 1u);
    EXPECT_TRUE(bold[0]);
    const auto sizes = t.content.parseRunProps(MleContentMgr::kPtSize, TSelection(19, 20), ranges).ptSizes;
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], 32);
    EXPECT_EQ(t.history.stack().size(), 1u);

    t.history.Undo();
    EXPECT_EQ(t.text(), L"old\ntext");
    const auto after = t.content.parseRunProps(MleContentMgr::kBold, TSelection(0, 8), ranges).bold;
    // Undo has to bring back the old styles as well as the old text, so no run may still be bold.
    for (bool b : after)
        EXPECT_FALSE(b);
    t.history.Redo();
    EXPECT_EQ(t.text(), L"Some bold and red  Big\nend");
}

TEST_F(MleMarkdown, UnexecutedMarkupFreesItsCommands) {
    mletargetfake::Target t(2);
    {
        // This markup is never executed, so it still owns the generated commands when the scope
        // ends and has to release them itself.
        M markup(&t, QXString<wchar_t>(L"*a* /red b/"));
        EXPECT_GT(markup.generatedCount(), 1u);
    }
    // Markers only: nothing is generated and nothing is recorded.
    M only(&t, QXString<wchar_t>(L"**"));
    EXPECT_EQ(only.generatedCount(), 0u);
    // Executing markup that generated nothing still counts as success.
    EXPECT_TRUE(t.ExecuteCommand(std::make_unique<M>(&t, QXString<wchar_t>(L"#"))));
    EXPECT_EQ(t.text(), L"");
}

} // namespace mlemarkdowntest
