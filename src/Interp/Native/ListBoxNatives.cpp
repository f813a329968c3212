// The natives of com.orrindal.ListBox: rows, cells, columns, selection, scrolling and fonts of a list box
// (node type 29) whose handle is in slot 0. Rows and columns go to the list box as given (it takes any int
// and caps what it creates), except where a native puts a node into a cell: there a negative or capped row or
// column fails the call before the scene's command runs. Int arrays are read to their own length; a null
// array fails the call.
#include <iterator>
#include <memory>
#include <vector>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "Interp/Classes/JObject.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/UINatives.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Text/UniqueString.h"

namespace uinatives {

// Scrolls just far enough to bring `row` into view and leaves the list alone when it is there
// already. A row outside the list, such as -1 or any row of an empty list, is ignored, so callers
// may pass what they got without checking it.
void LB_ShowRow(UIListBox& list, int row) {
    const unsigned rows = list.GetNumberOfRows();
    if (row < 0 || unsigned(row) >= rows)
        return;
    // Columns and scrolling are brought up to date before the first visible row and the visible
    // count are read, because the test below is only as good as those two numbers.
    list.UpdateColumns();
    list.UpdateScrolling();
    const unsigned first = list.GetFirstVisibleRow();
    const unsigned visible = list.GetNumberVisibleRowsNoUpdate(true);
    const unsigned r = unsigned(row);
    // On view: first <= row < first + visible, compared unsigned.
    if (r - first < visible)
        return;
    // A row above the view becomes its first row, a row below becomes its last. With first 0 and 5
    // rows visible, row 7 gives 7 + 1 - 5 = 3, which shows rows 3 to 7. The subtraction cannot
    // wrap, since a row below the view is at least first + visible.
    const unsigned target = r < first ? r : r + 1 - visible;
    list.SetScrollPosition(target, rows, visible);
}

namespace {

// The natives use the result without a null test, so they rely on resolve to fail the call when
// slot 0 does not name a list box.
UIListBox* listBoxOf(const NativeCall& call) {
    return call.resolve<UIListBox>(0);
}

// The elements of the int array in `slot` (a null array or one of another element kind fails the call).
std::vector<int32_t> intElements(const NativeCall& call, uint32_t slot) {
    const JArray* array = call.arrayOrNull(slot, Interpreter::kInt);
    if (array == nullptr)
        call.fail("a null int array");
    // A copy of the elements, so the natives work on their own values afterwards. An empty array
    // is valid and gives an empty vector.
    return std::vector<int32_t>(array->m_data, array->m_data + array->m_length);
}

// A new script int array holding `values`.
uint32_t pushIntArray(const NativeCall& call, std::unique_ptr<JReference[]>& handles,
                      const std::vector<uint32_t>& values) {
    const int32_t array = call.machine().NewArray(uint32_t(values.size()), Interpreter::kInt);
    // The object is looked up through `handles` after the creation. `handles` refers to the
    // table's own pointer, so a table that NewArray has moved is seen here.
    auto* elements = static_cast<JArray*>(handles[array].m_object);
    for (size_t k = 0; k < values.size(); ++k)
        elements->m_data[k] = values[k];
    return call.pushReference(array);
}

// The style "getFontStyle" fills: one for the program's lifetime, so a handle a script keeps stays valid.
IFontStyle& sharedCellStyle() {
    // Created on first use and never deleted, so no handle to it dangles even while the program is
    // shutting down. Being shared, it holds the cell asked for last: FontStyle objects filled by
    // separate calls all refer to this one style.
    static IFontStyle* const style = new IFontStyle();
    return *style;
}

} // namespace

// The signature that the table at the end expects. `handles` comes by reference so that a native
// sees the current table after creating an object.
#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

NATIVE(ListBox_getNumberOfColumns) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(listBoxOf(call)->GetNumberOfColumns()));
}

// Slot 0 is the receiver in every native here, so the script's first argument is in slot 1.
NATIVE(ListBox_numberOfColumns) {
    NativeCall call(bridge, sp, handles);
    listBoxOf(call)->SetNumberOfColumns(call.i(1));
    return call.none();
}

NATIVE(ListBox_getNumberOfRows) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(listBoxOf(call)->GetNumberOfRows()));
}

NATIVE(ListBox_clearContents) {
    NativeCall call(bridge, sp, handles);
    listBoxOf(call)->ClearContents();
    return call.none();
}

NATIVE(ListBox_getFirstVisibleRow) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(listBoxOf(call)->GetFirstVisibleRow()));
}

// Unlike getFirstVisibleRow, this brings columns and scrolling up to date itself, since the count
// is then read by the call that does not.
NATIVE(ListBox_getNumberVisibleRows) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    list->UpdateColumns();
    list->UpdateScrolling();
    return call.pushInt(int32_t(list->GetNumberVisibleRowsNoUpdate(false)));
}

NATIVE(ListBox_appendItem) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    return call.pushInt(int32_t(list->AppendItemTabDel(call.string(1), nullptr)));
}

// Appends as appendItem does, then scrolls to the new row. The row number serves both as the
// result and as the scroll target; one that names no row is still returned, and LB_ShowRow ignores
// it.
NATIVE(ListBox_appendItemScroll) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    const int32_t row = int32_t(list->AppendItemTabDel(call.string(1), nullptr));
    const uint32_t next = call.pushInt(row);
    LB_ShowRow(*list, row);
    return next;
}

// Reads column 0 only; the other cells of the row are not included. The text starts out empty, so
// that is what the script gets if GetCell leaves it untouched.
NATIVE(ListBox_getItem) {
    NativeCall call(bridge, sp, handles);
    QXString<wchar_t> text;
    listBoxOf(call)->GetCell(unsigned(call.i(1)), 0, text);
    return call.pushString(StringConversion::WideToStr(text, 65001));
}

// A negative row turns into a very large unsigned one, -1 into 4294967295, and it is left to the
// list box to answer for it.
NATIVE(ListBox_removeItem) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(listBoxOf(call)->RemoveRow(unsigned(call.i(1))));
}

NATIVE(ListBox_clearSelection) {
    NativeCall call(bridge, sp, handles);
    listBoxOf(call)->ClearSelection();
    return call.none();
}

NATIVE(ListBox_selectedRow) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(listBoxOf(call)->GetSelectedRow());
}

// The selection receives the row unchecked, while LB_ShowRow keeps the sign and does nothing for a
// row outside the list. Selecting comes first, so the scroll works on the list as the selection
// left it.
NATIVE(ListBox_selectRow) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    const int32_t row = call.i(1);
    list->SelectItem(unsigned(row));
    LB_ShowRow(*list, row);
    return call.none();
}

NATIVE(ListBox_getMultiSelect) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(listBoxOf(call)->MultiSelect());
}

NATIVE(ListBox_multiSelect) {
    NativeCall call(bridge, sp, handles);
    listBoxOf(call)->MultiSelect(call.b(1));
    return call.none();
}

// The rows are copied out of the list box's own container before the script array is created, in
// the order in which the list box keeps them.
NATIVE(ListBox_getSelection) {
    NativeCall call(bridge, sp, handles);
    const std::list<unsigned>& selection = listBoxOf(call)->GetSelection();
    return pushIntArray(call, handles, std::vector<uint32_t>(selection.begin(), selection.end()));
}

NATIVE(ListBox_selection) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    // Read before the old selection is cleared, so a null array fails the call with the selection
    // intact. An empty array simply clears it.
    const std::vector<int32_t> rows = intElements(call, 1);
    list->ClearSelection();
    for (int32_t row : rows)
        list->SelectItem(unsigned(row));
    return call.none();
}

// Puts a node into a cell by one of two routes: through a command of the scene's manager when
// there is one, otherwise directly on the list box. All checks come before either, so a refused
// call changes nothing.
NATIVE(ListBox_setCell) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    ISceneGNode* node = call.resolve<ISceneGNode>(1);
    const int32_t row = call.i(2);
    const int32_t column = call.i(3);
    // A negative index would make the cell command add the node as a plain child; indices at or past the
    // list's caps name no cell it will make.
    if (row < 0 || column < 0)
        call.fail("a negative row or column");
    if (unsigned(row) >= UIListBox::kMaxRows || unsigned(column) >= UIListBox::kMaxColumns)
        call.fail("a row or column past the list box's caps");
    // A cell's node goes beneath the list box, so the list box itself or a node above it would
    // close a loop in the scene tree.
    if (node == list || node->IsAncestorOf(list))
        call.fail("the list box or one of its ancestors as a cell");
    // The cast gives null both for a list box that has no owner and for one whose owner is not a
    // scene graph, such as an asset bag. Either way the manager is null and the direct route is
    // taken.
    auto* scene = dynamic_cast<ISceneGraph*>(list->GetSceneOrAssetBag());
    ISGMgr* manager = scene != nullptr ? scene->GetSGMgr() : nullptr;
    if (manager == nullptr)
        return call.pushBool(list->SetCell(row, column, node));
    const ISGSelection selection(node, false);
    // The result is that of running the command, so the script hears whether the cell was really
    // set and not merely that a command was made.
    return call.pushBool(manager->Execute(manager->CreateSetCellCommand(selection, list, row, column)));
}

NATIVE(ListBox_setColumnWidths) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    const std::vector<int32_t> elements = intElements(call, 1);
    std::vector<unsigned> widths;
    widths.reserve(elements.size());
    // Every width is checked before the list box is touched: an array of 50 and -1 fails with the
    // old widths still in place. Without the check, -1 would become a width of 4294967295.
    for (int32_t w : elements) {
        if (w < 0)
            call.fail("a negative column width");
        widths.push_back(unsigned(w));
    }
    list->SetColumnWidths(widths);
    return call.none();
}

NATIVE(ListBox_getColumnWidths) {
    NativeCall call(bridge, sp, handles);
    std::vector<unsigned> widths;
    listBoxOf(call)->GetColumnWidths(widths);
    return pushIntArray(call, handles, std::vector<uint32_t>(widths.begin(), widths.end()));
}

// The column is passed on as unsigned without a check, so -1 arrives as 4294967295.
NATIVE(ListBox_setSpringColumn) {
    NativeCall call(bridge, sp, handles);
    listBoxOf(call)->SetSpringColumn(unsigned(call.i(1)));
    return call.none();
}

NATIVE(ListBox_getSpringColumn) {
    NativeCall call(bridge, sp, handles);
    // The cast back to a signed number turns 4294967295 into -1 for the script.
    return call.pushInt(int32_t(listBoxOf(call)->GetSpringColumn()));
}

NATIVE(ListBox_resizeColumns) {
    NativeCall call(bridge, sp, handles);
    listBoxOf(call)->ResizeColumns();
    return call.none();
}

NATIVE(ListBox_getRowFromPoint) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(listBoxOf(call)->GetRowFromPoint(call.i(1), call.i(2)));
}

// Fills the script's FontStyle object in slot 3 rather than returning anything: the cell's style
// is read into the shared style, and the object's field is then pointed at it. Row and column are
// in slots 1 and 2.
NATIVE(ListBox_getFontStyle) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    const uint32_t object = call.object(3, UniqueString::Get("com.orrindal.FontStyle"));
    static const QXString<char>* const resourceField = UniqueString::Get("m_resource");
    // The handle the object holds on entry, kept to be compared below with the shared style's
    // handle.
    const int32_t held = int32_t(call.field(object, resourceField));
    IFontStyle& style = sharedCellStyle();
    list->GetCellFontStyle(call.i(1), unsigned(call.i(2)), style);
    // Registered as a font style before the field takes it, so that its handle resolves as one. An object
    // that already holds the handle keeps it (storing it again would first release the shared handle).
    const int32_t handle = bridge.m_resources.getHandle(&style, ScriptHandles::kFontStyle);
    // The first call on a fresh object stores the pointer. Further calls on the same object find
    // the handle already there and need only the refilled style.
    if (held != handle)
        bridge.putFieldPointer(handles[object], resourceField, &style);
    return call.none();
}

// The style in slot 3 is resolved by its handle, which may be the one getFontStyle gave out. Only
// the style's value is passed on, through a const reference.
NATIVE(ListBox_setFontStyle) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    const IFontStyle* style = call.resolve<IFontStyle>(3);
    list->SetCellFontStyle(call.i(1), unsigned(call.i(2)), *style);
    return call.none();
}

// The style is in slot 2 here and in setRowFontStyle, not slot 3, because a single index comes
// before it.
NATIVE(ListBox_setColFontStyle) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    const IFontStyle* style = call.resolve<IFontStyle>(2);
    list->SetColFontStyle(unsigned(call.i(1)), *style);
    return call.none();
}

NATIVE(ListBox_setRowFontStyle) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    const IFontStyle* style = call.resolve<IFontStyle>(2);
    list->SetRowFontStyle(unsigned(call.i(1)), *style);
    return call.none();
}

// Hands out a handle to the list box's own field, not to a copy, so the script sees the
// description as it stands whenever it uses the handle.
NATIVE(ListBox_getFontDesc) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    // The list box's own description, owned by the list box: its handle dies with it.
    const int32_t owner = call.nodeHandle(list);
    return call.pushInt(
        bridge.m_resources.getHandle(&list->m_fontDesc, ScriptHandles::kFontDescription, owner));
}

NATIVE(ListBox_setFontDesc) {
    NativeCall call(bridge, sp, handles);
    UIListBox* list = listBoxOf(call);
    // Taken by value on purpose: the handle may be the one from getFontDesc, which names the list
    // box's own description. With a copy, SetFontDesc never receives a reference to the very field
    // it is about to change.
    const IFontDesc desc = *call.resolve<IFontDesc>(1);
    list->SetFontDesc(desc);
    return call.none();
}

NATIVE(ListBox_actLikeAMenu) {
    NativeCall call(bridge, sp, handles);
    listBoxOf(call)->ActLikeAMenu(call.b(1));
    return call.none();
}

NATIVE(ListBox_isActLikeAMenu) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(listBoxOf(call)->IsActLikeAMenu());
}

#undef NATIVE

namespace {

// Each row gives the class, the script's name for the method, the number of argument slots with
// the receiver included, the number of result slots and the function. The counts must agree with
// the native: setCell reads slots 0 to 3 and pushes a bool, hence 4 and 1, while getFontStyle
// reads as many but returns nothing, hence 4 and 0.
const NativeInterface::NativeSpec kListbox[] = {
    {"com.orrindal.ListBox", "getNumberOfColumns", 1, 1, ListBox_getNumberOfColumns},
    {"com.orrindal.ListBox", "numberOfColumns", 2, 0, ListBox_numberOfColumns},
    {"com.orrindal.ListBox", "getNumberOfRows", 1, 1, ListBox_getNumberOfRows},
    {"com.orrindal.ListBox", "clearContents", 1, 0, ListBox_clearContents},
    {"com.orrindal.ListBox", "getFirstVisibleRow", 1, 1, ListBox_getFirstVisibleRow},
    {"com.orrindal.ListBox", "getNumberVisibleRows", 1, 1, ListBox_getNumberVisibleRows},
    {"com.orrindal.ListBox", "appendItem", 2, 1, ListBox_appendItem},
    {"com.orrindal.ListBox", "appendItemScroll", 2, 1, ListBox_appendItemScroll},
    {"com.orrindal.ListBox", "getItem", 2, 1, ListBox_getItem},
    {"com.orrindal.ListBox", "removeItem", 2, 1, ListBox_removeItem},
    {"com.orrindal.ListBox", "clearSelection", 1, 0, ListBox_clearSelection},
    {"com.orrindal.ListBox", "selectedRow", 1, 1, ListBox_selectedRow},
    {"com.orrindal.ListBox", "selectRow", 2, 0, ListBox_selectRow},
    {"com.orrindal.ListBox", "getMultiSelect", 1, 1, ListBox_getMultiSelect},
    {"com.orrindal.ListBox", "multiSelect", 2, 0, ListBox_multiSelect},
    {"com.orrindal.ListBox", "getSelection", 1, 1, ListBox_getSelection},
    {"com.orrindal.ListBox", "selection", 2, 0, ListBox_selection},
    {"com.orrindal.ListBox", "setCell", 4, 1, ListBox_setCell},
    {"com.orrindal.ListBox", "setColumnWidths", 2, 0, ListBox_setColumnWidths},
    {"com.orrindal.ListBox", "getColumnWidths", 1, 1, ListBox_getColumnWidths},
    {"com.orrindal.ListBox", "setSpringColumn", 2, 0, ListBox_setSpringColumn},
    {"com.orrindal.ListBox", "getSpringColumn", 1, 1, ListBox_getSpringColumn},
    {"com.orrindal.ListBox", "resizeColumns", 1, 0, ListBox_resizeColumns},
    {"com.orrindal.ListBox", "getRowFromPoint", 3, 1, ListBox_getRowFromPoint},
    {"com.orrindal.ListBox", "getFontStyle", 4, 0, ListBox_getFontStyle},
    {"com.orrindal.ListBox", "setFontStyle", 4, 0, ListBox_setFontStyle},
    {"com.orrindal.ListBox", "setColFontStyle", 3, 0, ListBox_setColFontStyle},
    {"com.orrindal.ListBox", "setRowFontStyle", 3, 0, ListBox_setRowFontStyle},
    {"com.orrindal.ListBox", "getFontDesc", 1, 1, ListBox_getFontDesc},
    {"com.orrindal.ListBox", "setFontDesc", 2, 0, ListBox_setFontDesc},
    {"com.orrindal.ListBox", "actLikeAMenu", 2, 0, ListBox_actLikeAMenu},
    {"com.orrindal.ListBox", "isActLikeAMenu", 1, 1, ListBox_isActLikeAMenu},
};

} // namespace

} // namespace uinatives

// The number of entries is taken from the table itself, so a new native needs only its function
// and a row there.
void NativeInterface::initClassDefsListbox() {
    addNatives(uinatives::kListbox, std::size(uinatives::kListbox));
}
