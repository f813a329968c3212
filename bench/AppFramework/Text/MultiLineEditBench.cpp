// One frame of an idle multi-line edit of 200 rows (400 x 300 on a white canvas, fontconfig's "Arial" at 12
// points, about 16 rows on view, nothing typed, nothing moving): its update and draw traversals, its bounds
// computed once beforehand, against the same picture made directly with Cairo in the same run: the background
// filled, then cairo_show_glyphs of the visible rows' text, shaped beforehand in the same face, pixel size and
// font options and placed at the rows' baselines. Target: within 2x. The share of the frame budget (16.7 ms)
// is printed after the ratio.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/TRow.h"
#include "Support/BenchRatios.h"
#include "TextBenchSupport.h"

namespace mlebench {

// Times a frame of a laid-out text edit and a hand-made Cairo drawing of the same rows. Both
// benchmarks build an Edit, whose constructor performs the layout; the first then updates and
// draws it in the loop. The second asks it for the visible rows, drops the edit and the graphics
// system, shapes those rows into glyph arrays and replays them in its loop. What links the two is
// visibleRows, so the reference follows the edit's own choice of rows and their positions. An Edit
// has to be created after the graphics system is initialised and destroyed before Shutdown.
constexpr int kRows = 200;
constexpr int kPoints = 12;
// Points to pixels at 96 per inch: 12 × 96 / 72 = 16.
constexpr double kPixels = kPoints * 96.0 / 72.0;
constexpr int kWidth = 400;
constexpr int kHeight = 300;

// Line feeds go between rows and not after the last, so 199 of them make 200 rows, from "Row 0:
// the quick brown fox" to "Row 199: the quick brown fox".
std::wstring makeText() {
    std::wstring text;
    for (int i = 0; i < kRows; ++i)
        text += (i ? L"\n" : L"") + std::wstring(L"Row ") + std::to_wstring(i) + L": the quick brown fox";
    return text;
}

// The edit laid out once; what its visible rows show and where.
struct Edit {
    // Rectangle, font and text come first, since the traversals and the layout work from them. All
    // of it happens here, so the first timed frame already finds a finished layout.
    Edit() {
        edit.SetWorldRect(tRect<float>(0, 0, float(kWidth), float(kHeight)), true);
        IFontDesc desc(QXString<char>("Arial"), kPoints, 0, 0, 0.0f, 0);
        edit.SetEditFontDesc(desc);
        const std::wstring text = makeText();
        edit.SetMleText(QXString<wchar_t>(text.begin(), text.end()));
        IWorldBoundsTraversalContext bounds;
        bounds.m_force = true;
        edit.WorldBoundsTraversal(bounds);
        IWorldToCanvasTraversalContext canvas;
        edit.WorldToCanvasTraversal(canvas);
        edit.GetRange(); // lays the column out
    }
    // Each visible row's text and top.
    std::vector<std::pair<std::string, float>> visibleRows() {
        std::vector<std::pair<std::string, float>> out;
        MleContentMgr& content = edit.content();
        const tRect<float> rect = content.contentRect();
        // Asks about each row in turn, so the cost grows with the whole text; both callers keep it
        // out of their timed loops.
        for (unsigned i = 0; i < content.activeColumn().GetRowCount(); ++i) {
            if (!content.IsRowVisible(i, rect, true))
                continue;
            TRow* row = content.activeColumn().GetRowPtr(i);
            QXString<wchar_t> text;
            row->GetText(text);
            std::string narrow;
            // Keeps printable ASCII, 32 to 126, so a line feed in the row's text can't reach the
            // shaper as a stray glyph. Each kept character is a single UTF-8 byte, as Cairo's text
            // call expects.
            for (wchar_t c : text)
                if (c >= 32 && c < 127)
                    narrow += char(c); // ASCII
            out.emplace_back(narrow, row->GetLocation().y);
        }
        return out;
    }
    UIMultiLineEdit edit;
};

void BM_MultiLineEditFrame(benchmark::State& state) {
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    graphics->Initialize({"Skia"}, new textbench::BenchCard());
    if (graphics->SetNoDisplayMode(64, 32, kPix32) != 0) {
        state.SkipWithError("no graphics system");
        return;
    }
    std::unique_ptr<IArtistCommune> target(
        graphics->CreateCommune(kWidth, kHeight, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(0)));
    {
        // The inner scope destroys the edit before the commune is released and the graphics system
        // shut down.
        Edit e;
        const IUpdateContext update;
        for (auto _ : state) {
            e.edit.UpdateTraversal(update);
            IDrawContext ctx(target.get(), nullptr, tRect<int>(0, 0, kWidth, kHeight));
            e.edit.DrawTraversal(ctx);
            target->GetCanvas()->GetPtr(true, kMemoryRead); // finishes Cairo's drawing
            target->GetCanvas()->ReturnPtr();
        }
        // The label shows how many rows were drawn; comparing it with the reference's label tells
        // whether both drew the same amount.
        state.SetLabel(std::to_string(e.visibleRows().size()) + " rows on view");
    }
    target.reset();
    graphics->Shutdown();
}

// Everything up to the loop is preparation: the timed part fills the background and shows
// ready-made glyphs, with no layout or shaping.
void BM_MultiLineCairoReference(benchmark::State& state) {
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    graphics->Initialize({"Skia"}, new textbench::BenchCard());
    if (graphics->SetNoDisplayMode(64, 32, kPix32) != 0) {
        state.SkipWithError("no graphics system");
        return;
    }
    std::vector<std::pair<std::string, float>> rows;
    {
        Edit e;
        // Copies of text and position, so they outlive the edit and the graphics system.
        rows = e.visibleRows();
    }
    graphics->Shutdown();

    const std::string file = textbench::arialFile();
    FcPattern* pattern = FcPatternCreate();
    // Naming the file and face index ties the pattern to one font file; the substitutions below
    // then fill in the remaining properties.
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(file.c_str()));
    FcPatternAddInteger(pattern, FC_INDEX, 0);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
    FcPatternDestroy(pattern);
    cairo_matrix_t fontMatrix, ctm;
    // With an identity ctm one user unit is one pixel, so this scale alone sets the glyph size to
    // 16 pixels.
    cairo_matrix_init_scale(&fontMatrix, kPixels, kPixels);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Rounds advances and font extents to whole pixels, which affects both glyph spacing and the
    // ascent used for the baselines.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_scaled_font_t* font = cairo_scaled_font_create(face, &fontMatrix, &ctm, options);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font, &extents);
    std::vector<std::vector<cairo_glyph_t>> shaped;
    for (const auto& [text, top] : rows) {
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        // Cairo places glyphs on the baseline, while the rows carry their top edge, so the ascent
        // is added: a row at top 32 with an ascent of 15 would sit at y = 47. As glyphs starts out
        // null, Cairo allocates the array, which is copied and then freed with cairo_glyph_free.
        cairo_scaled_font_text_to_glyphs(font, 0, top + extents.ascent, text.c_str(), int(text.size()), &glyphs,
                                         &count, nullptr, nullptr, nullptr);
        shaped.emplace_back(glyphs, glyphs + count);
        cairo_glyph_free(glyphs);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_scaled_font(cr, font);
    for (auto _ : state) {
        // Clipping can only narrow the region, so each frame saves the state and restores it,
        // which also resets the source colour.
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, kWidth, kHeight);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        // Covers the previous frame. Without it the grey edges of the glyphs would be blended over
        // themselves and darken from frame to frame.
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (const auto& glyphs : shaped)
            cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
        cairo_restore(cr);
        // Completes pending drawing inside the timed loop, as the canvas read does for the edit.
        cairo_surface_flush(surface);
    }
    state.SetLabel(std::to_string(rows.size()) + " rows on view");
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_scaled_font_destroy(font);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);
}

// Takes the time as microseconds, matching the unit set at registration: 835 / 1000 / 16.7 gives
// 0.05 of a frame. Changing that unit means changing the divisor. Nothing is printed if the
// benchmark has no entry, for example when it was filtered out.
void printBudget(const benchratio::Times& times) {
    const auto frame = times.find("BM_MultiLineEditFrame");
    if (frame != times.end())
        std::printf("idle 200-row edit: %.4f of the 16.7 ms frame budget\n", frame->second / 1000.0 / 16.7);
}

BENCHMARK(BM_MultiLineEditFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiLineCairoReference)->Unit(benchmark::kMicrosecond);
// Edit first, Cairo reference second; both strings must match the registered names, as must the
// one looked up in printBudget.
const benchratio::Pair mlePair("BM_MultiLineEditFrame", "BM_MultiLineCairoReference");
const benchratio::Report mleBudget(&printBudget);

} // namespace mlebench
