// 1,000 short strings drawn per frame on a 1920x1080 canvas through the font renderer (each string applies
// its font and style first, as a text node does; measuring is not part of the frame), against pangocairo
// showing the same strings from layouts made beforehand (kerning and ligatures off) in the same run.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include "AppFramework/GRAPHICS/Skia/IPrimitiveRendererFont_Skia.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "Support/BenchRatios.h"
#include "Utils/Values/SmartBody.h"

namespace textbench {

// Draws the same strings at the same positions through the font renderer and through pangocairo.
// Strings, fonts and surfaces are created before the timed loops, and the Pango side also lays out
// its text there. Each loop ends by making Cairo finish its drawing, so deferred work is charged
// to the frame that caused it. Neither loop clears its surface, so later frames draw over the same
// text.
constexpr int kStrings = 1000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The number makes each string different, so no whole string repeats within a frame: index 9 gives
// "Counting 9".
std::vector<std::wstring> makeStrings() {
    std::vector<std::wstring> out;
    const wchar_t* words[] = {L"Apple", L"banana", L"Counting", L"draw", L"Elephant", L"fix", L"Giraffe"};
    for (int i = 0; i < kStrings; ++i) {
        out.push_back(std::wstring(words[i % 7]) + L" " + std::to_wstring(i));
    }
    return out;
}

// Twenty strings to a row, 95 pixels apart, with rows 21 pixels apart in yOf. String 47 lands at
// (665, 42); the last row starts at 49 * 21 = 1029, still on the canvas.
float xOf(int i) {
    return float((i % 20) * 95);
}
float yOf(int i) {
    return float((i / 20) * 21);
}

void BM_DrawTextNodesFontRenderer(benchmark::State& state) {
    const auto strings = makeStrings();
    auto* canvas = new qxSkiaCanvas(nullptr);
    canvas->create(SurfaceType_t(0), VideoMemoryLocation_t(0), kWidth, kHeight, kPix32);
    IPrimitiveRendererFont_Skia renderer;
    renderer.AttachCanvas(canvas);
    IFontDesc desc(QXString<char>("Arial"), 12, 0, 0, 0.0f, 0);
    const IFontStyle style(IRGB(0, 0, 0), IRGB(255, 255, 255), true, 0, 0, 0);
    for (auto _ : state) {
        renderer.BeginDraw();
        for (int i = 0; i < kStrings; ++i) {
            renderer.UseFont(desc);
            renderer.UseFontStyle(style);
            renderer.DrawText(xOf(i), yOf(i), nullptr, strings[size_t(i)].c_str(), 0xFFFFFFFFu, 0);
        }
        renderer.EndDraw();
        canvas->GetPtr(true, kMemoryRead); // finishes Cairo's drawing
        canvas->ReturnPtr();
    }
    // The renderer lives until the function returns, so it must let go of the canvas before the
    // canvas is released.
    renderer.AttachCanvas(nullptr);
    SmartBody::release(canvas);
}

void BM_DrawTextNodesPangoCairo(benchmark::State& state) {
    const auto strings = makeStrings();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    PangoContext* context = pango_cairo_create_context(cr);
    pango_cairo_context_set_font_options(context, options);
    // Liberation Sans has the same character widths as Arial, and 16px is an absolute size, equal
    // to 12 points at 96 dpi.
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans 16px");
    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes ownership of the attribute, so only the list is released below.
    pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0"));
    std::vector<PangoLayout*> layouts;
    for (const auto& text : strings) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_attributes(layout, attrs);
        // Copying character by character yields the UTF-8 Pango expects only while the words are
        // plain ASCII.
        const std::string narrow(text.begin(), text.end());
        pango_layout_set_text(layout, narrow.c_str(), int(narrow.size()));
        int w = 0, h = 0;
        // The size itself is not used; asking for it makes Pango do the layout now, and the layout
        // keeps the result for the timed loop.
        pango_layout_get_pixel_size(layout, &w, &h); // measured beforehand
        layouts.push_back(layout);
    }
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int i = 0; i < kStrings; ++i) {
            // The current point becomes the layout's top left corner, not its baseline.
            cairo_move_to(cr, xOf(i), yOf(i));
            pango_cairo_show_layout(cr, layouts[size_t(i)]);
        }
        cairo_surface_flush(surface);
    }
    // Layouts and context are reference-counted GObjects; the attribute list and font description
    // have release functions of their own.
    for (PangoLayout* layout : layouts) {
        g_object_unref(layout);
    }
    pango_attr_list_unref(attrs);
    pango_font_description_free(font);
    g_object_unref(context);
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// An iteration is 1,000 strings, so 1 ms here means 1 microsecond per string.
BENCHMARK(BM_DrawTextNodesFontRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawTextNodesPangoCairo)->Unit(benchmark::kMillisecond);
const benchratio::Pair textPair("BM_DrawTextNodesFontRenderer", "BM_DrawTextNodesPangoCairo");

} // namespace textbench
