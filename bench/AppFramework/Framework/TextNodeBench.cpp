// 1,000 text nodes drawn per frame on a 1920x1080 canvas (laid out and measured once beforehand, as the
// measurement is cached until a change), against pangocairo showing the same strings in the same face and
// pixel size from layouts made beforehand (kerning and ligatures off) in the same run.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "Support/BenchRatios.h"
#include "TestSupport/StillVideoCard.h"

namespace textnodebench {

constexpr int kNodes = 1000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using BenchCard = testsupport::StillVideoCard;

// The words repeat every seven strings but the number makes each one distinct: 0 gives "Apple 0",
// 999 gives "fix 999". Both benchmarks call this, so they draw identical text.
std::vector<std::string> makeStrings() {
    std::vector<std::string> out;
    const char* words[] = {"Apple", "banana", "Counting", "draw", "Elephant", "fix", "Giraffe"};
    for (int i = 0; i < kNodes; ++i)
        out.push_back(std::string(words[i % 7]) + " " + std::to_string(i));
    return out;
}

// With yOf, a grid of 20 columns 95 px apart and 50 rows 21 px apart. The last string, 999, starts
// at (1805, 1029), inside the canvas.
float xOf(int i) {
    return float((i % 20) * 95);
}
float yOf(int i) {
    return float((i / 20) * 21);
}

void BM_DrawTextNodes(benchmark::State& state) {
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    graphics->Initialize({"Skia"}, new BenchCard());
    // This mode's small size does not limit the drawing, which goes to the canvas of the separate
    // 1920x1080 commune created next.
    graphics->SetNoDisplayMode(64, 32, kPix32);
    std::unique_ptr<IArtistCommune> target(
        graphics->CreateCommune(kWidth, kHeight, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(0)));
    IRGB white(255, 255, 255);
    // Cleared once, outside the timed loop; later frames draw the same text over the earlier ones,
    // as the reference does too.
    target->GetCanvas()->Clear(&white);
    const auto strings = makeStrings();
    std::vector<std::unique_ptr<IVisualText>> nodes;
    // Size 12 matches the reference's 16 px when read as points at 96 dpi: 12 * 96 / 72 = 16.
    IFontDesc desc(QXString<char>("Arial"), 12, 0, 0, 0.0f, 0);
    for (int i = 0; i < kNodes; ++i) {
        auto node = std::make_unique<IVisualText>();
        node->SetFontDesc(desc);
        node->SetText(strings[size_t(i)]);
        node->SetPositionLocked(MSizeMove::kPosLockBoth);
        // The rectangle is empty and at the origin, so the node's place on the canvas comes from
        // the transform given to the bounds traversal below.
        node->SetWorldRect(tRect<float>(0, 0, 0, 0), false);
        IWorldBoundsTraversalContext bounds;
        bounds.m_transform.SetViaParameters(xOf(i), yOf(i), 0, 1, 1);
        // Run once per node before timing starts, so the loop measures drawing without the layout
        // work. The context dies with this iteration; drawing relies on what the node itself kept.
        node->WorldBoundsTraversal(bounds);
        nodes.push_back(std::move(node));
    }
    for (auto _ : state) {
        IDrawContext ctx(target.get(), nullptr, tRect<int>(0, 0, kWidth, kHeight));
        for (auto& node : nodes)
            node->DrawTraversal(ctx);
        target->GetCanvas()->GetPtr(true, kMemoryRead); // finishes Cairo's drawing
        // Pairs with the GetPtr above, so each frame gives the pixels back before the next one
        // draws.
        target->GetCanvas()->ReturnPtr();
    }
    // Nodes go first, then the commune, then the graphics system. The explicit resets are needed
    // because the smart pointers would otherwise free their objects at the end of the function,
    // after Shutdown.
    nodes.clear();
    target.reset();
    graphics->Shutdown();
}

void BM_DrawTextNodesPangoReference(benchmark::State& state) {
    const auto strings = makeStrings();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_font_options_t* options = cairo_font_options_create();
    // Metric hinting rounds glyph advances to whole pixels, which affects where each letter lands.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    PangoContext* context = pango_cairo_create_context(cr);
    // Set before the layouts are made, so that they are measured and drawn with these options.
    pango_cairo_context_set_font_options(context, options);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans 16px");
    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes ownership of the attribute, so only the list is unreferenced at the end. No
    // range is set, so the attribute covers the whole text.
    pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0"));
    std::vector<PangoLayout*> layouts;
    for (const auto& text : strings) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_attributes(layout, attrs);
        pango_layout_set_text(layout, text.c_str(), int(text.size()));
        int w = 0, h = 0;
        // Asking for the size makes Pango compute the layout now and keep it; otherwise the first
        // timed frame would pay for it. The numbers themselves are not used.
        pango_layout_get_pixel_size(layout, &w, &h); // measured beforehand
        layouts.push_back(layout);
    }
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int i = 0; i < kNodes; ++i) {
            // Pango puts the layout's top left corner at the current point, not its baseline.
            cairo_move_to(cr, xOf(i), yOf(i));
            pango_cairo_show_layout(cr, layouts[size_t(i)]);
        }
        // Completes any pending drawing inside the timed frame, the counterpart of the GetPtr call
        // in BM_DrawTextNodes.
        cairo_surface_flush(surface);
    }
    // Each layout holds its own reference from pango_layout_new, so they are released one by one.
    for (PangoLayout* layout : layouts)
        g_object_unref(layout);
    pango_attr_list_unref(attrs);
    pango_font_description_free(font);
    g_object_unref(context);
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_DrawTextNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawTextNodesPangoReference)->Unit(benchmark::kMillisecond);
// The names must match the registered functions exactly, since the pair refers to the benchmarks
// by string.
const benchratio::Pair textNodePair("BM_DrawTextNodes", "BM_DrawTextNodesPangoReference");

} // namespace textnodebench
