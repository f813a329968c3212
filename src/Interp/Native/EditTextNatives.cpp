// The natives of com.orrindal.VisualText (a text node, node type 39) and com.orrindal.SingleLineEdit (any
// edit through the edit-control interface: single-line edits, type 31, and multi-line edits, type 32). Slot 0
// holds the receiver's handle, except for the edit's four auto-highlight natives, whose slot 0 holds the
// script object and its "m_resource" the handle. A receiver that names nothing, a destroyed object or an
// object of another kind fails the call (IException 8192), as does a single-line-only native on a multi-line
// edit. An edit's text crosses as UTF-8 (StringConversion); a text node's text is narrow and crosses unchanged.
#include <cmath>
#include <iterator>
#include <limits>

#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "Interp/Classes/JObject.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Interp/Native/TextNatives.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Text/UniqueString.h"

namespace textnatives {

namespace {

// Accepts single-line and multi-line edits alike through their common interface. The callers use
// the result without testing it, relying on resolve to fail the call when slot 0 names no edit.
IEditControl* anyEditOf(const NativeCall& call) {
    return call.resolve<IEditControl>(0);
}

// The counterpart of anyEditOf for text nodes, with the same rule: callers do not test the result
// for null.
IVisualText* textNodeOf(const NativeCall& call) {
    return call.resolve<IVisualText>(0);
}

// The edit as a single-line edit (a multi-line edit fails the call).
UISingleLineEdit* singleLineEdit(const NativeCall& call, IEditControl* edit) {
    // The cast tells the two kinds of edit apart at run time. The callers use the returned pointer
    // at once, so they depend on fail not returning when the cast gives null.
    auto* sle = dynamic_cast<UISingleLineEdit*>(edit);
    if (sle == nullptr)
        call.fail("a single-line edit's operation on another edit");
    return sle;
}

// The edit of an auto-highlight native: the handle in the "m_resource" field of the script object in slot 0.
IEditControl* highlightEditOf(const NativeCall& call) {
    // The unique string is looked up on the first call and kept, so later calls go straight to
    // reading the field.
    static const QXString<char>* const resource = UniqueString::Get("m_resource");
    const int32_t handle = int32_t(call.field(call.raw(0), resource));
    // The handle comes from a field and not from a slot, so resolveHandle takes the place of
    // resolve, and its null answer has to be turned into a failure here. The two messages separate
    // an object whose handle is still 0 from one that holds an unknown handle.
    IEditControl* edit = call.resolveHandle<IEditControl>(handle);
    if (edit == nullptr)
        call.fail(handle == 0 ? "handle 0" : "a handle never given out");
    return edit;
}

// A float truncated toward zero, saturated to int's range (NaN gives 0).
int32_t truncatedToInt(double v) {
    // NaN is the one value that differs from itself. It has to be caught first, because the clamp
    // would let it through and converting NaN to int is undefined.
    if (!(v == v))
        return 0;
    // Clamping comes before the cast, since converting a double outside int's range is undefined
    // as well. So 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647. A double holds both limits
    // of int exactly.
    return int32_t(std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// A text position argument for the edits: a negative one is the text's start.
int32_t textPosition(int32_t index) {
    // Bounds the lower end alone: -5 becomes 0, while a position past the end of the text goes on
    // to the edit unchanged. SingleLineEdit_scrollTo uses it for the row too.
    return index < 0 ? 0 : index;
}

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.VisualText

NATIVE(VisualText_setText) {
    NativeCall call(bridge, sp, handles);
    // The receiver is resolved before the other arguments are read, here and in the other setters,
    // so a bad receiver is what fails the call even when an argument is bad too.
    IVisualText* node = textNodeOf(call);
    node->SetText(call.string(1));
    return call.none();
}

NATIVE(VisualText_getText) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(textNodeOf(call)->GetText());
}

NATIVE(VisualText_getFontDesc) {
    NativeCall call(bridge, sp, handles);
    // The handle refers to the shared description and not to the node's own, so a script that
    // changes it must pass it back through setFontDesc for the node to take it up.
    return call.pushInt(shareFontDesc(bridge, textNodeOf(call)->GetFontDesc()));
}

NATIVE(VisualText_setFontDesc) {
    NativeCall call(bridge, sp, handles);
    IVisualText* node = textNodeOf(call);
    // Copies the description out of the script's object first, so the node is given a local one
    // and not the object the script still holds. setFontStyle does the same with the style.
    IFontDesc desc = *call.resolve<IFontDesc>(1);
    node->SetFontDesc(desc);
    return call.none();
}

NATIVE(VisualText_getFontStyle) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(shareFontStyle(bridge, textNodeOf(call)->GetFontStyle()));
}

NATIVE(VisualText_setFontStyle) {
    NativeCall call(bridge, sp, handles);
    IVisualText* node = textNodeOf(call);
    IFontStyle style = *call.resolve<IFontStyle>(1);
    node->SetFontStyle(style);
    return call.none();
}

NATIVE(VisualText_setLocation) {
    NativeCall call(bridge, sp, handles);
    IVisualText* node = textNodeOf(call);
    node->SetLocation(tPoint<float>(call.f(1), call.f(2)), false);
    return call.none();
}

NATIVE(VisualText_getLocation) {
    NativeCall call(bridge, sp, handles);
    tPoint<float> at;
    textNodeOf(call)->GetLocation(at);
    return scenenatives::pushPoint2d(call, at);
}

// The text's measured width less the measurement's left and right offsets, truncated, into element 0 of the
// int array; the measured height, truncated, as the result. A null or empty array, or one of another element
// type, fails the call before anything is measured.
NATIVE(VisualText_getTextDimensions) {
    NativeCall call(bridge, sp, handles);
    IVisualText* node = textNodeOf(call);
    const JArray* array = call.arrayOrNull(1, Interpreter::kInt);
    if (array == nullptr || array->m_length == 0)
        call.fail("a null or empty int array");
    IGraphicsSystem* graphics = IGraphicsSystem::Instance();
    // A missing graphics system is passed on as a null commune and not dereferenced. The renderer
    // is then tested before BeginDraw, so that failure cannot leave a drawing open.
    APrimitiveRendererFont* renderer =
        APrimitiveRendererFont::Of(graphics != nullptr ? graphics->GetCommune() : nullptr);
    if (renderer == nullptr)
        call.fail("no font renderer");
    // The node's narrow text is decoded as UTF-8 for the measurement, so a character of several
    // bytes is not measured byte by byte.
    const QXString<wchar_t> text = StringConversion::Utf8ToWide(node->GetText());
    IFontDesc desc = node->GetFontDesc();
    float width = 0, height = 0, left = 0, right = 0;
    // Nothing is drawn, but the measurement runs between BeginDraw and EndDraw with the node's
    // font and style selected first, because the size depends on both.
    renderer->BeginDraw();
    renderer->UseFont(desc);
    renderer->UseFontStyle(node->GetFontStyle());
    renderer->GetDimensionsUnicode(text.c_str(), width, height, -1, 0, &left, &right);
    renderer->EndDraw();
    // Nothing made objects since the array was checked: its storage is where it was.
    const_cast<JArray*>(array)->m_data[0] =
        uint32_t(truncatedToInt(double(width) - double(left) - double(right)));
    // The call has two results: the width is already in the array and the height is returned. A
    // width of 52.75 with offsets 1.5 and 0.5 leaves 50.75, stored as 50, and a height of 14.75 is
    // returned as 14.
    return call.pushInt(truncatedToInt(height));
}

NATIVE(VisualText_getX) {
    NativeCall call(bridge, sp, handles);
    tPoint<float> at;
    textNodeOf(call)->GetLocation(at);
    // The fraction is dropped toward zero, so 10.75 gives 10 and -0.5 gives 0.
    // VisualText_getLocation hands over the point as floats; getY truncates in the same way.
    return call.pushInt(truncatedToInt(at.x));
}

NATIVE(VisualText_getY) {
    NativeCall call(bridge, sp, handles);
    tPoint<float> at;
    textNodeOf(call)->GetLocation(at);
    return call.pushInt(truncatedToInt(at.y));
}

NATIVE(VisualText_setSelection) {
    NativeCall call(bridge, sp, handles);
    IVisualText* node = textNodeOf(call);
    // The node clamps the upper ends to its text.
    node->SetSelection(selectionArg(call, 1, std::numeric_limits<int32_t>::max()));
    return call.none();
}

NATIVE(VisualText_getSelection) {
    NativeCall call(bridge, sp, handles);
    TSelection selection;
    textNodeOf(call)->GetSelection(selection);
    return call.pushReference(newSelection(call, selection));
}

NATIVE(VisualText_setAutoHLTextColor) {
    NativeCall call(bridge, sp, handles);
    IVisualText* node = textNodeOf(call);
    node->SetAutoHLTextColor(call.colour(1));
    return call.none();
}

NATIVE(VisualText_getAutoHLTextColor) {
    NativeCall call(bridge, sp, handles);
    // The colour is copied out of the node before the script object for it is made. The other
    // colour getters keep to the same order.
    const IRGB colour = textNodeOf(call)->GetAutoHLTextColor();
    return call.pushReference(call.newColour(colour));
}

NATIVE(VisualText_setAutoHLBGColor) {
    NativeCall call(bridge, sp, handles);
    IVisualText* node = textNodeOf(call);
    node->SetAutoHLBGColor(call.colour(1));
    return call.none();
}

NATIVE(VisualText_getAutoHLBGColor) {
    NativeCall call(bridge, sp, handles);
    const IRGB colour = textNodeOf(call)->GetAutoHLBGColor();
    return call.pushReference(call.newColour(colour));
}

NATIVE(VisualText_getSelectionLocation) {
    NativeCall call(bridge, sp, handles);
    IVisualText* node = textNodeOf(call);
    // The rectangle starts at zero, so the script gets defined numbers even for an edge that the
    // node does not fill in.
    tRect<float> box(0, 0, 0, 0);
    node->GetSelectionLocation(selectionArg(call, 1, std::numeric_limits<int32_t>::max()), box);
    return call.pushReference(call.newRect(box));
}

NATIVE(VisualText_getFontProperties) {
    NativeCall call(bridge, sp, handles);
    IVisualText* node = textNodeOf(call);
    // Both values are copied from the node before anything is written to the script's object in
    // slot 1. That object carries the answer, which is why the native returns nothing.
    const IFontDesc desc = node->GetFontDesc();
    const IFontStyle style = node->GetFontStyle();
    writeFontProperties(call, 1, desc, style);
    return call.none();
}

NATIVE(VisualText_setFontProperties) {
    NativeCall call(bridge, sp, handles);
    IVisualText* node = textNodeOf(call);
    IFontDesc desc;
    IFontStyle style;
    // Both parts are read before either is set, so a read that fails the call leaves the node with
    // its old font and style and not with half of the new ones.
    readFontProperties(call, 1, desc, style);
    node->SetFontDesc(desc);
    node->SetFontStyle(style);
    return call.none();
}

// com.orrindal.SingleLineEdit

NATIVE(SingleLineEdit_setText) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    // The text is decoded before the edit is touched. The multi-line case is then tried first, and
    // what remains must be a single-line edit or the call fails.
    const QXString<wchar_t> text = StringConversion::Utf8ToWide(call.string(1));
    if (auto* mle = dynamic_cast<UIMultiLineEdit*>(edit)) {
        // On an edit that records its changes, removing the old text and inserting the new are one undo step.
        const bool sequence = mle->GetContentVersion() >= 2 && mle->scriptStartUndoSequence();
        // The flag is true only when a sequence was really started: below content version 2 the
        // start is not even tried, and a refused start gives false. The stop that follows is
        // therefore always paired with a start.
        mle->SetMleText(text);
        if (sequence)
            mle->scriptStopUndoSequence();
    } else
        singleLineEdit(call, edit)->SetSleText(text);
    return call.none();
}

NATIVE(SingleLineEdit_getText) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    // The two kinds of edit fill the same wide string through different methods. It is then
    // encoded as UTF-8, the reverse of the decoding in SingleLineEdit_setText.
    QXString<wchar_t> text;
    if (auto* mle = dynamic_cast<UIMultiLineEdit*>(edit))
        mle->GetMleText(text);
    else
        singleLineEdit(call, edit)->GetSleText(text);
    return call.pushString(StringConversion::WideToStr(text, StringConversion::kUtf8CodePage));
}

NATIVE(SingleLineEdit_getMaxNumChars) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(anyEditOf(call)->GetMaxNumChars()));
}

NATIVE(SingleLineEdit_setMaxNumChars) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    // The slot is passed on as it stands: no range is checked here, and a negative number from the
    // script is not turned into 0 as text positions are.
    edit->SetMaxNumChars(call.raw(1));
    return call.none();
}

NATIVE(SingleLineEdit_isReadOnly) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(anyEditOf(call)->IsReadOnly());
}

NATIVE(SingleLineEdit_setReadOnly) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    edit->SetReadOnly(call.b(1));
    return call.none();
}

// A multi-line edit's description is copied into the shared one; a single-line edit hands out its own, which
// the font natives then change in place (its handle belongs to the edit and dies with it).
NATIVE(SingleLineEdit_getFontDesc) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    if (auto* sle = dynamic_cast<UISingleLineEdit*>(edit))
        return call.pushInt(
            fontDescHandle(bridge, sle->GetContent().m_textRun.GetFontDesc(), call.nodeHandle(sle)));
    return call.pushInt(shareFontDesc(bridge, edit->GetEditFontDesc()));
}

NATIVE(SingleLineEdit_setFontDesc) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    // The copy matters for a single-line edit: its getFontDesc hands out the edit's own
    // description, so the handle given back may name the very object that is about to be set.
    // Without the copy, source and target could be one object.
    IFontDesc desc = *call.resolve<IFontDesc>(1);
    edit->SetEditFontDesc(desc);
    return call.none();
}

// Splits as SingleLineEdit_getFontDesc does. The style of a single-line edit is handed out live,
// under a handle tied to the edit's node, so changes reach the edit directly; that of a multi-line
// edit goes through the shared style and has to be set back.
NATIVE(SingleLineEdit_getFontStyle) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    if (auto* sle = dynamic_cast<UISingleLineEdit*>(edit))
        return call.pushInt(
            fontStyleHandle(bridge, sle->GetContent().m_textRun.GetFontStyle(), call.nodeHandle(sle)));
    return call.pushInt(shareFontStyle(bridge, edit->GetEditFontStyle()));
}

NATIVE(SingleLineEdit_setFontStyle) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    // Copied for the same reason as the description in setFontDesc: the handle may name the edit's
    // own style.
    IFontStyle style = *call.resolve<IFontStyle>(1);
    edit->SetEditFontStyle(style);
    return call.none();
}

NATIVE(SingleLineEdit_getCursor) {
    NativeCall call(bridge, sp, handles);
    TCursor cursor;
    anyEditOf(call)->GetCursor(cursor);
    // The script sees the cursor as a single number, the x part, and the y part is dropped.
    // SingleLineEdit_moveCursor takes the same form, putting the position in x and 0 in y.
    return call.pushInt(cursor.x);
}

NATIVE(SingleLineEdit_moveCursor) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    edit->MoveCursor(TCursor(textPosition(call.i(1)), 0));
    return call.none();
}

NATIVE(SingleLineEdit_getScroll) {
    NativeCall call(bridge, sp, handles);
    const tPoint<int> scroll = anyEditOf(call)->GetScroll();
    // Unlike the cursor, the scroll position is returned with both parts, in an object that has
    // the x and y that SingleLineEdit_scrollTo reads.
    return call.pushReference(newCursor(call, scroll.x, scroll.y));
}

NATIVE(SingleLineEdit_scrollTo) {
    NativeCall call(bridge, sp, handles);
    static const QXString<char>* const cursorClass = UniqueString::Get("com.orrindal.TCursor");
    static const QXString<char>* const x = UniqueString::Get("x");
    static const QXString<char>* const y = UniqueString::Get("y");
    IEditControl* edit = anyEditOf(call);
    // The argument has to be an object of the named class, as its x and y are then read by field
    // name. The three unique strings are looked up on the first call and kept.
    const uint32_t object = call.object(1, cursorClass);
    // The field's bits are read as a signed int before the bound is applied, since a negative
    // position would otherwise look like a huge one. An x of -3 with a y of 4 scrolls to position
    // 0 in row 4.
    const int32_t index = textPosition(int32_t(call.field(object, x)));
    const int32_t row = textPosition(int32_t(call.field(object, y)));
    edit->ScrollTo(index, row, false, true);
    return call.none();
}

NATIVE(SingleLineEdit_getRange) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(anyEditOf(call)->GetRange());
}

NATIVE(SingleLineEdit_getSelection) {
    NativeCall call(bridge, sp, handles);
    TSelection selection;
    anyEditOf(call)->GetSelection(selection);
    return call.pushReference(newSelection(call, selection));
}

NATIVE(SingleLineEdit_setSelection) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    // The edit's own range is the upper limit given to selectionArg, so it is asked for on each
    // call. The text node natives pass the largest int there and leave the limit to the node.
    edit->SetSelection(selectionArg(call, 1, edit->GetRange()));
    return call.none();
}

NATIVE(SingleLineEdit_getSelectionLocation) {
    NativeCall call(bridge, sp, handles);
    // Goes through the content object of a single-line edit, so the kind is settled first: a
    // multi-line edit fails the call before the selection argument is looked at.
    UISingleLineEdit* sle = singleLineEdit(call, anyEditOf(call));
    tRect<float> box(0, 0, 0, 0);
    sle->GetContent().GetSelectionLocation(selectionArg(call, 1, sle->GetRange()), box);
    return call.pushReference(call.newRect(box));
}

NATIVE(SingleLineEdit_setAutoHLTextColor) {
    NativeCall call(bridge, sp, handles);
    // Slot 0 holds the script object here, so the edit has to come from highlightEditOf; anyEditOf
    // would take the object reference itself for a handle. The same goes for the other three
    // highlight natives.
    IEditControl* edit = highlightEditOf(call);
    edit->SetAutoHLTextColor(call.colour(1));
    return call.none();
}

NATIVE(SingleLineEdit_getAutoHLTextColor) {
    NativeCall call(bridge, sp, handles);
    const IRGB colour = highlightEditOf(call)->GetAutoHLTextColor();
    return call.pushReference(call.newColour(colour));
}

NATIVE(SingleLineEdit_setAutoHLBGColor) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = highlightEditOf(call);
    edit->SetAutoHLBGColor(call.colour(1));
    return call.none();
}

NATIVE(SingleLineEdit_getAutoHLBGColor) {
    NativeCall call(bridge, sp, handles);
    const IRGB colour = highlightEditOf(call)->GetAutoHLBGColor();
    return call.pushReference(call.newColour(colour));
}

NATIVE(SingleLineEdit_getFontProperties) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    // Reads through the common edit interface, so one path serves both kinds of edit. Both values
    // are copies, and the live objects that getFontDesc and getFontStyle may hand out are not
    // involved.
    const IFontDesc desc = edit->GetEditFontDesc();
    const IFontStyle style = edit->GetEditFontStyle();
    writeFontProperties(call, 1, desc, style);
    return call.none();
}

NATIVE(SingleLineEdit_setFontProperties) {
    NativeCall call(bridge, sp, handles);
    IEditControl* edit = anyEditOf(call);
    IFontDesc desc;
    IFontStyle style;
    // As with the text node, both parts are read before the first is set, so a failed read changes
    // nothing in the edit.
    readFontProperties(call, 1, desc, style);
    edit->SetEditFontDesc(desc);
    edit->SetEditFontStyle(style);
    return call.none();
}

#undef NATIVE

// The numbers are argument slots, receiver included, and result slots: setText has 2 and 0,
// getText 1 and 1. getFontProperties returns nothing because it fills the object it is given,
// while getTextDimensions fills an array and returns a number as well, hence 2 and 1. Each row
// must agree with the slots its function reads and with whether it ends in a push or in none().
const NativeInterface::NativeSpec kEditTextNatives[] = {
    {"com.orrindal.VisualText", "setText", 2, 0, VisualText_setText},
    {"com.orrindal.VisualText", "getText", 1, 1, VisualText_getText},
    {"com.orrindal.VisualText", "getFontDesc", 1, 1, VisualText_getFontDesc},
    {"com.orrindal.VisualText", "setFontDesc", 2, 0, VisualText_setFontDesc},
    {"com.orrindal.VisualText", "getFontStyle", 1, 1, VisualText_getFontStyle},
    {"com.orrindal.VisualText", "setFontStyle", 2, 0, VisualText_setFontStyle},
    {"com.orrindal.VisualText", "setLocation", 3, 0, VisualText_setLocation},
    {"com.orrindal.VisualText", "getLocation", 1, 1, VisualText_getLocation},
    {"com.orrindal.VisualText", "getTextDimensions", 2, 1, VisualText_getTextDimensions},
    {"com.orrindal.VisualText", "getX", 1, 1, VisualText_getX},
    {"com.orrindal.VisualText", "getY", 1, 1, VisualText_getY},
    {"com.orrindal.VisualText", "setSelection", 2, 0, VisualText_setSelection},
    {"com.orrindal.VisualText", "getSelection", 1, 1, VisualText_getSelection},
    {"com.orrindal.VisualText", "setAutoHLTextColor", 2, 0, VisualText_setAutoHLTextColor},
    {"com.orrindal.VisualText", "getAutoHLTextColor", 1, 1, VisualText_getAutoHLTextColor},
    {"com.orrindal.VisualText", "setAutoHLBGColor", 2, 0, VisualText_setAutoHLBGColor},
    {"com.orrindal.VisualText", "getAutoHLBGColor", 1, 1, VisualText_getAutoHLBGColor},
    {"com.orrindal.VisualText", "getSelectionLocation", 2, 1, VisualText_getSelectionLocation},
    {"com.orrindal.VisualText", "getFontProperties", 2, 0, VisualText_getFontProperties},
    {"com.orrindal.VisualText", "setFontProperties", 2, 0, VisualText_setFontProperties},
    {"com.orrindal.SingleLineEdit", "setText", 2, 0, SingleLineEdit_setText},
    {"com.orrindal.SingleLineEdit", "getText", 1, 1, SingleLineEdit_getText},
    {"com.orrindal.SingleLineEdit", "getMaxNumChars", 1, 1, SingleLineEdit_getMaxNumChars},
    {"com.orrindal.SingleLineEdit", "setMaxNumChars", 2, 0, SingleLineEdit_setMaxNumChars},
    {"com.orrindal.SingleLineEdit", "isReadOnly", 1, 1, SingleLineEdit_isReadOnly},
    {"com.orrindal.SingleLineEdit", "setReadOnly", 2, 0, SingleLineEdit_setReadOnly},
    {"com.orrindal.SingleLineEdit", "getFontDesc", 1, 1, SingleLineEdit_getFontDesc},
    {"com.orrindal.SingleLineEdit", "setFontDesc", 2, 0, SingleLineEdit_setFontDesc},
    {"com.orrindal.SingleLineEdit", "getFontStyle", 1, 1, SingleLineEdit_getFontStyle},
    {"com.orrindal.SingleLineEdit", "setFontStyle", 2, 0, SingleLineEdit_setFontStyle},
    {"com.orrindal.SingleLineEdit", "getCursor", 1, 1, SingleLineEdit_getCursor},
    {"com.orrindal.SingleLineEdit", "moveCursor", 2, 0, SingleLineEdit_moveCursor},
    {"com.orrindal.SingleLineEdit", "getScroll", 1, 1, SingleLineEdit_getScroll},
    {"com.orrindal.SingleLineEdit", "scrollTo", 2, 0, SingleLineEdit_scrollTo},
    {"com.orrindal.SingleLineEdit", "getRange", 1, 1, SingleLineEdit_getRange},
    {"com.orrindal.SingleLineEdit", "getSelection", 1, 1, SingleLineEdit_getSelection},
    {"com.orrindal.SingleLineEdit", "setSelection", 2, 0, SingleLineEdit_setSelection},
    {"com.orrindal.SingleLineEdit", "getSelectionLocation", 2, 1, SingleLineEdit_getSelectionLocation},
    {"com.orrindal.SingleLineEdit", "setAutoHLTextColor", 2, 0, SingleLineEdit_setAutoHLTextColor},
    {"com.orrindal.SingleLineEdit", "getAutoHLTextColor", 1, 1, SingleLineEdit_getAutoHLTextColor},
    {"com.orrindal.SingleLineEdit", "setAutoHLBGColor", 2, 0, SingleLineEdit_setAutoHLBGColor},
    {"com.orrindal.SingleLineEdit", "getAutoHLBGColor", 1, 1, SingleLineEdit_getAutoHLBGColor},
    {"com.orrindal.SingleLineEdit", "getFontProperties", 2, 0, SingleLineEdit_getFontProperties},
    {"com.orrindal.SingleLineEdit", "setFontProperties", 2, 0, SingleLineEdit_setFontProperties},
};

} // namespace

// The one name in this source file that can be linked from outside: the natives and their table
// sit in the unnamed namespace, so they are reached through the bridge once this has run. The row
// count comes from the array, so a new row needs no other change.
void addEditTextNatives(NativeInterface& bridge) {
    bridge.addNatives(kEditTextNatives, std::size(kEditTextNatives));
}

} // namespace textnatives
