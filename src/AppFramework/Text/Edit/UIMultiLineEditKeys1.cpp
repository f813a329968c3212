// The multi-line edit's first key scheme, kept for edits read with content version 0 or 1: keys and typed
// characters change the active column directly and record no command (such edits have no undo). Version 0
// edits hold the first-generation column, where every row break takes one position; version 1 edits the
// second-generation one. Old lessons are built on this behaviour, so it stays as it was: a full edit only
// notifies (no beep) and does not count the selection as room, Return ignores the limits, Delete sends no
// text-changed call, and Tab only notifies.
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Text/Edit/MleInputKeys.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TRun.h"

namespace mi = mleinput;

bool UIMultiLineEdit::V1_onKeyboardChar(IEvent* event) {
    const auto ch = unsigned(event->m_key);
    switch (ch) {
    case mi::kBackspace:
        v1Backspace(m_cursor);
        break;
    case mi::kTab:
        V1_onKeyboardTab();
        break;
    case mi::kReturn:
        V1_onKeyboardEnter();
        break;
    case mi::kEscape:
        clearSelection();
        break;
    default:
        v1TypeCharacter(ch, event, m_cursor);
        break;
    }
    return true;
}

void UIMultiLineEdit::v1TypeCharacter(unsigned ch, IEvent* event, TCursor p) {
    if (m_readOnly || (event->m_modifiers & (IEvent::kModAlt | IEvent::kModCtrl)) != 0)
        return;
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    int n = col.GetRange();
    if (uint32_t(n) >= m_maxChars) {
        notifyListeners(MaxSizeKeyReason());
        return;
    }
    bool removed = false;
    if (m_selection.Begin() != m_selection.End()) {
        const TSelection range = mi::ordered(m_selection);
        if (holdsReadOnly(range))
            return;
        if (col.Remove(range)) {
            m_content->markDirty();
            removed = true;
            if (p.x == range.End())
                p.x -= mi::lengthOf(range);
            // The neighbours are judged against the text as it is now.
            m_content->updateIfDirty();
            n = col.GetRange();
        }
    }
    ch = prefilterKey(ch, event);
    const bool allowed = n == 0 || neighboursAllowInsert(p, unsigned(n));
    if (allowed && ch != 0 && col.Insert(p, wchar_t(ch))) {
        m_content->markDirty();
        // The new character is editable even next to read-only text.
        col.SetReadOnly(TSelection(p.x, p.x + 1), false);
        m_content->markDirty();
        offsetACursor(p, 1);
        MoveCursor(p);
        clearSelection();
        ScrollToCursor();
        onTextChanged(true);
        return;
    }
    if (removed) {
        MoveCursor(p);
        clearSelection();
        onTextChanged(true);
    }
}

void UIMultiLineEdit::v1Backspace(TCursor p) {
    if (m_readOnly)
        return;
    TCol& col = m_content->activeColumn();
    if (m_selection.Begin() == m_selection.End()) {
        if (p.x <= 0 || holdsReadOnly(TSelection(p.x - 1, p.x)))
            return;
        bool changed = V1_handleBackspaceSpecial(p);
        if (!changed && col.Remove(TCursor(p.x - 1, p.y))) {
            m_content->markDirty();
            offsetACursor(p, -1);
            changed = true;
        }
        if (changed) {
            MoveCursor(p);
            clearSelection();
            onTextChanged(true);
        }
        return;
    }
    const TSelection range = mi::ordered(m_selection);
    if (holdsReadOnly(range) || !col.Remove(range))
        return;
    m_content->markDirty();
    if (p.x == range.End())
        p.x -= mi::lengthOf(range);
    MoveCursor(p);
    clearSelection();
    onTextChanged(true);
}

bool UIMultiLineEdit::V1_handleBackspaceSpecial(TCursor& cursor) {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    const unsigned r = col.GetRow(cursor);
    if (r == 0)
        return false;
    // Where row r starts: a first-generation row does not count its row break.
    int64_t start = 0;
    unsigned k = 0;
    for (const TRow* row : col.Rows()) {
        if (k++ == r)
            break;
        start += row->GetRange() + (m_contentVersion == 0 ? 1 : 0);
    }
    if (start != cursor.x)
        return false;
    TRow* previous = col.GetOrAddRow(r - 1);
    if (previous == nullptr)
        return false;
    m_content->markDirty();
    TRun* last = previous->GetLastRun();
    if (last == nullptr)
        return false;
    if (m_contentVersion == 0) {
        last->SetHardReturn(false);
        offsetACursor(cursor, -1);
        return true;
    }
    if (!last->GetHardReturn())
        return false;
    last->SetHardReturn(false);
    // Before the caret moves: moving it lays the column out again, which may replace the row.
    previous->RemoveEmptyRun(last);
    offsetACursor(cursor, -1);
    return true;
}

bool UIMultiLineEdit::V1_onKeyboardEnter() {
    if (m_readOnly)
        return false;
    if (m_selection.Begin() != m_selection.End())
        return false;
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    const int n = col.GetRange();
    if (n != 0 && !neighboursAllowInsert(m_cursor, unsigned(n)))
        return false;
    col.InsertReturnAt(m_cursor);
    m_content->markDirty();
    col.SetReadOnly(TSelection(m_cursor.x, m_cursor.x + 1), false);
    m_content->markDirty();
    offsetACursor(m_cursor, 1);
    onTextChanged(true);
    return false;
}

bool UIMultiLineEdit::V1_onKeyboardTab() {
    notifyListeners(TabKeyReason());
    return false;
}

// Keys

bool UIMultiLineEdit::V1_onButtonPressed(IEvent* event) {
    const tKey key = event->m_key;
    const uint64_t modifiers = event->m_modifiers;
    // The clipboard commands act on the letter's release, as in the current scheme.
    m_letterWithControl = (modifiers & IEvent::kModCtrl) != 0 ? key : 0;
    TCursor p = m_cursor;
    if ((modifiers & IEvent::kModShift) != 0) {
        const TCursor old = m_cursor;
        switch (key) {
        case mi::kEnd:
        case mi::kHome: {
            const int n = GetRange();
            const int delta = key == mi::kEnd ? n : -n;
            moveSelection(delta);
            offsetACursor(p, delta);
            break;
        }
        case mi::kLeft:
        case mi::kRight: {
            const int delta = key == mi::kRight ? 1 : -1;
            moveSelection(delta);
            offsetACursor(p, delta);
            break;
        }
        case mi::kUp:
        case mi::kDown:
            if (V1_processNavigationKeys(key, p, 0)) {
                TSelection s = m_selection;
                if (s.Begin() == s.End())
                    s = TSelection(old.x, p.x);
                else if (old.x == s.Begin())
                    s.Begin(p.x);
                else if (old.x == s.End())
                    s.End(p.x);
                SetSelection(mi::ordered(s));
            }
            break;
        default:
            break;
        }
        MoveCursor(p);
    } else if ((modifiers & IEvent::kModCtrl) != 0) {
        if (V1_processControlKeys(key, p))
            MoveCursor(p);
    } else if ((modifiers & IEvent::kModAlt) != 0) {
        // Alt keys belong to the window.
    } else if (modifiers == 0) {
        if (V1_processNavigationKeys(key, p, 0)) {
            MoveCursor(p);
            clearSelection();
            ScrollToCursor();
        }
    } else if (V1_processNavigationKeys(key, p, 0)) {
        MoveCursor(p);
    }
    return true;
}

bool UIMultiLineEdit::V1_processNavigationKeys(tKey key, TCursor& cursor, unsigned short) {
    switch (key) {
    case mi::kEnd: {
        unsigned r = 0;
        const TSelection range = rowRange(cursor, r);
        TRow* row = m_content->activeColumn().GetOrAddRow(r);
        if (row == nullptr)
            return false;
        int end = std::clamp(range.End(), 0, GetRange());
        if (!row->Runs().empty() && row->Runs().back()->GetHardReturn())
            --end;
        cursor = TCursor(end, 0);
        clearSelection();
        return true;
    }
    case mi::kHome: {
        unsigned r = 0;
        cursor = TCursor(std::clamp(rowRange(cursor, r).Begin(), 0, GetRange()), 0);
        ScrollToCursor();
        clearSelection();
        return true;
    }
    case mi::kLeft:
    case mi::kRight:
        offsetACursor(cursor, key == mi::kRight ? 1 : -1);
        clearSelection();
        return true;
    case mi::kUp:
        return v1MoveVertically(cursor, -1);
    case mi::kDown:
        return v1MoveVertically(cursor, 1);
    case mi::kDelete:
        return v1Delete(cursor);
    default:
        return false;
    }
}

bool UIMultiLineEdit::v1MoveVertically(TCursor& cursor, int direction) {
    tPoint<float> point;
    mapCursorToPixels(cursor, point, nullptr);
    const unsigned r = getRow(cursor);
    if (direction < 0 && r == 0)
        return false;
    TCol& col = m_content->activeColumn();
    // Up steps over the row above, Down over the caret's own row.
    TRow* step = col.GetRowPtr(direction < 0 ? r - 1 : r);
    const float h = step != nullptr ? float(step->GetHeight()) : 0.0f;
    const tRect<float> rect = m_content->contentRect();
    // The point is the caret's top; a row's top edge maps to the row above, so the point goes one pixel
    // further down into the target row.
    const float y = point.y + float(direction) * h + 1.0f;
    const bool outside = direction < 0 ? float(int(y)) < rect.top : float(int(y)) > rect.bottom;
    if (outside) {
        const TCursor s = m_content->scrollPosition();
        ScrollTo(s.x, s.y + direction, false, true);
    } else {
        point.y = y;
        point.x = std::clamp(point.x, rect.left, rect.right - 1);
    }
    TCursor target;
    mapPixelsToCursor(point, target, false);
    cursor.x = target.x;
    return true;
}

bool UIMultiLineEdit::v1Delete(TCursor& cursor) {
    if (m_readOnly)
        return false;
    TCol& col = m_content->activeColumn();
    if (m_selection.Begin() == m_selection.End()) {
        if (cursor.x >= GetRange() || holdsReadOnly(TSelection(cursor.x, cursor.x + 1)))
            return false;
        if (m_contentVersion == 0 && v1JoinAtRowEnd(cursor))
            return true;
        if (!col.Remove(cursor))
            return false;
        m_content->markDirty();
        return true;
    }
    const TSelection range = mi::ordered(m_selection);
    if (holdsReadOnly(range) || !col.Remove(range))
        return false;
    m_content->markDirty();
    if (cursor.x == range.End())
        cursor.x -= mi::lengthOf(range);
    clearSelection();
    return true;
}

bool UIMultiLineEdit::v1JoinAtRowEnd(const TCursor& cursor) {
    // A first-generation row break is a position but no character of the rows: Delete there clears the hard
    // return of the row's last run, and the next layout joins the rows.
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    unsigned r = 0;
    const TSelection span = rowRange(cursor, r);
    if (r + 1 >= col.GetRowCount() || cursor.x != span.End() - 1)
        return false;
    TRow* row = col.GetRowPtr(r);
    if (row == nullptr || row->Runs().empty() || !row->Runs().back()->GetHardReturn())
        return false;
    row->Runs().back()->SetHardReturn(false);
    m_content->markDirty();
    return true;
}

bool UIMultiLineEdit::V1_processControlKeys(tKey key, TCursor& cursor) {
    switch (key) {
    case mi::kSelectAll:
        cursor = TCursor(0, 0);
        ScrollTo(0, 0, false, true);
        SetSelection(TSelection(0, GetRange()));
        return true;
    case mi::kHome:
        cursor = TCursor(0, 0);
        ScrollTo(0, 0, false, true);
        SetSelection(TSelection(0, 0));
        return true;
    case mi::kEnd: {
        const int n = GetRange();
        cursor = TCursor(n, 0);
        SetSelection(TSelection(n, n));
        return true;
    }
    default:
        return false;
    }
}
