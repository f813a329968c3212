// One frame of 20 idle single-line edits (a login or answer form: no focus, nothing typed; the default style,
// with no background) on a 220x600 canvas: the update and draw traversals of a screen component holding them,
// their bounds computed once beforehand as nothing moves, against cairo_show_glyphs of the same 20 strings,
// shaped beforehand in the same face (fontconfig's "Arial"), pixel size and font options and placed where the
// edits draw them (the two pictures are the same, pixel for pixel), in the same run. The share of the frame
// budget (16.7 ms) is printed after the ratio.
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
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Support/BenchRatios.h"
#include "TextBenchSupport.h"

namespace slebench {

// Both benchmarks take their strings from makeStrings and their positions from leftOf and topOf,
// so a change to those helpers moves the two sides alike. Form builds the component tree and
// settles its bounds in its constructor, which leaves only the update and draw traversals for the
// timed loop. The reference does its shaping before its own loop in the same way and then only
// shows glyphs. The registrations at the end tie the two together by name and pass the measured
// times to printBudget.
constexpr int kEdits = 20;
constexpr int kPoints = 12;
// Points become pixels at 96 to the inch: 12 * 96 / 72 = 16, the scale the reference gives Cairo.
constexpr double kPixels = kPoints * 96.0 / 72.0;
constexpr int kWidth = 220;
// Each edit has a row of 30 pixels. The last one starts at 19 * 30 + 2 = 572 and ends at 597,
// inside the 600.
constexpr int kHeight = kEdits * 30;
constexpr float kEditWidth = 200;
constexpr float kEditHeight = 25;

// Cycles through the seven words and appends a number, so the texts differ: i = 8 gives words[1]
// and 8 * 37 + 12, "login name 308". The characters must stay ASCII, because the reference narrows
// them one by one to char.
std::vector<std::wstring> makeStrings() {
    const wchar_t* words[] = {L"Answer", L"login name", L"Counting to", L"drawn", L"Elephants", L"fix it",
                              L"Giraffe"};
    std::vector<std::wstring> out;
    for (int i = 0; i < kEdits; ++i)
        out.push_back(std::wstring(words[i % 7]) + L" " + std::to_wstring(i * 37 + 12));
    return out;
}

float leftOf(int) {
    return 10.0f;
}
float topOf(int i) {
    return float(i * 30 + 2);
}

struct Form {
    Form() {
        root.SetSizeTo(MSizeMove::kSizeToOwnRect);
        root.SetWorldRect(tRect<float>(0, 0, float(kWidth), float(kHeight)), true);
        IFontDesc desc(QXString<char>("Arial"), kPoints, 0, 0, 0.0f, 0);
        const auto strings = makeStrings();
        for (int i = 0; i < kEdits; ++i) {
            auto* edit = new UISingleLineEdit();
            edit->SetEditFontDesc(desc);
            edit->SetSleText(QXString<wchar_t>(strings[size_t(i)].begin(), strings[size_t(i)].end()));
            // The point passed is the middle of the edit's box, not its corner: edit 0 goes to (10
            // + 100, 2 + 12.5) = (110, 14.5).
            edit->SetLocation(tPoint<float>(leftOf(i) + kEditWidth / 2, topOf(i) + kEditHeight / 2), false);
            root.InsertChild(edit, -1);
            edits.push_back(edit);
        }
        // Both traversals run after the last edit is inserted, bounds before canvas, because the
        // timed loop does not repeat them.
        IWorldBoundsTraversalContext bounds;
        bounds.m_force = true;
        root.WorldBoundsTraversal(bounds);
        IWorldToCanvasTraversalContext canvas;
        root.WorldToCanvasTraversal(canvas);
    }
    UIScreenComponent root;
    std::vector<UISingleLineEdit*> edits;
};

void BM_SingleLineEditsFrame(benchmark::State& state) {
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    graphics->Initialize({"Skia"}, new textbench::BenchCard());
    if (graphics->SetNoDisplayMode(64, 32, kPix32) != 0) {
        state.SkipWithError("no graphics system");
        return;
    }
    std::unique_ptr<IArtistCommune> target(
        graphics->CreateCommune(kWidth, kHeight, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(0)));
    IRGB white(255, 255, 255);
    // Cleared once, outside the loop, as the reference paints its surface white once; neither time
    // includes a clear.
    target->GetCanvas()->Clear(&white);
    {
        // The inner scope destroys the form before the target is released and the graphics system
        // shut down, the reverse of the order in which they were made.
        Form form;
        const IUpdateContext update;
        for (auto _ : state) {
            form.root.UpdateTraversal(update);
            IDrawContext ctx(target.get(), nullptr, tRect<int>(0, 0, kWidth, kHeight));
            form.root.DrawTraversal(ctx);
            target->GetCanvas()->GetPtr(true, kMemoryRead); // finishes Cairo's drawing
            target->GetCanvas()->ReturnPtr();
        }
        // The label shows whether the edits also filled a background, since the reference draws
        // glyphs alone and the ratio compares like with like only for a transparent style.
        const IFontStyle style = form.edits.front()->GetEditFontStyle();
        state.SetLabel(style.m_transparent ? "transparent" : "opaque background");
    }
    target.reset();
    graphics->Shutdown();
}

void BM_CairoShowGlyphsReference(benchmark::State& state) {
    const std::string file = textbench::arialFile();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(file.c_str()));
    FcPatternAddInteger(pattern, FC_INDEX, 0);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
    // Cairo holds its own copy of the pattern, so this one can go as soon as the face exists.
    FcPatternDestroy(pattern);
    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init_scale(&fontMatrix, kPixels, kPixels);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Metric hinting rounds the advances and the ascent to whole pixels, which keeps the baselines
    // computed below on whole pixels too.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_scaled_font_t* font = cairo_scaled_font_create(face, &fontMatrix, &ctm, options);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font, &extents);

    const auto strings = makeStrings();
    std::vector<std::vector<cairo_glyph_t>> shaped;
    for (int i = 0; i < kEdits; ++i) {
        const std::string text(strings[size_t(i)].begin(), strings[size_t(i)].end()); // ASCII
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        // Cairo places glyphs by their baseline, so the ascent is added to the top of the text, 3
        // pixels below the top of the edit: for edit 0, y = 2 + 3 + ascent. As glyphs is null on
        // entry, Cairo allocates the array, which is copied into shaped and then freed.
        cairo_scaled_font_text_to_glyphs(font, leftOf(i), topOf(i) + 3 + extents.ascent, text.c_str(),
                                         int(text.size()), &glyphs, &count, nullptr, nullptr, nullptr);
        shaped.emplace_back(glyphs, glyphs + count);
        cairo_glyph_free(glyphs);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_scaled_font(cr, font);
    for (auto _ : state) {
        for (int i = 0; i < kEdits; ++i) {
            // The paint during setup left the source white, so black has to be set before any
            // glyphs are shown.
            cairo_set_source_rgb(cr, 0, 0, 0);
            const auto& glyphs = shaped[size_t(i)];
            cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
        }
        // Completes pending drawing inside the timed loop, the counterpart of the GetPtr call in
        // the frame benchmark.
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_scaled_font_destroy(font);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);
}

void printBudget(const benchratio::Times& times) {
    // A benchmark that did not run has no entry, and then nothing is printed. The time is read as
    // microseconds, the unit registered below: 167 / 1000 / 16.7 = 0.01 of the budget. A change of
    // unit there needs a change of divisor here.
    const auto frame = times.find("BM_SingleLineEditsFrame");
    if (frame != times.end())
        std::printf("20 idle edits: %.4f of the 16.7 ms frame budget\n", frame->second / 1000.0 / 16.7);
}

BENCHMARK(BM_SingleLineEditsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoShowGlyphsReference)->Unit(benchmark::kMicrosecond);
const benchratio::Pair editsPair("BM_SingleLineEditsFrame", "BM_CairoShowGlyphsReference");
const benchratio::Report budget(&printBudget);

} // namespace slebench
