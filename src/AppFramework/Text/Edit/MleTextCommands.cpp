/*
 * Carries out and reverses text changes on the target's active column. A text change marks the
 * content dirty, clears the selection and moves the caret. A tab run and a row break each take one
 * column position, so the commands reckon with cursor.x alone. Run copies are taken through the
 * target's CloneSelection: after an insertion, to know how much undo must remove, and before a
 * removal, to have something to put back. Undo and redo address the text by saved positions, so
 * they need the column as the preceding step left it.
 */
#include "AppFramework/Text/Edit/MleTextCommands.h"

#include <algorithm>

#include "AppFramework/Text/TRun.h"

// Clones each run the selection touches and trims the clone to the selected part, so the column's
// own runs stay unchanged and the caller owns the copies. Pending changes are laid out first,
// since the runs and their positions are read from the column.
MleRunCopies MleCloneSelection(MleContentMgr& content, const TSelection& selection) {
    content.updateIfDirty();
    std::list<TRun*> runs;
    std::list<TSelection> spans;
    content.activeColumn().GetRunsInSelection(runs, spans, selection);
    // A selection may run backwards, so its ends are ordered before anything is measured against
    // them.
    const int lower = std::min(selection.Begin(), selection.End());
    const int upper = std::max(selection.Begin(), selection.End());
    MleRunCopies copies;
    auto span = spans.begin();
    for (TRun* run : runs) {
        // The spans are walked in step with the runs; each one's begin is taken as the column
        // position where its run starts.
        const int start = (span++)->Begin();
        std::unique_ptr<TRun> copy(run->Clone());
        QXString<wchar_t> text;
        copy->GetTextQuick(text);
        // A paragraph's line end follows the run's characters: inside the run's range in the second
        // generation, as the row break just after it in the first. The copy keeps it only when the selection
        // reaches past it.
        const int length = std::min(run->GetRange(), int(text.size()));
        // Selected part in the run's own characters: for a run at 10 with 5 characters and a
        // selection from 12 to 14, head is 2 and end is 4, so two characters stay. The clamps keep
        // both within the run when the selection starts before it or ends after it.
        const int head = std::clamp(lower - start, 0, length);
        const int end = std::clamp(upper - start, head, length);
        // For a run at 10 with 5 characters, an upper end of 15 drops the line end and 16 keeps
        // it.
        if (copy->GetHardReturn() && upper <= start + length)
            copy->SetHardReturn(false);
        if (head > 0 || end < length)
            copy->SetText(text.substr(size_t(head), size_t(end - head)));
        copies.push_back(std::move(copy));
    }
    return copies;
}

// ---- insert text ----

namespace {
// The column positions a run copy stands for: its characters and its line end. A second-generation run
// counts its line end in its range; a first-generation row break stands after the run.
int positionsOf(TRun& run) {
    QXString<wchar_t> text;
    run.GetTextQuick(text);
    // A run of 5 characters with a line end gives 6 either way: with a range of 5 the break is
    // added, with a range of 6 it is already counted.
    return run.GetRange() + (run.GetHardReturn() && run.GetRange() <= int(text.size()) ? 1 : 0);
}
} // namespace

MLEInsertTextCommand::MLEInsertTextCommand(MleCommandTarget* target, const TCursor& cursor,
                                           const QXString<wchar_t>& text)
    : MLECommand(target->multiLineEdit()), m_target(target), m_cursor(cursor), m_text(text) {}

bool MLEInsertTextCommand::ExecuteImplementation() {
    MleContentMgr& content = m_target->contentMgr();
    TCol& col = content.activeColumn();
    QXString<wchar_t> text = m_text;
    // With carriage returns gone, a CR LF pair makes one row break.
    text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
    // Works on a copy, because m_cursor has to keep the starting point for undo and for the redo
    // that executes again.
    TCursor cursor = m_cursor;
    bool inserted = true;
    // Each segment is offered to the column even when empty; only the segments decide the result.
    auto insertSegment = [&](const QXString<wchar_t>& segment) {
        if (col.Insert(cursor, segment))
            content.markDirty();
        else
            inserted = false;
        cursor.x += int(segment.size());
    };
    // A line's segments, each but the last followed by a tab run.
    auto insertLine = [&](const QXString<wchar_t>& line) {
        size_t from = 0;
        // For "a", a tab and "b" inserted at 4, "a" goes to 4, the tab run to 5 and "b" to 6, and
        // the cursor ends at 7.
        for (size_t tab = line.find(L'\t'); tab != QXString<wchar_t>::npos; tab = line.find(L'\t', from)) {
            insertSegment(line.substr(from, tab - from));
            col.InsertTabAt(cursor, unsigned(content.tabSize()));
            content.markDirty();
            cursor.x += 1;
            from = tab + 1;
        }
        insertSegment(line.substr(from));
    };
    size_t from = 0;
    for (size_t feed = text.find(L'\n'); feed != QXString<wchar_t>::npos; feed = text.find(L'\n', from)) {
        insertLine(text.substr(from, feed - from));
        col.InsertReturnAt(cursor);
        content.markDirty();
        cursor.x += 1;
        from = feed + 1;
    }
    // Text that ends in a line feed has nothing left here, so no empty segment is offered after
    // the last break.
    if (from < text.size())
        insertLine(text.substr(from));
    if (!inserted)
        return false;
    // The cursor now stands behind the inserted text, so the copies span just the new positions,
    // row breaks and tab runs included. UndoImplementation gets its count from them.
    m_insertedRuns = m_target->CloneSelection(TSelection(m_cursor, cursor));
    m_target->clearSelection();
    m_target->MoveCursor(cursor);
    return true;
}

bool MLEInsertTextCommand::UndoImplementation() {
    if (m_insertedRuns.empty())
        return false;
    int count = 0;
    for (const auto& run : m_insertedRuns)
        count += positionsOf(*run);
    MleContentMgr& content = m_target->contentMgr();
    // The copies are counted rather than m_text, whose length still includes carriage returns that
    // never reached the column.
    const bool removed = content.activeColumn().Remove(TSelection(m_cursor.x, m_cursor.x + count));
    if (removed) {
        content.markDirty();
        m_target->MoveCursor(m_cursor);
        m_target->clearSelection();
    }
    return removed;
}

// ---- remove selection ----

MLERemoveSelectionCommand::MLERemoveSelectionCommand(MleCommandTarget* target, const TSelection& selection,
                                                     bool reselectOnUndo)
    : MLECommand(target->multiLineEdit()), m_target(target), m_selection(selection),
      m_reselectOnUndo(reselectOnUndo) {}

// Row count, run copies and alignments are all taken before Remove, since none of them can be read
// from the column afterwards.
bool MLERemoveSelectionCommand::ExecuteImplementation() {
    MleContentMgr& content = m_target->contentMgr();
    content.updateIfDirty();
    const int rowsBefore = int(content.activeColumn().GetRowCount());
    m_removedRuns = m_target->CloneSelection(m_selection);
    // The rows the selection touches, and the one its end begins: that paragraph joins the first one and
    // takes its alignment.
    const int lower = std::min(m_selection.Begin(), m_selection.End());
    const int upper = std::max(m_selection.Begin(), m_selection.End());
    // The one extra position brings in the row that begins at the selection's end: a selection
    // from 10 to 20 is asked for as 10 to 21.
    content.GetHorzAlign(TSelection(lower, upper + 1), m_rowRanges, m_rowAlignments);
    if (!content.activeColumn().Remove(m_selection))
        return false;
    content.markDirty();
    m_target->clearSelection();
    m_target->MoveCursor(TCursor(m_selection.Begin(), 0));
    // The removal has to be laid out before rows are counted again. Going from 10 rows to 7
    // scrolls by -3; with no row lost the scroll position is left alone.
    content.updateIfDirty();
    const int rowsAfter = int(content.activeColumn().GetRowCount());
    if (rowsAfter < rowsBefore)
        m_target->ScrollToRelative(0, rowsAfter - rowsBefore, false, true);
    return true;
}

bool MLERemoveSelectionCommand::UndoImplementation() {
    if (m_removedRuns.empty())
        return false;
    MleContentMgr& content = m_target->contentMgr();
    const TCursor at(m_selection.Begin(), 0);
    // Copies inserted last first at one position end up in their former order.
    for (auto it = m_removedRuns.rbegin(); it != m_removedRuns.rend(); ++it) {
        // A fresh clone goes in each time, so m_removedRuns still holds its runs when the removal
        // is undone again after a redo. Until the insertion succeeds the unique_ptr owns the clone
        // and frees it on the early return.
        std::unique_ptr<TRun> copy((*it)->Clone());
        if (!content.activeColumn().Insert(at, copy.get()))
            return false;
        copy.release(); // the row owns it now
        content.markDirty();
    }
    // The saved ranges are positions from before the removal, so they fit the column only once
    // every run is back. The two lists are paired in order, stopping at the shorter.
    auto alignment = m_rowAlignments.begin();
    for (const TSelection& row : m_rowRanges) {
        if (alignment == m_rowAlignments.end())
            break;
        content.activeColumn().SetHorzAlign(row, *alignment++);
    }
    m_target->MoveCursor(TCursor(m_selection.End(), 0));
    if (m_reselectOnUndo)
        m_target->SetSelection(m_selection);
    else
        m_target->clearSelection();
    return true;
}

// The copies and alignments from the first execution still serve the next undo, because undo has
// put the same text back at the same positions.
bool MLERemoveSelectionCommand::RedoImplementation() {
    MleContentMgr& content = m_target->contentMgr();
    const bool removed = content.activeColumn().Remove(m_selection);
    if (removed) {
        content.markDirty();
        m_target->clearSelection();
        m_target->MoveCursor(TCursor(m_selection.Begin(), 0));
    }
    return removed;
}

// ---- line break and tab ----

namespace {
// Removes the one position at the cursor; on success the caret goes back to it.
bool removeOneAt(MleCommandTarget& target, const TCursor& cursor) {
    MleContentMgr& content = target.contentMgr();
    const bool removed = content.activeColumn().Remove(TSelection(cursor.x, cursor.x + 1));
    if (removed) {
        content.markDirty();
        target.MoveCursor(cursor);
        target.clearSelection();
    }
    return removed;
}
} // namespace

MLEInsertLineBreakCommand::MLEInsertLineBreakCommand(MleCommandTarget* target, const TCursor& cursor)
    : MLECommand(target->multiLineEdit()), m_target(target), m_cursor(cursor) {}

bool MLEInsertLineBreakCommand::ExecuteImplementation() {
    // The result is not needed; in the multi-line edit GetRange lays out pending changes, so the
    // break goes into an up-to-date column.
    m_target->GetRange();
    m_target->contentMgr().activeColumn().InsertReturnAt(m_cursor);
    m_target->contentMgr().markDirty();
    m_target->clearSelection();
    m_target->MoveCursor(TCursor(m_cursor.x + 1, m_cursor.y));
    return true;
}

bool MLEInsertLineBreakCommand::UndoImplementation() { return removeOneAt(*m_target, m_cursor); }

MLEInsertTabCommand::MLEInsertTabCommand(MleCommandTarget* target, const TCursor& cursor, unsigned tabSetting)
    : MLECommand(target->multiLineEdit()), m_target(target), m_cursor(cursor), m_tabSetting(tabSetting) {}

bool MLEInsertTabCommand::ExecuteImplementation() {
    // Called for its layout, as in the line break command.
    m_target->GetRange();
    m_target->contentMgr().activeColumn().InsertTabAt(m_cursor, m_tabSetting);
    m_target->contentMgr().markDirty();
    m_target->clearSelection();
    m_target->MoveCursor(TCursor(m_cursor.x + 1, m_cursor.y));
    return true;
}

bool MLEInsertTabCommand::UndoImplementation() { return removeOneAt(*m_target, m_cursor); }

// ---- vertical alignment ----

MLESetVAlignCommand::MLESetVAlignCommand(MleCommandTarget* target, int32_t alignment)
    : MLECommand(target->multiLineEdit()), m_target(target), m_newAlignment(alignment) {}

bool MLESetVAlignCommand::ExecuteImplementation() {
    TCol& col = m_target->contentMgr().activeColumn();
    // Read on every execution, so a redo saves the alignment it replaces anew.
    m_oldAlignment = col.GetVertAlign();
    col.SetVertAlign(m_newAlignment);
    m_target->contentMgr().markDirty();
    return true;
}

bool MLESetVAlignCommand::UndoImplementation() {
    m_target->contentMgr().activeColumn().SetVertAlign(m_oldAlignment);
    m_target->contentMgr().markDirty();
    return true;
}
