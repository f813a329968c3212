/*
 * Draws and edits one line of text, kept in a text run inside m_content together with the mask and
 * hint settings. Setters, property access and record reading change that content and mostly mark
 * it dirty; code that needs a current layout first calls updateIfDirty. Caret, selection and
 * scroll are character indexes into the run, and UpdateTraversal turns the caret index into pixels
 * and places the caret node, which may scroll the text on the way. m_content keeps its own copy of
 * the edit's rectangle, so a move or resize has to refresh it before the next drawing.
 * DrawTraversal then paints the background and the run.
 */
#include "AppFramework/Text/Edit/UISingleLineEdit.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/Edit/UITextCursor.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/StringConversion.h"

namespace {

// Record versions at which reading changes. The first and the last name the last version that gets
// the old treatment; the middle one names the first version that carries the hint.
constexpr uint32_t kOpaqueStyleUpTo = 0x90003;
constexpr uint32_t kHintFrom = 0x90019;
constexpr uint32_t kScalingAfter = 0x90026;

// For measuring outside a draw pass; DrawTraversal takes the font renderer of its own commune
// instead. Callers check for null.
APrimitiveRendererFont* primaryFont() {
    return APrimitiveRendererFont::Of(IGraphicsSystem::Instance()->GetCommune());
}

QXString<char> narrowed(const QXString<wchar_t>& wide) {
    QXString<char> out;
    NarrowString(out, wide);
    return out;
}

QXString<wchar_t> widened(const QXString<char>& narrow) {
    QXString<wchar_t> out;
    WidenString(out, narrow);
    return out;
}

} // namespace

// Construction

UISingleLineEdit::UISingleLineEdit(const char* name) : IEditControl(name != nullptr ? name : "SLE", nullptr) {
    // The content needs its owner before it is used. The copy constructor and readOwnRecord set it
    // as well, so that it names the edit that holds it.
    m_content.m_owner = this;
    SetTabStop(true);
    m_autoHLTextColor = IRGB(255, 255, 255, 255);
    m_autoHLBGColor = IRGB(0, 0, 0, 255);
    m_sizeTo = kSizeToOwnRect;
    IFontStyle style = m_content.m_textRun.GetFontStyle();
    style.m_horzAlign = 0;
    style.m_vertAlign = 0;
    m_content.m_textRun.SetFontStyle(style);
    m_content.m_textRun.ResetLocation();
    // The location is the centre of the rectangle set next: 200 / 2 = 100 and 25 / 2 = 12.5. Both
    // are set before the locks below.
    SetLocation(tPoint<float>(100, 12.5f), false);
    SetWorldRect(tRect<float>(0, 0, 200, 25), false);
    SetDimensionLocked(DimsLocked_t(2));
    SetPositionLocked(PosLocked_t(0));
    m_allowScalingAndRotation = true;
}

// The notification sender starts fresh instead of being copied from the other edit.
UISingleLineEdit::UISingleLineEdit(const UISingleLineEdit& other)
    : IEditControl(other), MNotificationSender(), MImeScreenComponent(other), m_sleFlags(other.m_sleFlags),
      m_maxChars(other.m_maxChars), m_readOnly(other.m_readOnly), m_lastCursor(other.m_lastCursor),
      m_lastCursorPoint(other.m_lastCursorPoint), m_content(other.m_content),
      m_allowScalingAndRotation(other.m_allowScalingAndRotation) {
    // Whatever owner came with the copied content, the copy belongs to this edit, and its layout
    // has to be made again here.
    m_content.m_owner = this;
    m_content.markDirty();
}

const ISceneGNodeClassDescription& UISingleLineEdit::GetClassInfoS() {
    return NodeClasses::UISingleLineEdit;
}

ISceneGNode* UISingleLineEdit::Clone() const {
    auto* copy = new UISingleLineEdit(*this);
    cloneChildren(copy);
    return copy;
}

// Repeats the constructor's locks and alignment on top of the base defaults. Text, flags,
// character limit and mask are not touched by this override itself.
void UISingleLineEdit::SetToDefault() {
    UIScreenComponent::SetToDefault();
    SetDimensionLocked(DimsLocked_t(2));
    SetPositionLocked(PosLocked_t(0));
    IFontStyle style = m_content.m_textRun.GetFontStyle();
    style.m_horzAlign = 0;
    style.m_vertAlign = 0;
    m_content.m_textRun.SetFontStyle(style);
    m_content.m_textRun.ResetLocation();
    m_content.markDirty();
}

void UISingleLineEdit::Visit(IVisitor& visitor) {
    visitor.Visit_UISingleLineEdit(*this);
}

// Each cast goes to the wanted base class before it goes to void*: with several bases their
// addresses in the object can differ, so casting this straight to void* would hand out the wrong
// one. A null out asks without fetching.
int UISingleLineEdit::GetInterface(tSGInterfaceID id, void** out) {
    if (id == kEditControlInterface || id == kImeInterface) {
        if (out != nullptr)
            *out = id == kEditControlInterface ? static_cast<void*>(static_cast<IEditControl*>(this))
                                               : static_cast<void*>(static_cast<MImeScreenComponent*>(this));
        // 0: the node has the part (as every node answers).
        return 0;
    }
    return UIScreenComponent::GetInterface(id, out);
}

void UISingleLineEdit::RegisterSharedResources(FileBase& file) {
    MGroup::RegisterSharedResources(file);
    m_content.m_textRun.RegisterSharedResources(file);
}

// Properties

bool UISingleLineEdit::Get(VDictionary& out, bool all) {
    const bool found = GetProp(g_arPropSubTypes_UISingleLineEdit, out, all);
    // Without all, a hit in the own table ends the search. With all, the base is called in every
    // case and comes first in the expression, so an own hit cannot short-circuit it; the result is
    // true if either found something.
    return (!found || all) ? IEditControl::Get(out, all) || found : found;
}

bool UISingleLineEdit::Set(const VDictionary& in) {
    return SetProp(g_arPropSubTypes_UISingleLineEdit, in) || IEditControl::Set(in);
}

// Appends one property and returns 1 for a definition handled here, and leaves the rest to the
// base. Definitions are matched by address, not by name.
unsigned int UISingleLineEdit::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (info == &g_PropDef_Text) {
        // A password edit shows its mask, never its text.
        m_content.updateIfDirty();
        return add(IVariant(narrowed(m_content.caretRun().GetText())));
    }
    if (info == &g_PropDef_AsPassword)
        return add(IVariant(m_content.m_password));
    if (info == &g_PropDef_PassWordChar)
        return add(IVariant(int(m_content.m_maskChar)));
    if (info == &g_PropDef_SLEFlags)
        return add(IVariant(GetEditFlags()));
    if (info == &g_PropDef_EditDirections)
        return add(IVariant(narrowed(m_content.m_editDirections)));
    if (info == &g_PropDef_AllowScalingAndRotation)
        return add(IVariant(m_allowScalingAndRotation));
    if (info == &g_PropDef_OnTextChangedDelegate)
        return add(IVariant(m_onTextChangedDelegate));
    return IEditControl::Get(info, out, as);
}

unsigned int UISingleLineEdit::Set(std::vector<IProperty>::iterator& it,
                                   std::vector<IProperty>::iterator& end) {
    if (it == end || it->info == nullptr)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& v = it->value;
    const PropertyTaker take(it);
    if (info == &g_PropDef_Text)
        return take([&] { SetSleText(widened(v.toString())); });
    if (info == &g_PropDef_AsPassword)
        return take([&] { SetPassword(v.toBool()); });
    if (info == &g_PropDef_PassWordChar)
        return take([&] { SetPasswordChar(int32_t(int8_t(v.toInt32()))); });
    if (info == &g_PropDef_SLEFlags)
        return take([&] { SetEditFlags(unsigned(v.toInt32())); });
    if (info == &g_PropDef_EditDirections)
        return take([&] { setEditDirections(widened(v.toString())); });
    if (info == &g_PropDef_AllowScalingAndRotation)
        return take([&] {
            // Acts on a real change alone. The bounds depend on this flag because
            // XformRectWorldToCanvas chooses its method by it, so they are renewed before the
            // redraw.
            if (v.toBool() != m_allowScalingAndRotation) {
                m_allowScalingAndRotation = v.toBool();
                OnBoundsChanged();
                markRedraw();
                onPropertyChanged(&g_PropDef_AllowScalingAndRotation);
            }
        });
    if (info == &g_PropDef_OnTextChangedDelegate)
        return take([&] {
            m_onTextChangedDelegate = v.toString();
            onPropertyChanged(&g_PropDef_OnTextChangedDelegate);
        });
    return IEditControl::Set(it, end);
}

// Record

void UISingleLineEdit::Write(Storage& out) {
    IEditControl::Write(out);
    writeOwnRecord(out);
}

void UISingleLineEdit::Read(FileBase* file, Storage& in) {
    IEditControl::Read(file, in);
    readOwnRecord(file, in);
}

// Field order and widths are the stored format and must match readOwnRecord step by step; the
// casts fix the width whatever type the members have.
void UISingleLineEdit::writeOwnRecord(Storage& out) {
    out << static_cast<unsigned int>(m_sleFlags) << static_cast<int>(m_maxChars) << IsReadOnly();
    m_content.updateIfDirty();
    out << m_content.m_password << static_cast<unsigned short>(m_content.m_maskChar);
    if (m_content.m_password) {
        // The layout of the record stays; the typed password is not stored.
        TText blank(m_content.m_textRun);
        // Emptied on a copy, so that the edit on screen keeps its text while the record still gets
        // a complete run.
        blank.SetText(QXString<wchar_t>());
        blank.Write(GetFileBase(), out);
    } else {
        m_content.m_textRun.Write(GetFileBase(), out);
    }
    out << m_content.m_editDirections;
}

// Reads in the order of writeOwnRecord, after the base part. The version decides about the fields
// and defaults that differ between formats.
void UISingleLineEdit::readOwnRecord(FileBase* file, Storage& in) {
    const uint32_t version = NodeProps::formatVersionOf(file);
    unsigned int flags = 0;
    int maximum = 0;
    bool readOnly = false, password = false;
    unsigned short mask = 0;
    in >> flags >> maximum >> readOnly;
    m_sleFlags = flags;
    // Assigned directly: SetMaxNumChars would trim the run and move the caret while the old text
    // is still in place.
    m_maxChars = maximum;
    SetReadOnly(readOnly);
    in >> password >> mask;
    m_content.m_password = password;
    m_content.m_maskChar = int32_t(mask);
    m_content.m_owner = this;
    m_content.m_textRun.Read(file, in);
    m_content.markDirty();
    // Up to and including 0x90003 the background is made opaque; 0x90004 keeps the style it was
    // stored with. This has to follow the run's Read, since it starts from the style the run then
    // holds.
    if (version <= kOpaqueStyleUpTo) {
        IFontStyle style = m_content.m_textRun.GetFontStyle();
        style.m_transparent = false;
        SetEditFontStyle(style);
    }
    // A record of 0x90018 ends with the run, so reading a hint there would consume the data that
    // follows.
    if (version >= kHintFrom) {
        QXString<wchar_t> hint;
        in >> hint;
        setEditDirections(hint);
    }
    // This part of the record has no field for the flag. Through 0x90026 it is switched off; from
    // 0x90027 on it stays as it stands at this point.
    if (version <= kScalingAfter)
        m_allowScalingAndRotation = false;
}

// Text and limits

void UISingleLineEdit::SetEditFontDesc(IFontDesc& desc) {
    m_content.m_textRun.SetFontDesc(desc);
    m_content.m_textRun.ResetLocation();
    m_content.markDirty();
    // The layout is brought up to date first, so that the height read next belongs to the new
    // font. The width stays; a run 18 high makes the edit 20 high.
    m_content.updateIfDirty();
    resizeUnlocked(GetWidth(), float(m_content.m_textRun.GetHeight()) + 2.0f);
}

void UISingleLineEdit::SetEditFontStyle(IFontStyle& style) {
    // Taken by value: a reference to the run's style would show the new one after SetFontStyle,
    // and the comparisons below would find no change.
    const IFontStyle old = m_content.m_textRun.GetFontStyle();
    m_content.m_textRun.SetFontStyle(style);
    m_content.m_textRun.ResetLocation();
    m_content.markDirty();
    if (!(old.m_backgroundColor == style.m_backgroundColor))
        onPropertyChanged(&g_PropDef_FontBG);
    if (!(old.m_textColor == style.m_textColor))
        onPropertyChanged(&g_PropDef_FontFG);
    if (old.m_transparent != style.m_transparent)
        onPropertyChanged(&g_PropDef_FontTransparent);
}

void UISingleLineEdit::SetMaxNumChars(unsigned int count) {
    m_maxChars = int32_t(count);
    const int range = GetRange();
    // Compared in 64 bits because count is unsigned: 0xFFFFFFFF stays above any length, while as a
    // 32-bit int it would be -1 and cut everything. With a limit of 5 and 8 characters, positions
    // 5 to 8 are removed.
    if (int64_t(range) > int64_t(count) && m_content.m_textRun.Remove(TSelection(int32_t(count), range)))
        m_content.markDirty();
    if (m_cursor.Index() > GetRange())
        MoveCursor(TCursor(GetRange(), 0));
}

// Upper and lower case exclude each other. If both are asked for, both are dropped and text keeps
// its case; the other bits pass through.
void UISingleLineEdit::SetEditFlags(unsigned int flags) {
    if ((flags & kUpperCase) != 0 && (flags & kLowerCase) != 0)
        flags &= ~(kUpperCase | kLowerCase);
    m_sleFlags = flags;
}

void UISingleLineEdit::SetSleText(const QXString<wchar_t>& text) {
    SetSelectedSleText(text, TSelection(0, GetRange()));
}

// The common way in for setting text: SetSleText and the Text property arrive here too, so case
// conversion, caret placing and notification happen in one place.
void UISingleLineEdit::SetSelectedSleText(const QXString<wchar_t>& text, const TSelection& range) {
    QXString<wchar_t> copy = text;
    if ((m_sleFlags & kUpperCase) != 0)
        std::transform(copy.begin(), copy.end(), copy.begin(),
                       [](wchar_t c) { return wchar_t(std::towupper(c)); });
    else if ((m_sleFlags & kLowerCase) != 0)
        std::transform(copy.begin(), copy.end(), copy.begin(),
                       [](wchar_t c) { return wchar_t(std::towlower(c)); });
    if (GetSizeTo() == kSizeToContent)
        sizeToText(copy);
    if (m_content.m_textRun.Replace(range, copy))
        m_content.markDirty();
    // Worked out after the replacement, so the clamp uses the new length, and the bounds may come
    // in either order. Replacing 2 to 4 of "abcdef" with "XYZ" gives "abXYZef"; lower is 2 and the
    // caret goes to 2 + 3 = 5, behind the Z.
    const int32_t lower = std::clamp(std::min(range.Begin(), range.End()), 0, GetRange());
    // The old selection and scroll index may lie beyond the new text, so they are reset before the
    // caret moves.
    m_selection = TSelection(0, 0);
    m_scroll = TCursor(0, 0);
    // The caret follows the inserted text.
    MoveCursor(TCursor(lower + int32_t(copy.size()), 0));
    // Sent last, so that a handler finds the new text and caret in place. Setting the same text
    // again notifies as well.
    onPropertyChanged(&g_PropDef_Text);
    invokeOnTextChange();
}

// Reads the typed text from the run itself, also for a password edit, unlike the Text property,
// which gives the mask.
void UISingleLineEdit::GetSleText(QXString<wchar_t>& out) {
    out.clear();
    if (GetRange() > 0)
        m_content.m_textRun.GetText(out, TSelection(0, GetRange()));
}

void UISingleLineEdit::setEditDirections(const QXString<wchar_t>& text) {
    // Setting an equal hint costs no layout and sends no notification.
    if (text == m_content.m_editDirections)
        return;
    m_content.m_editDirections = text;
    m_content.markDirty();
    onPropertyChanged(&g_PropDef_EditDirections);
}

void UISingleLineEdit::SetPassword(bool on) {
    m_content.m_password = on;
    m_content.markDirty();
}

void UISingleLineEdit::SetPasswordChar(int32_t c) {
    m_content.m_maskChar = c;
    m_content.markDirty();
}

void UISingleLineEdit::resizeUnlocked(float width, float height) {
    // Locks and sizing option are set aside by writing the fields, then put back as they were.
    // Nothing may return before the restoring lines, or the edit would stay unlocked.
    const DimsLocked_t dims = m_dimsLocked;
    const PosLocked_t pos = m_posLocked;
    m_dimsLocked = kDimsUnlocked;
    m_posLocked = kPosUnlocked;
    const SizingOption sizing = m_sizeTo;
    // Sizing to content is what asks for this size.
    m_sizeTo = kSizeToOwnRect;
    SetSize(width, height, false);
    m_sizeTo = sizing;
    m_dimsLocked = dims;
    m_posLocked = pos;
}

void UISingleLineEdit::sizeToText(const QXString<wchar_t>& text) {
    APrimitiveRendererFont* font = primaryFont();
    if (font == nullptr)
        return;
    IFontDesc desc = m_content.m_textRun.GetFontDesc();
    font->UseFont(desc);
    font->UseFontStyle(m_content.m_textRun.GetFontStyle());
    float w = 0, h = 0;
    // Empty text has no height to go by, so one letter stands in for it.
    const QXString<wchar_t> measured = text.empty() ? QXString<wchar_t>(L"X") : text;
    font->GetDimensionsUnicode(measured.c_str(), w, h, int(measured.size()), 0, nullptr, nullptr);
    // Fewer than two characters get a fixed width of 32, whatever was measured; a longer text 40
    // wide gives 42. The height comes from the measurement in both cases.
    resizeUnlocked(text.size() < 2 ? 32.0f : w + 2.0f, h + 2.0f);
}

void UISingleLineEdit::setSizeToContent() {
    sizeToText(m_content.m_textRun.GetText());
}

// Caret and scrolling

void UISingleLineEdit::MoveCursor(const TCursor& cursor) {
    m_cursor = cursor;
    if (m_cursor.Index() > GetRange())
        m_cursor.Index(GetRange());
    // Settles only a caret left of the first visible character, which needs no pixel widths. A
    // caret beyond the right edge is brought into view later by mapCursorToPixels.
    if (m_cursor.Index() < m_scroll.Index())
        ScrollTo(m_cursor.Index(), m_cursor.y, false, false);
    markRedraw();
}

// An index beyond the text is ignored, not clamped, and the last two parameters have no effect
// here.
void UISingleLineEdit::ScrollTo(int index, int row, bool, bool) {
    if (index <= GetRange())
        m_scroll = TCursor(index, row);
}

// Not a pure query: it may change m_scroll so that the caret fits the rectangle, and then measures
// again. A caller that holds an earlier scroll index must read it anew.
void UISingleLineEdit::mapCursorToPixels(TCursor& c, tPoint<float>& out, tRect<float>* rect) {
    tRect<float> R;
    GetRect(R);
    m_content.updateIfDirty();
    TText& run = m_content.caretRun();
    tRect<float> cr;
    int height = 0;
    run.GetCursorRect(m_scroll, c, cr, height);
    // A caret on the left edge of scrolled text goes back four characters, so that some text
    // before it shows: a scroll index of 10 becomes 6, 5 becomes 1, and 4 or less becomes 0.
    if (m_scroll.Index() > 0 && cr.left == R.left) {
        ScrollTo(m_scroll.Index() < 5 ? 0 : m_scroll.Index() - 4, 0, false, false);
        run.GetCursorRect(m_scroll, c, cr, height);
    }
    // Measures backwards from the caret to find the first character that still lets the caret fit
    // at the right edge, and scrolls there.
    if (cr.right > R.right) {
        TCursor first;
        run.GetCursorRectReverse(first, c, R);
        m_scroll.Index(first.Index());
        run.GetCursorRect(m_scroll, c, cr, height);
    }
    if (rect != nullptr)
        *rect = cr;
    // The returned x is thus never 0, a value that setCursor leaves out of its right-edge test.
    // The optional rectangle was filled before this change.
    if (cr.right == 0)
        cr.right = 1;
    out = tPoint<float>(cr.right, cr.top);
}

void UISingleLineEdit::mapPixelsToCursor(const tPoint<float>& p, TCursor& out, bool wholeChars) {
    // Starts from the first visible character, so out holds a position in the text even before the
    // content looks up the pixel.
    out = TCursor(m_scroll.Index(), 0);
    tRect<float> world;
    GetRect(world);
    m_content.GetCursorAtPixel(m_scroll, p, world, out, wholeChars);
}

unsigned UISingleLineEdit::getRowHeight(unsigned) {
    APrimitiveRendererFont* font = primaryFont();
    if (font == nullptr)
        return 0;
    IFontDesc desc = m_content.m_textRun.GetFontDesc();
    font->UseFont(desc);
    font->UseFontStyle(m_content.m_textRun.GetFontStyle());
    float w = 0, h = 0;
    font->GetDimensionsUnicode(L"I", w, h, -1, 0, nullptr, nullptr);
    // Rounded to the nearest pixel: 17.4 gives 17 and 17.5 gives 18. Without a font renderer the
    // height is 0.
    return unsigned(int(h + 0.5f));
}

bool UISingleLineEdit::holdsTextCursor() const {
    return theRuntime != nullptr && theRuntime->GetActorWithTextCursor() == this;
}

bool UISingleLineEdit::hasKeyboardFocus() const {
    return theRuntime != nullptr && theRuntime->GetActorWithKeyboardFocus() == this;
}

void UISingleLineEdit::updateCursor() {
    // The runtime has one text cursor for all edits, so an edit that does not hold it must not
    // move it.
    if (!holdsTextCursor())
        return;
    tPoint<float> p;
    TCursor c = m_cursor;
    mapCursorToPixels(c, p, nullptr);
    // The pixel position is compared as well as the index: scrolling or moving the edit shifts the
    // caret while its index stays the same.
    if (m_cursor.x != m_lastCursor.x || m_cursor.y != m_lastCursor.y || p.x != m_lastCursorPoint.x ||
        p.y != m_lastCursorPoint.y) {
        m_lastCursor = m_cursor;
        m_lastCursorPoint = p;
        setCursor(m_cursor, p);
    }
}

void UISingleLineEdit::setCursor(const TCursor& cursor, const tPoint<float>& p) {
    tRect<float> R;
    GetRect(R);
    // mapCursorToPixels scrolls for a caret beyond the right edge; one exactly on it is handled
    // here by one character per call. The point is not measured again, so the next updateCursor
    // finds the shifted pixel and places the caret anew.
    if (p.x != 0 && p.x >= R.right) {
        if (!(m_cursor < cursor))
            m_scroll.Index(std::min(m_scroll.Index() + 1, GetRange()));
    } else if (m_scroll.Index() != 0 && R.left >= p.x) {
        m_scroll.Index(std::max(m_scroll.Index() - 1, 0));
    }
    if (theRuntime == nullptr)
        return;
    if (auto* caret = dynamic_cast<UITextCursor*>(theRuntime->GetTextCursor())) {
        const int h = int(getRowHeight());
        caret->SetDimensions(1, float(h));
        // The caret is the edit's child: its joint translation is counted from the edit's own joint. That
        // joint is the rectangle's centre as the edit is made, but a scene may set the rectangle alone and
        // leave the joint elsewhere; the caret is placed from the joint, so that it stands where the text is
        // in either case.
        tPoint<float> joint;
        GetLocation(joint);
        // The translation aims half a row below the caret's top. With the joint at (100, 12.5), a
        // point of (30, 4) and a row height of 18, it is -70 across and 4 - 12.5 + 9 = 0.5 down.
        caret->SetJointTranslation(p.x - joint.x, p.y - joint.y + float(h / 2), 0);
    }
}

// Traversals

void UISingleLineEdit::OnSizeChanged() {
    UIScreenComponent::OnSizeChanged();
    // Drawing and layout use this copy of the rectangle, so it is fetched after the base has
    // applied the change. SetLocationRel does the same for moves.
    GetRect(m_content.m_rect);
    m_content.markDirty();
}

void UISingleLineEdit::SetLocationRel(float dx, float dy, bool ignoreLock) {
    if (dx == 0 && dy == 0)
        return;
    UIScreenComponent::SetLocationRel(dx, dy, ignoreLock);
    GetRect(m_content.m_rect);
    m_content.markDirty();
}

bool UISingleLineEdit::OnFocusChange(bool focused) {
    if (IsInputEnabled() && !IsReadOnly()) {
        // An index no caret can have, so that the next updateCursor sees a difference and places
        // the caret even if it stands where it last stood.
        m_lastCursor = TCursor(-1, -1);
        m_lastCursorPoint = tPoint<float>(0, 0);
        if (focused && theRuntime != nullptr) {
            // Grabbed first, because updateCursor does nothing while another node holds the text
            // cursor.
            theRuntime->GrabTextCursor(this);
            if (auto* caret = dynamic_cast<UITextCursor*>(theRuntime->GetTextCursor()))
                caret->SetDimensions(1, float(getRowHeight()));
            MoveCursor(m_cursor);
            updateCursor();
        }
    }
    // Runs for gaining and losing focus alike, and also for a read-only edit, which takes no caret
    // above.
    if (m_selection.Begin() != m_selection.End())
        markRedraw();
    return true;
}

void UISingleLineEdit::SetInputEnabled(bool enabled) {
    UIScreenComponent::SetInputEnabled(enabled);
    if (!enabled && theRuntime != nullptr && theRuntime->GetActorWithKeyboardFocus() != nullptr &&
        theRuntime->GetActorWithKeyboardFocus() == static_cast<ISceneGNode*>(GetParent()))
        theRuntime->SetKeyboardFocus(nullptr);
}

void UISingleLineEdit::onActiveTraversal(bool active) {
    UIScreenComponent::onActiveTraversal(active);
    if (theRuntime == nullptr || !theRuntime->IsAutomationAllowed())
        return;
    if (active)
        IAutomationMgr::installed().RegisterControl(this);
    else
        IAutomationMgr::installed().UnregisterControl(this);
}

int UISingleLineEdit::OnSetCursor() {
    if (ModeProtocol::rt_Mode == 1 || IsInputEnabled())
        return kTextBeamCursor;
    return UIScreenComponent::OnSetCursor();
}

void UISingleLineEdit::UpdateTraversal(const IUpdateContext& ctx) {
    // Before the base traversal, because the caret is a child of this edit and should be updated
    // with its new place in the same pass.
    updateCursor();
    UIScreenComponent::UpdateTraversal(ctx);
}

void UISingleLineEdit::WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) {
    // A change noted by the content is turned into a redraw request here, ahead of the base pass.
    if (m_content.takeRedrawPending())
        markRedraw();
    UIScreenComponent::WorldToCanvasTraversal(ctx);
}

tRect<float> UISingleLineEdit::XformRectWorldToCanvas(const tRect<float>& rect, const ITransform2d& xf) {
    if (m_allowScalingAndRotation)
        return UIScreenComponent::XformRectWorldToCanvas(rect, xf);
    if (xf.m_flags <= ITransform2d::kTranslate)
        return tRect<float>(rect.left + xf.tx, rect.top + xf.ty, rect.right + xf.tx, rect.bottom + xf.ty);
    tPoint<float> centre((rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f);
    // Without scaling allowed, only the centre follows the transform and the size stays. A
    // rectangle of (0, 0, 200, 25) under a scale of 2 has its centre moved from (100, 12.5) to
    // (200, 25) and becomes (100, 12.5, 300, 37.5).
    xf.Transform(centre);
    const float hw = (rect.right - rect.left) * 0.5f, hh = (rect.bottom - rect.top) * 0.5f;
    return tRect<float>(centre.x - hw, centre.y - hh, centre.x + hw, centre.y + hh);
}

bool UISingleLineEdit::DrawTraversal(IDrawContext& dc) {
    tRect<float> world;
    GetRect(world);
    const ITransform2d& xf = m_lastWorldTransform;
    const tRect<float> canvas = XformRectWorldToCanvas(world, xf);
    // Rounded outwards so that partly covered pixels count: 10.3 to 20.2 becomes 10 to 21.
    tRect<int> box(int(std::floor(canvas.left)), int(std::floor(canvas.top)), int(std::ceil(canvas.right)),
                   int(std::ceil(canvas.bottom)));
    if (box.left == box.right && box.top == box.bottom)
        return false;
    IArtistCommune* commune = dc.m_commune;
    const tRect<int> clip = commune->GetClipRect();
    // The origin is added before the comparison because the clip rectangle is in target
    // coordinates.
    box = tRect<int>(std::max(box.left + dc.m_originX, clip.left), std::max(box.top + dc.m_originY, clip.top),
                     std::min(box.right + dc.m_originX, clip.right),
                     std::min(box.bottom + dc.m_originY, clip.bottom));
    if (box.right <= box.left || box.bottom <= box.top)
        return false;
    APrimitiveRendererFont* font = APrimitiveRendererFont::Of(commune);
    APrimitiveRenderer2d* r2d = commune->GetPrimitiveDrawer();
    // The last early return. From here on renderer state is changed, and the code must run through
    // to the restoring lines at the end.
    if (font == nullptr || r2d == nullptr)
        return false;
    const int savedAlpha = commune->GetAlphaTrans();
    commune->SetAlphaTrans(m_alpha);
    font->BeginDraw();
    r2d->BeginDraw();
    const bool fontKey = font->GetRenderContext().m_colorKey, drawKey = r2d->GetRenderContext().m_colorKey;
    font->GetRenderContext().m_colorKey = dc.m_alphaWrite;
    r2d->GetRenderContext().m_colorKey = dc.m_alphaWrite;
    font->SetClipRect(box);

    ITransform2d shifted = xf;
    if (dc.m_originX != 0 || dc.m_originY != 0) {
        shifted.tx += float(dc.m_originX);
        shifted.ty += float(dc.m_originY);
        // The flag has to agree with the sums: a translation of -10 with an origin of 10 cancels
        // out, while an origin added to an untranslated edit needs the flag set.
        if (shifted.tx != 0 || shifted.ty != 0)
            shifted.m_flags |= ITransform2d::kTranslate;
        else
            shifted.m_flags &= uint16_t(~ITransform2d::kTranslate);
    }
    const bool scales = (xf.m_flags & (ITransform2d::kScale | ITransform2d::kRotate)) != 0;
    const IFontStyle& style = m_content.m_textRun.GetFontStyle();
    if (!style.m_transparent) {
        IBrushAttributes brush;
        brush.m_color = style.m_backgroundColor;
        r2d->SetBrushAttributes(brush);
        // A scaled or rotated edit draws its untransformed rectangle through the transform, so the
        // background turns with it. Otherwise the clipped box is already in target pixels and
        // takes no transform.
        if (m_allowScalingAndRotation && scales)
            r2d->DrawRectFill(m_content.m_rect.left, m_content.m_rect.top, m_content.m_rect.right,
                              m_content.m_rect.bottom, &shifted);
        else
            r2d->DrawRectFill(float(box.left), float(box.top), float(box.right), float(box.bottom), nullptr);
    }
    unsigned ascent = 0, descent = 0;
    m_content.GetMetrics(ascent, descent);
    tRect<float> rect = world;
    // The text gets a rectangle one ascent high, measured from the top of the edit, not the edit's
    // full height.
    rect.bottom = rect.top + float(ascent);
    ITransform2d textXf;
    if (m_allowScalingAndRotation) {
        textXf = shifted;
    } else {
        // The run is laid out at m_rect, so the shift is the way from there to the canvas
        // rectangle, plus the origin: from 0 to 100 with an origin of 8 gives 108. Text and
        // background thus stay together when only the centre was transformed.
        textXf.tx = canvas.left - m_content.m_rect.left + float(dc.m_originX);
        textXf.ty = canvas.top - m_content.m_rect.top + float(dc.m_originY);
        textXf.m_flags = (textXf.tx != 0 || textXf.ty != 0) ? ITransform2d::kTranslate : 0;
    }
    THiLiteWordEffect effect(m_selection, m_autoHLTextColor, m_autoHLBGColor, false, false);
    TTextRenderContext ctx(dc, textXf, rect, &m_scroll, &effect, true);
    ctx.m_showEffectWithoutFocus = true;
    m_content.Draw(ctx, holdsTextCursor());

    // Puts back the clip and colour keys saved above before the renderers end their drawing; other
    // nodes draw with the same renderers.
    font->SetClipRect(clip);
    font->GetRenderContext().m_colorKey = fontKey;
    r2d->GetRenderContext().m_colorKey = drawKey;
    font->EndDraw();
    r2d->EndDraw();
    commune->SetAlphaTrans(savedAlpha);
    // The base draws after the alpha is restored and after the text, so what it draws, such as the
    // caret child, lies on top.
    UIScreenComponent::DrawTraversal(dc);
    return true;
}
