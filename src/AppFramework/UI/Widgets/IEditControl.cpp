/*
 * Holds what an edit control shares whatever its text storage: cursor and selection arithmetic,
 * the stored record and the property table entries. Selection and cursor moves work on indexes
 * kept within 0 and GetRange(), which the concrete edit supplies. Loading runs in steps: Read
 * takes the binary fields that the file's format version has, and the name of the text-changed
 * method comes either from the map-based members or, for older formats, from Fixup. Get and Set
 * test the same property groups and pass what they don't recognise to UIScreenComponent.
 */
#include "AppFramework/UI/Widgets/IEditControl.h"

#include <algorithm>

#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/Properties/CompoundProps.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "Utils/Storage/Storage.h"

namespace {

// The first three are the lowest format versions whose records hold the field, tested with >= in
// Read. The last is the highest version, itself included, for which Fixup makes up the delegate
// name.
constexpr uint32_t kHighlightColorsFrom = 0x90006;
constexpr uint32_t kSelectionColorFrom = 0x90031;
constexpr uint32_t kCopyPasteFrom = 0x90036;
constexpr uint32_t kDelegateFromPrefixUpTo = 0x9003F;
// The word operations answer this and take nothing.
constexpr int32_t kWordOperationAnswer = 99;

// Get and Set both choose the font style helpers by this test, so an id added here must be handled
// by the getting and the setting helper alike. The same goes for isFontDescId.
bool isFontStyleId(uint32_t id) {
    return id == 44 || id == 46 || id == 112 || id == 113 || (id >= 117 && id <= 121);
}

bool isFontDescId(uint32_t id) {
    return id == 48 || (id >= 122 && id <= 126) || id == 236;
}

bool isWordOperation(const _data_member_info* info) {
    return info == &g_PropDef_NextWord || info == &g_PropDef_PrevWord ||
           info == &g_PropDef_GetDimensionsOfWord || info == &g_PropDef_HiLiteWord;
}

// The stored alpha is read, to keep the stream in step, and then replaced by 255, so a colour
// written with another alpha comes back opaque.
IRGB readOpaqueColor(Storage& in, uint32_t version) {
    RGBA_t color;
    readColor(in, int(version), color);
    color.alpha = 255;
    return IRGB(color);
}

} // namespace

IEditControl::IEditControl(const char* name, ISceneGNode* behavior) : UIScreenComponent(name, behavior) {}

IEditControl::IEditControl(const IEditControl& other)
    : UIScreenComponent(other), m_autoHLTextColor(other.m_autoHLTextColor),
      m_autoHLBGColor(other.m_autoHLBGColor), m_selectionBGColor(other.m_selectionBGColor),
      m_allowCopyPaste(other.m_allowCopyPaste), m_onTextChangedDelegate(other.m_onTextChangedDelegate) {}

// The static local is built on the first call and the same object is returned from then on. The
// two reasons below work the same way.
const INotificationReason& IEditControl::EnterKeyReason() {
    static const INotificationReason reason("SLEditKeyEnter");
    return reason;
}

const INotificationReason& IEditControl::TabKeyReason() {
    static const INotificationReason reason("SLEditKeyTab");
    return reason;
}

const INotificationReason& IEditControl::MaxSizeKeyReason() {
    static const INotificationReason reason("SLEditMaxSize");
    return reason;
}

// Takes the ends as given, without clamping or ordering them, and leaves the cursor where it is.
// moveSelection extends a range only when Begin is below End.
void IEditControl::SetSelection(const TSelection& selection) {
    m_selection.Begin(selection.Begin());
    m_selection.End(selection.End());
    markRedraw();
}

void IEditControl::clearSelection() {
    m_selection.Begin(m_cursor.Index());
    m_selection.End(m_cursor.Index());
    markRedraw();
}

void IEditControl::convertWCtoLC(tPoint<int>& p) {
    p.x -= m_canvasRect.left;
    p.y -= m_canvasRect.top;
}

void IEditControl::offsetACursor(TCursor& cursor, int delta) {
    if (delta == 0)
        return;
    // The sum is made in 64 bits so that a large delta can't overflow. With index 8 and range 10,
    // delta 5 gives 13 and is cut to 10, and delta -20 gives -12 and is raised to 0.
    const int64_t moved = int64_t(cursor.Index()) + delta;
    cursor.Index(int32_t(std::max<int64_t>(std::min<int64_t>(moved, GetRange()), 0)));
}

// Reads m_cursor but never moves it, so the cursor must still stand at its old index when this is
// called. If it stands at neither end of a non-empty selection, nothing changes.
void IEditControl::moveSelection(int delta) {
    const int32_t c = m_cursor.Index();
    // An empty selection may lie anywhere, so it is first brought to the cursor, even for delta 0.
    if (m_selection.Begin() == m_selection.End()) {
        m_selection.Begin(c);
        m_selection.End(c);
    }
    if (delta == 0)
        return;
    const int32_t b = m_selection.Begin(), e = m_selection.End();
    const int64_t range = GetRange();
    // Nothing is selected yet, so the cursor is the anchor: at 5, delta -3 selects 2 to 5 and
    // delta 3 selects 5 to 8.
    if (c == b && c == e) {
        const int64_t n = int64_t(c) + delta;
        if (delta < 0)
            m_selection.Begin(int32_t(std::max<int64_t>(n, 0)));
        else
            m_selection.End(int32_t(std::min<int64_t>(n, range)));
    } else if (c == b && b < e) {
        // Both ends stay within the text, whichever way the move goes.
        const int32_t n = int32_t(std::min<int64_t>(std::max<int64_t>(int64_t(c) + delta, 0), range));
        // With 5 to 10 selected and the cursor at 5, delta 2 shrinks the selection to 7 to 10,
        // while delta 8 lands on 13, past the end, and gives 5 to 13.
        if (n > e)
            m_selection.End(n);
        else
            m_selection.Begin(n);
    } else if (c == e && e > b) {
        const int32_t n = int32_t(std::max<int64_t>(std::min<int64_t>(int64_t(c) + delta, range), 0));
        // The mirror case: with 5 to 10 selected and the cursor at 10, delta -7 lands on 3 and
        // gives 3 to 10.
        if (n < b)
            m_selection.Begin(n);
        else
            m_selection.End(n);
    }
}

void IEditControl::callOnTextChanged() {
    if (!m_onTextChangedDelegate.empty())
        InvokeNodeMethodWithParams(m_onTextChangedDelegate, {NodeProps::NodeValue(this)});
}

// Record and members

void IEditControl::Write(Storage& out) {
    // The base part comes first and the fields follow in the order Read expects. The delegate name
    // is not in this stream; OnWriteMapBasedMembers stores it.
    UIScreenComponent::Write(out);
    out.WriteColor(m_autoHLTextColor.GetPacked());
    out.WriteColor(m_autoHLBGColor.GetPacked());
    out.WriteColor(m_selectionBGColor.GetPacked());
    out << m_allowCopyPaste;
}

void IEditControl::Read(FileBase* file, Storage& in) {
    UIScreenComponent::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    // A field that the version lacks is not read and keeps its present value. Version 0x90031, for
    // example, supplies all three colours but leaves m_allowCopyPaste alone.
    if (version >= kHighlightColorsFrom) {
        m_autoHLTextColor = readOpaqueColor(in, version);
        m_autoHLBGColor = readOpaqueColor(in, version);
    }
    if (version >= kSelectionColorFrom)
        m_selectionBGColor = readOpaqueColor(in, version);
    if (version >= kCopyPasteFrom)
        in >> m_allowCopyPaste;
}

void IEditControl::Fixup(FileBase* fb) {
    UIScreenComponent::Fixup(fb);
    // These versions get a name built by convention, replacing whatever was set: a prefix "Chat"
    // gives "ChatOnTextChanged".
    if (NodeProps::formatVersionOf(fb) <= kDelegateFromPrefixUpTo)
        m_onTextChangedDelegate = GetMethodPrefix() + QXString<char>("OnTextChanged");
}

void IEditControl::OnReadMapBasedMembers(const VDictionary& members) {
    UIScreenComponent::OnReadMapBasedMembers(members);
    tryFetchMapBasedString(members, "onTextChangedDelegate", m_onTextChangedDelegate);
}

void IEditControl::OnWriteMapBasedMembers(VDictionary& members) {
    UIScreenComponent::OnWriteMapBasedMembers(members);
    putMapBasedString("onTextChangedDelegate", m_onTextChangedDelegate, members);
}

// Properties

unsigned int IEditControl::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == nullptr)
        return 0;
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (info == &g_PropDef_ReadOnly)
        return add(IVariant(IsReadOnly()));
    if (info == &g_PropDef_MaxChars)
        return add(IVariant(GetMaxNumChars()));
    if (isFontStyleId(info->id))
        return NodeProps::GetPropFontStyle(info, out, GetEditFontStyle());
    if (isFontDescId(info->id))
        return NodeProps::GetPropFontDesc(info, out, GetEditFontDesc());
    // The word operations are recognised by the address of their descriptor, not by id as the font
    // groups are.
    if (isWordOperation(info))
        return add(IVariant(kWordOperationAnswer));
    if (info == &g_PropDef_AutoHLTextColor)
        return add(IVariant(IRGB::RGBAtoString(m_autoHLTextColor)));
    if (info == &g_PropDef_AutoHLBGColor)
        return add(IVariant(IRGB::RGBAtoString(m_autoHLBGColor)));
    if (info == &g_PropDef_SelectionBGColor)
        return add(IVariant(IRGB::RGBAtoString(m_selectionBGColor)));
    if (info == &g_PropDef_AllowCopyPaste)
        return add(IVariant(m_allowCopyPaste));
    return UIScreenComponent::Get(info, out, as);
}

unsigned int IEditControl::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end || it->info == nullptr)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& v = it->value;
    const PropertyTaker take(it);
    if (info == &g_PropDef_ReadOnly)
        return take([&] { SetReadOnly(v.toBool()); });
    if (info == &g_PropDef_MaxChars)
        return take([&] { SetMaxNumChars(unsigned(v.toInt32())); });
    if (isFontStyleId(info->id)) {
        IFontStyle style = GetEditFontStyle();
        // The helper works on a copy of the current style, and the edit gets it back only when at
        // least one entry was taken. The font description below follows the same pattern.
        const unsigned int n = NodeProps::SetPropFontStyle(it, end, style);
        if (n != 0)
            SetEditFontStyle(style);
        return n;
    }
    if (isFontDescId(info->id)) {
        IFontDesc desc = GetEditFontDesc();
        const unsigned int n = NodeProps::SetPropFontDesc(it, end, desc);
        if (n != 0)
            SetEditFontDesc(desc);
        return n;
    }
    if (isWordOperation(info))
        return take([] {});
    if (info == &g_PropDef_AutoHLTextColor)
        return take([&] { m_autoHLTextColor = IRGB(v.toString()); });
    if (info == &g_PropDef_AutoHLBGColor)
        return take([&] { m_autoHLBGColor = IRGB(v.toString()); });
    if (info == &g_PropDef_SelectionBGColor)
        return take([&] { m_selectionBGColor = IRGB(v.toString()); });
    if (info == &g_PropDef_AllowCopyPaste)
        return take([&] { m_allowCopyPaste = v.toBool(); });
    return UIScreenComponent::Set(it, end);
}
