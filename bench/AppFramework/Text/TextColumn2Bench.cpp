// Typing into the second-generation column: one character inserted at the start, the middle or the end of a
// laid-out paragraph of 1,000 or 10,000 characters, followed by the full reflow (Liberation Sans,
// fontconfig's "Arial", at 12 points, 300 pixels wide), against Pango laying out the same paragraph with that
// character at that width in the same run (target for 1,000 characters: within 3x, and below 0.1 of the 16.7
// ms frame budget; the 10,000-character figures are reported).
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TCol2.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "Support/BenchRatios.h"
#include "TextBenchSupport.h"

namespace textcolumn2bench {

constexpr int kPoints = 12;
constexpr float kWidth = 300.0f;

// Where the character goes: 0 the start, 1 the middle, 2 the end.
size_t positionOf(size_t length, int64_t place) {
    return place == 0 ? 0 : place == 1 ? length / 2 : length;
}

struct LaidOutColumn2 {
    explicit LaidOutColumn2(size_t length) {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new textbench::BenchCard());
        ready = IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32) == 0;
        col.SetDefaultFontDesc(IFontDesc(QXString<char>("Arial"), kPoints, 0, 0, 0.0f, 0));
        const std::wstring text = textbench::makeText(length);
        col.SetFormattedText(QXString<wchar_t>(text.begin(), text.end()));
        col.SetColRect(tRect<float>(0, 0, kWidth, 1000000));
        layOut();
    }
    ~LaidOutColumn2() {
        col.RemoveAll();
        IGraphicsSystem::Instance()->Shutdown();
    }
    void layOut() {
        col.UpdateText(
            TTextUpdateContext(nullptr, col.GetColRect(), nullptr, TTextUpdateContext::kAllRows, 0, 5));
    }
    bool ready = false;
    TCol2 col;
};

void BM_TextColumn2TypeAndReflow(benchmark::State& state) {
    const size_t length = size_t(state.range(0));
    LaidOutColumn2 laid(length);
    if (!laid.ready) {
        state.SkipWithError("no graphics system");
        return;
    }
    const int at = int(positionOf(length, state.range(1)));
    for (auto _ : state) {
        laid.col.Insert(TCursor(at, 0), L'x');
        laid.layOut();
        state.PauseTiming();
        laid.col.Remove(TCursor(at, 0));
        laid.layOut();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(laid.col.GetRowCount());
}

void BM_PangoTypeAndLayout(benchmark::State& state) {
    const size_t length = size_t(state.range(0));
    const std::wstring wide = textbench::makeText(length);
    textbench::PangoParagraph p(std::string(wide.begin(), wide.end()), kPoints, kWidth);
    std::string typed = p.text;
    typed.insert(positionOf(length, state.range(1)), 1, 'x');
    int lines = 0;
    for (auto _ : state) {
        lines = p.setText(typed);
        state.PauseTiming();
        p.setText(p.text);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(lines);
}

void printBudget(const benchratio::Times& times) {
    constexpr double kFrameBudgetNs = 16.7e6;
    for (const auto& [name, ns] : times)
        if (name.rfind("BM_TextColumn2TypeAndReflow/", 0) == 0)
            std::printf("%s: %.4g ns, %.4f of the 16.7 ms frame budget (target for 1000: below 0.1)\n",
                        name.c_str(), ns, ns / kFrameBudgetNs);
}

// 1,000 and 10,000 characters, each at the start, the middle and the end.
void cases(benchmark::internal::Benchmark* b) {
    for (const int64_t length : {1000, 10000})
        for (const int64_t place : {0, 1, 2})
            b->Args({length, place});
}

BENCHMARK(BM_TextColumn2TypeAndReflow)->Apply(cases);
BENCHMARK(BM_PangoTypeAndLayout)->Apply(cases);
const benchratio::Pair start1k("BM_TextColumn2TypeAndReflow/1000/0", "BM_PangoTypeAndLayout/1000/0");
const benchratio::Pair middle1k("BM_TextColumn2TypeAndReflow/1000/1", "BM_PangoTypeAndLayout/1000/1");
const benchratio::Pair end1k("BM_TextColumn2TypeAndReflow/1000/2", "BM_PangoTypeAndLayout/1000/2");
const benchratio::Pair start10k("BM_TextColumn2TypeAndReflow/10000/0", "BM_PangoTypeAndLayout/10000/0");
const benchratio::Pair middle10k("BM_TextColumn2TypeAndReflow/10000/1", "BM_PangoTypeAndLayout/10000/1");
const benchratio::Pair end10k("BM_TextColumn2TypeAndReflow/10000/2", "BM_PangoTypeAndLayout/10000/2");
const benchratio::Report budget(&printBudget);

} // namespace textcolumn2bench
