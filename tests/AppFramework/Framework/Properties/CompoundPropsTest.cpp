// Compound property values: the runs of colours, pens, brushes, fonts, rectangles and dimensions.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/CompoundProps.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"

namespace compoundpropstest {


using namespace NodeProps;

// Runs the Get and Set functions for compound values against property lists. A getter appends its
// entries to a list and returns how many it added; a setter takes an iterator by reference,
// consumes a run and returns its length, or 0 when it does not accept the record or the run is too
// short. `one` builds single-entry lists, and `apply` starts a setter at the head of a list and
// checks that the iterator moved by the returned count. Within a test the output list and the
// target object are reused, so indexes and expected values depend on the order of the calls.
IPropertyList one(const _data_member_info* info, const IVariant& value) {
    IPropertyList list;
    list.emplace_back(nullptr, info, value);
    return list;
}

// Applies `list` from its start with `set`; returns the count and checks the iterator moved by it.
template <class Fn> unsigned int apply(IPropertyList& list, Fn set) {
    PropIt it = list.begin();
    const unsigned int n = set(it, list.end());
    // A refused run must satisfy this too: a setter that returns 0 has to leave the iterator where
    // it was.
    EXPECT_EQ(it - list.begin(), static_cast<long>(n));
    return n;
}

// One list collects three results: entries 0 to 3 are the RGB run, 4 to 7 the HSL run and 8 the
// single green component.
TEST(CompoundColour, RunsStartWithAlpha) {
    const IRGB colour(10, 20, 30, 40);
    IPropertyList out;
    ASSERT_EQ(GetPropColor(&g_PropDef_ColorRgbHsl, out, colour), 4u);
    ASSERT_EQ(GetPropColor(&g_PropDef_ColorHSL, out, colour), 4u);
    ASSERT_EQ(GetPropColor(&g_PropDef_ColorGreen, out, colour), 1u);
    // A pen record is not a colour, so nothing is appended and the size stays at 4 + 4 + 1 = 9.
    EXPECT_EQ(GetPropColor(&g_PropDef_Pen, out, colour), 0u);
    ASSERT_EQ(out.size(), 9u);
    // Alpha comes first, then red, green and blue, whereas the constructor above takes alpha last.
    const int components[4] = {40, 10, 20, 30};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].value.type(), IVariant::kInt16);
        EXPECT_EQ(out[i].value.toInt32(), components[i]);
        EXPECT_EQ(out[i].info, &g_PropDef_ColorRgbHsl);
    }
    EXPECT_EQ(out[4].value.toInt32(), 40);
    // Hue follows the HSL run's alpha and is a float, while the RGB components are 16-bit
    // integers.
    EXPECT_EQ(out[5].value.type(), IVariant::kFloat32);
    EXPECT_EQ(out[5].value.toFloat32(), colour.GetHue());
    EXPECT_EQ(out[8].value.toInt32(), 20);

    // The runs set back give the colour again (the HSL run's alpha is applied after the opaque setters).
    IRGB rgb, hsl(0, 0, 0, 0);
    IPropertyList rgbRun(out.begin(), out.begin() + 4);
    EXPECT_EQ(apply(rgbRun, [&](PropIt& it, PropIt end) { return SetPropColor(it, end, rgb); }), 4u);
    EXPECT_EQ(rgb, colour);
    // The slice ends before entry 8, which is the separate green component and not part of the HSL
    // run.
    IPropertyList hslRun(out.begin() + 4, out.begin() + 8);
    EXPECT_EQ(apply(hslRun, [&](PropIt& it, PropIt end) { return SetPropColor(it, end, hsl); }), 4u);
    // The way through hue, saturation and lightness may round, so the colours get a tolerance of
    // one step. Alpha is not converted and must match exactly; `hsl` started with alpha 0, so 40
    // can only come from the run.
    EXPECT_NEAR(hsl.red, 10, 1);
    EXPECT_NEAR(hsl.blue, 30, 1);
    EXPECT_EQ(hsl.alpha, 40);
    // Components keep their low 8 bits.
    IPropertyList red = one(&g_PropDef_ColorRed, IVariant(short(300)));
    // 300 is 0x12C and its low byte 0x2C is 44, so the value wraps and is not clamped to 255.
    apply(red, [&](PropIt& it, PropIt end) { return SetPropColor(it, end, rgb); });
    EXPECT_EQ(rgb.red, 44);
}

TEST(CompoundPen, ElevenEntriesAndBack) {
    IPenAttributes pen;
    pen.m_color = IRGB(1, 2, 3, 4);
    pen.m_width = 7;
    // Style 5 goes with a custom dash pattern. Setting either one affects the other, as
    // StyleAndPattern shows, so the two must agree here for the pen to come back unchanged.
    pen.m_style = 5;
    pen.m_alignment = 1;
    pen.m_capStyle = 2;
    pen.m_startArrowHead = true;
    pen.m_joinStyle = 2;
    pen.m_dashCapStyle = 1;
    pen.m_dashOffset = 2.75f;
    pen.m_customDashPattern = {4, 2.5f};
    IPropertyList out;
    ASSERT_EQ(GetPropPen(&g_PropDef_Pen, out, pen), 11u) << "11 entries although Pen has 17 leaves";
    EXPECT_EQ(out[0].value.toString(), "1,2,3,4");
    EXPECT_EQ(out[1].value.type(), IVariant::kInt32);
    // Dash cap style is 1 and join style 2, so swapping entries 7 and 8 would show.
    EXPECT_EQ(out[7].value.toInt32(), 1) << "dash cap style before join style";
    EXPECT_EQ(out[8].value.toInt32(), 2);
    EXPECT_EQ(out[9].value.toInt32(), 2) << "the offset loses its fraction";
    EXPECT_EQ(out[10].value.toString(), "4,2.5");
    IPenAttributes back;
    EXPECT_EQ(apply(out, [&](PropIt& it, PropIt end) { return SetPropPen(it, end, back); }), 11u);
    // The run carried the offset 2.75 as the integer 2, so the original is lowered to 2.0 before
    // the whole pens are compared.
    pen.m_dashOffset = 2.0f;
    EXPECT_EQ(back, pen);

    // A short run is refused without reading past its end.
    IPropertyList shortRun(out.begin(), out.begin() + 5);
    // Five of the eleven entries are given. The setter takes the run whole or not at all, and the
    // iterator stays on the first entry so the caller still knows where the run starts.
    PropIt it = shortRun.begin();
    EXPECT_EQ(SetPropPen(it, shortRun.end(), back), 0u);
    EXPECT_EQ(it, shortRun.begin());
    EXPECT_EQ(GetPropPen(&g_PropDef_PenColor, out, pen), 0u) << "the pen colour is set only";
    // The colour ids address the pen's colour.
    IPropertyList blue = one(&g_PropDef_ColorBlue, IVariant(short(99)));
    apply(blue, [&](PropIt& i, PropIt end) { return SetPropPen(i, end, back); });
    EXPECT_EQ(back.m_color.blue, 99);
}

// One pen passes through all the steps, and each expectation builds on the state the step before
// it left.
TEST(CompoundPen, StyleAndPattern) {
    IPenAttributes pen;
    // Style 5 on its own, with no pattern entry, fills in the pattern 1,2,3,4.
    IPropertyList custom = one(&g_PropDef_PenStyle, IVariant(5));
    apply(custom, [&](PropIt& it, PropIt end) { return SetPropPen(it, end, pen); });
    EXPECT_EQ(pen.m_customDashPattern, (std::vector<float>{1, 2, 3, 4}));
    // Leaving style 5 for style 1 removes that pattern again.
    IPropertyList dash = one(&g_PropDef_PenStyle, IVariant(1));
    apply(dash, [&](PropIt& it, PropIt end) { return SetPropPen(it, end, pen); });
    EXPECT_TRUE(pen.m_customDashPattern.empty());
    IPropertyList empty = one(&g_PropDef_CustomDashPattern, IVariant(""));
    apply(empty, [&](PropIt& it, PropIt end) { return SetPropPen(it, end, pen); });
    EXPECT_EQ(pen.m_style, 1) << "an empty pattern leaves the style";
    // The dependency also runs the other way: a pattern with content selects style 5 although no
    // style entry is present.
    IPropertyList pattern = one(&g_PropDef_CustomDashPattern, IVariant("3,1"));
    apply(pattern, [&](PropIt& it, PropIt end) { return SetPropPen(it, end, pen); });
    EXPECT_EQ(pen.m_style, 5);
    // The text has three components and the resulting alpha is 255.
    IPropertyList colour = one(&g_PropDef_PenColor, IVariant("9,8,7"));
    apply(colour, [&](PropIt& it, PropIt end) { return SetPropPen(it, end, pen); });
    EXPECT_EQ(pen.m_color, IRGB(9, 8, 7, 255));
}

// Setting the paint colour replaces red, green and blue but leaves alpha alone, so the 77 given
// here must outlast both the integer and the text form.
TEST(CompoundBrush, ColoursAlphasAndLocations) {
    IBrushAttributes brush;
    brush.m_color = IRGB(1, 2, 3, 77);
    // Green is the middle byte, so this value reads the same whether red or blue is the low byte.
    IPropertyList green = one(&g_PropDef_PaintColor, IVariant(0x00FF00));
    apply(green, [&](PropIt& it, PropIt end) { return SetPropBrush(it, end, brush); });
    EXPECT_EQ(brush.m_color, IRGB(0, 255, 0, 77));
    IPropertyList text = one(&g_PropDef_PaintColor, IVariant("5,6,7,8"));
    apply(text, [&](PropIt& it, PropIt end) { return SetPropBrush(it, end, brush); });
    EXPECT_EQ(brush.m_color, IRGB(5, 6, 7, 77)) << "alpha kept";
    struct AlphaCase {
        const _data_member_info* info;
        short value;
        int expected;
    };
    // The two kinds of alpha treat values out of range differently. Gradient alpha is clamped to
    // 0..255, so 300 gives 255 and -5 gives 0; paint alpha keeps the low 8 bits, so 300 gives 300
    // - 256 = 44.
    const AlphaCase alphas[] = {{&g_PropDef_GradientAlpha1, 300, 255},
                                {&g_PropDef_GradientAlpha1, -5, 0},
                                {&g_PropDef_PaintAlpha, 300, 44}};
    for (const AlphaCase& c : alphas) {
        IPropertyList list = one(c.info, IVariant(c.value));
        apply(list, [&](PropIt& it, PropIt end) { return SetPropBrush(it, end, brush); });
        const int got = c.info == &g_PropDef_PaintAlpha ? brush.m_color.alpha : brush.m_gradientColor1.alpha;
        EXPECT_EQ(got, c.expected) << c.value;
    }
    // A negative fraction tells truncation from rounding down: -12.75 must become -12, not -13.
    brush.m_gradientLoc1X = -12.75f;
    brush.m_gradientLoc1Y = 3.5f;
    IPropertyList out;
    ASSERT_EQ(GetPropBrush(&g_PropDef_GradientColor1Loc, out, brush), 2u);
    // Only the first entry carries the record that was asked for; the second carries the Cont
    // record, which marks it as the continuation of the run.
    EXPECT_EQ(out[0].info, &g_PropDef_GradientColor1Loc);
    EXPECT_EQ(out[1].info, &g_PropDef_Cont);
    EXPECT_EQ(out[0].value.toInt32(), -12);
    EXPECT_EQ(out[1].value.toInt32(), 3);
    EXPECT_EQ(apply(out, [&](PropIt& it, PropIt end) { return SetPropBrush(it, end, brush); }), 2u);
    EXPECT_EQ(brush.m_gradientLoc1X, -12.0f);
    // This record can be read but not set through these functions: the setter returns 0, while the
    // getter appends one entry with the first gradient colour as text.
    IPropertyList attr = one(&g_PropDef_GradientAttr, IVariant("1,1,1"));
    EXPECT_EQ(apply(attr, [&](PropIt& it, PropIt end) { return SetPropBrush(it, end, brush); }), 0u);
    IPropertyList got;
    EXPECT_EQ(GetPropBrush(&g_PropDef_GradientAttr, got, brush), 1u);
    EXPECT_EQ(got[0].value.toString(), IRGB::RGBAtoString(brush.m_gradientColor1));
}

TEST(CompoundFont, DescriptionRoundTripAndStyleOutline) {
    IFontDesc font;
    font.m_faceName = "Verdana";
    font.m_pointSize = 14;
    font.m_angle = 12.5f;
    font.m_language = 3;
    font.m_effects = 0x21;
    font.m_leading = 2;
    font.m_derived = "cached";
    IPropertyList out;
    ASSERT_EQ(GetPropFontDesc(&g_PropDef_FontDesc, out, font), 6u);
    // The copy takes m_derived along as "cached", so the test can see the setter empty it. As
    // `font` keeps its own text, both expectations below hold only because the comparison leaves
    // m_derived out.
    IFontDesc back = font;
    EXPECT_EQ(apply(out, [&](PropIt& it, PropIt end) { return SetPropFontDesc(it, end, back); }), 6u);
    EXPECT_EQ(back, font);
    EXPECT_TRUE(back.m_derived.empty()) << "emptied by the name assignment";

    IFontStyle style;
    // The same entry is applied twice. With render style 0 it is consumed but the width stays 1;
    // after SetRenderStyle(2) it sets the width to 5, so the render style has to be in place
    // before the width.
    IPropertyList width = one(&g_PropDef_PenWidth, IVariant(5));
    EXPECT_EQ(apply(width, [&](PropIt& it, PropIt end) { return SetPropFontStyle(it, end, style); }), 1u);
    EXPECT_EQ(style.GetLineWidth(), 1) << "render style 0: consumed, nothing changed";
    style.SetRenderStyle(2);
    apply(width, [&](PropIt& it, PropIt end) { return SetPropFontStyle(it, end, style); });
    EXPECT_EQ(style.GetLineWidth(), 5);
    IPropertyList styleRun;
    ASSERT_EQ(GetPropFontStyle(&g_PropDef_FontStyle, styleRun, style), 5u);
    IFontStyle other;
    EXPECT_EQ(apply(styleRun, [&](PropIt& it, PropIt end) { return SetPropFontStyle(it, end, other); }), 5u);
    EXPECT_EQ(other.m_textColor, style.m_textColor);
    EXPECT_EQ(other.m_transparent, style.m_transparent);
}

TEST(CompoundRect, RunsAndMembers) {
    // Four different values expose swapped sides, and 1.5 shows that rectangles keep fractions,
    // unlike the brush locations.
    const tRect<float> insets(1.5f, 2, 3, 4);
    IPropertyList out;
    ASSERT_EQ(GetPropRect(arInsetsPropIDs, &g_PropDef_Insets, out, insets), 4u);
    EXPECT_EQ(out[0].info, &g_PropDef_Insets);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(out[i].info, &g_PropDef_Cont);
    // Asking for one side appends a single entry behind the run of four, which is why it is found
    // at the back.
    EXPECT_EQ(GetPropRect(arInsetsPropIDs, &g_PropDef_InsetRight, out, insets), 1u);
    EXPECT_EQ(out.back().value.toFloat32(), 3.0f);
    // RectLeft is not among the insets ids, so the getter refuses it even though it is a side of a
    // rectangle.
    EXPECT_EQ(GetPropRect(arInsetsPropIDs, &g_PropDef_RectLeft, out, insets), 0u);
    tRect<float> back;
    IPropertyList run(out.begin(), out.begin() + 4);
    EXPECT_EQ(apply(run, [&](PropIt& it, PropIt end) { return SetPropRect(arInsetsPropIDs, it, end, back); }),
              4u);
    EXPECT_EQ(back, insets);
    IPropertyList shortRun(out.begin(), out.begin() + 3);
    EXPECT_EQ(
        apply(shortRun, [&](PropIt& it, PropIt end) { return SetPropRect(arInsetsPropIDs, it, end, back); }),
        0u);

    int w = 0, h = 0;
    IPropertyList dims;
    // The run mixes an integer with a text; the setter converts each entry, so the value types
    // need not match.
    dims.emplace_back(nullptr, &g_PropDef_Dimensions, IVariant(640));
    dims.emplace_back(nullptr, &g_PropDef_Cont, IVariant("480"));
    EXPECT_EQ(apply(dims, [&](PropIt& it, PropIt end) { return SetPropDims(it, end, w, h); }), 2u);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    IPropertyList height = one(&g_PropDef_DimsH, IVariant(9));
    EXPECT_EQ(apply(height, [&](PropIt& it, PropIt end) { return SetPropDims(it, end, w, h); }), 1u);
    EXPECT_EQ(h, 9);
    float a = 0, b = 0;
    // The height entry that SetPropDims accepted is refused here, while the two-entry run is
    // accepted and its text "480" becomes 480.0.
    EXPECT_EQ(apply(height, [&](PropIt& it, PropIt end) { return SetPropFloat32(it, end, a, b); }), 0u);
    EXPECT_EQ(apply(dims, [&](PropIt& it, PropIt end) { return SetPropFloat32(it, end, a, b); }), 2u);
    EXPECT_EQ(b, 480.0f);
    // The limit of 5 covers just the ids in the array. Zero padding starts at index 5, so a larger
    // limit would make id 0 match.
    EXPECT_TRUE(IsPropertyOneOf(131, arInsetsPropIDs, 5));
    EXPECT_FALSE(IsPropertyOneOf(0, arInsetsPropIDs, 5));
}

} // namespace compoundpropstest
