// The multi-line edit's input: event dispatch, the navigation keys, the mouse (selection, double and triple
// click, word clicks), the wheel, the clipboard, typing, Backspace and Tab with the size limits, and the
// programming interface that changes the content outside typing (formatted text, the edit-wide font, the
// input-method hooks, playing a word's clip).
#include <algorithm>
#include <cstdlib>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/Properties/NodeNames.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Text/Edit/MleInputKeys.h"
#include "AppFramework/Text/Edit/MleTextCommands.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringConversion.h"


namespace mleinput {
// Turns events into caret moves, selections, edits and script calls. HandleEvent offers each event
// to the script filter, the runtime's interpreter and the behaviours before its own handlers, and
// may pass what is left to the parent. Key handlers compute a target position, then move the
// caret, update the selection and scroll. Edits run as commands through ExecuteCommand, so that
// the undo history matches the text; formatted text and input-method changes alter the column
// directly and therefore drop the history. Selections made by key are reported to the script on a
// key's release, those made by mouse on the button's release.
constexpr tSceneNodeType kProtoRefType = 77;
constexpr tSceneNodeType kAudioTrackType = 20;
// A clip's part shorter than this after the word's start is taken from the next clip instead.
constexpr int64_t kShortestChunk = 31;
} // namespace mleinput

namespace mi = mleinput;

// Dispatch

bool UIMultiLineEdit::HandleEvent(IEvent* event) {
    if (event == nullptr || !IsInputEnabled())
        return false;
    if (m_eventFilter) {
        // The script's filter comes first, and a true answer ends the handling before the runtime,
        // the behaviours or the edit see the event.
        const IVariant taken =
            InvokeNodeMethodWithParams(m_eventFilterMethod, {NodeProps::NodeValue(this), IVariant(IPtr(event))});
        if (taken.toBool())
            return true;
    }
    WidgetRuntime& runtime = WidgetRuntime::installed();
    if (runtime.EventInterpreter(*this, *event))
        return true;
    const bool behaviours = sendEventToBehaviors(event);
    const bool leftButton = event->m_key == mi::kLeftButton && event->m_subtype != IEvent::kSubtypeKeyboard;
    // A left press or release taken by a behaviour goes no further, so the caret and the selection
    // stay as they are. Other events that a behaviour takes still reach the edit's own handlers.
    if (behaviours && leftButton &&
        (event->m_type == IEvent::kButtonPressed || event->m_type == IEvent::kButtonReleased))
        return true;
    bool handled = false;
    switch (event->m_type) {
    case IEvent::kButtonPressed:
        // Mouse buttons and keys arrive as the same event type, and the subtype tells them apart.
        // Only content version 2 and later uses the key handler below.
        if (event->m_subtype != IEvent::kSubtypeKeyboard &&
            (event->m_key == mi::kLeftButton || event->m_key == mi::kRightButton || event->m_key == mi::kMiddleButton))
            handled = OnMouseButtonPressed(event);
        else if (m_contentVersion >= 2)
            handled = OnButtonPressed(event);
        else
            handled = V1_onButtonPressed(event);
        break;
    case IEvent::kButtonReleased:
        handled = OnButtonReleased(event);
        break;
    case IEvent::kKeyboardChar:
        if (m_contentVersion >= 2)
            handled = OnKeyboardChar(event);
        else
            handled = V1_onKeyboardChar(event);
        break;
    case IEvent::kIme:
        handled = HandleImeEvent(event);
        break;
    case IEvent::kBrowseOver:
        handled = OnBrowseOver(event);
        break;
    case IEvent::kMultiClickPressed:
        handled = OnMouseButtonDblClick(event);
        break;
    case IEvent::kScrollWheel:
        // The wheel is taken only when there is an enabled bar and something to scroll; otherwise
        // the event can go on to the parent.
        if (m_vbar != nullptr && m_vbar->IsInputEnabled() && canScroll()) {
            const int32_t v = event->m_key;
            // A product of zero or less means that the direction has changed or that nothing was
            // collected, so the sum starts afresh. It is formed in 64 bits to avoid overflow.
            // Small turns in one direction add up until a whole step is reached, and the remainder
            // is dropped after scrolling.
            if (int64_t(v) * m_wheel <= 0)
                m_wheel = 0;
            m_wheel += v;
            if (m_wheel >= mi::kWheelStep || m_wheel <= -mi::kWheelStep) {
                const int32_t rows = m_wheel / mi::kWheelStep;
                m_wheel = 0;
                ScrollTo(GetScroll().x, m_content->scrollPosition().y + rows, true, true);
            }
            handled = true;
        }
        break;
    default:
        break;
    }
    if (m_parent != nullptr) {
        const bool interpreted = runtime.EventInterpreter(*this, *event);
        // The parent gets the event only when neither a behaviour, nor a handler here, nor the
        // interpreter has taken it. The mouse handlers return false even after acting, so the
        // parent can see those events too.
        if (!behaviours && !handled && !interpreted)
            return static_cast<ISceneGNode*>(m_parent)->HandleEvent(event);
    }
    return behaviours || handled;
}

// Navigation keys

TSelection UIMultiLineEdit::rowRange(const TCursor& position, unsigned& row) {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    // The current column gives the span with the row's break; the first-generation one gives none, and its
    // row breaks take one position after each row.
    TSelection span(-1, -1);
    row = col.GetRow(position, &span);
    if (span.Begin() >= 0)
        return span;
    int begin = 0;
    unsigned k = 0;
    for (const TRow* r : col.Rows()) {
        if (k++ == row)
            return TSelection(begin, begin + r->GetRange() + 1);
        begin += r->GetRange() + 1;
    }
    return TSelection(begin, begin);
}

// Handles key presses for the current content. Each case only sets target, move and extend, and
// the shared end of the method does the moving. The caret before the key is kept in old, because
// UpdateSelection needs it to find out which end of the selection is being dragged.
bool UIMultiLineEdit::OnButtonPressed(IEvent* event) {
    TCursor target = m_cursor;
    const TCursor old = m_cursor;
    bool move = false, extend = false;
    const bool withShift = mi::shift(event);
    // Keys that move the target themselves decide on the selection here.
    auto moved = [&] {
        move = true;
        if (withShift)
            extend = true;
        else
            clearSelection();
    };
    const tKey key = event->m_key;
    // The clipboard commands act on the letter's release, which may come after Control's own release (the
    // keys let go in any order): the letter pressed with Control is remembered.
    m_letterWithControl = (event->m_modifiers & IEvent::kModCtrl) != 0 ? key : 0;
    if ((event->m_modifiers & IEvent::kModCtrl) != 0) {
        switch (key) {
        case mi::kEnd:
            target = TCursor(GetRange(), 0);
            moved();
            break;
        case mi::kHome:
            target = TCursor(0, 0);
            moved();
            break;
        case mi::kLeft:
            moveCursorPrevWord(target, event, move, extend);
            break;
        case mi::kUp:
            moveCursorPrevPar(target, event, move, extend);
            break;
        case mi::kRight:
            moveCursorNextWord(target, event, move, extend);
            break;
        case mi::kDown:
            moveCursorNextPar(target, event, move, extend);
            break;
        default:
            break;
        }
    } else {
        const tRect<float> rect = m_content->contentRect();
        const float h = rect.bottom - rect.top;
        TCol& col = m_content->activeColumn();
        switch (key) {
        case mi::kPageUp: {
            m_content->updateIfDirty();
            // With the first row in view, the caret goes to the start of the text. Otherwise a
            // rectangle one view height above the content is used to count the rows it shows, and
            // the view scrolls up by that many.
            if (m_content->IsRowVisible(0, rect, false)) {
                target = TCursor(0, 0);
            } else {
                const tRect<float> above(rect.left, rect.top - h, rect.right, rect.bottom - h);
                int c = 0;
                for (unsigned r = 0; r < col.GetRowCount(); ++r)
                    c += m_content->IsRowVisible(r, above, false) ? 1 : 0;
                if (c != 0)
                    ScrollTo(GetScroll().x, m_content->scrollPosition().y - c, true, true);
                // ScrollTo has already moved m_cursor along with the content, so the target is
                // read from it afterwards and not from the old position.
                target = TCursor(m_cursor.x, 0);
            }
            moved();
            break;
        }
        case mi::kPageDown: {
            m_content->updateIfDirty();
            const unsigned rows = col.GetRowCount();
            if (rows == 0 || m_content->IsRowVisible(rows - 1, rect, false)) {
                target = TCursor(GetRange(), 0);
            } else {
                const tRect<float> below(rect.left, rect.top + h, rect.right, rect.bottom + h);
                // Scrolls by the smaller of the rows visible now and the rows visible one view
                // height further down. With 12 rows in view and 5 below, it moves by 5 and does
                // not run far past the end.
                int a = 0, b = 0;
                for (unsigned r = 0; r < rows; ++r) {
                    a += m_content->IsRowVisible(r, rect, false) ? 1 : 0;
                    b += m_content->IsRowVisible(r, below, true) ? 1 : 0;
                }
                if (const int k = std::min(a, b); k != 0)
                    ScrollTo(GetScroll().x, m_content->scrollPosition().y + k, true, true);
                target = TCursor(m_cursor.x, 0);
            }
            moved();
            break;
        }
        case mi::kEnd: {
            unsigned row = 0;
            const TSelection range = rowRange(target, row);
            // The row's span includes its break, so on every row but the last the caret stops one
            // place earlier, before the break. A span of 0..6 gives 5. On the last row the clamp
            // to GetRange() sets the limit.
            const int end = range.End() - (row + 1 < col.GetRowCount() ? 1 : 0);
            target = TCursor(std::clamp(end, 0, GetRange()), 0);
            moved();
            break;
        }
        case mi::kHome: {
            unsigned row = 0;
            target = TCursor(std::clamp(rowRange(target, row).Begin(), 0, GetRange()), 0);
            moved();
            break;
        }
        case mi::kLeft:
            offsetACursor(target, -1);
            moved();
            break;
        case mi::kRight:
            offsetACursor(target, 1);
            moved();
            break;
        case mi::kUp:
            moveCursorUp(target, event, move, extend);
            break;
        case mi::kDown:
            moveCursorDown(target, event, move, extend);
            break;
        case mi::kDelete:
            if (!m_readOnly) {
                m_content->updateIfDirty();
                TSelection range;
                bool remove = false;
                // Without a selection the range is the one character after the caret, and at the
                // end of the text there is nothing to remove. A range that holds any read-only
                // text is left whole; it is not deleted in part.
                if (m_selection.Begin() == m_selection.End()) {
                    range = TSelection(m_cursor.x, m_cursor.x + 1);
                    remove = m_cursor.x < GetRange() && !holdsReadOnly(range);
                } else {
                    range = mi::ordered(m_selection);
                    remove = !holdsReadOnly(range);
                }
                if (remove) {
                    ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(this, range, true));
                    onTextChanged(true);
                }
            }
            break;
        default:
            break;
        }
    }
    if (move) {
        // The caret moves first, then the selection grows from old to target, and the scrolling
        // comes last because it looks at the new caret. The report to the script waits for a key
        // release, so holding an arrow key down does not call the script at each step.
        MoveCursor(target);
        if (extend) {
            m_selectionReportPending = true;
            UpdateSelection(target, old);
        }
        ScrollToCursor();
    }
    return true;
}

// Finds the place above by pixels, which keeps the caret at about the same x although rows differ
// in length. On the first row nothing changes, and the selection stays too, since move remains
// false.
void UIMultiLineEdit::moveCursorUp(TCursor& target, IEvent* event, bool& move, bool& extend) {
    tPoint<float> p;
    mapCursorToPixels(target, p, nullptr);
    const unsigned r = getRow(target);
    if (r == 0)
        return;
    TCol& col = m_content->activeColumn();
    if (r - 1 >= col.GetRowCount()) {
        col.GetOrAddRow(r - 1);
        m_content->markDirty();
    }
    m_content->updateIfDirty();
    const float h = float(col.GetRowPtr(r - 1)->GetHeight());
    const tRect<float> rect = m_content->contentRect();
    // If the row above does not fit in the view, the content scrolls by one row and the point
    // stays where it is; the wanted row then comes to lie under it.
    if (rect.top > float(int(p.y - h))) {
        ScrollTo(GetScroll().x, m_content->scrollPosition().y - 1, false, true);
    } else {
        // One pixel less than the row's height puts the point inside the row above. From a caret
        // top of 40 and a height of 20 it goes to 21, within 20..40.
        p.y -= h - 1;
        p.x = std::clamp(p.x, rect.left, rect.right - 1);
    }
    TCursor q;
    mapPixelsToCursor(p, q, false);
    offsetACursor(target, q.x - target.x);
    move = true;
    if (mi::shift(event))
        extend = true;
    else
        clearSelection();
}

void UIMultiLineEdit::moveCursorDown(TCursor& target, IEvent* event, bool& move, bool& extend) {
    tPoint<float> p;
    mapCursorToPixels(target, p, nullptr);
    const unsigned r = getRow(target);
    TCol& col = m_content->activeColumn();
    // The row is created and laid out if the column lacks it, because its height is read through
    // the pointer just below.
    if (r >= col.GetRowCount()) {
        col.GetOrAddRow(r);
        m_content->markDirty();
    }
    m_content->updateIfDirty();
    const float h = float(col.GetRowPtr(r)->GetHeight());
    const tRect<float> rect = m_content->contentRect();
    if (rect.bottom < float(int(h + p.y))) {
        ScrollTo(GetScroll().x, m_content->scrollPosition().y + 1, false, true);
    } else {
        // One pixel more than the height lands inside the next row: a caret top of 40 and a height
        // of 20 give 61, where the next row starts at 60.
        p.y += h + 1;
        p.x = std::clamp(p.x, rect.left, rect.right - 1);
    }
    TCursor q;
    mapPixelsToCursor(p, q, false);
    offsetACursor(target, q.x - target.x);
    move = true;
    if (mi::shift(event))
        extend = true;
    else
        clearSelection();
}

void UIMultiLineEdit::moveCursorNextWord(TCursor& target, IEvent* event, bool& move, bool& extend) {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    const unsigned n = col.GetNumberOfWords();
    const int e = GetRange();
    TCursor probe = target;
    unsigned w = 0, letter = 0;
    // Steps forward until a word is found, the last word is reached or the text ends. Word numbers
    // start at 1 and 0 means none, in which case the caret stays. From the last word the target is
    // the end of the text, otherwise the start of the following word.
    for (;;) {
        const bool found = col.GetWordFromCursor(m_content->scrollPosition(), probe, w, letter, true);
        ++probe.x;
        if (found || w >= n || probe.x >= e)
            break;
    }
    if (w == 0)
        return;
    if (w >= n) {
        target = TCursor(GetRange(), 0);
    } else {
        TSelection word;
        col.GetSelectionForWord(w + 1, word);
        target = TCursor(word.Begin(), 0);
    }
    move = true;
    if (mi::shift(event))
        extend = true;
    else
        clearSelection();
}

void UIMultiLineEdit::moveCursorPrevWord(TCursor& target, IEvent* event, bool& move, bool& extend) {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    TCursor probe = target;
    unsigned w = 0, letter = 0;
    // The mirror of the forward search, stepping back from the caret to position 0 at most. The
    // target is the start of the word found, and for the first word it is position 0, which also
    // covers anything before that word.
    for (;;) {
        const bool found = col.GetWordFromCursor(m_content->scrollPosition(), probe, w, letter, true);
        if (found || probe.x <= 0)
            break;
        --probe.x;
    }
    if (w == 0)
        return;
    if (w == 1) {
        target = TCursor(0, 0);
    } else {
        TSelection word;
        col.GetSelectionForWord(w, word);
        target = TCursor(word.Begin(), 0);
    }
    move = true;
    if (mi::shift(event))
        extend = true;
    else
        clearSelection();
}

void UIMultiLineEdit::moveCursorNextPar(TCursor& target, IEvent* event, bool& move, bool& extend) {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    TCursor probe = target;
    TSelection range(target.x, target.x);
    const int e = GetRange();
    // Walks forward until a paragraph is found whose end is not just one place past the caret, so
    // that a caret next to a paragraph's break moves on to the next one. The range starts as empty
    // at the caret, so a caret already at the end of the text stays there.
    while (probe.x < e) {
        if (col.GetParagraphFromCursor(m_content->scrollPosition(), probe, range) && range.End() != target.x + 1)
            break;
        ++probe.x;
    }
    target = TCursor(range.End(), 0);
    move = true;
    if (mi::shift(event))
        extend = true;
    else
        clearSelection();
}

void UIMultiLineEdit::moveCursorPrevPar(TCursor& target, IEvent* event, bool& move, bool& extend) {
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    TCursor probe = target;
    TSelection range(target.x, target.x);
    // A paragraph that already begins at the caret is skipped, so pressing the key again goes on
    // to the one before it. At position 0 the loop does not run and the caret stays.
    while (probe.x > 0) {
        if (col.GetParagraphFromCursor(m_content->scrollPosition(), probe, range) && range.Begin() != target.x)
            break;
        --probe.x;
    }
    target = TCursor(range.Begin(), 0);
    move = true;
    if (mi::shift(event))
        extend = true;
    else
        clearSelection();
}

// Works out the new selection from the caret's old and new positions. The end of the old selection
// that the caret did not stand on is the fixed one. With 4..9 selected and the caret at 9, moving
// to 2 gives 2..4; with the caret at 4, moving to 12 gives 9..12. If the old caret was at neither
// end, the selection becomes empty.
void UIMultiLineEdit::UpdateSelection(const TCursor& newPosition, const TCursor& oldPosition) {
    if (m_trackWordClicks || !m_acceptCursor)
        return;
    const int n = newPosition.x, o = oldPosition.x;
    TSelection next;
    if (m_wordAnchorActive && m_wordAnchor.Begin() != m_wordAnchor.End()) {
        // While a word anchor is active, the word from the double click stays selected whichever
        // way the mouse goes. For an anchor 4..9, dragging to 12 gives 4..12 and dragging to 2
        // gives 2..9.
        next = TSelection(std::min(n, m_wordAnchor.Begin()), std::max(n, m_wordAnchor.End()));
    } else if (m_wordAnchorActive || m_selection.Begin() == m_selection.End()) {
        m_wordAnchorActive = false;
        next = TSelection(std::min(n, o), std::max(n, o));
    } else if (o == m_selection.Begin()) {
        next = TSelection(std::min(n, m_selection.End()), std::max(n, m_selection.End()));
    } else if (o == m_selection.End()) {
        next = TSelection(std::min(n, m_selection.Begin()), std::max(n, m_selection.Begin()));
    } else {
        next = TSelection(0, 0);
    }
    SetSelection(next);
}

// Mouse

bool UIMultiLineEdit::OnMouseButtonPressed(IEvent* event) {
    if (event->m_key != mi::kLeftButton)
        return false;
    const int64_t now = m_clock != nullptr ? m_clock() : OS_GetCurrentTime();
    // A press soon after a double click is the third click. The unsigned cast turns a negative
    // difference, from a clock that was set back, into a huge number, so it does not count. Zero
    // in m_lastDoubleClick means that none is pending.
    if (uint64_t(now - m_lastDoubleClick) <= uint64_t(mi::kTripleClickMs) && m_lastDoubleClick != 0) {
        m_lastDoubleClick = 0;
        selectParagraph();
        return false;
    }
    m_mouseSelecting = false;
    m_wordAnchorActive = false;
    tPoint<float> point(float(event->m_x), float(event->m_y));
    ITransform2d toWorld;
    if (GetCanvasToWorldTransform(toWorld, false))
        toWorld.Transform(point);
    const FileBase* scene = GetFileBase();
    // The two uses exclude each other: an edit that tracks word clicks reports what was hit, and
    // one that accepts a caret starts a selection.
    if (m_trackWordClicks && scene != nullptr && scene->IsActive())
        trackWordClicks(point);
    if (!m_trackWordClicks && m_acceptCursor)
        beginActiveSelection(point, event);
    return false;
}

void UIMultiLineEdit::beginActiveSelection(tPoint<float> point, IEvent* event) {
    m_mouseSelecting = true;
    // The caret's place has to be saved before MoveCursor replaces it, as a click with Shift
    // extends the selection from there.
    const TCursor before = m_cursor;
    TCursor position;
    mapPixelsToCursor(point, position, false);
    MoveCursor(position);
    if (mi::shift(event))
        UpdateSelection(position, before);
    else
        clearSelection();
}

bool UIMultiLineEdit::OnBrowseOver(IEvent* event) {
    if (!m_acceptCursor || !event->IsKeyPressed(mi::kLeftButton))
        return false;
    tPoint<float> point(float(event->m_x), float(event->m_y));
    ITransform2d toWorld;
    if (GetCanvasToWorldTransform(toWorld, false))
        toWorld.Transform(point);
    TCursor position;
    mapPixelsToCursor(point, position, false);
    // Mouse moves within the same text position are ignored, which saves a redraw and a change of
    // the selection for each pixel.
    if (position.x == m_cursor.x && position.y == m_cursor.y)
        return false;
    const TCursor previous = m_cursor;
    MoveCursor(position);
    UpdateSelection(position, previous);
    return false;
}

bool UIMultiLineEdit::OnMouseButtonDblClick(IEvent* event) {
    if (event->m_key != mi::kLeftButton || m_trackWordClicks || !m_acceptCursor || mi::shift(event))
        return false;
    // A window system that counts clicks reports the third one as another multiple click: within the triple
    // click's time it is the triple click.
    const int64_t now = m_clock != nullptr ? m_clock() : OS_GetCurrentTime();
    if (m_lastDoubleClick != 0 && uint64_t(now - m_lastDoubleClick) <= uint64_t(mi::kTripleClickMs)) {
        m_lastDoubleClick = 0;
        selectParagraph();
        return false;
    }
    tPoint<float> point(float(event->m_x), float(event->m_y));
    ITransform2d toWorld;
    if (GetCanvasToWorldTransform(toWorld, false))
        toWorld.Transform(point);
    beginWordSelect(point);
    m_lastDoubleClick = m_clock != nullptr ? m_clock() : OS_GetCurrentTime();
    // A double click at the clock's very start still counts.
    if (m_lastDoubleClick == 0)
        m_lastDoubleClick = 1;
    return false;
}

void UIMultiLineEdit::beginWordSelect(const tPoint<float>& point) {
    TCursor position;
    mapPixelsToCursor(point, position, false);
    clearSelection();
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    unsigned w = 0, letter = 0;
    if (!col.GetWordFromCursor(m_content->scrollPosition(), position, w, letter, true))
        return;
    TSelection word;
    col.GetSelectionForWord(w, word);
    // SetSelection comes before the anchor is taken, because the anchor copies m_selection. The
    // caret is put at the word's start, and further dragging then extends from the anchor by way
    // of UpdateSelection.
    SetSelection(word);
    MoveCursor(TCursor(word.Begin(), 0));
    m_mouseSelecting = true;
    m_wordAnchorActive = true;
    m_wordAnchor = m_selection;
}

void UIMultiLineEdit::selectParagraph() {
    m_content->updateIfDirty();
    TSelection range;
    m_content->activeColumn().GetParagraphFromCursor(m_content->scrollPosition(), m_cursor, range);
    SetSelection(range);
    // The selection is reported right here, so the pending mark is taken back at the end. Without
    // that, the next key release would report it a second time.
    m_selectionReportPending = true;
    MoveCursor(m_cursor);
    ScrollToCursor();
    invokeOnTextSelected();
    m_selectionReportPending = false;
}

void UIMultiLineEdit::invokeOnTextSelected() {
    // Empty and reversed selections are not reported.
    if (m_selection.Begin() >= m_selection.End())
        return;
    m_content->updateIfDirty();
    QXString<wchar_t> wide;
    m_content->activeColumn().GetText(wide, m_selection);
    QXString<char> text;
    NarrowString(text, wide);
    InvokeNodeMethodWithParams(m_textSelectedMethod, {NodeProps::NodeValue(this), IVariant(text),
                                                      IVariant(m_selection.Begin()), IVariant(m_selection.End())});
}

// Reports a click either as a word click or as a plain click with its position. The point must lie
// between the top and bottom of the place found, so a click in the empty space below the text does
// not count as one on the nearest word. When no position is found, the plain click carries -1, -1.
void UIMultiLineEdit::trackWordClicks(tPoint<float>& point) {
    TCursor position;
    bool word = false;
    HitTestReturn hit;
    if (!pixelsToCursor(point, position, true)) {
        position = TCursor(-1, -1);
    } else {
        tPoint<float> at;
        tRect<float> box;
        TCursor probe = position;
        mapCursorToPixels(probe, at, &box);
        if (point.y >= box.top && point.y <= box.bottom) {
            m_content->updateIfDirty();
            TCol& col = m_content->activeColumn();
            unsigned w = 0, letter = unsigned(-1);
            const bool found = col.GetWordFromCursor(m_content->scrollPosition(), position, w, letter, true);
            if (found && w != 0) {
                word = true;
                hit.wordIndex = int32_t(w);
                hit.letterIndex = int32_t(letter);
                if (w <= col.GetNumberOfWords() + 1) {
                    QXString<wchar_t> text;
                    TSelection range;
                    col.GetWord(w, text, range);
                    NarrowString(hit.word, text);
                    hit.wordBegin = range.Begin();
                    hit.wordEnd = range.End();
                    if (letter < hit.word.size())
                        hit.letter = QXString<char>(hit.word.substr(letter, 1));
                }
            }
        }
    }
    // The selection goes before the script is called, and the hit has been copied into local
    // values by then, so the script is free to change the edit's text.
    clearSelection();
    if (word)
        InvokeNodeMethodWithParams(m_wordClickedMethod,
                                   {NodeProps::NodeValue(this), IVariant(hit.word), IVariant(hit.letter),
                                    IVariant(unsigned(hit.wordIndex)), IVariant(unsigned(hit.letterIndex)),
                                    IVariant(hit.wordBegin), IVariant(hit.wordEnd)});
    else
        InvokeNodeMethodWithParams(m_clickedMethod, {NodeProps::NodeValue(this), IVariant(position.x),
                                                     IVariant(position.y), IVariant(point.x), IVariant(point.y)});
}

// Key releases: the clipboard

void UIMultiLineEdit::copySelectionToClipboard() {
    m_content->updateIfDirty();
    QXString<wchar_t> wide;
    // The selection may run backwards, so its ends are put in order before the text is fetched.
    m_content->activeColumn().GetFormattedText(wide, mi::ordered(m_selection), false);
    QXString<char> text;
    NarrowString(text, wide);
    OS_SetClipboardText(text);
}

bool UIMultiLineEdit::OnButtonReleased(IEvent* event) {
    const bool leftButton = event->m_key == mi::kLeftButton && event->m_subtype != IEvent::kSubtypeKeyboard;
    if (leftButton) {
        // Ends a drag begun by a press or a double click and reports the selection once. A release
        // without such a drag reports nothing here.
        if (m_mouseSelecting) {
            m_mouseSelecting = false;
            m_wordAnchorActive = false;
            m_wordAnchor = TSelection();
            invokeOnTextSelected();
        }
        return false;
    }
    // The remembered letter counts even if Control is no longer down. Control+C with Control let
    // go first still copies when C comes up. The letter is forgotten on its own release, so a
    // later plain one does not act as a command.
    const bool control = (event->m_modifiers & IEvent::kModCtrl) != 0 ||
                         (event->m_key != 0 && event->m_key == m_letterWithControl);
    if (event->m_key == m_letterWithControl)
        m_letterWithControl = 0;
    if (control) {
        const bool copying = !m_trackWordClicks && m_acceptCursor && GetAllowCopyPaste();
        switch (event->m_key) {
        case mi::kSelectAll:
            if (!m_trackWordClicks && m_acceptCursor) {
                SetSelection(TSelection(0, GetRange()));
                m_selectionReportPending = true;
                MoveCursor(m_cursor);
                ScrollToCursor();
            }
            break;
        case mi::kCopy:
            // Copying needs a selection that is not empty, so the clipboard keeps its content when
            // nothing is selected.
            if (copying && m_selection.Begin() != m_selection.End())
                copySelectionToClipboard();
            break;
        case mi::kPaste:
            if (onPaste())
                onTextChanged(true);
            break;
        case mi::kCut:
            if (copying && !m_readOnly && m_selection.Begin() != m_selection.End()) {
                copySelectionToClipboard();
                // Read-only text is copied but stays, as it does for Delete and Backspace.
                m_content->updateIfDirty();
                const TSelection range = mi::ordered(m_selection);
                if (!holdsReadOnly(range) &&
                    ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(this, range, false)))
                    onTextChanged(true);
            }
            break;
        default:
            break;
        }
    }
    // Every key release comes through here, so a selection extended by keys or by select-all is
    // reported once, after the key goes up.
    if (m_selectionReportPending) {
        invokeOnTextSelected();
        m_selectionReportPending = false;
    }
    return false;
}

// Typing

void UIMultiLineEdit::notifyListeners(const INotificationReason& reason) {
    INotificationMsg message(reason, *this);
    NotifyListeners(message);
}

void UIMultiLineEdit::refuseForSize() {
    OS_Beep();
    notifyListeners(MaxSizeKeyReason());
}

bool UIMultiLineEdit::holdsReadOnly(const TSelection& range) {
    m_content->updateIfDirty();
    // The column answers row by row and says "none" for a read-only row beside a plain one; the runs say it.
    if (m_content->activeColumn().GetReadOnly(range) != 0)
        return true;
    // The parsed runs are a second check: a single read-only run anywhere in the range is enough
    // for true. Delete, Backspace, Cut, typing, Tab and paste all ask this before they remove
    // anything.
    std::list<TSelection> ranges;
    for (bool readOnly : m_content->parseRunProps(MleContentMgr::kReadOnly, range, ranges).readOnly)
        if (readOnly)
            return true;
    return false;
}

// With the prefilter on, the script sees each character and its answer replaces it, of which only
// the first code point is used. A result of 0 makes the caller insert nothing.
unsigned UIMultiLineEdit::prefilterKey(unsigned ch, IEvent* event) {
    if (!m_prefilter)
        return ch;
    const IVariant answer = InvokeNodeMethodWithParams(
        m_prefilterKeysMethod, {NodeProps::NodeValue(this), IVariant(ch), IVariant(IPtr(event))});
    return mi::firstCodePoint(answer.toString());
}

// One editable neighbour is enough. At position 0 there is no character before, so the one after
// decides; at the end of the text the one after does not exist, so only the one before counts. In
// a text of 5 characters, position 5 would need 5..6, which is past the end, and is refused if
// character 4 is read-only. Callers skip this check for empty text.
bool UIMultiLineEdit::neighboursAllowInsert(const TCursor& at, unsigned charCount) {
    const TSelection before(at.x - 1, at.x);
    if (before.Begin() >= 0 && !holdsReadOnly(before))
        return true;
    const TSelection after(at.x, at.x + 1);
    if (int64_t(after.End()) > int64_t(charCount))
        return false;
    return !holdsReadOnly(after);
}

// The address is read before the command is moved away. With undo off the command may already be
// gone when this returns, so the result serves as a mark for comparing and testing against null,
// and must not be dereferenced.
const MLECommand* UIMultiLineEdit::recordInsert(std::unique_ptr<MLECommand> command) {
    const MLECommand* raw = command.get();
    return ExecuteCommand(std::move(command)) ? raw : nullptr;
}

void UIMultiLineEdit::takeBackTyped(const TCursor& at, const TCursor& caret, const TCursor& scroll) {
    // The command is undone and dropped, so that the history keeps matching the text; with undo off the
    // command is gone already and the character is removed directly.
    if (!m_undo->TakeBack(m_lastTyped) && m_undo->GetMaxUndoLevels() <= 0 && m_lastTyped != nullptr &&
        m_content->activeColumn().Remove(at))
        m_content->markDirty();
    m_lastTyped = nullptr;
    // Caret and scroll position go back to what they were before the key, since inserting the
    // character may have moved both. The scroll position is written directly, as ScrollTo would
    // also touch the scroll bar.
    m_cursor = caret;
    if (m_content->scrollPosition().x != scroll.x || m_content->scrollPosition().y != scroll.y) {
        m_content->scrollPosition() = scroll;
        m_content->markDirty();
    }
    refuseForSize();
}

// Handles typed characters, with Backspace, Escape and Tab split off first. The limit on
// characters is checked before the insertion, but the limit on rows only after it, because
// wrapping is known only once the text is laid out; a character that makes too many rows is then
// taken back.
bool UIMultiLineEdit::OnKeyboardChar(IEvent* event) {
    const auto ch = unsigned(event->m_key);
    TCol& col = m_content->activeColumn();
    switch (ch) {
    case mi::kBackspace:
        if (m_readOnly)
            return true;
        if (m_selection.Begin() == m_selection.End()) {
            // At the start of the text there is nothing to remove, and the key still counts as
            // handled.
            if (m_cursor.x <= 0)
                return true;
            const TSelection before(m_cursor.x - 1, m_cursor.x);
            m_content->updateIfDirty();
            if (holdsReadOnly(before))
                return true;
            ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(this, before, false));
        } else {
            m_content->updateIfDirty();
            const TSelection range = mi::ordered(m_selection);
            if (holdsReadOnly(range))
                return true;
            ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(this, range, true));
        }
        onTextChanged(true);
        return true;
    case mi::kEscape:
        clearSelection();
        return true;
    case mi::kTab:
        return OnKeyboardTab();
    default:
        break;
    }
    if (m_readOnly || (event->m_modifiers & (IEvent::kModAlt | IEvent::kModCtrl)) != 0)
        return false;
    m_content->updateIfDirty();
    const int n = col.GetRange();
    // The selection will be replaced, so its length does not count. With a limit of 100 and 100
    // characters present, a key is refused, but with 3 of them selected the count is 97 and it
    // goes in.
    if (uint32_t(n - mi::lengthOf(m_selection)) >= m_maxChars) {
        refuseForSize();
        return false;
    }
    const TCursor scroll = m_content->scrollPosition();
    const TCursor caret = m_cursor;
    m_lastTyped = nullptr;
    if (!OnInsertKeyboardChar(ch, event, caret, unsigned(n)))
        return false;
    m_content->updateIfDirty();
    // A negative m_maxLines means no limit on rows.
    if (m_maxLines < 0 || col.GetRowCount() <= unsigned(m_maxLines))
        return true;
    takeBackTyped(m_typedAt, caret, scroll);
    return false;
}

bool UIMultiLineEdit::OnInsertKeyboardChar(unsigned ch, IEvent* event, TCursor at, unsigned charCount) {
    // The filter runs before the selection is removed, so the script still sees the old text and
    // selection.
    ch = prefilterKey(ch, event);
    TCol& col = m_content->activeColumn();
    bool removed = false;
    if (m_selection.Begin() != m_selection.End()) {
        m_undo->StartUndoSequence();
        m_content->updateIfDirty();
        const TSelection range = mi::ordered(m_selection);
        if (holdsReadOnly(range))
            return false;
        removed = ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(this, range, true));
    }
    // The neighbours of the place the character goes: after a removed selection, the caret stands at its begin
    // and the count has shrunk (the old caret's neighbours would be other characters by then).
    if (removed) {
        m_content->updateIfDirty();
        at = m_cursor;
        charCount = unsigned(col.GetRange());
    }
    if (charCount != 0 && !neighboursAllowInsert(at, charCount))
        return false;
    // The place is read from m_cursor, which the removal above may have moved. It is kept in
    // m_typedAt for the caller, which needs it if the row limit is passed.
    const TCursor insertAt = m_cursor;
    const MLECommand* inserted = nullptr;
    if (ch == mi::kReturn)
        inserted = recordInsert(std::make_unique<MLEInsertLineBreakCommand>(this, insertAt));
    else if (ch != 0)
        inserted = recordInsert(
            std::make_unique<MLEInsertTextCommand>(this, insertAt, QXString<wchar_t>(1, wchar_t(ch))));
    bool result = removed;
    if (inserted != nullptr) {
        m_lastTyped = inserted;
        m_typedAt = insertAt;
        m_content->updateIfDirty();
        // The new character is editable even next to read-only text. (The range after the caret as it was
        // would, after a removed selection, hold some other character and take away its protection.)
        col.SetReadOnly(TSelection(insertAt.x, insertAt.x + 1), false);
        m_content->markDirty();
        result = true;
    }
    if (result)
        onTextChanged(true);
    m_undo->StopUndoSequence();
    return result;
}

bool UIMultiLineEdit::OnKeyboardTab() {
    // Listeners hear of the key in every case, even when the edit then leaves it unhandled. Tab
    // becomes text only in content version 2 or later, when the edit is no tab stop, has the
    // keyboard focus and is not read-only.
    notifyListeners(TabKeyReason());
    if (m_contentVersion < 2 || GetTabStop() || theRuntime == nullptr ||
        theRuntime->GetActorWithKeyboardFocus() != this || m_readOnly)
        return false;
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    const int n = col.GetRange();
    if (uint32_t(n - mi::lengthOf(m_selection)) >= m_maxChars) {
        refuseForSize();
        return true;
    }
    if (m_selection.Begin() != m_selection.End()) {
        m_undo->StartUndoSequence();
        m_content->updateIfDirty();
        const TSelection range = mi::ordered(m_selection);
        // As for a typed character, a selection holding read-only text is not replaced.
        if (holdsReadOnly(range))
            return true;
        ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(this, range, true));
        m_content->updateIfDirty();
    }
    const int left = col.GetRange();
    if (left != 0 && !neighboursAllowInsert(m_cursor, unsigned(left)))
        return true;
    // Taken after the selection has been removed, so taking the tab back returns to that state.
    const TCursor scroll = m_content->scrollPosition();
    const TCursor caret = m_cursor;
    const TCursor at = m_cursor;
    m_lastTyped = recordInsert(std::make_unique<MLEInsertTabCommand>(this, at, unsigned(m_content->tabSize())));
    if (m_lastTyped != nullptr) {
        m_content->updateIfDirty();
        if (m_maxLines >= 0 && col.GetRowCount() > unsigned(m_maxLines))
            takeBackTyped(at, caret, scroll);
        onTextChanged(true);
    }
    m_undo->StopUndoSequence();
    return true;
}

// Paste

bool UIMultiLineEdit::onPaste() {
    if (m_trackWordClicks || !m_acceptCursor || m_readOnly || !GetAllowCopyPaste())
        return false;
    QXString<char> narrow;
    if (!OS_GetClipboardText(narrow))
        return false;
    QXString<wchar_t> text;
    WidenString(text, narrow);
    const TCursor caret = m_cursor;
    m_content->updateIfDirty();
    TCol& col = m_content->activeColumn();
    const int keep = col.GetRange();
    const bool hasSelection = m_selection.Begin() != m_selection.End();
    const int64_t selected = mi::lengthOf(m_selection);
    const int64_t total = int64_t(GetRange()) + int64_t(text.size()) - selected;
    // Text that would reach the limit is cut. With a selection it may be no longer than what it
    // replaces: for a limit of 10, a full text and 3 selected, 5 pasted characters become 3.
    // Without a selection it gets the room left: with 7 characters present, 3 of the 5 go in.
    if (uint64_t(total) >= uint64_t(m_maxChars)) {
        if (hasSelection) {
            text = text.substr(0, size_t(selected));
        } else {
            const int64_t room = int64_t(m_maxChars) - GetRange();
            if (room <= 0) {
                refuseForSize();
                return false;
            }
            text = text.substr(0, size_t(room));
        }
    }
    // The paste is one undo step: the selection's removal, the insertion and what the line limit cuts. Without
    // a selection, a sequence that a script opened takes it.
    const bool ownSequence = hasSelection || m_undo->openSequence() == nullptr;
    if (ownSequence)
        m_undo->StartUndoSequence();
    if (hasSelection) {
        m_content->updateIfDirty();
        const TSelection range = mi::ordered(m_selection);
        // Read-only text is not replaced: nothing is pasted over it.
        if (holdsReadOnly(range)) {
            m_undo->StopUndoSequence();
            return false;
        }
        ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(this, range, true));
    }
    m_content->updateIfDirty();
    if (col.GetRange() != 0 && !neighboursAllowInsert(m_cursor, unsigned(col.GetRange()))) {
        const bool removed = hasSelection;
        if (ownSequence)
            m_undo->StopUndoSequence();
        // The removed selection is a change in itself, even though nothing could be inserted.
        return removed;
    }
    bool changed = !text.empty() && ExecuteCommand(std::make_unique<MLEInsertTextCommand>(this, m_cursor, text));
    // The count from before the paste is passed along with the request to cut by rows. If the
    // caret ends up where it started, the paste is treated as having changed nothing.
    if (truncateContentByMaxLines(keep)) {
        refuseForSize();
        if (m_cursor.x == caret.x && m_cursor.y == caret.y)
            changed = false;
    }
    if (ownSequence)
        m_undo->StopUndoSequence();
    return changed;
}

// Programming interface

void UIMultiLineEdit::SetFormattedText(const QXString<wchar_t>& text) {
    m_content->activeColumn().SetFormattedText(text);
    m_content->markDirty();
    // Recorded commands refer to positions in the old text, so the history is dropped once the
    // whole text has been replaced.
    m_undo->Forget();
    onTextChanged(true);
}

// Input-method hooks: the composition changes the column directly.

void UIMultiLineEdit::StartComposition() {
    MImeScreenComponent::StartComposition();
    m_compositionStart = m_cursor;
    m_compositionLength = 0;
}

void UIMultiLineEdit::EndComposition() {
    MImeScreenComponent::EndComposition();
    m_compositionStart = m_cursor;
    m_compositionLength = 0;
}

// Replaces the range of the running composition, or inserts at the caret when nothing has been
// composed yet and the caret has not moved. The history is dropped, since the change is not
// recorded as a command.
bool UIMultiLineEdit::putComposition(const QXString<wchar_t>& text) {
    TCol& col = m_content->activeColumn();
    const TCursor p = m_cursor;
    const bool changed =
        (m_compositionStart.x != p.x || m_compositionStart.y != p.y || m_compositionLength != 0)
            ? col.Replace(TSelection(m_compositionStart.x, m_compositionStart.x + m_compositionLength), text)
            : col.Insert(p, text);
    if (changed) {
        m_content->markDirty();
        m_undo->Forget();
    }
    return changed;
}

void UIMultiLineEdit::SetCompositionString(const CompositionInfo& info) {
    if (info.m_text.empty())
        return;
    putComposition(info.m_text);
    // The new length is stored so that the next string replaces exactly this one.
    m_compositionLength = int32_t(info.m_text.size());
    TCursor p = m_cursor;
    // The offset leads from the present caret to the composition's start plus the input method's
    // own caret. With a start of 5, an inner caret of 2 and the caret at 5, the offset is 2 and it
    // ends at 7.
    offsetACursor(p, info.m_cursor + m_compositionStart.x - p.x);
    MoveCursor(p);
}

void UIMultiLineEdit::SetResultString(const QXString<wchar_t>& text) {
    if (text.empty())
        return;
    putComposition(text);
    // The caret follows the committed text, however long the composition it replaced was.
    TCursor p = m_cursor;
    offsetACursor(p, m_compositionStart.x + int32_t(text.size()) - p.x);
    MoveCursor(p);
    // The committed text is now ordinary text: the next composition starts empty behind it and
    // does not replace it.
    m_compositionStart = p;
    m_compositionLength = 0;
    markRedraw();
}

// Word clips

void UIMultiLineEdit::PlayWordClip(ISequence* clips, IActorTransitions* transitions, int word) {
    if (clips == nullptr || transitions == nullptr)
        return;
    const std::vector<uint32_t> holds = transitions->GetHoldCounts();
    const std::vector<const QXString<char>*> targets = transitions->GetTransitions();
    if (holds.empty() || targets.empty())
        return;
    // The two lists are read in step, so the shorter one sets the limit.
    const size_t count = std::min(holds.size(), targets.size());
    int64_t t = 0, start = 0, end = 0;
    int words = 0;
    for (size_t k = 0; k < count; ++k) {
        start = t;
        end = t + holds[k];
        t = end;
        if (targets[k] == AppStr::shighlightNextWord)
            ++words;
        // A word of 0 or less takes the first transition. A word beyond the last one leaves the
        // span of the last transition.
        if (word <= 0 || words >= word)
            break;
    }
    const auto children = unsigned(clips->GetNumChildren());
    unsigned chosen = children;
    int64_t s = 0;
    for (unsigned j = 0; j < children; ++j) {
        const int64_t childEnd = s + clips->GetHoldCount(int(j));
        if (s <= start && start < childEnd) {
            // Too short a rest in a clip moves the whole span to the start of the next one. For
            // 40..100 and clips of 50 and 200, only 10 are left in the first, so the span becomes
            // 50..110, and the second clip plays 0..60 in its own time. The end is also cut to the
            // clip's end.
            if (childEnd - start >= mi::kShortestChunk) {
                chosen = j;
                end = std::min(end, childEnd) - s;
                start -= s;
                break;
            }
            end += childEnd - start;
            start = childEnd;
        }
        s = childEnd;
    }
    // No clip covers the start, for example because the sequence is shorter than the transitions,
    // and nothing is played.
    if (chosen >= children)
        return;
    ISceneGNode* node = clips->GetChildren()[chosen];
    if (node != nullptr && node->GetType() == mi::kProtoRefType) {
        auto* proto = static_cast<IProtoRef*>(node);
        // A reference has to load what it refers to before its first child can be used. If it has
        // none, the node becomes null and the check below ends the matter.
        proto->LoadDependency();
        node = proto->GetNumChildren() > 0 ? proto->GetChildren()[0] : nullptr;
    }
    if (node != nullptr && node->GetType() == mi::kAudioTrackType)
        static_cast<IAudioTrack2*>(node)->playChunk(unsigned(start), unsigned(end));
}
