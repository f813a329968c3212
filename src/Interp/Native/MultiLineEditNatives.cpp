// The natives of com.orrindal.MultiLineEdit: text, styling, undo, words, lines and geometry of a multi-line
// edit (node type 32) whose handle is in slot 0. Edits of version 2 or more change their text and styles
// through recorded commands; older ones through the active column directly, with nothing recorded.
// Selections are clamped to the edit's characters; texts cross as UTF-8 (StringConversion.h). A handle that
// names no live edit fails the call (8192), except where a native's own rule for handle 0 is "nothing".
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <vector>

#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Text/Edit/MleMarkdown.h"
#include "AppFramework/Text/Edit/MleSelectionCommands.h"
#include "AppFramework/Text/Edit/MleTextCommands.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Classes/JObject.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/TextNatives.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Text/UniqueString.h"

namespace textnatives {

namespace {

// Gives each native the prefix MultiLineEdit_, which MLE_SPEC pastes on as well. The two must
// agree, or the table at the end would not find the function.
#define MLE_NATIVE(name)                                                                                     \
    uint32_t MultiLineEdit_##name(NativeInterface& bridge, uint32_t sp,                                      \
                                  std::unique_ptr<JReference[]>& handles)

// Names interned once.
struct MleNames {
    // The pointers serve as identities: listArray compares a class name by address, which works
    // only because both sides are interned. A name built in another way would not match even with
    // equal text.
    const QXString<char>* selectionClass = UniqueString::Get("com.orrindal.TSelection");
    const QXString<char>* fontDescClass = UniqueString::Get("com.orrindal.FontDesc");
    const QXString<char>* fontStyleClass = UniqueString::Get("com.orrindal.FontStyle");
    const QXString<char>* rectClass = UniqueString::Get("com.orrindal.Rect");
    const QXString<char>* wordHitClass = UniqueString::Get("com.orrindal.WordHitParams");
    // Class names of the arrays, as opposed to their elements. They are used to check arrays that
    // a script passes in; new arrays are made from the element class name.
    const QXString<char>* selectionArray = UniqueString::Get("[Lcom.orrindal.TSelection;");
    const QXString<char>* fontDescArray = UniqueString::Get("[Lcom.orrindal.FontDesc;");
    const QXString<char>* fontStyleArray = UniqueString::Get("[Lcom.orrindal.FontStyle;");
    const QXString<char>* resource = UniqueString::Get("m_resource");
    const QXString<char>* list = UniqueString::Get("list");
    const QXString<char>* numElements = UniqueString::Get("numElements");
    const QXString<char>* size = UniqueString::Get("size");
    const QXString<char>* wPos = UniqueString::Get("wPos");
    const QXString<char>* lPos = UniqueString::Get("lPos");
    const QXString<char>* startWord = UniqueString::Get("startWord");
    const QXString<char>* endWord = UniqueString::Get("endWord");
    const QXString<char>* word = UniqueString::Get("word");
};

// Built on first use, so nothing is interned while the program is still loading. C++ makes the
// initialisation of a local static happen once even if threads race for it.
const MleNames& names() {
    static const MleNames n;
    return n;
}

// For natives that need an edit: the result is used without a null test, because a bad handle ends
// the call here. Natives that treat handle 0 as "nothing" use resolveOrNull instead.
UIMultiLineEdit* editOf(const NativeCall& call) {
    return call.resolve<UIMultiLineEdit>(0);
}

// Decides between the two ways of changing an edit. Version 1 is changed directly in the column,
// versions 2 and 3 through commands.
bool recorded(const UIMultiLineEdit& edit) {
    return edit.GetContentVersion() >= 2;
}

// The active column, laid out first.
TCol& laidOut(UIMultiLineEdit& edit) {
    // Direct edits only mark the content dirty, so counts, lines and positions may be out of date
    // until this runs. Queries that depend on the layout go through here.
    edit.content().updateIfDirty();
    return edit.content().activeColumn();
}

// GetRange gives the length of the text, which is the bound the selection is held to. The length
// is read at the call, so the selection has to be taken again if the text changes.
TSelection selectionIn(const NativeCall& call, uint32_t slot, UIMultiLineEdit& edit) {
    return selectionArg(call, slot, edit.GetRange());
}

// The String in `slot` as the edit's text (UTF-8; the single-byte form of older text widens byte by byte).
QXString<wchar_t> wideArg(const NativeCall& call, uint32_t slot) {
    return StringConversion::Utf8ToWide(call.string(slot));
}

// A styling setter: the column operation with nothing recorded on an edit below version 2, else the command.
template <class Command, class Value, class Apply>
void styleRange(UIMultiLineEdit& edit, const TSelection& selection, const Value& value, Apply applyToColumn) {
    // Only one of the two paths runs. For an old edit the callable changes the column, and
    // markDirty makes the next query lay it out again. For a newer edit the callable is ignored
    // and the command must make the same change, so the two passed by a caller have to match.
    if (!recorded(edit)) {
        applyToColumn(edit.content().activeColumn());
        edit.content().markDirty();
        return;
    }
    // Ownership of the command passes to the edit.
    edit.ExecuteCommand(std::make_unique<Command>(&edit, selection, value));
}

// The reference held in a list object's "list" when it is an array of `arrayClass` of at least `count`
// elements; the call fails otherwise (before anything is written).
uint32_t listArray(const NativeCall& call, std::unique_ptr<JReference[]>& handles, uint32_t list,
                   const QXString<char>* arrayClass, size_t count) {
    // The array is found through the list object's "list" field, so it is the one the script put
    // there.
    const uint32_t array = call.field(list, names().list);
    const JArray* elements = call.arrayAt(array, Interpreter::kReference);
    // arrayAt gives null when the field does not hold an array of references. The class is
    // compared by pointer, both names being interned. The code below reads elements, so it relies
    // on fail not coming back.
    if (elements == nullptr || handles[array].m_class == nullptr ||
        handles[array].m_class->m_className != arrayClass)
        call.fail("a list whose array is missing or of another class");
    // An exact fit is enough: 3 results need a length of at least 3. No spare place is asked for,
    // unlike the arrays that putLists makes.
    if (elements->m_length < count)
        call.fail("a list whose array is shorter than the results");
    return array;
}

// Reference 0 is null and has no fields to look up, so it is refused before any lookup is tried.
uint32_t listObject(const NativeCall& call, uint32_t slot) {
    const uint32_t list = call.raw(slot);
    if (list == 0)
        call.fail("a null list object");
    return list;
}

// The fields of a list object that a native writes, found before anything is made or written.
struct ListFields {
    // The first is the list object's reference; the other three are the places of its fields, for
    // use with setFieldAt.
    uint32_t object, list, numElements, size;
};
ListFields listFields(const NativeCall& call, uint32_t slot) {
    // An object that lacks one of the three fields fails here, while nothing has been changed.
    const uint32_t object = listObject(call, slot);
    return ListFields{object, call.fieldSlot(object, names().list),
                      call.fieldSlot(object, names().numElements), call.fieldSlot(object, names().size)};
}

int32_t newArray(const NativeCall& call, uint32_t count, const QXString<char>* elementClass) {
    const int32_t array = call.machine().NewArray(count, elementClass);
    // 0 is the null reference and means the array was not made. Stopping here keeps storeElement
    // from writing through it.
    if (array == 0)
        call.fail("an array the machine could not make");
    return array;
}

// Looks the array up through the handle table on every store. The value is an argument, so it has
// been made before this body runs, and making it may have moved the table; a pointer kept from
// before could be stale. There is no bounds check, so the caller must have sized the array for k.
void storeElement(std::unique_ptr<JReference[]>& handles, int32_t array, size_t k, int32_t value) {
    static_cast<JArray*>(handles[array].m_object)->m_data[k] = uint32_t(value);
}

// A new script object of `cls` made with the handle of a font value, as the one-int constructor takes it.
int32_t newFontObject(const NativeCall& call, const QXString<char>* cls, int32_t handle) {
    // The object receives only the handle, so the font value behind it has to live somewhere that
    // outlasts the native.
    const int32_t object = call.machine().myNewObj(cls, true, handle);
    if (object == 0)
        call.fail("a font object the machine could not make");
    return object;
}

// Which font values of the runs a list native hands out (descriptions or styles), and where they go.
template <class T>
struct FontListKind {
    // Tells parseRunProps which property to split the selection by. It must fit the member named
    // by values, since only that vector is read afterwards.
    MleContentMgr::RUN_PROP_NAME which;
    // Pointers to members: the same template code picks the vector out of the parsed result and
    // the shared list out of the bridge's results without knowing the type.
    std::vector<T> MleContentMgr::ParsedRunProps::*values;
    GrowOnlyList<T> ScriptTextResults::*shared;
    const QXString<char>* valueClass;
    // The last argument is passed as 0 by both list functions.
    int32_t (*handleOf)(NativeInterface&, const T&, int32_t);
};

// The shared list is a parameter because the plain native and its "2" form use different ones,
// while all else is the same.
FontListKind<IFontDesc> fontDescLists(GrowOnlyList<IFontDesc> ScriptTextResults::*shared) {
    return {MleContentMgr::kFontDesc, &MleContentMgr::ParsedRunProps::fontDescs, shared, names().fontDescClass,
            &fontDescHandle};
}

FontListKind<IFontStyle> fontStyleLists(GrowOnlyList<IFontStyle> ScriptTextResults::*shared) {
    return {MleContentMgr::kFontStyle, &MleContentMgr::ParsedRunProps::fontStyles, shared, names().fontStyleClass,
            &fontStyleHandle};
}

// The runs of the selection in slot 1 and their font values, as the plain natives hand them out: a new array
// of n + 1 selections in the slot-2 list, and a new array of m + 1 font objects in the slot-3 list, each
// element holding the handle of the shared list's element of the same place. Both list objects are checked
// before anything is read or made.
template <class T>
void putLists(const NativeCall& call, std::unique_ptr<JReference[]>& handles, const FontListKind<T>& kind) {
    UIMultiLineEdit* edit = editOf(call);
    const TSelection selection = selectionIn(call, 1, *edit);
    // Both lists are looked up before parsing, so a bad second list cannot leave the first one
    // half written.
    const ListFields first = listFields(call, 2);
    const ListFields second = listFields(call, 3);
    std::list<TSelection> ranges;
    // One call gives both results: the ranges through the last argument and the font values in the
    // returned structure.
    const MleContentMgr::ParsedRunProps props = edit->content().parseRunProps(kind.which, selection, ranges);
    // The font objects made below carry handles to elements of this list, which belongs to the
    // bridge and outlives the call. The next call with the same kind assigns over it, so a script
    // should not count on objects from an earlier call keeping their values.
    GrowOnlyList<T>& shared = call.bridge().textResults().*kind.shared;
    shared.assign((props.*kind.values).begin(), (props.*kind.values).size());
    const QXString<char>* valueClass = kind.valueClass;
    const auto handleOf = kind.handleOf;
    const auto n = uint32_t(ranges.size());
    const auto m = uint32_t(shared.size());
    // The array has one place more than there are ranges, and the last stays unfilled. For 3
    // ranges the length is 4, "numElements" becomes 3 and "size" 4.
    const int32_t selections = newArray(call, n + 1, names().selectionClass);
    size_t k = 0;
    // newSelection is evaluated before storeElement looks the array up, which is the order
    // storeElement depends on.
    for (const TSelection& range : ranges)
        storeElement(handles, selections, k++, newSelection(call, range));
    call.setFieldAt(first.object, first.list, uint32_t(selections));
    call.setFieldAt(first.object, first.numElements, n);
    call.setFieldAt(first.object, first.size, n + 1);
    // The second list is sized by m, the number of font values, and not by n. It has one spare
    // place as well.
    const int32_t values = newArray(call, m + 1, valueClass);
    // The handle is taken from the element in the shared list, not from props, which is gone when
    // this function returns.
    for (uint32_t v = 0; v < m; ++v)
        storeElement(handles, values, v,
                     newFontObject(call, valueClass, handleOf(call.bridge(), shared.at(v), 0)));
    call.setFieldAt(second.object, second.list, uint32_t(values));
    call.setFieldAt(second.object, second.numElements, m);
    call.setFieldAt(second.object, second.size, m + 1);
}

// The same into the arrays the two lists already hold ("2" natives, into the kind's second shared list): both
// arrays are checked before the shared list or any array changes; only "numElements" is stored.
template <class T>
void fillLists(const NativeCall& call, std::unique_ptr<JReference[]>& handles, const FontListKind<T>& kind,
               const QXString<char>* valueArrayClass) {
    UIMultiLineEdit* edit = editOf(call);
    const TSelection selection = selectionIn(call, 1, *edit);
    std::list<TSelection> ranges;
    MleContentMgr::ParsedRunProps props = edit->content().parseRunProps(kind.which, selection, ranges);
    // The values are moved out into a local, so the shared list can stay untouched until both
    // arrays have passed their checks.
    const std::vector<T> values = std::move(props.*kind.values);
    GrowOnlyList<T>& shared = call.bridge().textResults().*kind.shared;
    const QXString<char>* valueClass = kind.valueClass;
    const auto handleOf = kind.handleOf;
    // Unlike putLists, this parses first and looks at the list objects afterwards. That does no
    // harm to the results, as parsing fills only locals.
    const uint32_t firstList = listObject(call, 2);
    const uint32_t secondList = listObject(call, 3);
    const uint32_t firstCount = call.fieldSlot(firstList, names().numElements);
    // The result is dropped on purpose: the lookup only makes an object without a "size" field
    // fail the call. The field itself is not written.
    call.fieldSlot(firstList, names().size);
    const uint32_t secondCount = call.fieldSlot(secondList, names().numElements);
    call.fieldSlot(secondList, names().size);
    // From here both arrays must be of the right class and long enough, so the stores below stay
    // within bounds.
    const uint32_t selections = listArray(call, handles, firstList, names().selectionArray, ranges.size());
    const uint32_t valueArray = listArray(call, handles, secondList, valueArrayClass, values.size());
    // Only now are the values behind earlier handles replaced; a call that failed above has left
    // them alone.
    shared.assign(values.begin(), values.size());
    size_t k = 0;
    // Elements past the results are not cleared. With an array of 8 and 3 ranges, places 0 to 2
    // get new objects, 3 to 7 keep what they had, and "numElements" is what tells the script to
    // stop at 3.
    for (const TSelection& range : ranges)
        storeElement(handles, int32_t(selections), k++, newSelection(call, range));
    call.setFieldAt(firstList, firstCount, uint32_t(ranges.size()));
    // Each place gets a new font object; the object that was there before is replaced, not
    // updated.
    for (size_t v = 0; v < values.size(); ++v)
        storeElement(handles, int32_t(valueArray), v,
                     newFontObject(call, valueClass, handleOf(call.bridge(), shared.at(v), 0)));
    call.setFieldAt(secondList, secondCount, uint32_t(values.size()));
}

// Text

MLE_NATIVE(appendText) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const QXString<wchar_t> text = wideArg(call, 1);
    // An old edit gets the text at the end of its last row, with no command and so nothing to
    // undo.
    if (!recorded(*edit)) {
        edit->content().activeColumn().GetLastRow()->Append(text);
        edit->content().markDirty();
        return call.none();
    }
    // An empty selection at the end turns the replacement into an insertion. In a text of 5
    // characters it is (5, 5), so nothing is removed.
    const int32_t n = edit->GetRange();
    edit->SetSelectedMleText(text, TSelection(n, n), false);
    return call.none();
}

MLE_NATIVE(setText) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const QXString<wchar_t> text = wideArg(call, 1);
    const TSelection selection = selectionIn(call, 2, *edit);
    // Removal and insertion form one undo step; an equal text records nothing (the empty sequence goes).
    const bool sequence = recorded(*edit) && edit->scriptStartUndoSequence();
    edit->SetSelectedMleText(text, selection, false);
    if (sequence)
        edit->scriptStopUndoSequence();
    return call.none();
}

MLE_NATIVE(setUnicodeChar) {
    NativeCall call(bridge, sp, handles);
    // Handle 0 is a no-op here, and the code and index are then not looked at, so bad values fail
    // the call only when there is an edit.
    UIMultiLineEdit* edit = call.resolveOrNull<UIMultiLineEdit>(0);
    if (edit == nullptr)
        return call.none();
    // A negative int becomes a large unsigned number, so -1 turns into 0xFFFFFFFF and is caught by
    // the upper bound below.
    const auto code = uint32_t(call.i(1));
    const int32_t index = call.i(2);
    // Refuses 0, everything above the last Unicode code point, and the surrogate range 0xD800 to
    // 0xDFFF, which holds no characters.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        call.fail("a character code that is no Unicode scalar value");
    // The index must name a character that exists. In a text of 5 characters 0 to 4 are accepted;
    // 5 is refused, so this native cannot append.
    if (index < 0 || index >= edit->GetRange())
        call.fail("a character index outside the text");
    // The sequence opened here is closed here too, so the edits that follow make steps of their own.
    const bool sequence = recorded(*edit) && edit->scriptStartUndoSequence();
    // The selection covers exactly the character at index, so it is replaced and the rest of the
    // text keeps its place.
    edit->SetSelectedMleText(QXString<wchar_t>(1, wchar_t(code)), TSelection(index, index + 1), false);
    if (sequence)
        edit->scriptStopUndoSequence();
    return call.none();
}

MLE_NATIVE(setFormattedText) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = call.resolveOrNull<UIMultiLineEdit>(0);
    // There is no branch on the version here; every edit goes through SetFormattedText.
    if (edit != nullptr)
        edit->SetFormattedText(wideArg(call, 1));
    return call.none();
}

MLE_NATIVE(setMarkdownText) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = call.resolveOrNull<UIMultiLineEdit>(0);
    // Applying Markdown exists only as a command, so an edit below version 2 is left unchanged,
    // just as handle 0 is.
    if (edit == nullptr || !recorded(*edit))
        return call.none();
    const QXString<wchar_t> text = wideArg(call, 1);
    // Groups whatever the command records into one undo step, under the same start and stop rule
    // as setText.
    const bool sequence = edit->scriptStartUndoSequence();
    edit->ExecuteCommand(std::make_unique<MLEApplyMarkdownFormattedText>(edit, text));
    if (sequence)
        edit->scriptStopUndoSequence();
    return call.none();
}

MLE_NATIVE(getFormattedText) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = call.resolveOrNull<UIMultiLineEdit>(0);
    // Stays empty when there is no edit, so handle 0 gives an empty string and not null.
    QXString<wchar_t> text;
    if (edit != nullptr)
        laidOut(*edit).GetFormattedText(text, call.b(1));
    return call.pushString(StringConversion::WideToStr(text, StringConversion::kUtf8CodePage));
}

MLE_NATIVE(getFormattedTextSelection) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = call.resolveOrNull<UIMultiLineEdit>(0);
    QXString<wchar_t> text;
    if (edit != nullptr) {
        // The selection comes before the flag: it is in slot 1 and the flag in slot 2, whereas
        // getFormattedText has its flag in slot 1.
        const TSelection selection = selectionIn(call, 1, *edit);
        laidOut(*edit).GetFormattedText(text, selection, call.b(2));
    }
    return call.pushString(StringConversion::WideToStr(text, StringConversion::kUtf8CodePage));
}

// Styling setters

#define MLE_FLAG_SETTER(name, Command, ColumnOp)                                                             \
    MLE_NATIVE(name) {                                                                                       \
        NativeCall call(bridge, sp, handles);                                                                \
        UIMultiLineEdit* edit = editOf(call);                                                                \
        const bool on = call.b(1);                                                                           \
        const TSelection selection = selectionIn(call, 2, *edit);                                            \
        styleRange<Command>(*edit, selection, on, [&](TCol& col) { col.ColumnOp(selection, on); });          \
        return call.none();                                                                                  \
    }
// Each use makes a complete native: the flag from slot 1, the selection from slot 2, and a pair of
// ways to apply them. The second name is the command for recorded edits and the third the column
// operation for older ones, so both must set the same property. The int setters below follow the
// same pattern.
MLE_FLAG_SETTER(setReadOnly, MLESetReadOnlyCommand, SetReadOnly)
MLE_FLAG_SETTER(setBold, MLESetBoldCommand, SetBold)
MLE_FLAG_SETTER(setItalic, MLESetItalicCommand, SetItalic)
MLE_FLAG_SETTER(setStrikethru, MLESetStrikethruCommand, SetStrike)
MLE_FLAG_SETTER(setUnderline, MLESetUnderlineCommand, SetUnderline)
#undef MLE_FLAG_SETTER

#define MLE_INT_SETTER(name, Command, ColumnOp)                                                              \
    MLE_NATIVE(name) {                                                                                       \
        NativeCall call(bridge, sp, handles);                                                                \
        UIMultiLineEdit* edit = editOf(call);                                                                \
        const int32_t value = call.i(1);                                                                     \
        const TSelection selection = selectionIn(call, 2, *edit);                                            \
        styleRange<Command>(*edit, selection, value, [&](TCol& col) { col.ColumnOp(selection, value); });    \
        return call.none();                                                                                  \
    }
MLE_INT_SETTER(setLeading, MLESetLeadingCommand, SetLeading)
MLE_INT_SETTER(setPtSize, MLESetPtSizeCommand, SetPtSize)
MLE_INT_SETTER(setHorzAlign, MLESetHAlignCommand, SetHorzAlign)
#undef MLE_INT_SETTER

MLE_NATIVE(setBGColor) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const IRGB colour = call.colour(1);
    const TSelection selection = selectionIn(call, 2, *edit);
    // The callable may capture locals by reference because styleRange either runs it before
    // returning or does not run it at all.
    styleRange<MLESetBGColorCommand>(*edit, selection, colour,
                                     [&](TCol& col) { col.SetBGColor(selection, colour); });
    return call.none();
}

MLE_NATIVE(setTextColor) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const IRGB colour = call.colour(1);
    const TSelection selection = selectionIn(call, 2, *edit);
    styleRange<MLESetTextColorCommand>(*edit, selection, colour,
                                       [&](TCol& col) { col.SetTextColor(selection, colour); });
    return call.none();
}

MLE_NATIVE(setFontName) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    // Face names stay narrow.
    const QXString<char> name = call.string(1);
    const TSelection selection = selectionIn(call, 2, *edit);
    styleRange<MLESetFontNameCommand>(*edit, selection, name,
                                      [&](TCol& col) { col.SetFontName(selection, name); });
    return call.none();
}

MLE_NATIVE(setFontDesc) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    // The font value is copied out of the script's object, and the change below works from that
    // copy.
    const IFontDesc desc = *call.resolve<IFontDesc>(1);
    const TSelection selection = selectionIn(call, 2, *edit);
    // The column operation takes the value first and the selection second, the reverse of SetBold
    // or SetTextColor.
    styleRange<MLESetFontDescCommand>(*edit, selection, desc,
                                      [&](TCol& col) { col.SetFontDesc(desc, selection); });
    return call.none();
}

MLE_NATIVE(setFontStyle) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    // Copied for the same reason as in setFontDesc.
    const IFontStyle style = *call.resolve<IFontStyle>(1);
    const TSelection selection = selectionIn(call, 2, *edit);
    styleRange<MLESetFontStyleCommand>(*edit, selection, style,
                                       [&](TCol& col) { col.SetFontStyle(style, selection); });
    return call.none();
}

MLE_NATIVE(setFontProperties) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    // The selection is in slot 1 and the properties in slot 2, the other way round from the
    // setters above.
    const TSelection selection = selectionIn(call, 1, *edit);
    IFontDesc desc;
    IFontStyle style;
    // One script object fills both values, which are then applied one after the other, description
    // first.
    readFontProperties(call, 2, desc, style);
    // Two records: two undo steps unless the script opened a sequence.
    styleRange<MLESetFontDescCommand>(*edit, selection, desc,
                                      [&](TCol& col) { col.SetFontDesc(desc, selection); });
    styleRange<MLESetFontStyleCommand>(*edit, selection, style,
                                       [&](TCol& col) { col.SetFontStyle(style, selection); });
    return call.none();
}

MLE_NATIVE(setVertAlign) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const int32_t alignment = call.i(1);
    // Alignment belongs to the whole column and has no selection, so styleRange does not fit and
    // its two paths are written out here.
    if (!recorded(*edit)) {
        edit->content().activeColumn().SetVertAlign(alignment);
        edit->content().markDirty();
    } else {
        edit->ExecuteCommand(std::make_unique<MLESetVAlignCommand>(edit, alignment));
    }
    return call.none();
}

// Undo

MLE_NATIVE(setMaxUndoLevels) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const int32_t levels = call.i(1);
    // 0 is accepted; only a negative count fails, before the edit is touched.
    if (levels < 0)
        call.fail("a negative number of undo levels");
    edit->scriptSetMaxUndoLevels(levels);
    return call.none();
}

MLE_NATIVE(getMaxUndoLevels) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(editOf(call)->scriptGetMaxUndoLevels());
}

MLE_NATIVE(undo) {
    NativeCall call(bridge, sp, handles);
    editOf(call)->scriptUndo();
    return call.none();
}

MLE_NATIVE(redo) {
    NativeCall call(bridge, sp, handles);
    editOf(call)->scriptRedo();
    return call.none();
}

MLE_NATIVE(clearUndo) {
    NativeCall call(bridge, sp, handles);
    editOf(call)->scriptClearUndo();
    return call.none();
}

MLE_NATIVE(startUndoSequence) {
    NativeCall call(bridge, sp, handles);
    // Whether a sequence was really opened is not passed on, as this native returns nothing to the
    // script. The natives that open their own sequence do look at that result.
    editOf(call)->scriptStartUndoSequence();
    return call.none();
}

MLE_NATIVE(stopUndoSequence) {
    // The counterpart of startUndoSequence. The changes a script makes between the two belong to
    // one undo step.
    NativeCall call(bridge, sp, handles);
    editOf(call)->scriptStopUndoSequence();
    return call.none();
}

// Style queries

#define MLE_FLAG_GETTER(name, ColumnOp)                                                                      \
    MLE_NATIVE(name) {                                                                                       \
        NativeCall call(bridge, sp, handles);                                                                \
        UIMultiLineEdit* edit = editOf(call);                                                                \
        const TSelection selection = selectionIn(call, 1, *edit);                                            \
        return call.pushInt(laidOut(*edit).ColumnOp(selection));                                             \
    }
// Each use makes a getter that clamps the selection in slot 1, lays the column out and hands the
// operation's answer to the script as an int, without reducing it to true or false.
MLE_FLAG_GETTER(getReadOnly, GetReadOnly)
MLE_FLAG_GETTER(getBold, GetBold)
MLE_FLAG_GETTER(getItalic, GetItalic)
MLE_FLAG_GETTER(getStrikethru, GetStrike)
MLE_FLAG_GETTER(getUnderline, GetUnderline)
#undef MLE_FLAG_GETTER

MLE_NATIVE(getFontDesc) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const TSelection selection = selectionIn(call, 1, *edit);
    // The result goes into an object the script supplies. Its class and field are checked first,
    // so a wrong object fails the call before the shared value is changed.
    const uint32_t object = call.object(2, names().fontDescClass);
    const uint32_t resource = call.fieldSlot(object, names().resource);
    // The value lives in the bridge because the script's object gets only a handle to it. There is
    // just one, so the next getFontDesc writes over it, and a script that needs both values must
    // copy the first.
    IFontDesc& shared = bridge.textResults().m_fontDesc;
    const bool single = laidOut(*edit).GetFontDesc(selection, shared);
    // The handle is stored even when the call is going to return 0.
    call.setFieldAt(object, resource, uint32_t(fontDescHandle(bridge, shared)));
    return call.pushInt(single ? 1 : 0);
}

MLE_NATIVE(getFontStyle) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const TSelection selection = selectionIn(call, 1, *edit);
    const uint32_t object = call.object(2, names().fontStyleClass);
    const uint32_t resource = call.fieldSlot(object, names().resource);
    // One shared value for all calls of this native, with the same effect as in getFontDesc.
    IFontStyle& shared = bridge.textResults().m_fontStyle;
    const bool single = laidOut(*edit).GetFontStyle(selection, shared);
    call.setFieldAt(object, resource, uint32_t(fontStyleHandle(bridge, shared)));
    return call.pushInt(single ? 1 : 0);
}

MLE_NATIVE(getFontProperties) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const TSelection selection = selectionIn(call, 1, *edit);
    // Locals are enough here: writeFontProperties writes the values into the script's object
    // before they go, and no handle to them is made.
    IFontDesc desc;
    IFontStyle style;
    // The returned flags are ignored, so the script cannot tell from this native whether the
    // selection had a single font.
    laidOut(*edit).GetFontDesc(selection, desc);
    laidOut(*edit).GetFontStyle(selection, style);
    writeFontProperties(call, 2, desc, style);
    return call.none();
}

MLE_NATIVE(getFontDescs) {
    NativeCall call(bridge, sp, handles);
    // Makes new arrays and uses the first shared list for descriptions.
    putLists(call, handles, fontDescLists(&ScriptTextResults::m_fontDescs));
    return call.none();
}

MLE_NATIVE(getFontDescs2) {
    NativeCall call(bridge, sp, handles);
    // Uses its own shared list, so filling existing arrays does not overwrite the values behind
    // objects that getFontDescs handed out.
    fillLists(call, handles, fontDescLists(&ScriptTextResults::m_fontDescs2), names().fontDescArray);
    return call.none();
}

MLE_NATIVE(getFontStyles) {
    NativeCall call(bridge, sp, handles);
    // The style counterpart of getFontDescs, with a shared list of its own.
    putLists(call, handles, fontStyleLists(&ScriptTextResults::m_fontStyles));
    return call.none();
}

MLE_NATIVE(getFontStyles2) {
    NativeCall call(bridge, sp, handles);
    // Keeps apart from getFontStyles in the same way as the two description natives do.
    fillLists(call, handles, fontStyleLists(&ScriptTextResults::m_fontStyles2), names().fontStyleArray);
    return call.none();
}

MLE_NATIVE(getVertAlign) {
    NativeCall call(bridge, sp, handles);
    // The stored alignment, without laying the column out first.
    return call.pushInt(editOf(call)->content().activeColumn().GetVertAlign());
}

MLE_NATIVE(getHorzAlign) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const TSelection selection = selectionIn(call, 1, *edit);
    // The list object is checked before anything is made, as in putLists.
    const ListFields list = listFields(call, 2);
    std::list<TSelection> ranges;
    std::vector<int32_t> alignments;
    // Done by hand because GetHorzAlign is called on the content and not on the column that
    // laidOut returns.
    edit->content().updateIfDirty();
    edit->content().GetHorzAlign(selection, ranges, alignments);
    // The alignments are the return value, in an int array of exact length. Only the array of
    // selections, which goes into the list object, has a spare place: 2 ranges give it a length of
    // 3.
    const int32_t values = call.machine().NewArray(uint32_t(alignments.size()), Interpreter::kInt);
    if (values == 0)
        call.fail("an array the machine could not make");
    for (size_t k = 0; k < alignments.size(); ++k)
        storeElement(handles, values, k, alignments[k]);
    const auto n = uint32_t(ranges.size());
    const int32_t selections = newArray(call, n + 1, names().selectionClass);
    size_t k = 0;
    for (const TSelection& range : ranges)
        storeElement(handles, selections, k++, newSelection(call, range));
    // The fields are written last, when both arrays are complete, so a failure to make one leaves
    // the script's list as it was.
    call.setFieldAt(list.object, list.numElements, n);
    call.setFieldAt(list.object, list.size, n + 1);
    call.setFieldAt(list.object, list.list, uint32_t(selections));
    return call.pushReference(values);
}

// Words, lines and the highlight

MLE_NATIVE(highlightWord) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(editOf(call)->HighlightWord(unsigned(call.i(1)))));
}

MLE_NATIVE(getHighlightedWord) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(editOf(call)->highlightedWord());
}

MLE_NATIVE(getHighlightedSelection) {
    NativeCall call(bridge, sp, handles);
    // The range is copied before the script object is made from it.
    const TSelection range = editOf(call)->highlightedRange();
    return call.pushReference(newSelection(call, range));
}

MLE_NATIVE(highlightSelection) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    edit->HighlightSelection(selectionIn(call, 1, *edit));
    return call.none();
}

MLE_NATIVE(ignoringReflow) {
    NativeCall call(bridge, sp, handles);
    // Called only for its check: a handle that names no live edit still fails the call. The answer
    // is always 0.
    editOf(call);
    return call.pushInt(0);
}

MLE_NATIVE(ignoreReflow) {
    NativeCall call(bridge, sp, handles);
    // Checks the handle and does nothing else, which agrees with ignoringReflow always answering
    // 0.
    editOf(call);
    return call.none();
}

MLE_NATIVE(forceUpdate) {
    NativeCall call(bridge, sp, handles);
    // Nothing is laid out here; queries that need a current layout bring it up to date themselves
    // through laidOut.
    editOf(call);
    return call.none();
}

MLE_NATIVE(getSelectionForWord) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    TSelection range;
    laidOut(*edit).GetSelectionForWord(unsigned(call.i(1)), range);
    return call.pushReference(newSelection(call, range));
}

MLE_NATIVE(getSelectionForLine) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    TSelection range;
    // The flag in slot 2 is handed to the column as it is; getLine and getNumLines take one for
    // the same choice.
    laidOut(*edit).GetSelectionForLine(unsigned(call.i(1)), range, call.b(2));
    return call.pushReference(newSelection(call, range));
}

MLE_NATIVE(getNumLines) {
    NativeCall call(bridge, sp, handles);
    // The count depends on the flag, so a script must use the same flag here and in getLine for
    // the numbers to fit.
    return call.pushInt(int32_t(laidOut(*editOf(call)).GetNumberOfLines(call.b(1))));
}

MLE_NATIVE(getNumWords) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(laidOut(*editOf(call)).GetNumberOfWords()));
}

MLE_NATIVE(getLine) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = call.resolveOrNull<UIMultiLineEdit>(0);
    // No edit gives null, while a line number outside the text gives an empty string, so a script
    // can tell the two apart.
    if (edit == nullptr)
        return call.pushNull();
    const int32_t line = call.i(1);
    const bool rows = call.b(2);
    TCol& col = laidOut(*edit);
    QXString<wchar_t> text;
    // Lines count from 0. Testing for a negative number first matters, because the cast would turn
    // it into a large one. The bound uses the same rows flag as the fetch: with 3 lines, 0 to 2
    // are read and 3 gives an empty string.
    if (line >= 0 && unsigned(line) < col.GetNumberOfLines(rows))
        col.GetLine(unsigned(line), text, rows);
    return call.pushString(StringConversion::WideToStr(text, StringConversion::kUtf8CodePage));
}

MLE_NATIVE(getWord) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = call.resolveOrNull<UIMultiLineEdit>(0);
    if (edit == nullptr)
        return call.pushNull();
    // A negative number becomes a very large unsigned one and is then refused by the upper bound
    // below.
    const auto word = unsigned(call.i(1));
    TCol& col = laidOut(*edit);
    QXString<wchar_t> text;
    TSelection range;
    // Words count from 1, unlike lines, and 0 gives an empty string. One number past the count is
    // let through: with 4 words, 1 to 5 reach GetWord and 6 does not.
    if (word != 0 && word <= col.GetNumberOfWords() + 1)
        col.GetWord(word, text, range);
    return call.pushString(StringConversion::WideToStr(text, StringConversion::kUtf8CodePage));
}

MLE_NATIVE(playWordClip) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    // Both are resolved with resolve and not resolveOrNull, so neither is treated as optional, and
    // both are settled before the edit is asked to play anything.
    ISequence* clips = call.resolve<ISequence>(1);
    IActorTransitions* transitions = call.resolve<IActorTransitions>(2);
    edit->PlayWordClip(clips, transitions, call.i(3));
    return call.none();
}

// Geometry

MLE_NATIVE(getSelectionLocation) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const TSelection selection = selectionIn(call, 1, *edit);
    const tPoint<int> scroll = edit->GetScroll();
    // Starts as an empty rectangle at the origin, which is what the script gets if the column
    // writes nothing.
    tRect<float> rect(0, 0, 0, 0);
    // The scroll position is passed as the starting cursor, so the result depends on how far the
    // edit is scrolled at the time of the call.
    laidOut(*edit).GetSelectionLocation(TCursor(scroll.x, scroll.y), selection, rect);
    return call.pushReference(call.newRect(rect));
}

MLE_NATIVE(getSelectionLocations) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const TSelection selection = selectionIn(call, 1, *edit);
    const tPoint<int> scroll = edit->GetScroll();
    std::vector<tRect<float>> rects;
    laidOut(*edit).GetSelectionLocations(TCursor(scroll.x, scroll.y), selection, rects);
    // Exactly one place per rectangle, without the spare that the selection arrays have. The
    // script reads the count from the array's length.
    const int32_t array = newArray(call, uint32_t(rects.size()), names().rectClass);
    for (size_t k = 0; k < rects.size(); ++k)
        storeElement(handles, array, k, call.newRect(rects[k]));
    return call.pushReference(array);
}

MLE_NATIVE(hitTestPoint) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    const int32_t x = call.i(1);
    const int32_t y = call.i(2);
    // The result object is checked and all five fields are found before the hit test, so an
    // unsuitable object is left with none of them written.
    const uint32_t object = call.object(3, names().wordHitClass);
    const MleNames& n = names();
    // The order must match that of values below, since the two arrays are paired by index: "wPos"
    // gets the word index, "lPos" the letter index, "startWord" the word's begin and "endWord" its
    // end.
    const uint32_t slots[] = {call.fieldSlot(object, n.wPos), call.fieldSlot(object, n.lPos),
                              call.fieldSlot(object, n.startWord), call.fieldSlot(object, n.endWord)};
    const uint32_t wordSlot = call.fieldSlot(object, n.word);
    UIMultiLineEdit::HitTestReturn hit;
    const bool result = edit->HitTestPoint(x, y, hit);
    // The word's own characters, as UTF-8 like every text the edit hands back.
    QXString<wchar_t> word;
    // Word index 0 means no word, as words count from 1. The text then stays empty, and so does
    // the string stored in "word".
    if (hit.wordIndex != 0) {
        TSelection range;
        laidOut(*edit).GetWord(unsigned(hit.wordIndex), word, range);
    }
    const uint32_t values[] = {uint32_t(hit.wordIndex), uint32_t(hit.letterIndex), uint32_t(hit.wordBegin),
                               uint32_t(hit.wordEnd)};
    // The fields are written whether the test hit or not, so a script should look at the returned
    // 1 or 0 and not at whether the object has changed.
    for (size_t k = 0; k < std::size(slots); ++k)
        call.setFieldAt(object, slots[k], values[k]);
    // A new string is made on every call, even for an empty word, so "word" does not keep the text
    // of an earlier hit.
    const int32_t text =
        call.machine().NewString(StringConversion::WideToStr(word, StringConversion::kUtf8CodePage));
    call.setFieldAt(object, wordSlot, uint32_t(text));
    return call.pushInt(result ? 1 : 0);
}

MLE_NATIVE(getVersion) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(editOf(call)->GetContentVersion());
}

MLE_NATIVE(_setSizeToConstraints) {
    NativeCall call(bridge, sp, handles);
    UIMultiLineEdit* edit = editOf(call);
    // All four values are read and checked before the edit is changed, so one bad value leaves the
    // size alone. 0 is allowed.
    const int32_t values[] = {call.i(1), call.i(2), call.i(3), call.i(4)};
    for (int32_t v : values)
        if (v < 0)
            call.fail("a negative size constraint");
    edit->SetSizeToConstraints(values[0], values[1], values[2], values[3]);
    return call.none();
}

#undef MLE_NATIVE

// Makes the script's method name and the C++ function name from the same word, so they cannot
// drift apart. args counts the slots including the edit's handle in slot 0: appendText has 2, the
// handle and the text. results is 1 for natives that push a value and 0 for those that end with
// none().
#define MLE_SPEC(method, args, results)                                                                      \
    { "com.orrindal.MultiLineEdit", #method, args, results, MultiLineEdit_##method }
// A native can be reached by scripts only through its row here, so a new one needs both a
// definition above and a row. The argument count has to cover the highest slot read: hitTestPoint
// reads slots 0 to 3 and has 4, _setSizeToConstraints reads 0 to 4 and has 5.
const NativeInterface::NativeSpec kMultiLineEdit[] = {
    MLE_SPEC(appendText, 2, 0),
    MLE_SPEC(getFontDesc, 3, 1),
    MLE_SPEC(setFontDesc, 3, 0),
    MLE_SPEC(getFontStyle, 3, 1),
    MLE_SPEC(setFontStyle, 3, 0),
    MLE_SPEC(getFontStyles, 4, 0),
    MLE_SPEC(getFontStyles2, 4, 0),
    MLE_SPEC(getFontDescs, 4, 0),
    MLE_SPEC(getFontDescs2, 4, 0),
    MLE_SPEC(setReadOnly, 3, 0),
    MLE_SPEC(getReadOnly, 2, 1),
    MLE_SPEC(setMaxUndoLevels, 2, 0),
    MLE_SPEC(getMaxUndoLevels, 1, 1),
    MLE_SPEC(undo, 1, 0),
    MLE_SPEC(redo, 1, 0),
    MLE_SPEC(clearUndo, 1, 0),
    MLE_SPEC(startUndoSequence, 1, 0),
    MLE_SPEC(stopUndoSequence, 1, 0),
    MLE_SPEC(setBold, 3, 0),
    MLE_SPEC(getBold, 2, 1),
    MLE_SPEC(setItalic, 3, 0),
    MLE_SPEC(getItalic, 2, 1),
    MLE_SPEC(setStrikethru, 3, 0),
    MLE_SPEC(getStrikethru, 2, 1),
    MLE_SPEC(setUnderline, 3, 0),
    MLE_SPEC(getUnderline, 2, 1),
    MLE_SPEC(setLeading, 3, 0),
    MLE_SPEC(setBGColor, 3, 0),
    MLE_SPEC(setTextColor, 3, 0),
    MLE_SPEC(setFontName, 3, 0),
    MLE_SPEC(setPtSize, 3, 0),
    MLE_SPEC(setHorzAlign, 3, 0),
    MLE_SPEC(setVertAlign, 2, 0),
    MLE_SPEC(getVertAlign, 1, 1),
    MLE_SPEC(getHorzAlign, 3, 1),
    MLE_SPEC(highlightWord, 2, 1),
    MLE_SPEC(getHighlightedWord, 1, 1),
    MLE_SPEC(getHighlightedSelection, 1, 1),
    MLE_SPEC(ignoringReflow, 1, 1),
    MLE_SPEC(ignoreReflow, 1, 0),
    MLE_SPEC(getSelectionForWord, 2, 1),
    MLE_SPEC(getSelectionForLine, 3, 1),
    MLE_SPEC(highlightSelection, 2, 0),
    MLE_SPEC(playWordClip, 4, 0),
    MLE_SPEC(setFormattedText, 2, 0),
    MLE_SPEC(getFormattedText, 2, 1),
    MLE_SPEC(getFormattedTextSelection, 3, 1),
    MLE_SPEC(getNumLines, 2, 1),
    MLE_SPEC(getNumWords, 1, 1),
    MLE_SPEC(getLine, 3, 1),
    MLE_SPEC(getWord, 2, 1),
    MLE_SPEC(getSelectionLocation, 2, 1),
    MLE_SPEC(getSelectionLocations, 2, 1),
    MLE_SPEC(setText, 3, 0),
    MLE_SPEC(hitTestPoint, 4, 1),
    MLE_SPEC(forceUpdate, 1, 0),
    MLE_SPEC(setUnicodeChar, 3, 0),
    MLE_SPEC(getVersion, 1, 1),
    MLE_SPEC(getFontProperties, 3, 0),
    MLE_SPEC(setFontProperties, 3, 0),
    MLE_SPEC(_setSizeToConstraints, 5, 0),
    MLE_SPEC(setMarkdownText, 2, 0),
};
#undef MLE_SPEC

} // namespace

// The one function here with external linkage; the table and the natives are in the unnamed
// namespace. The table has static storage, so it stays valid after the call, and its length is
// taken from the array, so new rows need no change here.
void addMultiLineEditNatives(NativeInterface& bridge) {
    bridge.addNatives(kMultiLineEdit, std::size(kMultiLineEdit));
}

} // namespace textnatives
