// The single-line edit's input: event dispatch, typing, deletion, the navigation keys, the mouse, the
// clipboard, the notifications and the input-method hooks.
#include <algorithm>
#include <cwctype>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringConversion.h"

namespace {

// These are key codes, compared with the key of button-press events, while the next group holds
// character codes, compared with keyboard-character events. The two must not be mixed: 46 is the
// Delete key here, but as a character it is a full stop.
enum : int32_t { kEnd = 35, kHome = 36, kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kDelete = 46 };
// Copy, paste and cut are the control characters that Ctrl+C, Ctrl+V and Ctrl+X produce;
// clipboardCommand also takes the plain letters, for events that carry those.
enum : int32_t {
    kCopy = 3,
    kPaste = 22,
    kCut = 24,
    kBackspace = 8,
    kTab = 9,
    kReturn = 13,
    kEscape = 27,
    kDel = 127
};
constexpr tKey kLeftButton = 1;

// Tests the upper-case bit first, so it wins if both are set. With flags 5 (1 and 4), 'a' becomes
// 'A'; with neither bit the character passes unchanged.
wchar_t forcedCase(wchar_t c, unsigned flags) {
    if ((flags & UISingleLineEdit::kUpperCase) != 0)
        return wchar_t(std::towupper(wint_t(c)));
    if ((flags & UISingleLineEdit::kLowerCase) != 0)
        return wchar_t(std::towlower(wint_t(c)));
    return c;
}

// The absolute value gives the same length for a selection whose end lies before its beginning.
int32_t selectionLength(const TSelection& s) {
    return std::abs(s.End() - s.Begin());
}

} // namespace

// The message lives on the stack for this call only, so a listener must not keep a pointer to it.
void UISingleLineEdit::notify(const INotificationReason& reason) {
    INotificationMsg message(reason, *this);
    NotifyListeners(message);
}

void UISingleLineEdit::invokeOnTextChange() {
    callOnTextChanged();
}

bool UISingleLineEdit::HandleEvent(IEvent* event) {
    if (event == nullptr || !IsInputEnabled())
        return false;
    // The installed interpreter sees the event first; when it answers true, neither the edit nor
    // its base class handles it.
    if (WidgetRuntime::installed().EventInterpreter(*this, *event))
        return true;
    switch (event->m_type) {
    case IEvent::kButtonPressed:
        onButtonPressed(event);
        break;
    case IEvent::kKeyboardChar:
        onKeyboardChar(event);
        break;
    case IEvent::kIme:
        HandleImeEvent(event);
        break;
    case IEvent::kBrowseOver:
        onBrowseOver(event);
        break;
    default:
        break;
    }
    // The handlers' own results are dropped above. The base class still gets the event, and its
    // answer is what the caller sees.
    return UIScreenComponent::HandleEvent(event);
}

// Works on p, a copy of the caret: each branch changes the text run, then shifts p to match.
// Moving the real caret and making the text-changed call wait until the end, so one key gives one
// call even when it both removes a selection and inserts a character. The result is false for
// Enter, and for Tab when the edit is a tab stop.
bool UISingleLineEdit::onKeyboardChar(IEvent* event) {
    const auto k = wchar_t(event->m_key);
    const uint64_t m = event->m_modifiers;
    TCursor p = m_cursor;
    bool result = true;
    bool changed = false;
    // A password's keys are never handed to the recorder.
    if (theRuntime != nullptr && theRuntime->IsRecordMacroAllowed() && !IsPassword())
        IAutomationMgr::installed().RecordKey(this, unsigned(event->m_key), unsigned(m));
    bool type = false;
    switch (event->m_key) {
    case kBackspace:
        if (IsReadOnly())
            break;
        if (m_selection.Begin() == m_selection.End()) {
            if (p.Index() > 0 && m_content.m_textRun.Remove(TCursor(p.Index() - 1, 0))) {
                m_content.markDirty();
                changed = true;
                offsetACursor(p, -1);
            }
        } else if (m_content.m_textRun.Remove(m_selection)) {
            m_content.markDirty();
            changed = true;
            // A caret at the selection's end must step back over the removed text, while one at
            // its beginning is already right. Removing 2 to 5 with the caret at 5 leaves it at 2.
            if (p.Index() == m_selection.End())
                offsetACursor(p, -selectionLength(m_selection));
        }
        break;
    case kTab:
        // True means that the tab is to be typed into the text like any other character; false
        // leaves it out.
        if (onKeyboardTab())
            type = true;
        else
            result = false;
        break;
    case kReturn:
        result = onKeyboardEnter();
        break;
    case kEscape:
        break;
    // Character 127 is only logged. Forward deletion is done in onButtonPressed, on the Delete key
    // code.
    case kDel:
        LOG_REL(0, "DELETE KEY: %d", int(k));
        break;
    default:
        type = true;
        break;
    }
    if (type && !IsReadOnly()) {
        // Ctrl turns the character into a clipboard command, and Alt without Ctrl drops it. A
        // read-only edit gets to neither.
        if ((m & IEvent::kModCtrl) != 0) {
            clipboardCommand(k, p, changed);
        } else if ((m & IEvent::kModAlt) == 0) {
            if (unsigned(GetRange()) >= unsigned(m_maxChars)) {
                notify(MaxSizeKeyReason());
            } else {
                // The selection goes first and p is corrected before the insertion, because p must
                // index the shortened run. Typing over 2 to 5 with the caret at 5 inserts at 2 and
                // ends at 3.
                if (m_selection.Begin() != m_selection.End() && m_content.m_textRun.Remove(m_selection)) {
                    m_content.markDirty();
                    changed = true;
                    if (p.Index() == m_selection.End())
                        offsetACursor(p, -selectionLength(m_selection));
                }
                if (m_content.m_textRun.Insert(p, forcedCase(k, m_sleFlags))) {
                    m_content.markDirty();
                    changed = true;
                    offsetACursor(p, 1);
                }
            }
        }
    }
    // Done for every character, even one that changes nothing, and only now because the branches
    // above still need the selection.
    clearSelection();
    if (changed) {
        // The caret moves before the call, so a script that reads it finds the new position.
        MoveCursor(p);
        invokeOnTextChange();
    }
    return result;
}

void UISingleLineEdit::clipboardCommand(wchar_t k, TCursor& p, bool& changed) {
    if (k == kCopy || k == L'c' || k == L'C') {
        copySelection();
    } else if (k == kPaste || k == L'v' || k == L'V') {
        paste(p, changed);
    } else if (k == kCut || k == L'x' || k == L'X') {
        // Refused cuts return before the deletion, so the text stays as it was.
        if (IsPassword() || !GetAllowCopyPaste()) {
            OS_SetClipboardText(QXString<char>());
            return;
        }
        // The copy must come before the synthetic Delete key, which clears the selection. The flag
        // changed stays false, or the caller would report the same change twice.
        copySelection();
        IEvent del(IEvent::kButtonPressed, IEvent::kSubtypeKeyboard, kDelete, 0, false, 0, 0);
        onButtonPressed(&del);
        // The deletion made the text-changed call and moved the caret already.
        p = m_cursor;
    }
}

// Writes to the clipboard in every case: with nothing selected or copying refused, the empty text
// replaces what was there. The bounds are sorted so that a reversed selection is read too.
void UISingleLineEdit::copySelection() {
    QXString<char> text;
    if (!IsPassword() && GetAllowCopyPaste() && m_selection.Begin() != m_selection.End()) {
        QXString<wchar_t> selected;
        m_content.m_textRun.GetText(selected, TSelection(std::min(m_selection.Begin(), m_selection.End()),
                                                         std::max(m_selection.Begin(), m_selection.End())));
        NarrowString(text, selected);
    }
    OS_SetClipboardText(text);
}

void UISingleLineEdit::paste(TCursor& p, bool& changed) {
    QXString<char> narrow;
    if (!OS_GetClipboardText(narrow) || !GetAllowCopyPaste())
        return;
    QXString<wchar_t> clip;
    WidenString(clip, narrow);
    const bool hasSelection = m_selection.Begin() != m_selection.End();
    const int64_t selected = hasSelection ? selectionLength(m_selection) : 0;
    // Compared unsigned, as typing is: a negative maximum stands for no limit in both.
    const uint64_t maximum = uint32_t(m_maxChars);
    const int64_t n = int64_t(GetRange()) + int64_t(clip.size()) - selected;
    // Strictly less, so a paste that exactly fills the edit takes the path below, where nothing is
    // cut off: with a maximum of 10, 6 characters present and 4 pasted, room is 4.
    if (uint64_t(n) < maximum) {
        if (hasSelection) {
            // SetSelectedSleText places the caret itself, so p is read back instead of being
            // shifted.
            SetSelectedSleText(clip, m_selection);
            p = m_cursor;
        } else if (m_content.m_textRun.Insert(p, clip)) {
            m_content.markDirty();
            changed = true;
            offsetACursor(p, int(clip.size()));
        }
        return;
    }
    // Room counts the selected characters as free, since they are replaced. With a maximum of 10,
    // 9 present, 3 selected and 8 pasted, room is 4, and the result holds 9 - 3 + 4 = 10.
    const int64_t room = int64_t(maximum) - GetRange() + selected;
    if (room <= 0 || (!hasSelection && int64_t(maximum) - GetRange() <= 0)) {
        OS_Beep();
        notify(MaxSizeKeyReason());
        return;
    }
    const QXString<wchar_t> part = clip.substr(0, size_t(room));
    if (hasSelection) {
        // The selection gives way to the leading characters that fit.
        SetSelectedSleText(part, m_selection);
        p = m_cursor;
    } else if (m_content.m_textRun.Insert(p, part)) {
        m_content.markDirty();
        changed = true;
        offsetACursor(p, int(part.size()));
    }
}

// Serves the mouse and the keyboard, which both arrive as button presses; the subtype keeps a key
// with code 1 from being taken for a click.
bool UISingleLineEdit::onButtonPressed(IEvent* event) {
    const tKey k = event->m_key;
    if (k == kLeftButton && event->m_subtype != IEvent::kSubtypeKeyboard) {
        const tRect<int>& r = m_ownCanvasRect;
        // The right and bottom edges count as outside. The test uses canvas coordinates, and only
        // then is the point taken to world space for mapPixelsToCursor.
        if (event->m_x >= r.left && event->m_x < r.right && event->m_y >= r.top && event->m_y < r.bottom) {
            ITransform2d toWorld;
            tPoint<float> pt(float(event->m_x), float(event->m_y));
            if (GetCanvasToWorldTransform(toWorld, false))
                toWorld.Transform(pt);
            TCursor c;
            mapPixelsToCursor(pt, c, false);
            MoveCursor(c);
            clearSelection();
        }
        return true;
    }
    TCursor p = m_cursor;
    // The signed distance that the caret travels: with 8 characters and the caret at 3, End gives
    // 5 and Home gives -3.
    int delta = 0;
    const bool navigation = k == kEnd || k == kHome || k == kLeft || k == kRight;
    if (k == kEnd)
        delta = GetRange() - p.Index();
    else if (k == kHome)
        delta = -p.Index();
    else if (k == kLeft)
        delta = -1;
    else if (k == kRight)
        delta = 1;
    const uint64_t m = event->m_modifiers;
    // The selection is moved while m_cursor still holds the old position. Shift with another key,
    // Delete included, ends here without editing.
    if ((m & IEvent::kModShift) != 0) {
        if (navigation) {
            moveSelection(delta);
            offsetACursor(p, delta);
            MoveCursor(p);
        } else {
            moveSelection(0);
        }
        return true;
    }
    if ((m & (IEvent::kModAlt | IEvent::kModCtrl)) != 0)
        return true;
    if (navigation) {
        offsetACursor(p, delta);
        clearSelection();
        MoveCursor(p);
        return true;
    }
    if (k != kDelete || IsReadOnly())
        return true;
    if (m_selection.Begin() == m_selection.End()) {
        // Removes the character after the caret, so the caret's index stays the same.
        if (p.Index() < GetRange() && m_content.m_textRun.Remove(p)) {
            m_content.markDirty();
            invokeOnTextChange();
            MoveCursor(p);
        }
        return true;
    }
    const int32_t length = selectionLength(m_selection);
    if (m_content.m_textRun.Remove(m_selection))
        m_content.markDirty();
    if (p.Index() == m_selection.End())
        offsetACursor(p, -length);
    // Text has gone from the run, so the first visible character moves back with it: a scroll of
    // 12 and 4 removed characters give 8.
    if (m_scroll.Index() > length)
        ScrollTo(m_scroll.Index() - length, 0, false, false);
    // Set directly so that the text-changed call does not find a caret beyond the shortened text;
    // MoveCursor then does the full placement.
    m_cursor = p;
    clearSelection();
    invokeOnTextChange();
    MoveCursor(p);
    return true;
}

bool UISingleLineEdit::onBrowseOver(IEvent* event) {
    if (!event->IsKeyPressed(kLeftButton))
        return true;
    const TCursor old = m_cursor;
    ITransform2d toWorld;
    tPoint<float> pt(float(event->m_x), float(event->m_y));
    if (GetCanvasToWorldTransform(toWorld, false))
        toWorld.Transform(pt);
    TCursor c;
    mapPixelsToCursor(pt, c, false);
    if (c.x == m_cursor.x && c.y == m_cursor.y)
        return true;
    MoveCursor(c);
    const int32_t x = c.Index();
    // Chooses the edge that follows the drag. With 5 to 8 selected and the caret at 8, dragging
    // back to 6 gives 5 to 6; with 3 to 5 and the caret at 3, dragging to 4 gives 4 to 5.
    if (x >= m_selection.End())
        m_selection.End(x);
    else if (old < m_cursor)
        m_selection.Begin(x);
    else if (m_selection.Begin() >= x)
        m_selection.Begin(x);
    else
        m_selection.End(x);
    markRedraw();
    return true;
}

bool UISingleLineEdit::onKeyboardEnter() {
    // No on-screen keyboard on this platform: nothing to hide.
    notify(EnterKeyReason());
    // False makes onKeyboardChar report the key as not consumed; Enter is not inserted as text.
    return false;
}

bool UISingleLineEdit::onKeyboardTab() {
    notify(TabKeyReason());
    // Listeners hear of the key either way; an edit that is no tab stop takes the tab as text.
    return !GetTabStop();
}

// Input-method hooks

void UISingleLineEdit::StartComposition() {
    MImeScreenComponent::StartComposition();
    // The composition's text occupies m_compositionLength characters from this anchor; zero means
    // that none is in the run yet.
    m_compositionStart = m_cursor;
    m_compositionLength = 0;
}

void UISingleLineEdit::EndComposition() {
    MImeScreenComponent::EndComposition();
    m_compositionStart = m_cursor;
    m_compositionLength = 0;
}

// Changes only the run; the callers update the caret and the length. The first string of a
// composition is inserted, later ones replace it: 2 characters at 4, then 3, replace 4 to 6 and
// fill 4 to 7. The length is tested too because the caret may sit at the start of existing
// composition text.
bool UISingleLineEdit::putComposition(const QXString<wchar_t>& text) {
    const TCursor p = m_cursor;
    bool changed;
    if (m_compositionStart.x == p.x && m_compositionStart.y == p.y && m_compositionLength == 0)
        changed = m_content.m_textRun.Insert(p, text);
    else
        changed = m_content.m_textRun.Replace(
            TSelection(m_compositionStart.Index(), m_compositionStart.Index() + m_compositionLength), text);
    if (changed)
        m_content.markDirty();
    return changed;
}

void UISingleLineEdit::SetCompositionString(const CompositionInfo& info) {
    if (info.m_text.empty())
        return;
    putComposition(info.m_text);
    // Stored after putComposition, which needs the previous length to find the range it replaces.
    m_compositionLength = int32_t(info.m_text.size());
    TCursor p = m_cursor;
    // The given caret counts from the composition's start: start 4, offset 2 and a caret at 5 give
    // a step of 1, to 6.
    offsetACursor(p, info.m_cursor + m_compositionStart.Index() - p.Index());
    MoveCursor(p);
}

void UISingleLineEdit::SetResultString(const QXString<wchar_t>& text) {
    if (text.empty())
        return;
    const int32_t length = m_compositionLength;
    putComposition(text);
    TCursor p = m_cursor;
    offsetACursor(p, m_compositionStart.Index() + length - p.Index());
    MoveCursor(p);
    // With a new anchor and length zero, the next composition is inserted instead of replacing the
    // committed text.
    m_compositionStart = p;
    m_compositionLength = 0;
}

// The candidate commands go to the candidate tool: Show and Hide name the edit's file, CandidateChange the edit
// (the tool asks it for its candidates).
void UISingleLineEdit::OpenCandidate() {
    MImeScreenComponent::OpenCandidate();
    routeCandidateCommand("ImeCandidate.Show", GetFileBase());
}

void UISingleLineEdit::CloseCandidate() {
    MImeScreenComponent::CloseCandidate();
    routeCandidateCommand("ImeCandidate.Hide", GetFileBase());
}

void UISingleLineEdit::ChangeCandidate(const CandidateInfo& info) {
    MImeScreenComponent::ChangeCandidate(info);
    routeCandidateCommand("ImeCandidate.CandidateChange", this);
}
