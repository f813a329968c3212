// Wrapping a 1,000-character paragraph, held in one row of one text run, into rows 300 pixels wide (the
// static TRow::Reflow: ExtraRun splitting the run at the last word break that fits, each new row wrapped in
// turn, every width measured again through the primary drawing context's font renderer) against a greedy
// word wrap of the same characters over FreeType's unhinted advances (FT_Get_Advances) in the same face
// (fontconfig's "Arial") at the same pixel size, in the same run.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TText.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "Support/BenchRatios.h"
#include "TextBenchSupport.h"

namespace textrowbench {

constexpr int kPoints = 12;
constexpr float kWidth = 300.0f;
constexpr size_t kLength = 1000;

void BM_TextRowReflow(benchmark::State& state) {
    IGraphicsSystem::Instance()->Initialize({"Skia"}, new textbench::BenchCard());
    if (IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32) != 0) {
        state.SkipWithError("no graphics system");
        return;
    }
    APrimitiveRendererFont* font = APrimitiveRendererFont::Of(IGraphicsSystem::Instance()->GetCommune());
    const std::wstring text = textbench::makeText(kLength);
    const tRect<float> rect(0, 0, kWidth, 1000);
    const TTextUpdateContext layout(nullptr, rect, nullptr, TTextUpdateContext::kAllRows, 0, 5);
    size_t rows = 0;
    for (auto _ : state) {
        TRow row;
        auto* run = new TText();
        run->SetText(QXString<wchar_t>(text.begin(), text.end()));
        run->SetFontDesc(IFontDesc(QXString<char>("Arial"), kPoints, 0, 0, 0.0f, 0));
        row.AppendRun(run);
        row.UpdateText(layout);
        TRow::RowList pending{&row}, emptied;
        TRow::Reflow(layout, *font, rect, TCursor(), pending, emptied);
        rows = 1;
        for (TRow* rest : pending) {
            if (rest != &row) {
                ++rows;
                delete rest;
            }
        }
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    IGraphicsSystem::Instance()->Shutdown();
}

bool isBreak(wchar_t c) {
    return TRun::IsWordBreak(c);
}

void BM_FreeTypeGreedyWrap(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const std::string file = textbench::arialFile();
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, file.c_str(), 0, &face) != 0) {
        state.SkipWithError("no face");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(kPoints * 96 / 72));
    const std::wstring text = textbench::makeText(kLength);
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<size_t> starts{0};
        size_t start = 0;
        while (start < text.size()) {
            double sum = 0.0;
            size_t breakAfter = 0, i = start;
            for (; i < text.size(); ++i) {
                FT_Fixed advance = 0;
                FT_Get_Advances(face, FT_Get_Char_Index(face, FT_ULong(text[i])), 1, FT_LOAD_NO_HINTING,
                                &advance);
                sum += double(advance) / 65536.0;
                if (!(kWidth > sum))
                    break;
                if (isBreak(text[i]))
                    breakAfter = i + 1;
            }
            if (i == text.size())
                break;
            start = breakAfter > start ? breakAfter : (i > start ? i : i + 1);
            starts.push_back(start);
        }
        rows = starts.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    state.SetLabel(file);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

BENCHMARK(BM_TextRowReflow);
BENCHMARK(BM_FreeTypeGreedyWrap);
const benchratio::Pair reflowPair("BM_TextRowReflow", "BM_FreeTypeGreedyWrap");

} // namespace textrowbench
