// Keeping a laid-out 10,000-character paragraph laid out: a text column 300 pixels wide, Liberation Sans
// (fontconfig's "Arial") at 12 points, reflowed after one character is inserted at its start and after its
// width changes (300 and 280 pixels in turn), each against Pango laying out the same paragraph (pangocairo,
// word wrap, kerning and ligatures off, whole-pixel glyph positions) at that width in the same run (target:
// within 3x), and as a fraction of the 16.7 ms frame budget (target: below a quarter).
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "Support/BenchRatios.h"
#include "TextBenchSupport.h"

namespace textcolumnbench {

constexpr int kPoints = 12;
constexpr float kWidth = 300.0f, kNarrower = 280.0f;
constexpr size_t kLength = 10000;

// The no-display graphics system (whose primary drawing context measures) and a laid-out column.
struct LaidOutColumn {
    LaidOutColumn() {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new textbench::BenchCard());
        ready = IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32) == 0;
        col.SetDefaultFontDesc(IFontDesc(QXString<char>("Arial"), kPoints, 0, 0, 0.0f, 0));
        const std::wstring text = textbench::makeText(kLength);
        col.SetFormattedText(QXString<wchar_t>(text.begin(), text.end()));
        layOut(kWidth);
    }
    ~LaidOutColumn() {
        col.RemoveAll();
        IGraphicsSystem::Instance()->Shutdown();
    }
    void layOut(float width) {
        col.SetColRect(tRect<float>(0, 0, width, 100000));
        col.UpdateText(
            TTextUpdateContext(nullptr, col.GetColRect(), nullptr, TTextUpdateContext::kAllRows, 0, 5));
    }
    bool ready = false;
    TCol col;
};

void BM_TextColumnReflowAfterInsert(benchmark::State& state) {
    LaidOutColumn laid;
    if (!laid.ready) {
        state.SkipWithError("no graphics system");
        return;
    }
    for (auto _ : state) {
        laid.col.Insert(TCursor(0, 0), L'x');
        laid.layOut(kWidth);
        state.PauseTiming();
        laid.col.Remove(TSelection(0, 1));
        laid.layOut(kWidth);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(laid.col.GetRowCount());
}

void BM_TextColumnReflowAfterWidthChange(benchmark::State& state) {
    LaidOutColumn laid;
    if (!laid.ready) {
        state.SkipWithError("no graphics system");
        return;
    }
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        laid.layOut(narrow ? kNarrower : kWidth);
    }
    state.counters["rows"] = double(laid.col.GetRowCount());
}

// The paragraph laid out by Pango, and the paragraph with one character inserted at its start.
struct PangoParagraph : textbench::PangoParagraph {
    PangoParagraph() : textbench::PangoParagraph(narrow(textbench::makeText(kLength)), kPoints, kWidth) {
        inserted = "x" + text;
    }
    static std::string narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }
    std::string inserted;
};

void BM_PangoLayoutAfterInsert(benchmark::State& state) {
    PangoParagraph p;
    int lines = 0;
    for (auto _ : state) {
        pango_layout_set_text(p.layout, p.inserted.c_str(), int(p.inserted.size()));
        lines = pango_layout_get_line_count(p.layout);
        benchmark::DoNotOptimize(lines);
        state.PauseTiming();
        pango_layout_set_text(p.layout, p.text.c_str(), int(p.text.size()));
        benchmark::DoNotOptimize(pango_layout_get_line_count(p.layout));
        state.ResumeTiming();
    }
    state.counters["rows"] = double(lines);
}

void BM_PangoLayoutAfterWidthChange(benchmark::State& state) {
    PangoParagraph p;
    bool narrow = false;
    int lines = 0;
    for (auto _ : state) {
        narrow = !narrow;
        pango_layout_set_width(p.layout, int(narrow ? kNarrower : kWidth) * PANGO_SCALE);
        lines = pango_layout_get_line_count(p.layout);
        benchmark::DoNotOptimize(lines);
    }
    state.counters["rows"] = double(lines);
}

void printColumnBudget(const benchratio::Times& times) {
    constexpr double kFrameBudgetNs = 16.7e6;
    for (const char* name : {"BM_TextColumnReflowAfterInsert", "BM_TextColumnReflowAfterWidthChange"}) {
        auto it = times.find(name);
        if (it != times.end())
            std::printf("%s: %.4g ns, %.4f of the 16.7 ms frame budget (target: below 0.25)\n", name,
                        it->second, it->second / kFrameBudgetNs);
    }
}

BENCHMARK(BM_TextColumnReflowAfterInsert);
BENCHMARK(BM_PangoLayoutAfterInsert);
BENCHMARK(BM_TextColumnReflowAfterWidthChange);
BENCHMARK(BM_PangoLayoutAfterWidthChange);
const benchratio::Pair insertPair("BM_TextColumnReflowAfterInsert", "BM_PangoLayoutAfterInsert");
const benchratio::Pair widthPair("BM_TextColumnReflowAfterWidthChange", "BM_PangoLayoutAfterWidthChange");
const benchratio::Report columnBudget(&printColumnBudget);

} // namespace textcolumnbench
