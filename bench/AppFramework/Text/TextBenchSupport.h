// What the text benchmarks share: the sample text, a still video card for the no-display graphics system,
// the file of fontconfig's "Arial" (the face the runs measure with), and a Pango layout of a paragraph in
// that face (the reference of the columns' reflow).
#pragma once

#include <string>

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include "TestSupport/StillVideoCard.h"

namespace textbench {

// "The quick brown fox ..." repeated to `length` characters.
inline std::wstring makeText(size_t length = 200) {
    const std::wstring words = L"The quick brown fox jumps over the lazy dog, again and again! ";
    std::wstring text;
    while (text.size() < length)
        text += words;
    return text.substr(0, length);
}

using BenchCard = testsupport::StillVideoCard;

inline std::string arialFile() {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match != nullptr)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// A Pango layout of `text` in fontconfig's "Arial" at whole points (pixels = points * 4 / 3), word wrap at
// `width` pixels, kerning and ligatures off, whole-pixel glyph positions; laid out once on construction.
struct PangoParagraph {
    PangoParagraph(const std::string& paragraph, int points, float width) : text(paragraph) {
        context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_context_set_round_glyph_positions(context, TRUE);
        layout = pango_layout_new(context);
        PangoFontDescription* desc = pango_font_description_from_string("Arial");
        pango_font_description_set_absolute_size(desc, points * 4.0 / 3.0 * PANGO_SCALE);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0"));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_set_width(layout, int(width) * PANGO_SCALE);
        setText(text);
    }
    PangoParagraph(const PangoParagraph&) = delete;
    PangoParagraph& operator=(const PangoParagraph&) = delete;
    ~PangoParagraph() {
        g_object_unref(layout);
        g_object_unref(context);
    }
    // Lays `s` out; the line count.
    int setText(const std::string& s) {
        pango_layout_set_text(layout, s.c_str(), int(s.size()));
        const int lines = pango_layout_get_line_count(layout);
        benchmark::DoNotOptimize(lines);
        return lines;
    }
    PangoContext* context;
    PangoLayout* layout;
    std::string text;
};

} // namespace textbench
