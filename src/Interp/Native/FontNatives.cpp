// The natives of com.orrindal.FontDesc and com.orrindal.FontStyle: field-level access to a font description
// or font style whose handle is in slot 0 (a shared result the text natives keep, or a single-line edit's own
// value). Each reads or writes the value only; whoever uses it sees the change when it next reads it. A
// handle that names nothing, a destroyed value or a value of the other class fails the call.
#include <iterator>

#include "Interp/Native/NativeCall.h"
#include "Interp/Native/TextNatives.h"

namespace textnatives {

namespace {

// Resolves slot 0 afresh on each use and dereferences the result without a check, so it relies on
// resolve failing the call instead of returning null. The reference is to the live description,
// not a copy, so a setter's assignment through it is already the whole change.
IFontDesc& descOf(const NativeCall& call) {
    return *call.resolve<IFontDesc>(0);
}

// The counterpart of descOf for FontStyle receivers: same slot, same reliance on resolve, and
// again a reference through which setters write directly.
IFontStyle& styleOf(const NativeCall& call) {
    return *call.resolve<IFontStyle>(0);
}

// Effect bit `bit` set when slot 1 is non-zero, cleared otherwise; the other bits stay.
void setEffectBit(const NativeCall& call, uint8_t bit) {
    // The receiver is resolved before slot 1 is read, so a bad handle fails the call before the
    // description changes.
    IFontDesc& desc = descOf(call);
    // ~bit is computed as an int, hence the cast back to eight bits. With effects 5 (bold 1 and
    // underline 4), clearing bit 4 gives 5 & ~4 = 1 and bold survives; setting bit 2 gives 7.
    desc.m_effects = call.b(1) ? uint8_t(desc.m_effects | bit) : uint8_t(desc.m_effects & ~bit);
}

// Gives each native the one signature that the function pointers in kFontNatives need. Slot 0 is
// the receiver and script arguments start at slot 1.
#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.FontDesc

NATIVE(FontDesc_getFontName) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(descOf(call).m_faceName);
}

NATIVE(FontDesc_getPointSize) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(descOf(call).m_pointSize);
}

NATIVE(FontDesc_getAngle) {
    NativeCall call(bridge, sp, handles);
    // The angle is stored as a float but scripts see an int: angleToInt converts on the way out,
    // and setAngle widens on the way in.
    return call.pushInt(angleToInt(descOf(call).m_angle));
}

NATIVE(FontDesc_getLanguage) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(descOf(call).m_language);
}

NATIVE(FontDesc_getFontEffectBits) {
    NativeCall call(bridge, sp, handles);
    // Returns the whole mask, including bits that have no is... native of their own. A bold,
    // underlined font gives 1 + 4 = 5.
    return call.pushInt(descOf(call).m_effects);
}

NATIVE(FontDesc_isBold) {
    NativeCall call(bridge, sp, handles);
    // Bold is bit 1, italic 2, underline 4 and strikeout 8. The setters pass the same values to
    // setEffectBit, so a change to one must be made in both places.
    return call.pushBool((descOf(call).m_effects & 1u) != 0);
}

NATIVE(FontDesc_isItalic) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool((descOf(call).m_effects & 2u) != 0);
}

NATIVE(FontDesc_isUnderline) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool((descOf(call).m_effects & 4u) != 0);
}

NATIVE(FontDesc_isStrikeout) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool((descOf(call).m_effects & 8u) != 0);
}

NATIVE(FontDesc_setFontName) {
    NativeCall call(bridge, sp, handles);
    IFontDesc& desc = descOf(call);
    // The argument is copied out before the description is touched, so a failure while reading it
    // leaves both the face and m_derived as they were.
    const QXString<char> face = call.string(1);
    // m_derived is dropped on each call, even when the new face equals the old one; the size and
    // angle setters compare first.
    desc.m_derived.clear();
    desc.m_faceName = face;
    return call.none();
}

NATIVE(FontDesc_setPointSize) {
    NativeCall call(bridge, sp, handles);
    IFontDesc& desc = descOf(call);
    const int32_t size = call.i(1);
    // Setting the size it already has keeps m_derived, so a script may repeat the call without
    // discarding it. A different size must both store the value and clear m_derived.
    if (size != desc.m_pointSize) {
        desc.m_pointSize = size;
        desc.m_derived.clear();
    }
    return call.none();
}

NATIVE(FontDesc_setAngle) {
    NativeCall call(bridge, sp, handles);
    IFontDesc& desc = descOf(call);
    // The int is widened first so that the comparison below is float against float. Whole numbers
    // up to 16777216 convert exactly; beyond that neighbours can merge, and 16777217 becomes
    // 16777216.
    const float angle = float(call.i(1));
    if (angle != desc.m_angle) {
        desc.m_angle = angle;
        desc.m_derived.clear();
    }
    return call.none();
}

NATIVE(FontDesc_setLanguage) {
    NativeCall call(bridge, sp, handles);
    descOf(call).m_language = call.i(1);
    return call.none();
}

NATIVE(FontDesc_setFontEffectBits) {
    NativeCall call(bridge, sp, handles);
    // Replaces the whole mask at once, where setBold and its siblings change one bit. Only the low
    // eight bits of the slot are kept: 0x105 stores 5 and -1 stores 255.
    descOf(call).m_effects = uint8_t(call.raw(1));
    return call.none();
}

NATIVE(FontDesc_setBold) {
    NativeCall call(bridge, sp, handles);
    setEffectBit(call, 1);
    return call.none();
}

NATIVE(FontDesc_setItalic) {
    NativeCall call(bridge, sp, handles);
    setEffectBit(call, 2);
    return call.none();
}

NATIVE(FontDesc_setUnderline) {
    NativeCall call(bridge, sp, handles);
    setEffectBit(call, 4);
    return call.none();
}

NATIVE(FontDesc_setStrikeout) {
    NativeCall call(bridge, sp, handles);
    setEffectBit(call, 8);
    return call.none();
}

NATIVE(FontDesc_getLeading) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(descOf(call).m_leading);
}

NATIVE(FontDesc_setLeading) {
    NativeCall call(bridge, sp, handles);
    descOf(call).m_leading = call.i(1);
    return call.none();
}

// com.orrindal.FontStyle

NATIVE(FontStyle_setTextColor) {
    NativeCall call(bridge, sp, handles);
    IFontStyle& style = styleOf(call);
    // The colour argument is turned into an IRGB value here, so the style keeps no link to the
    // script's colour object.
    style.m_textColor = call.colour(1);
    return call.none();
}

NATIVE(FontStyle_setBGColor) {
    NativeCall call(bridge, sp, handles);
    IFontStyle& style = styleOf(call);
    style.m_backgroundColor = call.colour(1);
    return call.none();
}

NATIVE(FontStyle_setBGTransparency) {
    NativeCall call(bridge, sp, handles);
    styleOf(call).m_transparent = call.b(1);
    return call.none();
}

NATIVE(FontStyle_setTextAlignment) {
    NativeCall call(bridge, sp, handles);
    IFontStyle& style = styleOf(call);
    // Both alignments are written together and stored as given. A script that wants to change one
    // has to pass the other's current value, which the two alignment getters return separately.
    style.m_horzAlign = call.i(1);
    style.m_vertAlign = call.i(2);
    return call.none();
}

NATIVE(FontStyle_getTextColor) {
    NativeCall call(bridge, sp, handles);
    // The colour is copied out and wrapped in a new script object. Changing that object leaves the
    // style alone; the script has to hand it back through setTextColor.
    const IRGB colour = styleOf(call).m_textColor;
    return call.pushReference(call.newColour(colour));
}

NATIVE(FontStyle_getBGColor) {
    NativeCall call(bridge, sp, handles);
    const IRGB colour = styleOf(call).m_backgroundColor;
    return call.pushReference(call.newColour(colour));
}

NATIVE(FontStyle_isBGTransparent) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(styleOf(call).m_transparent);
}

NATIVE(FontStyle_getHorzAlignment) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(styleOf(call).m_horzAlign);
}

NATIVE(FontStyle_getVertAlignment) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(styleOf(call).m_vertAlign);
}

#undef NATIVE

// Binds a script class and method name to its function. The first number counts the slots taken,
// receiver included, and the second the results pushed: getters are 1 and 1, one-argument setters
// 2 and 0, setTextAlignment 3 and 0. A function that reads a further slot, or changes between push
// and none, needs its row changed too.
const NativeInterface::NativeSpec kFontNatives[] = {
    {"com.orrindal.FontDesc", "getFontName", 1, 1, FontDesc_getFontName},
    {"com.orrindal.FontDesc", "getPointSize", 1, 1, FontDesc_getPointSize},
    {"com.orrindal.FontDesc", "getAngle", 1, 1, FontDesc_getAngle},
    {"com.orrindal.FontDesc", "getLanguage", 1, 1, FontDesc_getLanguage},
    {"com.orrindal.FontDesc", "getFontEffectBits", 1, 1, FontDesc_getFontEffectBits},
    {"com.orrindal.FontDesc", "isBold", 1, 1, FontDesc_isBold},
    {"com.orrindal.FontDesc", "isItalic", 1, 1, FontDesc_isItalic},
    {"com.orrindal.FontDesc", "isUnderline", 1, 1, FontDesc_isUnderline},
    {"com.orrindal.FontDesc", "isStrikeout", 1, 1, FontDesc_isStrikeout},
    {"com.orrindal.FontDesc", "setFontName", 2, 0, FontDesc_setFontName},
    {"com.orrindal.FontDesc", "setPointSize", 2, 0, FontDesc_setPointSize},
    {"com.orrindal.FontDesc", "setAngle", 2, 0, FontDesc_setAngle},
    {"com.orrindal.FontDesc", "setLanguage", 2, 0, FontDesc_setLanguage},
    {"com.orrindal.FontDesc", "setFontEffectBits", 2, 0, FontDesc_setFontEffectBits},
    {"com.orrindal.FontDesc", "setBold", 2, 0, FontDesc_setBold},
    {"com.orrindal.FontDesc", "setItalic", 2, 0, FontDesc_setItalic},
    {"com.orrindal.FontDesc", "setUnderline", 2, 0, FontDesc_setUnderline},
    {"com.orrindal.FontDesc", "setStrikeout", 2, 0, FontDesc_setStrikeout},
    {"com.orrindal.FontDesc", "getLeading", 1, 1, FontDesc_getLeading},
    {"com.orrindal.FontDesc", "setLeading", 2, 0, FontDesc_setLeading},
    {"com.orrindal.FontStyle", "setTextColor", 2, 0, FontStyle_setTextColor},
    {"com.orrindal.FontStyle", "setBGColor", 2, 0, FontStyle_setBGColor},
    {"com.orrindal.FontStyle", "setBGTransparency", 2, 0, FontStyle_setBGTransparency},
    {"com.orrindal.FontStyle", "setTextAlignment", 3, 0, FontStyle_setTextAlignment},
    {"com.orrindal.FontStyle", "getTextColor", 1, 1, FontStyle_getTextColor},
    {"com.orrindal.FontStyle", "getBGColor", 1, 1, FontStyle_getBGColor},
    {"com.orrindal.FontStyle", "isBGTransparent", 1, 1, FontStyle_isBGTransparent},
    {"com.orrindal.FontStyle", "getHorzAlignment", 1, 1, FontStyle_getHorzAlignment},
    {"com.orrindal.FontStyle", "getVertAlignment", 1, 1, FontStyle_getVertAlignment},
};

} // namespace

// The count is taken from the array itself, so adding a row is enough to register a native. The
// table has static storage and stays valid after this call returns.
void addFontNatives(NativeInterface& bridge) {
    bridge.addNatives(kFontNatives, std::size(kFontNatives));
}

} // namespace textnatives
