/*
 * Converts colours, pens, brushes, fonts, font styles, rectangles and sizes to property entries
 * and back. A Get function appends the entries for one property id and returns their number; the
 * matching Set function reads them at the iterator, moves it past them and returns the same kind
 * of count. Zero means the id is not handled or the run is too short, with iterator and target
 * unchanged, so callers can try one function after another. In a run of several entries only the
 * first one's id is examined and the rest are taken by position, so the order written by Get and
 * the order read by Set must stay the same.
 */
#include "AppFramework/Framework/Properties/CompoundProps.h"

#include "AppFramework/Framework/Properties/PropertyTables.h"

namespace NodeProps {

namespace {

void add(IPropertyList& out, const _data_member_info* info, const IVariant& value) {
    out.emplace_back(nullptr, info, value, 0);
}

// Channels are bytes, so widening them to short keeps the whole range 0 to 255 without a sign
// change.
IVariant int16(int v) {
    return IVariant(static_cast<short>(v));
}

IVariant colorText(const IRGB& c) {
    return IVariant(IRGB::RGBAtoString(c));
}

IRGB parsedColor(const IVariant& v) {
    return IRGB(v.toString());
}

// Keeps the low eight bits instead of clamping: 300 becomes 44 and -1 becomes 255.
uint8_t low8(int v) {
    return static_cast<uint8_t>(v & 0xFF);
}

// Whether `count` entries remain from `it`.
bool runFits(PropIt it, PropIt end, long count) {
    return end - it >= count;
}

// The last step of a successful Set: the values must be read before it, because it moves the
// caller's own iterator.
unsigned int done(PropIt& it, unsigned int count) {
    it += count;
    return count;
}

} // namespace

// Every entry of a colour run carries the same `info`, not the continuation entry that rectangle
// and gradient location runs use. A reader must therefore go by the returned count to find where
// the run ends.
unsigned int GetPropColor(const _data_member_info* info, IPropertyList& out, const IRGB& c) {
    if (info == nullptr)
        return 0;
    switch (info->id) {
    case 267:
    case 269:
        add(out, info, int16(c.alpha));
        add(out, info, int16(c.red));
        add(out, info, int16(c.green));
        add(out, info, int16(c.blue));
        return 4;
    case 268:
        add(out, info, int16(c.alpha));
        return 1;
    case 270:
        add(out, info, int16(c.red));
        return 1;
    case 271:
        add(out, info, int16(c.green));
        return 1;
    case 272:
        add(out, info, int16(c.blue));
        return 1;
    // Alpha comes first here too, followed by hue, saturation and lightness, the order in which
    // SetPropColor reads them back.
    case 273:
        add(out, info, int16(c.alpha));
        add(out, info, IVariant(c.GetHue()));
        add(out, info, IVariant(c.GetSaturation()));
        add(out, info, IVariant(c.GetLightness()));
        return 4;
    case 274:
        add(out, info, IVariant(c.GetHue()));
        return 1;
    case 275:
        add(out, info, IVariant(c.GetSaturation()));
        return 1;
    case 276:
        add(out, info, IVariant(c.GetLightness()));
        return 1;
    default:
        return 0;
    }
}

// Writes to `c` only in cases that then return a nonzero count, so a caller may pass a working
// copy and drop it on 0.
unsigned int SetPropColor(PropIt& it, PropIt end, IRGB& c) {
    if (it == end || it->info == nullptr)
        return 0;
    const unsigned int id = it->info->id;
    switch (id) {
    case 267:
    case 269:
        // The length is checked before the first channel is written, so a short run cannot leave
        // the colour half changed.
        if (!runFits(it, end, 4))
            return 0;
        c.alpha = low8(it[0].value.toInt16());
        c.red = low8(it[1].value.toInt16());
        c.green = low8(it[2].value.toInt16());
        c.blue = low8(it[3].value.toInt16());
        return done(it, 4);
    case 268:
        c.alpha = low8(it->value.toInt16());
        return done(it, 1);
    case 270:
        c.red = low8(it->value.toInt16());
        return done(it, 1);
    case 271:
        c.green = low8(it->value.toInt16());
        return done(it, 1);
    case 272:
        c.blue = low8(it->value.toInt16());
        return done(it, 1);
    case 273: {
        if (!runFits(it, end, 4))
            return 0;
        // The three values are applied together: one after the other, each setter would derive the others
        // from the colour of the step before, and a grey or black start (no hue, no saturation) would lose
        // the hue and saturation just set. The run's alpha is the colour's alpha.
        ColorHSL hsl;
        const float hue = it[1].value.toFloat32();
        // A hue outside 0 up to but not including 360 becomes 0, and so does a NaN, which fails
        // both comparisons: 359.5 stays, 360 turns into 0. Saturation and lightness are passed on
        // as read.
        hsl.hue = hue >= 0.0f && hue < 360.0f ? hue : 0.0f;
        hsl.saturation = it[2].value.toFloat32();
        hsl.lightness = it[3].value.toFloat32();
        c = hsl.ToRGB();
        // Must follow the conversion, which replaces the whole colour and with it any alpha set
        // earlier.
        c.alpha = low8(it[0].value.toInt16());
        return done(it, 4);
    }
    case 274:
        c.SetHue(it->value.toFloat32());
        return done(it, 1);
    case 275:
        c.SetSaturation(it->value.toFloat32());
        return done(it, 1);
    case 276:
        c.SetLightness(it->value.toFloat32());
        return done(it, 1);
    default:
        return 0;
    }
}

unsigned int GetPropPen(const _data_member_info* info, IPropertyList& out, const IPenAttributes& pen) {
    if (info == nullptr)
        return 0;
    // Colour ids are tried first, so a pen also answers for the channels and the hue, saturation
    // and lightness of its colour. None of those ids occurs in the switch below, so the order
    // hides no pen property.
    if (unsigned int n = GetPropColor(info, out, pen.m_color))
        return n;
    switch (info->id) {
    // The whole pen as eleven entries under one `info`; SetPropPen reads them by position, so a
    // field added or moved here must be added or moved there as well.
    case 38:
        add(out, info, colorText(pen.m_color));
        add(out, info, IVariant(int(pen.m_width)));
        add(out, info, IVariant(pen.m_style));
        add(out, info, IVariant(pen.m_alignment));
        add(out, info, IVariant(pen.m_capStyle));
        add(out, info, IVariant(pen.m_startArrowHead));
        add(out, info, IVariant(pen.m_endArrowHead));
        add(out, info, IVariant(pen.m_dashCapStyle));
        add(out, info, IVariant(pen.m_joinStyle));
        // The conversion to int drops the fraction: an offset of 2.7 is reported as 2.
        add(out, info, IVariant(int(pen.m_dashOffset)));
        add(out, info, IVariant(IPenAttributes::CustomDashPatternToString(pen.m_customDashPattern)));
        return 11;
    case 112:
        add(out, info, IVariant(int(pen.m_width)));
        return 1;
    case 113:
        add(out, info, IVariant(pen.m_style));
        return 1;
    case 260:
        add(out, info, IVariant(pen.m_alignment));
        return 1;
    case 261:
        add(out, info, IVariant(pen.m_capStyle));
        return 1;
    case 263:
        add(out, info, IVariant(pen.m_dashCapStyle));
        return 1;
    case 264:
        add(out, info, IVariant(pen.m_joinStyle));
        return 1;
    case 265:
        add(out, info, IVariant(int(pen.m_dashOffset)));
        return 1;
    case 266:
        add(out, info, IVariant(IPenAttributes::CustomDashPatternToString(pen.m_customDashPattern)));
        return 1;
    case 338:
        add(out, info, IVariant(pen.m_startArrowHead));
        return 1;
    case 339:
        add(out, info, IVariant(pen.m_endArrowHead));
        return 1;
    default:
        return 0;
    }
}

unsigned int SetPropPen(PropIt& it, PropIt end, IPenAttributes& pen) {
    if (it == end || it->info == nullptr)
        return 0;
    // The colour is edited in a copy and stored back when SetPropColor used entries. On 0 the
    // iterator has not moved, so the switch below still sees the same entry.
    IRGB color = pen.m_color;
    if (unsigned int n = SetPropColor(it, end, color)) {
        pen.m_color = color;
        return n;
    }
    // Refers to the value of the first entry; the cases read it before done() moves the iterator.
    const IVariant& v = it->value;
    switch (it->info->id) {
    case 38:
        if (!runFits(it, end, 11))
            return 0;
        pen.m_color = parsedColor(it[0].value);
        // The width is held in 16 bits, so larger numbers wrap: 65537 is stored as 1.
        pen.m_width = static_cast<uint16_t>(it[1].value.toInt32());
        pen.m_style = it[2].value.toInt32();
        pen.m_alignment = it[3].value.toInt32();
        pen.m_capStyle = it[4].value.toInt32();
        pen.m_startArrowHead = it[5].value.toBool();
        pen.m_endArrowHead = it[6].value.toBool();
        pen.m_dashCapStyle = it[7].value.toInt32();
        pen.m_joinStyle = it[8].value.toInt32();
        pen.m_dashOffset = it[9].value.toFloat32();
        // The whole run stores style and dash pattern just as given, without the adjustments that
        // the single style and pattern entries make to each other.
        IPenAttributes::StringToCustomDashPattern(it[10].value.toString(), pen.m_customDashPattern);
        return done(it, 11);
    case 112:
        pen.m_width = static_cast<uint16_t>(v.toInt32());
        return done(it, 1);
    case 113:
        pen.m_style = v.toInt32();
        // Any style entry discards the present dash pattern, and the custom style starts again
        // from 1, 2, 3, 4. When style and pattern are applied as separate entries, the style has
        // to come first or the pattern is lost.
        pen.m_customDashPattern.clear();
        if (pen.m_style == IPenAttributes::kCustom)
            pen.m_customDashPattern = {1.0f, 2.0f, 3.0f, 4.0f};
        return done(it, 1);
    // Takes the colour as text and replaces all of it, alpha included, unlike the single channel
    // entries handled above.
    case 114:
        pen.m_color = parsedColor(v);
        return done(it, 1);
    case 260:
        pen.m_alignment = v.toInt32();
        return done(it, 1);
    case 261:
        pen.m_capStyle = v.toInt32();
        return done(it, 1);
    case 263:
        pen.m_dashCapStyle = v.toInt32();
        return done(it, 1);
    case 264:
        pen.m_joinStyle = v.toInt32();
        return done(it, 1);
    case 265:
        pen.m_dashOffset = v.toFloat32();
        return done(it, 1);
    case 266:
        IPenAttributes::StringToCustomDashPattern(v.toString(), pen.m_customDashPattern);
        // A pattern makes sense with the custom style, so a non-empty one selects it. An empty
        // result leaves the style as it was.
        if (!pen.m_customDashPattern.empty())
            pen.m_style = IPenAttributes::kCustom;
        return done(it, 1);
    case 338:
        pen.m_startArrowHead = v.toBool();
        return done(it, 1);
    case 339:
        pen.m_endArrowHead = v.toBool();
        return done(it, 1);
    default:
        return 0;
    }
}

// Colours are reported as text and their alphas also as separate numbers, so a caller can read the
// opacity without parsing the colour.
unsigned int GetPropBrush(const _data_member_info* info, IPropertyList& out, const IBrushAttributes& b) {
    if (info == nullptr)
        return 0;
    switch (info->id) {
    case 40:
    case 116:
        add(out, info, colorText(b.m_color));
        return 1;
    case 282:
        add(out, info, int16(b.m_color.alpha));
        return 1;
    case 449:
        add(out, info, IVariant(b.m_useGradient));
        return 1;
    case 450:
        add(out, info, colorText(b.m_gradientColor1));
        return 1;
    case 451:
        add(out, info, IVariant(static_cast<short>(b.m_gradientType)));
        return 1;
    case 453:
        add(out, info, colorText(b.m_gradientColor1));
        return 1;
    case 459:
        add(out, info, colorText(b.m_gradientColor2));
        return 1;
    case 454:
        add(out, info, int16(b.m_gradientColor1.alpha));
        return 1;
    case 460:
        add(out, info, int16(b.m_gradientColor2.alpha));
        return 1;
    case 455:
        // Gradient locations are floats reported as integers, so 12.8 is read as 12. The pair puts
        // y under the continuation entry, while the single coordinate ids further down give one
        // entry each.
        add(out, info, IVariant(int(b.m_gradientLoc1X)));
        add(out, &g_PropDef_Cont, IVariant(int(b.m_gradientLoc1Y)));
        return 2;
    case 461:
        add(out, info, IVariant(int(b.m_gradientLoc2X)));
        add(out, &g_PropDef_Cont, IVariant(int(b.m_gradientLoc2Y)));
        return 2;
    case 456:
        add(out, info, IVariant(int(b.m_gradientLoc1X)));
        return 1;
    case 457:
        add(out, info, IVariant(int(b.m_gradientLoc1Y)));
        return 1;
    case 462:
        add(out, info, IVariant(int(b.m_gradientLoc2X)));
        return 1;
    case 463:
        add(out, info, IVariant(int(b.m_gradientLoc2Y)));
        return 1;
    default:
        return 0;
    }
}

namespace {

// Colour text keeping the colour's previous alpha.
void setKeepingAlpha(IRGB& color, const IVariant& v) {
    // Parsing replaces the whole colour, so alpha is saved first and put back afterwards. Opacity
    // has its own property ids and must not change when a colour is chosen.
    const uint8_t alpha = color.alpha;
    color = parsedColor(v);
    color.alpha = alpha;
}

// Limits to 0 through 255, so 300 becomes 255 and -5 becomes 0; low8 would give 44 and 251.
uint8_t clampedAlpha(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

unsigned int SetPropBrush(PropIt& it, PropIt end, IBrushAttributes& b) {
    if (it == end || it->info == nullptr)
        return 0;
    const IVariant& v = it->value;
    switch (it->info->id) {
    // Here the alpha comes from the text as well; the next case changes the colour and keeps the
    // alpha.
    case 40:
        b.m_color = parsedColor(v);
        return done(it, 1);
    case 116: {
        const QXString<char> text = v.toString();
        // A comma or semicolon marks the value as colour text; anything else is read as a packed
        // number.
        if (text.find_first_of(",;") != QXString<char>::npos) {
            setKeepingAlpha(b.m_color, v);
        } else {
            // The low 24 bits come from the value and the top byte from the present colour:
            // 0x80112233 given 0x445566 becomes 0x80445566. A top byte in the value itself is
            // masked off.
            const uint32_t rgb = static_cast<uint32_t>(v.toInt32()) & 0x00FFFFFF;
            b.m_color.SetPacked((b.m_color.GetPacked() & 0xFF000000) | rgb);
        }
        return done(it, 1);
    }
    case 282:
        b.m_color.alpha = low8(v.toInt16());
        return done(it, 1);
    case 449:
        b.m_useGradient = v.toBool();
        return done(it, 1);
    case 451:
        b.m_gradientType = v.toInt16();
        return done(it, 1);
    case 453:
        setKeepingAlpha(b.m_gradientColor1, v);
        return done(it, 1);
    case 459:
        setKeepingAlpha(b.m_gradientColor2, v);
        return done(it, 1);
    case 454:
        // Gradient alphas are clamped, whereas the alpha of the main colour above keeps its low
        // eight bits.
        b.m_gradientColor1.alpha = clampedAlpha(v.toInt16());
        return done(it, 1);
    case 460:
        b.m_gradientColor2.alpha = clampedAlpha(v.toInt16());
        return done(it, 1);
    case 455:
        if (!runFits(it, end, 2))
            return 0;
        // Read as integers, like the single coordinates below, so a location set through
        // properties is a whole number.
        b.m_gradientLoc1X = float(it[0].value.toInt32());
        b.m_gradientLoc1Y = float(it[1].value.toInt32());
        return done(it, 2);
    case 461:
        if (!runFits(it, end, 2))
            return 0;
        b.m_gradientLoc2X = float(it[0].value.toInt32());
        b.m_gradientLoc2Y = float(it[1].value.toInt32());
        return done(it, 2);
    case 456:
        b.m_gradientLoc1X = float(v.toInt32());
        return done(it, 1);
    case 457:
        b.m_gradientLoc1Y = float(v.toInt32());
        return done(it, 1);
    case 462:
        b.m_gradientLoc2X = float(v.toInt32());
        return done(it, 1);
    case 463:
        b.m_gradientLoc2Y = float(v.toInt32());
        return done(it, 1);
    default:
        return 0;
    }
}

unsigned int GetPropFontDesc(const _data_member_info* info, IPropertyList& out, const IFontDesc& f) {
    if (info == nullptr)
        return 0;
    switch (info->id) {
    // The whole font as six entries: face name, size, angle, language, effects, leading.
    // SetPropFontDesc depends on this order.
    case 48:
        add(out, info, IVariant(f.m_faceName));
        add(out, info, IVariant(f.m_pointSize));
        add(out, info, IVariant(f.m_angle));
        add(out, info, IVariant(f.m_language));
        add(out, info, IVariant(int(f.m_effects)));
        add(out, info, IVariant(f.m_leading));
        return 6;
    case 122:
        add(out, info, IVariant(f.m_faceName));
        return 1;
    case 123:
        add(out, info, IVariant(f.m_pointSize));
        return 1;
    case 124:
        add(out, info, IVariant(f.m_language));
        return 1;
    case 125:
        add(out, info, IVariant(int(f.m_effects)));
        return 1;
    case 126:
        add(out, info, IVariant(f.m_angle));
        return 1;
    case 236:
        add(out, info, IVariant(f.m_leading));
        return 1;
    default:
        return 0;
    }
}

namespace {

// m_derived is emptied together with the face name, even when the new name equals the old one, so
// nothing kept there outlives the name it went with.
void setFaceName(IFontDesc& f, const IVariant& v) {
    f.m_faceName = v.toString();
    f.m_derived.clear();
}

void setPointSize(IFontDesc& f, const IVariant& v) {
    const int32_t size = v.toInt32();
    // An unchanged size returns without emptying m_derived, so setting the same size again does
    // not throw its contents away.
    if (size != f.m_pointSize) {
        f.m_pointSize = size;
        f.m_derived.clear();
    }
}

} // namespace

unsigned int SetPropFontDesc(PropIt& it, PropIt end, IFontDesc& f) {
    if (it == end || it->info == nullptr)
        return 0;
    const IVariant& v = it->value;
    switch (it->info->id) {
    case 48: {
        if (!runFits(it, end, 6))
            return 0;
        setFaceName(f, it[0].value);
        setPointSize(f, it[1].value);
        // The angle is the third field whose change empties m_derived. Language, effects and
        // leading are stored without touching it, here and in the single cases.
        const float angle = it[2].value.toFloat32();
        if (angle != f.m_angle) {
            f.m_angle = angle;
            f.m_derived.clear();
        }
        f.m_language = it[3].value.toInt32();
        // Effects are held in eight bits, so higher bits of the value are dropped: 0x1FF is stored
        // as 0xFF.
        f.m_effects = low8(it[4].value.toInt32());
        f.m_leading = it[5].value.toInt32();
        return done(it, 6);
    }
    case 122:
        setFaceName(f, v);
        return done(it, 1);
    case 123:
        setPointSize(f, v);
        return done(it, 1);
    case 124:
        f.m_language = v.toInt32();
        return done(it, 1);
    case 125:
        f.m_effects = low8(v.toInt32());
        return done(it, 1);
    case 126:
        f.m_angle = v.toFloat32();
        // The single angle entry empties m_derived without comparing, unlike the comparison made
        // in the whole-font case.
        f.m_derived.clear();
        return done(it, 1);
    case 236:
        f.m_leading = v.toInt32();
        return done(it, 1);
    default:
        return 0;
    }
}

unsigned int GetPropFontStyle(const _data_member_info* info, IPropertyList& out, const IFontStyle& s) {
    if (info == nullptr)
        return 0;
    switch (info->id) {
    // The whole style covers five fields; the render style, line width and line style are not
    // among them and have to be read through their own ids.
    case 44:
        add(out, info, colorText(s.m_textColor));
        add(out, info, colorText(s.m_backgroundColor));
        add(out, info, IVariant(s.m_transparent));
        add(out, info, IVariant(s.m_horzAlign));
        add(out, info, IVariant(s.m_vertAlign));
        return 5;
    case 46:
        add(out, info, IVariant(s.GetRenderStyle()));
        return 1;
    // This id and the next also belong to the pen in GetPropPen. A host with both a pen and a font
    // style must decide which of the two it asks.
    case 112:
        add(out, info, IVariant(int(s.GetLineWidth())));
        return 1;
    case 113:
        add(out, info, IVariant(s.GetLineStyle()));
        return 1;
    case 117:
        add(out, info, colorText(s.m_textColor));
        return 1;
    case 118:
        add(out, info, colorText(s.m_backgroundColor));
        return 1;
    case 119:
        add(out, info, IVariant(s.m_transparent));
        return 1;
    case 120:
        add(out, info, IVariant(s.m_horzAlign));
        return 1;
    case 121:
        add(out, info, IVariant(s.m_vertAlign));
        return 1;
    default:
        return 0;
    }
}

unsigned int SetPropFontStyle(PropIt& it, PropIt end, IFontStyle& s) {
    if (it == end || it->info == nullptr)
        return 0;
    const IVariant& v = it->value;
    switch (it->info->id) {
    case 44:
        if (!runFits(it, end, 5))
            return 0;
        s.m_textColor = parsedColor(it[0].value);
        s.m_backgroundColor = parsedColor(it[1].value);
        s.m_transparent = it[2].value.toBool();
        s.m_horzAlign = it[3].value.toInt32();
        s.m_vertAlign = it[4].value.toInt32();
        return done(it, 5);
    case 46:
        // Apply this before a line width or line style from the same list, since those are stored
        // only while the render style is not 0.
        s.SetRenderStyle(v.toInt32());
        return done(it, 1);
    case 112:
        // With render style 0 the entry is used up but nothing is stored. Returning 1 still lets
        // the caller go on to the next entry instead of treating the property as unknown.
        if (s.GetRenderStyle() != 0)
            s.SetLineWidth(static_cast<uint16_t>(v.toInt32()));
        return done(it, 1);
    case 113:
        if (s.GetRenderStyle() != 0)
            s.SetLineStyle(v.toInt32());
        return done(it, 1);
    case 117:
        s.m_textColor = parsedColor(v);
        return done(it, 1);
    case 118:
        s.m_backgroundColor = parsedColor(v);
        return done(it, 1);
    case 119:
        s.m_transparent = v.toBool();
        return done(it, 1);
    case 120:
        s.m_horzAlign = v.toInt32();
        return done(it, 1);
    case 121:
        s.m_vertAlign = v.toInt32();
        return done(it, 1);
    default:
        return 0;
    }
}

bool IsFontStyleProp(const _data_member_info* info) {
    if (info == nullptr)
        return false;
    const unsigned int id = info->id;
    // This list repeats the ids handled by GetPropFontStyle and SetPropFontStyle; an id added to
    // those has to be added here too.
    return id == 44 || id == 46 || id == 112 || id == 113 || (id >= 117 && id <= 121);
}

// `ids` must hold five ids: the whole rectangle, then left, top, right and bottom. The same code
// thus serves rectangles and insets, which differ in their tables alone.
unsigned int GetPropRect(const unsigned int* ids, const _data_member_info* info, IPropertyList& out,
                         const tRect<float>& r) {
    if (ids == nullptr || info == nullptr)
        return 0;
    const float members[4] = {r.left, r.top, r.right, r.bottom};
    if (info->id == ids[0]) {
        add(out, info, IVariant(r.left));
        add(out, &g_PropDef_Cont, IVariant(r.top));
        add(out, &g_PropDef_Cont, IVariant(r.right));
        add(out, &g_PropDef_Cont, IVariant(r.bottom));
        return 4;
    }
    // The side at index i has its id at i + 1, because the whole rectangle takes the first place:
    // a match with ids[3] means i is 2, the right side.
    for (int i = 0; i < 4; ++i)
        if (info->id == ids[i + 1]) {
            add(out, info, IVariant(members[i]));
            return 1;
        }
    return 0;
}

unsigned int SetPropRect(const unsigned int* ids, PropIt& it, PropIt end, tRect<float>& r) {
    if (ids == nullptr || it == end || it->info == nullptr)
        return 0;
    // Pointers in the same order as the id table let the loops write into the caller's rectangle.
    // Sides not named by the entry keep their values, so `r` should hold the current rectangle on
    // entry.
    float* members[4] = {&r.left, &r.top, &r.right, &r.bottom};
    if (it->info->id == ids[0]) {
        // Checked before the loop writes anything, so a short run leaves all four sides as they
        // were.
        if (!runFits(it, end, 4))
            return 0;
        for (int i = 0; i < 4; ++i)
            *members[i] = it[i].value.toFloat32();
        return done(it, 4);
    }
    for (int i = 0; i < 4; ++i)
        if (it->info->id == ids[i + 1]) {
            *members[i] = it->value.toFloat32();
            return done(it, 1);
        }
    return 0;
}

// A single width or height entry leaves the other argument alone, so the caller should fill both
// with the current size first.
unsigned int SetPropDims(PropIt& it, PropIt end, int& width, int& height) {
    if (it == end || it->info == nullptr)
        return 0;
    switch (it->info->id) {
    case 107:
        if (!runFits(it, end, 2))
            return 0;
        width = it[0].value.toInt32();
        height = it[1].value.toInt32();
        return done(it, 2);
    case 108:
        width = it->value.toInt32();
        return done(it, 1);
    case 109:
        height = it->value.toInt32();
        return done(it, 1);
    default:
        return 0;
    }
}

unsigned int SetPropFloat32(PropIt& it, PropIt end, float& first, float& second) {
    // Neither the id nor `info` is examined here, so the caller must already know that the next
    // two entries belong together. With fewer than two left, both outputs stay unchanged.
    if (!runFits(it, end, 2))
        return 0;
    first = it[0].value.toFloat32();
    second = it[1].value.toFloat32();
    return done(it, 2);
}

bool IsPropertyOneOf(unsigned int id, const unsigned int* ids, unsigned int n) {
    // A plain search in table order, so the ids need not be sorted. With `n` 0 the table is not
    // read and the answer is false.
    for (unsigned int i = 0; i < n; ++i)
        if (ids[i] == id)
            return true;
    return false;
}

} // namespace NodeProps
