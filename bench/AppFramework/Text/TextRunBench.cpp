// Measuring a 200-character text run (CalcDims: the run's font and style selected on the primary drawing
// context's font renderer, the character widths, the height of "I" and the metrics) against FreeType's
// FT_Get_Advances over the glyphs of the same characters in the same face (fontconfig's "Arial") at the
// same pixel size, in the same run: unhinted (advances straight from the font's metrics table, FreeType's
// fast path: the reference of the target) and hinted (every glyph loaded and hinted, for comparison).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TText.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "Support/BenchRatios.h"
#include "TextBenchSupport.h"

namespace textrunbench {

using textbench::arialFile;
using textbench::BenchCard;
using textbench::makeText;

constexpr int kPoints = 12;

void BM_TextRunCalcDims(benchmark::State& state) {
    IGraphicsSystem::Instance()->Initialize({"Skia"}, new BenchCard());
    if (IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32) != 0) {
        state.SkipWithError("no graphics system");
        return;
    }
    const std::wstring text = makeText();
    TText run;
    run.SetText(QXString<wchar_t>(text.begin(), text.end()));
    run.SetFontDesc(IFontDesc(QXString<char>("Arial"), kPoints, 0, 0, 0.0f, 0));
    const TTextUpdateContext layout(nullptr, tRect<float>(0, 0, 2000, 40), nullptr,
                                    TTextUpdateContext::kAllRows, 0, 5);
    for (auto _ : state) {
        run.CalcDims(layout);
        benchmark::DoNotOptimize(run.GetWidth());
    }
    IGraphicsSystem::Instance()->Shutdown();
}

void getAdvances(benchmark::State& state, FT_Int32 flags) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const std::string file = arialFile();
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, file.c_str(), 0, &face) != 0) {
        state.SkipWithError("no face");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(kPoints * 96 / 72));
    const std::wstring text = makeText();
    std::vector<FT_Fixed> advances(text.size());
    for (auto _ : state) {
        FT_Fixed total = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            FT_Get_Advances(face, FT_Get_Char_Index(face, FT_ULong(text[i])), 1, flags, &advances[i]);
            total += advances[i];
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetLabel(file);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void BM_FreeTypeGetAdvancesUnhinted(benchmark::State& state) {
    getAdvances(state, FT_LOAD_NO_HINTING);
}

void BM_FreeTypeGetAdvancesHinted(benchmark::State& state) {
    getAdvances(state, FT_LOAD_DEFAULT);
}

BENCHMARK(BM_TextRunCalcDims);
BENCHMARK(BM_FreeTypeGetAdvancesUnhinted);
BENCHMARK(BM_FreeTypeGetAdvancesHinted);
const benchratio::Pair calcDimsPair("BM_TextRunCalcDims", "BM_FreeTypeGetAdvancesUnhinted");
const benchratio::Pair calcDimsHintedPair("BM_TextRunCalcDims", "BM_FreeTypeGetAdvancesHinted");

} // namespace textrunbench
