// What the text natives share: the bridge's result objects and their handles, and the value objects that
// cross between scripts and edits (selections, caret positions, rectangles, font properties).
#include <algorithm>
#include <iterator>

#include "Interp/Native/NativeCall.h"
#include "Interp/Native/TextNatives.h"
#include "Utils/Text/UniqueString.h"

// Made on the first request and kept from then on, so the addresses behind the handles given to
// scripts stay the same for later calls.
textnatives::ScriptTextResults& NativeInterface::textResults() {
    if (!m_textResults)
        m_textResults = std::make_unique<textnatives::ScriptTextResults>();
    return *m_textResults;
}

namespace textnatives {

namespace {

// std::clamp needs its lower bound not above its upper one, so a negative range counts as 0. With
// range 5, a value of 9 gives 5; with range -3, any value gives 0.
int32_t clampToRange(int32_t value, int32_t range) {
    return std::clamp(value, 0, std::max(range, 0));
}

} // namespace

int32_t angleToInt(float angle) {
    // NaN is the one value unequal to itself. It has to leave here, since clamp would pass it on
    // and its conversion to int is undefined.
    if (!(angle == angle))
        return 0;
    // The limits are compared as doubles because float cannot hold 2147483647: it rounds up to
    // 2147483648, which no longer fits an int. An angle of -3.7 gives -3.
    return int32_t(std::clamp(double(angle), -2147483648.0, 2147483647.0));
}

// The handle is registered for the object's address, so `desc` must be an object that lives on,
// not a temporary. The same holds for fontStyleHandle.
int32_t fontDescHandle(NativeInterface& bridge, const IFontDesc& desc, int32_t owner) {
    return bridge.m_resources.getHandle(&desc, ScriptHandles::kFontDescription, owner);
}

int32_t fontStyleHandle(NativeInterface& bridge, const IFontStyle& style, int32_t owner) {
    return bridge.m_resources.getHandle(&style, ScriptHandles::kFontStyle, owner);
}

// Since one shared object is reused, handles from earlier calls show the new value too. A caller
// may pass the shared object itself, and the copy is then skipped.
int32_t shareFontDesc(NativeInterface& bridge, const IFontDesc& value) {
    IFontDesc& shared = bridge.textResults().m_fontDesc;
    if (&value != &shared)
        shared = value;
    return fontDescHandle(bridge, shared);
}

int32_t shareFontStyle(NativeInterface& bridge, const IFontStyle& value) {
    IFontStyle& shared = bridge.textResults().m_fontStyle;
    if (&value != &shared)
        shared = value;
    return fontStyleHandle(bridge, shared);
}

TSelection selectionArg(const NativeCall& call, uint32_t slot, int32_t range) {
    // Class and field names are passed as interned strings; the statics save looking them up again
    // at each call.
    static const QXString<char>* const cls = UniqueString::Get("com.orrindal.TSelection");
    static const QXString<char>* const start = UniqueString::Get("m_startx");
    static const QXString<char>* const stop = UniqueString::Get("m_stopx");
    const uint32_t object = call.object(slot, cls);
    // The cast to a signed int comes before the clamp, so a stored -1 becomes 0 and not a huge
    // position. With range 10, a start of -1 and a stop of 25 give 0 and 10.
    return TSelection(clampToRange(int32_t(call.field(object, start)), range),
                      clampToRange(int32_t(call.field(object, stop)), range));
}

int32_t newSelection(const NativeCall& call, const TSelection& selection) {
    // The ends are stored as raw words; the signed cast in selectionArg turns them back.
    const NativeCall::FieldValue fields[] = {{UniqueString::Get("m_startx"), uint32_t(selection.Begin())},
                                             {UniqueString::Get("m_stopx"), uint32_t(selection.End())}};
    return call.newValueObject(UniqueString::Get("com.orrindal.TSelection"), fields, 2);
}

int32_t newCursor(const NativeCall& call, int32_t x, int32_t y) {
    const NativeCall::FieldValue fields[] = {{UniqueString::Get("x"), uint32_t(x)},
                                             {UniqueString::Get("y"), uint32_t(y)}};
    return call.newValueObject(UniqueString::Get("com.orrindal.TCursor"), fields, 2);
}

namespace {

// The fields of the font properties object, interned once.
struct FontPropertyNames {
    // These texts must match the field names of the script object exactly, as the fields are found
    // by name.
    const QXString<char>* fontName = UniqueString::Get("FontName");
    const QXString<char>* pointSize = UniqueString::Get("PointSize");
    const QXString<char>* angle = UniqueString::Get("Angle");
    const QXString<char>* language = UniqueString::Get("Language");
    const QXString<char>* effectBits = UniqueString::Get("FontEffectBits");
    const QXString<char>* isBold = UniqueString::Get("IsBold");
    const QXString<char>* isItalic = UniqueString::Get("IsItalic");
    const QXString<char>* isUnderline = UniqueString::Get("IsUnderline");
    const QXString<char>* isStrikeout = UniqueString::Get("IsStrikeout");
    const QXString<char>* isBGTransparent = UniqueString::Get("IsBGTransparent");
    const QXString<char>* horzAlignment = UniqueString::Get("HorzAlignment");
    const QXString<char>* vertAlignment = UniqueString::Get("VertAlignment");
    const QXString<char>* fontColor = UniqueString::Get("FontColor");
    const QXString<char>* bgColor = UniqueString::Get("BGColor");
};

// A function static is built on the first call, which avoids depending on the order in which
// globals of different source files are initialised.
const FontPropertyNames& propertyNames() {
    static const FontPropertyNames names;
    return names;
}

// Taken as a raw reference, without a class check, so any class that has the fields will do.
uint32_t fontPropertiesObject(const NativeCall& call, uint32_t slot) {
    const uint32_t object = call.raw(slot);
    if (object == 0)
        call.fail("a null font properties object");
    return object;
}

} // namespace

void writeFontProperties(const NativeCall& call, uint32_t slot, const IFontDesc& desc,
                         const IFontStyle& style) {
    const FontPropertyNames& n = propertyNames();
    const uint32_t object = fontPropertiesObject(call, slot);
    // The effect bits are written twice, whole and as four flags: 1 bold, 2 italic, 4 underline, 8
    // strikeout. A value of 5 sets IsBold and IsUnderline and clears the other two.
    const uint8_t bits = desc.m_effects;
    // Every field first, so a missing one changes nothing.
    const struct {
        const QXString<char>* name;
        uint32_t value;
    } plain[] = {
        {n.pointSize, uint32_t(desc.m_pointSize)},
        {n.angle, uint32_t(angleToInt(desc.m_angle))},
        {n.language, uint32_t(desc.m_language)},
        {n.effectBits, bits},
        {n.isBold, (bits & 1u) != 0},
        {n.isItalic, (bits & 2u) != 0},
        {n.isUnderline, (bits & 4u) != 0},
        {n.isStrikeout, (bits & 8u) != 0},
        {n.isBGTransparent, style.m_transparent},
        {n.vertAlignment, uint32_t(style.m_vertAlign)},
        {n.horzAlignment, uint32_t(style.m_horzAlign)},
    };
    uint32_t slots[std::size(plain)];
    for (size_t k = 0; k < std::size(plain); ++k)
        slots[k] = call.fieldSlot(object, plain[k].name);
    const uint32_t fontColorSlot = call.fieldSlot(object, n.fontColor);
    const uint32_t bgColorSlot = call.fieldSlot(object, n.bgColor);
    const uint32_t fontNameSlot = call.fieldSlot(object, n.fontName);
    for (size_t k = 0; k < std::size(plain); ++k)
        call.setFieldAt(object, slots[k], plain[k].value);
    // Making objects may move the table: each store goes through it afresh.
    const int32_t textColour = call.newColour(style.m_textColor);
    const int32_t bgColour = call.newColour(style.m_backgroundColor);
    call.setFieldAt(object, fontColorSlot, uint32_t(textColour));
    call.setFieldAt(object, bgColorSlot, uint32_t(bgColour));
    const int32_t faceName = call.machine().NewString(desc.m_faceName);
    call.setFieldAt(object, fontNameSlot, uint32_t(faceName));
}

void readFontProperties(const NativeCall& call, uint32_t slot, IFontDesc& desc, IFontStyle& style) {
    const FontPropertyNames& n = propertyNames();
    const uint32_t object = fontPropertiesObject(call, slot);
    // The outputs are reset before the fields are read. If a later field is missing, they hold a
    // mix of defaults and values already read.
    desc = IFontDesc();
    style = IFontStyle();
    bool isNull = false;
    const QXString<char> faceName = call.stringAt(call.field(object, n.fontName), isNull);
    if (!isNull)
        desc.m_faceName = faceName;
    desc.m_pointSize = int32_t(call.field(object, n.pointSize));
    // The word is made signed before it becomes a float: 0xFFFFFFA6 is -90, and converting it
    // unsigned would give about 4.29 billion. Fractions do not survive a write and a read: 12.5
    // comes back as 12.
    desc.m_angle = float(int32_t(call.field(object, n.angle)));
    desc.m_language = int32_t(call.field(object, n.language));
    // Bits beyond the four flags pass through from this field. With FontEffectBits 0x11, IsItalic
    // set and the other flags clear, the result is 0x12.
    uint8_t bits = uint8_t(call.field(object, n.effectBits));
    auto flag = [&](const QXString<char>* field, uint8_t bit) {
        if (call.field(object, field) != 0)
            bits = uint8_t(bits | bit);
        else
            bits = uint8_t(bits & ~bit);
    };
    // The masks must stay equal to those writeFontProperties tests.
    flag(n.isBold, 1);
    flag(n.isItalic, 2);
    flag(n.isStrikeout, 8);
    flag(n.isUnderline, 4);
    desc.m_effects = bits;
    style.m_transparent = call.field(object, n.isBGTransparent) != 0;
    style.m_horzAlign = int32_t(call.field(object, n.horzAlignment));
    style.m_vertAlign = int32_t(call.field(object, n.vertAlignment));
    const uint32_t textColour = call.field(object, n.fontColor);
    const uint32_t bgColour = call.field(object, n.bgColor);
    // A colour field left null keeps the default colour, as a null face name keeps the default face.
    if (textColour != 0)
        style.m_textColor = call.colourAt(textColour);
    if (bgColour != 0)
        style.m_backgroundColor = call.colourAt(bgColour);
}

} // namespace textnatives
