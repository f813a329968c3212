// The text run over the real font renderer and Liberation Sans (fontconfig's "Arial"): run widths and split
// points against HarfBuzz's advances (tests/data/AppFramework/Text/split_reference.py; the cases that differ
// are listed with their cause in split_differences.txt), and runs drawn plain, with the selection effect and
// with the highlight effect on a Cairo ARGB32 canvas against pycairo's show_glyphs at HarfBuzz's positions
// (run_draw_reference.py), counted by ImageMagick's compare.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Text/TText.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "SkiaCanvasFakes.h"
#include "TestSupport/ImageCompare.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TextFakes.h"

namespace textrunfonttest {

using R = tRect<float>;

const TTextUpdateContext kLayout(nullptr, R(0, 0, 400, 40), nullptr, TTextUpdateContext::kAllRows, 0, 5);

// The graphics system in no-display mode: runs measure with its Skia font renderer.
class TextRunFont : public ::testing::Test {
protected:
    void SetUp() override {
        // The system is initialised before the display mode is asked for. If the mode fails, the
        // ASSERT ends SetUp, and the test body is skipped while TearDown still runs.
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new textfakes::StillCard());
        ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32), 0);
    }
    void TearDown() override { IGraphicsSystem::Instance()->Shutdown(); }

    // The text is handed over as a range of single chars, so it suits plain ASCII.
    static TText run(const std::string& text, int points) {
        TText t;
        t.SetText(QXString<wchar_t>(text.begin(), text.end()));
        t.SetFontDesc(IFontDesc(QXString<char>("Arial"), points, 0, 0, 0.0f, 0));
        return t;
    }
};

// An empty field between two tabs is kept, but getline gives none after a final tab: "a\t" yields
// one field. A line with an empty last column thus fails the size check of the caller.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        out.push_back(field);
    return out;
}

TEST_F(TextRunFont, WidthsAndSplitsFollowHarfBuzzAdvances) {
    std::map<std::string, std::string> differences;
    std::ifstream listed(testsupport::dataPath("AppFramework/Text/split_differences.txt"));
    // Each listed line is stored whole under its first word, the case id, so that a failure can
    // print the cause. If the list cannot be opened the map stays empty, and every case must then
    // agree with HarfBuzz.
    for (std::string line; std::getline(listed, line);) {
        if (!line.empty() && line[0] != '#')
            differences[line.substr(0, line.find(' '))] = line;
    }
    std::istringstream lines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/Text/split_reference.py")}));
    int cases = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto f = fields(line);
        // Must end the test on a short line, because the fields 0 to 6 are indexed without further
        // checks.
        ASSERT_EQ(f.size(), 7u) << line;
        const std::string& id = f[0];
        const int points = std::stoi(f[1]);
        const float avail = std::stof(f[2]);
        const std::string& text = f[4];
        const float hbWidth = std::stof(f[5]);
        const int hbSplit = std::stoi(f[6]);
        TText t = run(text, points);
        // Measures the run; the width below is read from the location that this fills in.
        t.UpdateText(kLayout);
        const float width = t.GetLocation().right - t.GetLocation().left;
        // The tolerance grows with the text, one unit for each character: a text of ten characters
        // may differ by up to 10.
        EXPECT_LE(std::fabs(width - hbWidth), float(text.size())) << line << ": ours " << width;

        // A "-" means that no whole-line rectangle is given. The null pointer then goes to
        // SplitRun, and the width 0 is never used.
        const R full(0, 0, f[3] == "-" ? 0.0f : std::stof(f[3]), 10);
        std::unique_ptr<TRun> rest(t.SplitRun(R(0, 0, avail, 10), f[3] == "-" ? nullptr : &full));
        // After a split the run keeps only the head, so its range is the index of the cut. When
        // nothing is split off the index counts as 0.
        const int split = rest != nullptr ? t.GetRange() : 0;
        // Looks the id up with count, since operator[] would add an empty entry. A listed case has
        // to differ, so an entry that no longer holds makes the test fail.
        if (differences.count(id) == 0)
            EXPECT_EQ(split, hbSplit) << line;
        else
            EXPECT_NE(split, hbSplit) << "listed as different but agrees: " << differences[id];
        ++cases;
    }
    // Without this count, a script that printed nothing would let the test pass with no case
    // compared.
    EXPECT_EQ(cases, 17);
}

// A canvas with a drawing context of the Skia font renderer and 2-D drawer.
using Canvas = skiacanvasfakes::Canvas<260, 32>;

std::string rgb(const IRGB& c) {
    return "[" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "]";
}

// The character range is half-open: the spans (0, 7), (7, 15) and (15, n) below join without
// overlap.
std::string span(int from, int to, const IRGB& c) {
    return "{\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) + ",\"rgb\":" + rgb(c) + "}";
}

std::string fill(int from, int to, float top, float bottom, const IRGB& c) {
    return "{\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) +
           ",\"top\":" + std::to_string(top) + ",\"bottom\":" + std::to_string(bottom) +
           ",\"rgb\":" + rgb(c) + "}";
}

TEST_F(TextRunFont, DrawnRunsMatchPycairoAtHarfBuzzPositions) {
    const std::string text = "Sphinx of black quartz, judge";
    const int points = 15, n = int(text.size());
    const IRGB black(0, 0, 0), grey(230, 230, 230), white(255, 255, 255), red(200, 0, 0), navy(0, 0, 160);
    const IFontStyle style(black, grey, false, 0, 0, 0);
    // Characters 7 to 14, the words "of black".
    const TSelection sel(7, 15);
    TSelectionEffect inverse(sel, IFontStyle());
    THiLiteWordEffect recolour(sel, red, navy, false, false);
    THiLiteWordEffect keepColour(sel, red, navy, false, true);
    // The expected colour comes from the effect's own function, so this test checks where and how
    // the fill is drawn, not the inversion itself.
    const IRGB inverted = TSelectionEffect::Inverted(grey);
    struct Case {
        const char* name;
        TTextEffect* effect;
        std::vector<std::string> fills; // besides the box
        std::vector<std::string> spans;
    };
    testsupport::ScopedTempDir dir;
    // Every pass has a canvas of its own, so no drawing shows through in the next. The case table
    // is built inside the loop because its fills depend on the measured height of "I".
    for (int which = 0; which < 4; ++which) {
        Canvas canvas;
        TText t = run(text, points);
        t.SetFontStyle(style);
        t.UpdateText(kLayout);
        t.SetRunLocation(tPoint<float>(6, 5), kLayout);
        IDrawContext dc(&canvas.commune, nullptr, tRect<int>(0, 0, Canvas::kWidth, Canvas::kHeight));
        const float top = 4, bottom = 28;
        APrimitiveRendererFont::VerticalFontMetrics metrics;
        IFontDesc desc = t.GetFontDesc();
        // The renderer answers for the font in use, so the run's font is chosen before the metrics
        // and the height of "I" are read.
        canvas.font->UseFont(desc);
        canvas.font->GetVerticalFontMetrics(metrics);
        float w = 0, h = 0;
        canvas.font->GetDimensionsUnicode(L"I", w, h, -1, 0, nullptr, nullptr);
        // The band of an effect is as high as "I" and starts at the run's top, 5, while the
        // background box takes its top 4 and bottom 28 from the render context.
        const float selTop = 5, selBottom = 5 + h;
        const Case cases[] = {
            {"plain", nullptr, {}, {span(0, n, black)}},
            {"selection",
             &inverse,
             {fill(7, 15, selTop, selBottom, inverted)},
             {span(0, 7, black), span(7, 15, white), span(15, n, black)}},
            {"highlight",
             &recolour,
             {fill(7, 15, selTop, selBottom, navy)},
             {span(0, 7, black), span(7, 15, red), span(15, n, black)}},
            {"highlight_keeping_colour",
             &keepColour,
             {fill(7, 15, selTop, selBottom, navy)},
             {span(0, 7, black), span(7, 15, black), span(15, n, black)}},
        };
        const Case& c = cases[which];
        TTextRenderContext ctx(dc, ITransform2d::Identity(), R(0, top, Canvas::kWidth, bottom), nullptr,
                               c.effect, true);
        t.Draw(ctx);
        // The box comes first in the list and the effect's fill after it, so the band lies on top
        // of the box.
        std::string fills = fill(0, n, top, bottom, grey);
        for (const auto& f : c.fills)
            fills += "," + f;
        std::string spans;
        for (const auto& p : c.spans)
            spans += (spans.empty() ? "" : ",") + p;
        // The text goes into the JSON without escaping, so it must hold no quotes or backslashes.
        // The baseline is rounded to a whole pixel by adding 0.5 before the cast to int.
        const std::string layout =
            "{\"width\":" + std::to_string(Canvas::kWidth) +
            ",\"height\":" + std::to_string(Canvas::kHeight) +
            ",\"background\":[255,255,255],\"points\":" + std::to_string(points) + ",\"text\":\"" + text +
            "\",\"x\":6,\"baseline\":" + std::to_string(int(5 + metrics.m_baselineOffset + 0.5f)) +
            ",\"fills\":[" + fills + "],\"spans\":[" + spans + "]}";
        const std::string name = c.name;
        const std::string layoutPath = dir / (name + ".json"), reference = dir / (name + "_cairo.png"),
                          ours = dir / (name + ".png");
        // The temporary stream is closed at the end of this statement, so the layout is complete
        // on disk before Python opens it.
        std::ofstream(layoutPath) << layout;
        testsupport::runProgram({"/usr/bin/python3",
                                 testsupport::dataPath("AppFramework/Text/run_draw_reference.py"), layoutPath,
                                 reference});
        testsupport::writeBgraPng(canvas.bytes(), Canvas::kWidth, Canvas::kHeight, dir / (name + ".raw"),
                                  ours);
        const double differing = testsupport::differingPixels(ours, reference, "10");
        // A negative result would slip under the upper limit, so it is ruled out first. That limit
        // is 12 for the plain and the selected run and 12 + 2 * 32 = 76 for the two highlights.
        EXPECT_GE(differing, 0.0);
        // A highlight is drawn on an opaque glyph background, which the font renderer widens by the glyphs'
        // overhangs (a column of pixels at most on each side here).
        EXPECT_LE(differing,
                  c.effect == &recolour || c.effect == &keepColour ? 12.0 + 2 * Canvas::kHeight : 12.0)
            << name;
        EXPECT_EQ(canvas.font->GetFontStyle().m_transparent, false)
            << name << ": the run's own mode afterwards";
    }
}

} // namespace textrunfonttest
