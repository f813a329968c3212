/*
 * Implements the scene-node side of a multi-line edit: construction and copying, children, file
 * record, properties and text changes requested from outside. The text lives in a content manager,
 * whose column depends on the content version; code here lays out pending changes before reading
 * or measuring and marks the content dirty after changing it. Replacing text and cutting surplus
 * lines run as undo commands, while an edit-wide font change bypasses them and makes the history
 * forget. Becoming read-only or refusing the caret clears the selection and returns the runtime's
 * text caret.
 */
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"

#include <algorithm>

#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Text/Edit/MleTextCommands.h"
#include "AppFramework/Text/TGraphic.h"
#include "AppFramework/Text/TGraphic2.h"
#include "AppFramework/Text/TTextEffect.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Values/IException.h"

namespace {

// File format versions at which the record changed. A "From" value is the first version with the
// feature, an "UpTo" value the last with the old form, so the first kind is tested with >= or <
// and the second with <=.
constexpr uint32_t kContentVersionFrom = 0x90014;
constexpr uint32_t kMaxLinesFrom = 0x90032;
constexpr uint32_t kHighlightColorsUpTo = 0x90005;
constexpr uint32_t kNoHLTextColorUpTo = 0x80000;
constexpr uint32_t kWordClicksFrom = 0x8000C;
constexpr uint32_t kPrefilterFrom = 0x90001;
constexpr uint32_t kOpaqueColorsUpTo = 0x9000A;
constexpr uint32_t kDescriptionFrom = 0x90023;
constexpr uint32_t kScalingUpTo = 0x90026;
constexpr uint32_t kEventFilterFrom = 0x90037;
constexpr uint32_t kDelegatesFromPrefixUpTo = 0x9003F;
// Content versions 0 to 2 can be read; new edits start with this one.
constexpr int32_t kNewestContentVersion = 2;

QXString<char> mleNarrowed(const QXString<wchar_t>& wide) {
    QXString<char> out;
    NarrowString(out, wide);
    return out;
}

QXString<wchar_t> mleWidened(const QXString<char>& narrow) {
    QXString<wchar_t> out;
    WidenString(out, narrow);
    return out;
}

bool isStringValue(const IVariant& v) {
    return v.type() == IVariant::kString || v.type() == IVariant::kUnstr;
}

void forceOpaque(IRGB& color) {
    color.alpha = 255;
}

} // namespace

// Construction

UIMultiLineEdit::UIMultiLineEdit(const char* name)
    : IEditControl(name != nullptr ? name : "MLE", nullptr),
      m_undo(std::make_unique<MleUndoHistory>(this)) {
    // A new edit starts with the newest content version; reading a record later replaces this
    // content with one of the record's version.
    resetContent(kNewestContentVersion);
    SetTabStop(true);
    m_sizeTo = kSizeToOwnRect;
    SetUseBoundingVolume(false);
    SetDimensionLocked(kDimsUnlocked);
    SetPositionLocked(kPosUnlocked);
    SetSize(200, 150, false);
    m_allowScalingAndRotation = true;
}

// The copy gets its own content manager and an empty undo history, since recorded commands point
// at the edit and text they were made for. The new manager is then given this edit as owner and
// marked dirty, so it is laid out for the copy.
UIMultiLineEdit::UIMultiLineEdit(const UIMultiLineEdit& other)
    : IEditControl(other), MNotificationSender(), MImeScreenComponent(other),
      m_content(std::make_unique<MleContentMgr>(*other.m_content)), m_editFlags(other.m_editFlags),
      m_readOnly(other.m_readOnly), m_trackWordClicks(other.m_trackWordClicks),
      m_ignoreHLBGColor(other.m_ignoreHLBGColor), m_ignoreHLTextColor(other.m_ignoreHLTextColor),
      m_autoHLScroll(other.m_autoHLScroll), m_bgTransparent(other.m_bgTransparent), m_bgColor(other.m_bgColor),
      m_acceptCursor(other.m_acceptCursor), m_prefilter(other.m_prefilter), m_eventFilter(other.m_eventFilter),
      m_contentVersion(other.m_contentVersion), m_maxChars(other.m_maxChars), m_maxLines(other.m_maxLines),
      m_eventFilterMethod(other.m_eventFilterMethod), m_prefilterKeysMethod(other.m_prefilterKeysMethod),
      m_wordClickedMethod(other.m_wordClickedMethod), m_clickedMethod(other.m_clickedMethod),
      m_textSelectedMethod(other.m_textSelectedMethod), m_undo(std::make_unique<MleUndoHistory>(this)),
      m_allowScalingAndRotation(other.m_allowScalingAndRotation) {
    m_content->SetOwner(this);
    m_content->markDirty();
}

// The open sequence and the stack's commands go with the history, before the content they refer to.
UIMultiLineEdit::~UIMultiLineEdit() {
    m_undo.reset();
    m_hiliteEffect.reset();
}

const ISceneGNodeClassDescription& UIMultiLineEdit::GetClassInfoS() {
    return NodeClasses::UIMultiLineEdit;
}

ISceneGNode* UIMultiLineEdit::Clone() const {
    auto* copy = new UIMultiLineEdit(*this);
    if (GetNumChildren() > 0) {
        // The copied content already holds the children's inline graphics.
        copy->m_insertGraphics = false;
        cloneChildren(copy);
        copy->m_insertGraphics = true;
    }
    copy->m_contentVersion = m_contentVersion;
    return copy;
}

// Replaces the manager and with it the text and the settings kept there, such as hint, tab size
// and size constraints. That is why readOwnRecord calls it before it restores any of them.
void UIMultiLineEdit::resetContent(int32_t version) {
    m_content = std::make_unique<MleContentMgr>(version);
    m_content->SetOwner(this);
    m_content->markDirty();
}

void UIMultiLineEdit::SetToDefault() {
    UIScreenComponent::SetToDefault();
    m_content->markDirty();
}

void UIMultiLineEdit::Visit(IVisitor& visitor) {
    visitor.Visit_UIMultiLineEdit(*this);
}

int UIMultiLineEdit::GetInterface(tSGInterfaceID id, void** out) {
    if (id == kEditControlInterface || id == kImeInterface) {
        // The casts matter: each base may lie at a different address within the edit, and the
        // caller gets a bare pointer. A null out just asks whether the interface exists, and 0
        // means that it does.
        if (out != nullptr)
            *out = id == kEditControlInterface ? static_cast<void*>(static_cast<IEditControl*>(this))
                                               : static_cast<void*>(static_cast<MImeScreenComponent*>(this));
        return 0;
    }
    return UIScreenComponent::GetInterface(id, out);
}

// Show and Hide name the edit's file, CandidateChange the edit (the tool asks it for its candidates).
void UIMultiLineEdit::OpenCandidate() {
    MImeScreenComponent::OpenCandidate();
    routeCandidateCommand("ImeCandidate.Show", GetFileBase());
}

void UIMultiLineEdit::CloseCandidate() {
    MImeScreenComponent::CloseCandidate();
    routeCandidateCommand("ImeCandidate.Hide", GetFileBase());
}

void UIMultiLineEdit::ChangeCandidate(const CandidateInfo& info) {
    MImeScreenComponent::ChangeCandidate(info);
    routeCandidateCommand("ImeCandidate.CandidateChange", this);
}

void UIMultiLineEdit::RegisterSharedResources(FileBase& file) {
    MGroup::RegisterSharedResources(file);
    // The record holds the content as laid out (Write lays out pending changes first, which may make rows):
    // the fonts and styles registered are those of the rows and runs the record will hold.
    m_content->updateIfDirty();
    m_content->activeColumn().RegisterSharedResources(file);
}

// Children

bool UIMultiLineEdit::InsertChild(ISceneGNode* child, int index) {
    // Adds the child to the group and, if it is something to show within the text, also puts a
    // graphic run for it at the caret. The result tells just whether the group took the child; a
    // child that gets no run is still inserted.
    const bool inserted = MGroup::InsertChild(child, index);
    // Scrollbars and text carets are children that serve the edit and are not part of its text.
    // The flag is off while Clone copies children.
    if (!inserted || !m_insertGraphics || child == nullptr || child->GetType() == kScrollbarType ||
        child->GetType() == kTextCursorType)
        return inserted;
    void* visual = nullptr;
    if (child->GetInterface(kVisualInterface, &visual) != 0 || visual == nullptr)
        return inserted;
    // Content version 0 takes the first kind of graphic run, versions 1 and 2 the second, to match
    // the column the version picked.
    TRun* run = m_contentVersion < 1 ? static_cast<TRun*>(new TGraphic(child)) : new TGraphic2(child);
    // The column owns the run once Insert succeeds; a refused run is still ours and must be
    // deleted.
    if (m_content->activeColumn().Insert(m_cursor, run))
        m_content->markDirty();
    else
        delete run;
    return inserted;
}

bool UIMultiLineEdit::RemoveChild(int index, bool releaseResourceId) {
    const bool removed = MGroup::RemoveChild(index, releaseResourceId);
    // Told after the group has let the child go, so that the content can follow the new set of
    // children.
    m_content->OnChildRemoved();
    markRedraw();
    return removed;
}

void UIMultiLineEdit::Fixup(FileBase* file) {
    IEditControl::Fixup(file);
    m_content->PostReadVisit();
    // Files up to this version get their callback names from the method prefix: with a prefix of
    // "Menu." the event filter becomes "Menu.EventFilter". The word-click callback is the bare
    // prefix.
    if (NodeProps::formatVersionOf(file) <= kDelegatesFromPrefixUpTo) {
        const QXString<char> prefix = GetMethodPrefix();
        m_eventFilterMethod = prefix + QXString<char>("EventFilter");
        m_prefilterKeysMethod = prefix + QXString<char>("PrefilterKeys");
        m_wordClickedMethod = prefix;
        m_clickedMethod = prefix + QXString<char>("OnClicked");
        m_textSelectedMethod = prefix + QXString<char>("OnTextSelected");
    }
}

void UIMultiLineEdit::OnReadMapBasedMembers(const VDictionary& members) {
    IEditControl::OnReadMapBasedMembers(members);
    tryFetchMapBasedString(members, "eventFilterDelegate", m_eventFilterMethod);
    tryFetchMapBasedString(members, "prefilterKeysDelegate", m_prefilterKeysMethod);
    tryFetchMapBasedString(members, "onWordClickedDelegate", m_wordClickedMethod);
    tryFetchMapBasedString(members, "onClickedDelegate", m_clickedMethod);
    tryFetchMapBasedString(members, "onTextSelectedDelegate", m_textSelectedMethod);
}

// The keys have to match those OnReadMapBasedMembers looks up, or a saved callback name is not
// found again.
void UIMultiLineEdit::OnWriteMapBasedMembers(VDictionary& members) {
    IEditControl::OnWriteMapBasedMembers(members);
    putMapBasedString("eventFilterDelegate", m_eventFilterMethod, members);
    putMapBasedString("prefilterKeysDelegate", m_prefilterKeysMethod, members);
    putMapBasedString("onWordClickedDelegate", m_wordClickedMethod, members);
    putMapBasedString("onClickedDelegate", m_clickedMethod, members);
    putMapBasedString("onTextSelectedDelegate", m_textSelectedMethod, members);
}

// Record

void UIMultiLineEdit::Write(Storage& out) {
    IEditControl::Write(out);
    writeOwnRecord(out);
}

void UIMultiLineEdit::Read(FileBase* file, Storage& in) {
    IEditControl::Read(file, in);
    readOwnRecord(file, in);
}

// Writes the fields in the order readOwnRecord takes them for the newest format, so a change here
// needs its counterpart there under a new version test. The constant 1 fills the slot that the
// reader takes into `unused`. The two highlight colours are not written, as they are read from old
// formats alone.
void UIMultiLineEdit::writeOwnRecord(Storage& out) {
    out << int(m_contentVersion) << static_cast<unsigned int>(m_editFlags) << int(m_maxChars) << int(m_maxLines)
        << IsReadOnly() << 1u;
    m_content->Write(GetFileBase(), out);
    out << m_autoHLScroll << m_bgTransparent;
    out.WriteColor(m_bgColor.GetPacked());
    out << m_ignoreHLBGColor << m_ignoreHLTextColor << m_trackWordClicks << m_acceptCursor << m_prefilter
        << m_content->GetEditDescription() << static_cast<unsigned int>(m_content->tabSize()) << m_eventFilter;
}

// Reads the record in file order, skipping what the file's format lacks. Older records stop early,
// and one of the chained endings then sets what they could not say.
void UIMultiLineEdit::readOwnRecord(FileBase* file, Storage& in) {
    const uint32_t v = NodeProps::formatVersionOf(file);
    int version = 0;
    if (v >= kContentVersionFrom)
        in >> version;
    // The version picks the column and the key scheme; no other value has either.
    if (version < 0 || version > kNewestContentVersion)
        throw IException(IException::kGeneral, "UIMultiLineEdit: unknown content version");
    unsigned int flags = 0, unused = 0;
    // The line limit starts from the current value, so a file too old to hold one leaves it
    // unchanged.
    int maximum = 0, lines = m_maxLines;
    bool readOnly = false;
    in >> flags >> maximum;
    if (v >= kMaxLinesFrom)
        in >> lines;
    in >> readOnly >> unused;
    // Members change from here on; a record with an unknown version has already thrown and left
    // them alone.
    m_contentVersion = version;
    m_editFlags = flags;
    m_maxChars = uint32_t(maximum);
    m_maxLines = lines;
    SetReadOnly(readOnly);
    resetContent(version);
    // The fresh manager follows the sizing option as SetSizeTo sets it, so that an edit sized to its content
    // from a file without constraints writes the constraints its next reading expects.
    m_content->setSizeToConstraintsFlag(GetSizeTo() == kSizeToContent);
    // The sizing option is passed along because the content's record depends on it.
    m_content->Read(file, in, GetSizeTo() == kSizeToContent);

    RGBA_t color;
    in >> m_autoHLScroll >> m_bgTransparent;
    readColor(in, int(v), color);
    m_bgColor = IRGB(color);
    // These formats store two highlight colours here. They must be read even if nothing uses them,
    // or the fields after them would be taken from the wrong place.
    if (v <= kHighlightColorsUpTo) {
        readColor(in, int(v), color);
        m_autoHLTextColor = IRGB(color);
        readColor(in, int(v), color);
        m_autoHLBGColor = IRGB(color);
    }
    in >> m_ignoreHLBGColor;

    // The three endings of older records.
    auto ending3 = [&] { SetBoxPick(true); };
    // Each ending includes the later one: the first makes colours opaque, turns scaling off and
    // turns box picking on, the second does the last two, the third just the last.
    auto ending2 = [&] {
        m_allowScalingAndRotation = false;
        ending3();
    };
    auto ending1 = [&] {
        forceOpaque(m_bgColor);
        forceOpaque(m_autoHLTextColor);
        forceOpaque(m_autoHLBGColor);
        ending2();
    };
    // The oldest form ends here: a file of version 0x80000 has no text colour flag, so the flag is
    // cleared and the full ending applies.
    if (v <= kNoHLTextColorUpTo) {
        m_ignoreHLTextColor = false;
        return ending1();
    }
    in >> m_ignoreHLTextColor;
    if (v < kWordClicksFrom)
        return ending1();
    in >> m_trackWordClicks >> m_acceptCursor;
    if (v < kPrefilterFrom)
        return ending1();
    in >> m_prefilter;
    // A file of version 0x90010 passes this test and stops at the next one: its colours keep their
    // stored alpha, but scaling is turned off.
    if (v <= kOpaqueColorsUpTo)
        return ending1();
    if (v < kDescriptionFrom)
        return ending2();
    QXString<wchar_t> description;
    unsigned int tabSize = 0;
    in >> description >> tabSize;
    setEditDescription(description);
    // The layout depends on the tab size, so the content is marked dirty when the size really
    // differs.
    if (int32_t(tabSize) != m_content->tabSize()) {
        m_content->setTabSize(int32_t(tabSize));
        m_content->markDirty();
    }
    if (v <= kScalingUpTo)
        return ending2();
    // Formats between the last one without stored scaling and this one have no event filter field,
    // and the flag keeps its value.
    if (v >= kEventFilterFrom)
        in >> m_eventFilter;
    ending3();
}

// Properties

bool UIMultiLineEdit::Get(VDictionary& out, bool all) {
    // The edit's own table is asked first. The base follows when nothing was found there or when
    // everything is wanted, and it stands first in the || so that an own match does not keep it
    // from being asked.
    const bool found = GetProp(g_arPropSubTypes_UIMultiLineEdit, out, all);
    return (!found || all) ? IEditControl::Get(out, all) || found : found;
}

bool UIMultiLineEdit::Set(const VDictionary& in) {
    // The base gets the dictionary just when the edit's own table took nothing from it.
    return SetProp(g_arPropSubTypes_UIMultiLineEdit, in) || IEditControl::Set(in);
}

// Appends the property's value or values to the list and returns how many were added: 4 for a
// rectangle or the size constraints, otherwise 1 for a property handled here, and 0 without a
// property. Properties not matched go to the base class.
unsigned int UIMultiLineEdit::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == nullptr)
        return 0;
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (info == &g_PropDef_Text) {
        m_content->updateIfDirty();
        QXString<wchar_t> text;
        m_content->activeColumn().GetFormattedText(text, false);
        return add(IVariant(mleNarrowed(text)));
    }
    if (info == &g_PropDef_Version)
        return add(IVariant(int(m_contentVersion)));
    // Reading this property moves nothing: it gives the index after the highlighted word. Setting
    // it is what moves the highlight.
    if (info == &g_PropDef_NextWord)
        return add(IVariant(unsigned(m_hiliteWord + 1)));
    // Stays at 0 for the first word, where subtracting one would wrap to a huge unsigned number.
    if (info == &g_PropDef_PrevWord)
        return add(IVariant(unsigned(m_hiliteWord == 0 ? 0 : m_hiliteWord - 1)));
    // The word's text range is turned into a rectangle at the current scroll position, so the
    // numbers change as the edit scrolls. Layout comes first, since the rectangle depends on it.
    if (info == &g_PropDef_GetDimensionsOfWord) {
        m_content->updateIfDirty();
        TCol& col = m_content->activeColumn();
        TSelection range;
        col.GetSelectionForWord(unsigned(m_hiliteWord), range);
        tRect<float> rect(0, 0, 0, 0);
        col.GetSelectionLocation(m_content->scrollPosition(), range, rect);
        for (float c : {rect.left, rect.top, rect.right, rect.bottom})
            add(IVariant(c));
        return 4;
    }
    if (info == &g_PropDef_HiLiteWord)
        return add(IVariant(unsigned(m_hiliteWord)));
    if (info == &g_PropDef_AutoHLScroll)
        return add(IVariant(m_autoHLScroll));
    if (info == &g_PropDef_ControlBackgroundTransparent)
        return add(IVariant(m_bgTransparent));
    if (info == &g_PropDef_ControlBGColor)
        return add(IVariant(IRGB::RGBAtoString(m_bgColor)));
    if (info == &g_PropDef_IgnoreHLBGColor)
        return add(IVariant(m_ignoreHLBGColor));
    if (info == &g_PropDef_IgnoreHLTextColor)
        return add(IVariant(m_ignoreHLTextColor));
    if (info == &g_PropDef_TrackWordClicks)
        return add(IVariant(m_trackWordClicks));
    if (info == &g_PropDef_AcceptCursor)
        return add(IVariant(m_acceptCursor));
    if (info == &g_PropDef_Prefilter)
        return add(IVariant(m_prefilter));
    if (info == &g_PropDef_EditDirections)
        return add(IVariant(mleNarrowed(m_content->GetEditDescription())));
    if (info == &g_PropDef_TabSizeSpaces)
        return add(IVariant(unsigned(m_content->tabSize())));
    // No minimum is kept: reading gives -1, and Set takes no value for it.
    if (info == &g_PropDef_MLEMinLines)
        return add(IVariant(-1));
    if (info == &g_PropDef_MLEMaxLines)
        return add(IVariant(int(m_maxLines)));
    if (info == &g_PropDef_AllowScalingAndRotation)
        return add(IVariant(m_allowScalingAndRotation));
    if (info == &g_PropDef_MleSizeToConstraints) {
        // The order of minimum and maximum width, then minimum and maximum rows, is the one Set
        // expects for the same property.
        for (uint32_t c : {m_content->minWidth(), m_content->maxWidth(), m_content->minRows(), m_content->maxRows()})
            add(IVariant(unsigned(c)));
        return 4;
    }
    if (info == &g_PropDef_MleWidthConstraintsMin)
        return add(IVariant(unsigned(m_content->minWidth())));
    if (info == &g_PropDef_MleWidthConstraintsMax)
        return add(IVariant(unsigned(m_content->maxWidth())));
    if (info == &g_PropDef_MleRowConstraintsMin)
        return add(IVariant(unsigned(m_content->minRows())));
    if (info == &g_PropDef_MleRowConstraintsMax)
        return add(IVariant(unsigned(m_content->maxRows())));
    if (info == &g_PropDef_EventFilter)
        return add(IVariant(m_eventFilter));
    if (info == &g_PropDef_OnTextChangedDelegate)
        return add(IVariant(m_onTextChangedDelegate));
    if (info == &g_PropDef_EventFilterDelegate)
        return add(IVariant(m_eventFilterMethod));
    if (info == &g_PropDef_PrefilterKeysDelegate)
        return add(IVariant(m_prefilterKeysMethod));
    if (info == &g_PropDef_OnWordClickedDelegate)
        return add(IVariant(m_wordClickedMethod));
    if (info == &g_PropDef_OnClickedDelegate)
        return add(IVariant(m_clickedMethod));
    if (info == &g_PropDef_OnTextSelectedDelegate)
        return add(IVariant(m_textSelectedMethod));
    return IEditControl::Get(info, out, as);
}

void UIMultiLineEdit::reportConstraintChanges(const std::vector<MleContentMgr::PropertyId>& ids) {
    for (MleContentMgr::PropertyId id : ids)
        onPropertyChanged(NodeProps::g_arPropInfos[id]);
}

// Sets one of the four constraints and passes null for the rest. The ids must be consecutive from
// kMinWidth, as the distance picks the slot: kMinWidth + 2 fills args[2].
void UIMultiLineEdit::setConstraint(uint32_t id, uint32_t value) {
    const int32_t v = int32_t(value);
    const int32_t* args[4] = {nullptr, nullptr, nullptr, nullptr};
    args[id - MleContentMgr::kMinWidth] = &v;
    // The manager returns the ids of the properties that changed, which may include others than
    // the one set, and each is reported.
    reportConstraintChanges(m_content->SetSizeToConstraints(args[0], args[1], args[2], args[3]));
}

// Applies the value at the iterator to the edit and returns how many list entries were used; 0
// means that none was taken. Properties not matched here go on to the base class with the iterator
// where it stood.
unsigned int UIMultiLineEdit::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end || it->info == nullptr)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& v = it->value;
    const PropertyTaker take(it);
    // Applies the value first and reports it after, so that a listener reading the property back
    // sees the new value.
    auto changed = [&](auto apply) {
        return take([&] {
            apply();
            onPropertyChanged(info);
        });
    };
    // Goes through SetMleText, so text set as a property is recorded for undo like other
    // replacements.
    if (info == &g_PropDef_Text)
        return take([&] { SetMleText(mleWidened(v.toString())); });
    // The value is a distance, not a position: 20 moves the scroll position 20 further down.
    // Without a vertical scrollbar, or with 0, nothing happens.
    if (info == &g_PropDef_ScrollVert)
        return take([&] {
            const int d = v.toInt32();
            if (d != 0 && m_vbar != nullptr)
                ScrollTo(m_content->scrollPosition().x, m_content->scrollPosition().y + d, false, true);
        });
    // The value says whether to step, not where to: an empty string steps on just when the
    // highlight index equals the word count, while any other value steps on regardless.
    if (info == &g_PropDef_NextWord)
        return take([&] {
            if (!isStringValue(v) || !v.toString().empty())
                HighlightWord(unsigned(m_hiliteWord + 1));
            else if (unsigned(m_hiliteWord) == m_content->activeColumn().GetNumberOfWords())
                HighlightWord(unsigned(m_hiliteWord + 1));
        });
    // Does nothing at word 0, since the index is passed on as unsigned and would wrap.
    if (info == &g_PropDef_PrevWord)
        return take([&] {
            if (m_hiliteWord != 0)
                HighlightWord(unsigned(m_hiliteWord - 1));
        });
    // A computed property: setting it is accepted and changes nothing.
    if (info == &g_PropDef_GetDimensionsOfWord)
        return take([] {});
    if (info == &g_PropDef_HiLiteWord)
        return take([&] { HighlightWord(unsigned(v.toInt32())); });
    if (info == &g_PropDef_AutoHLScroll)
        return take([&] { m_autoHLScroll = v.toBool(); });
    if (info == &g_PropDef_ControlBackgroundTransparent)
        return take([&] {
            // Setting the same value again causes neither a redraw nor a report.
            if (v.toBool() != m_bgTransparent) {
                m_bgTransparent = v.toBool();
                markRedraw();
                onPropertyChanged(info);
            }
        });
    if (info == &g_PropDef_ControlBGColor)
        return take([&] {
            m_bgColor = IRGB(v.toString());
            markRedraw();
        });
    if (info == &g_PropDef_IgnoreHLBGColor)
        return take([&] { m_ignoreHLBGColor = v.toBool(); });
    if (info == &g_PropDef_IgnoreHLTextColor)
        return take([&] { m_ignoreHLTextColor = v.toBool(); });
    if (info == &g_PropDef_TrackWordClicks)
        return take([&] { m_trackWordClicks = v.toBool(); });
    if (info == &g_PropDef_AcceptCursor)
        return take([&] { SetAcceptCursor(v.toBool()); });
    if (info == &g_PropDef_Prefilter)
        return take([&] { m_prefilter = v.toBool(); });
    if (info == &g_PropDef_EditDirections)
        return take([&] { setEditDescription(mleWidened(v.toString())); });
    if (info == &g_PropDef_TabSizeSpaces)
        return take([&] {
            const int32_t size = v.toInt32();
            if (size != m_content->tabSize()) {
                m_content->setTabSize(size);
                m_content->markDirty();
            }
        });
    if (info == &g_PropDef_MLEMinLines)
        return 0;
    if (info == &g_PropDef_MLEMaxLines)
        return take([&] { SetMaxLines(v.toInt32()); });
    if (info == &g_PropDef_AllowScalingAndRotation)
        return take([&] {
            if (v.toBool() != m_allowScalingAndRotation) {
                m_allowScalingAndRotation = v.toBool();
                // The bounds depend on this option, so they are renewed after the flag has changed
                // and before the redraw.
                OnBoundsChanged();
                markRedraw();
                onPropertyChanged(info);
            }
        });
    if (info == &g_PropDef_MleSizeToConstraints) {
        // The four values come as consecutive entries. With fewer left nothing is consumed;
        // otherwise the loop moves the iterator past all four, which the returned 4 must match.
        if (end - it < 4)
            return 0;
        int32_t values[4];
        for (int32_t& value : values)
            value = (it++)->value.toInt32();
        reportConstraintChanges(m_content->SetSizeToConstraints(&values[0], &values[1], &values[2], &values[3]));
        return 4;
    }
    // The id range alone is not enough: the descriptor must also be the very one in the global
    // table under that id. The range test comes first, so the table is looked up just for ids of
    // the four constraints.
    if (info->id >= MleContentMgr::kMinWidth && info->id <= MleContentMgr::kMaxRows &&
        info == NodeProps::g_arPropInfos[info->id])
        return take([&] { setConstraint(info->id, uint32_t(v.toInt32())); });
    if (info == &g_PropDef_EventFilter)
        return take([&] { m_eventFilter = v.toBool(); });
    if (info == &g_PropDef_OnTextChangedDelegate)
        return changed([&] { m_onTextChangedDelegate = v.toString(); });
    if (info == &g_PropDef_EventFilterDelegate)
        return changed([&] { m_eventFilterMethod = v.toString(); });
    if (info == &g_PropDef_PrefilterKeysDelegate)
        return changed([&] { m_prefilterKeysMethod = v.toString(); });
    if (info == &g_PropDef_OnWordClickedDelegate)
        return changed([&] { m_wordClickedMethod = v.toString(); });
    if (info == &g_PropDef_OnClickedDelegate)
        return changed([&] { m_clickedMethod = v.toString(); });
    if (info == &g_PropDef_OnTextSelectedDelegate)
        return changed([&] { m_textSelectedMethod = v.toString(); });
    return IEditControl::Set(it, end);
}

// Refusing the caret also gives it back if the edit holds it and drops the selection, as
// SetSelection keeps none while the flag is off.
void UIMultiLineEdit::SetAcceptCursor(bool accept) {
    m_acceptCursor = accept;
    if (!m_acceptCursor) {
        returnTextCursor();
        clearSelection();
    }
}

// Setting the current limit again does nothing. A new limit is applied to the present text at
// once, with 0 allowing the cut to reach back to the start. A negative number is not stored, so
// the former limit stays in force.
void UIMultiLineEdit::SetMaxLines(int32_t lines) {
    if (lines == m_maxLines)
        return;
    if (lines >= 0)
        m_maxLines = lines;
    onPropertyChanged(&g_PropDef_MLEMaxLines);
    truncateContentByMaxLines(0);
    onTextChanged(true);
}

// Text

int UIMultiLineEdit::GetRange() {
    // Layout comes first, so the length counts pending changes. The insert commands for line
    // breaks and tabs call this for that effect alone.
    m_content->updateIfDirty();
    return m_content->activeColumn().GetRange();
}

IFontDesc UIMultiLineEdit::GetEditFontDesc() {
    IFontDesc desc;
    m_content->activeColumn().GetDefaultFontDesc(desc);
    return desc;
}

IFontStyle UIMultiLineEdit::GetEditFontStyle() {
    IFontStyle style;
    m_content->activeColumn().GetDefaultFontStyle(style);
    return style;
}

// The edit-wide font becomes the column's default and the font of all its text. The change is made outside
// commands, so the undo history, which would no longer fit the text, is forgotten.
void UIMultiLineEdit::SetEditFontDesc(IFontDesc& desc) {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    col.SetDefaultFontDesc(desc);
    // The end adds one position for each row after the first to the column's range, so the
    // selection reaches the last character even where breaks are not counted in it: 3 rows and a
    // range of 20 give 0 to 22.
    col.SetFontDesc(desc, TSelection(0, int32_t(col.GetRowCount()) + col.GetRange() - 1));
    m_content->markDirty();
    m_undo->Forget();
}

void UIMultiLineEdit::SetEditFontStyle(IFontStyle& style) {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    col.SetDefaultFontStyle(style);
    // Covers the text in the same way as SetEditFontDesc.
    col.SetFontStyle(style, TSelection(0, int32_t(col.GetRowCount()) + col.GetRange() - 1));
    m_content->markDirty();
    m_undo->Forget();
}

// Sets the flag and, when turning read-only, ends editing by returning the caret and dropping the
// selection. Text and undo history stay.
void UIMultiLineEdit::SetReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    if (readOnly) {
        returnTextCursor();
        clearSelection();
    }
}

// The string is cleared first, so an empty edit yields an empty string and not what the caller had
// in it.
void UIMultiLineEdit::GetMleText(QXString<wchar_t>& text) {
    text.clear();
    const int range = GetRange();
    if (range != 0) {
        m_content->updateIfDirty();
        m_content->activeColumn().GetText(text, TSelection(0, range));
    }
}

void UIMultiLineEdit::SetMleText(const QXString<wchar_t>& text) {
    SetSelectedMleText(text, TSelection(0, GetRange()), true);
}

// Replaces the selected text with a removal followed by an insertion at the range's lower end,
// each a command of its own. Text equal to what is there already leaves history, caret and
// listeners untouched.
void UIMultiLineEdit::SetSelectedMleText(const QXString<wchar_t>& text, const TSelection& selection, bool notify) {
    // The ends are ordered so that Begin is the lower one, which is where the new text goes.
    const TSelection range(std::min(selection.Begin(), selection.End()), std::max(selection.Begin(), selection.End()));
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    QXString<wchar_t> current;
    col.GetText(current, range);
    if (current == text)
        return;
    // A range that holds read-only content is not removed; the new text then goes in before it. An
    // empty range needs no removal, as when text is set into an empty edit.
    if (range.Begin() != range.End() && !holdsReadOnly(range))
        ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(this, range, true));
    // An empty insertion records nothing and would refuse its undo, and with it the undo of its whole step.
    if (!text.empty())
        ExecuteCommand(std::make_unique<MLEInsertTextCommand>(this, TCursor(range.Begin(), 0), text));
    onTextChanged(notify);
}

// An edit that takes no caret cannot hold a selection, so a request to set one clears it instead.
void UIMultiLineEdit::SetSelection(const TSelection& selection) {
    markRedraw();
    if (m_acceptCursor)
        IEditControl::SetSelection(selection);
    else
        clearSelection();
}

void UIMultiLineEdit::setEditDescription(const QXString<wchar_t>& text) {
    if (text == m_content->GetEditDescription())
        return;
    m_content->SetEditDescription(text);
    onPropertyChanged(&g_PropDef_EditDirections);
}

// Cuts the rows beyond the line limit and returns whether there were too many. A negative limit
// means none. keepBefore is the lowest position the cut may touch, which protects the text in
// front of it.
bool UIMultiLineEdit::truncateContentByMaxLines(int keepBefore) {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    const unsigned rows = col.GetRowCount();
    if (rows == 0 || m_maxLines < 0 || unsigned(m_maxLines) >= rows)
        return false;
    TSelection line;
    // Rows count from 0, so the limit is the index of the first surplus row. With a limit of 3 and
    // the fourth row beginning at 30, the cut starts at 29 and takes the break before that row
    // too; a keepBefore of 35 moves it to 35. With a limit of 0 the start would be -1, and
    // keepBefore raises it to 0 or more.
    col.GetSelectionForLine(unsigned(m_maxLines), line, true);
    // A recorded removal, so that the history keeps fitting the text (a paste takes it into its own step).
    const TSelection excess(std::max(line.Begin() - 1, keepBefore), col.GetRange());
    if (excess.Begin() < excess.End())
        ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(this, excess, false));
    // The caret may have stood in the rows just cut, so it is pulled back to the new end.
    m_cursor.x = std::min(m_cursor.x, GetRange());
    return true;
}

// Follows every text change made here: it requests a redraw and has the caret scrolled into view.
// The flag governs just the text-changed callback; the property change is reported in any case.
void UIMultiLineEdit::onTextChanged(bool notify) {
    markRedraw();
    m_scrollToCaret = true;
    if (notify)
        callOnTextChanged();
    onPropertyChanged(&g_PropDef_Text);
}

// Undo from scripts

void UIMultiLineEdit::scriptUndo() {
    // Undo from scripts works for content version 2 alone. The other script calls test the same,
    // and for older content they do nothing or answer false or 0.
    if (m_contentVersion >= 2)
        m_undo->Undo();
}

void UIMultiLineEdit::scriptRedo() {
    if (m_contentVersion >= 2)
        m_undo->Redo();
}

bool UIMultiLineEdit::scriptStartUndoSequence() {
    return m_contentVersion >= 2 && m_undo->StartUndoSequence();
}

void UIMultiLineEdit::scriptStopUndoSequence() {
    if (m_contentVersion >= 2)
        m_undo->StopUndoSequence();
}

void UIMultiLineEdit::scriptSetMaxUndoLevels(int32_t levels) {
    if (m_contentVersion >= 2)
        m_undo->SetMaxUndoLevels(levels);
}

int32_t UIMultiLineEdit::scriptGetMaxUndoLevels() const {
    // For older content this is 0, the same answer as for a history whose undo is switched off.
    return m_contentVersion >= 2 ? m_undo->GetMaxUndoLevels() : 0;
}

// The runtime's text caret

bool UIMultiLineEdit::holdsTextCursor() const {
    // Also answers false while there is no runtime, which lets returnTextCursor use the runtime
    // without a test of its own.
    return theRuntime != nullptr && theRuntime->GetActorWithTextCursor() == this;
}

void UIMultiLineEdit::returnTextCursor() {
    // The caret is shared through the runtime, so it is returned just when this edit holds it;
    // otherwise another control would lose it.
    if (holdsTextCursor())
        theRuntime->ReturnTextCursor(this);
}
