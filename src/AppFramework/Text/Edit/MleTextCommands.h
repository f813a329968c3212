// The multi-line edit's text commands: inserting text (tabs and line feeds become tab runs and row breaks,
// carriage returns are dropped), removing a selection, inserting one row break or one tab run, and setting
// the column's vertical alignment. Each keeps what its undo needs: copies of the runs it inserted or removed,
// or the alignment it replaced. They change the target's active column, whichever generation it is.
#pragma once

#include "AppFramework/Text/Edit/MleCommandTarget.h"

class MLEInsertTextCommand : public MLECommand {
public:
    MLEInsertTextCommand(MleCommandTarget* target, const TCursor& cursor, const QXString<wchar_t>& text);

    const MleRunCopies& insertedRuns() const { return m_insertedRuns; }

protected:
    // Inserts the text segment by segment at the cursor; true when every text segment went in, and only then are
    // the inserted runs copied for undo and the caret put after the text.
    bool ExecuteImplementation() override;
    // Removes as many characters from the cursor as the copies hold; false when there are none.
    bool UndoImplementation() override;
    bool RedoImplementation() override { return ExecuteImplementation(); }

private:
    MleCommandTarget* m_target;
    MleRunCopies m_insertedRuns;
    TCursor m_cursor;
    QXString<wchar_t> m_text;
};

class MLERemoveSelectionCommand : public MLECommand {
public:
    MLERemoveSelectionCommand(MleCommandTarget* target, const TSelection& selection, bool reselectOnUndo);

    const MleRunCopies& removedRuns() const { return m_removedRuns; }

protected:
    // Copies the selected runs, removes the selection, and scrolls up by the rows that went with it.
    bool ExecuteImplementation() override;
    // Inserts fresh copies of the saved runs back at the selection's begin (last first) and gives the rows
    // their alignments back; the caret goes to the selection's end, which is selected again when asked.
    bool UndoImplementation() override;
    // Removes the selection again without copying.
    bool RedoImplementation() override;

private:
    MleCommandTarget* m_target;
    MleRunCopies m_removedRuns;
    TSelection m_selection;
    bool m_reselectOnUndo;
    // Run copies do not hold the alignment of the rows they came from, nor of the paragraph after the selection
    // that the removal joins to the first; the rows' own alignments are given back too.
    std::list<TSelection> m_rowRanges;
    std::vector<int32_t> m_rowAlignments;
};

class MLEInsertLineBreakCommand : public MLECommand {
public:
    MLEInsertLineBreakCommand(MleCommandTarget* target, const TCursor& cursor);

protected:
    bool ExecuteImplementation() override;
    bool UndoImplementation() override;
    bool RedoImplementation() override { return ExecuteImplementation(); }

private:
    MleCommandTarget* m_target;
    TCursor m_cursor;
};

class MLEInsertTabCommand : public MLECommand {
public:
    MLEInsertTabCommand(MleCommandTarget* target, const TCursor& cursor, unsigned tabSetting);

protected:
    bool ExecuteImplementation() override;
    bool UndoImplementation() override;
    bool RedoImplementation() override { return ExecuteImplementation(); }

private:
    MleCommandTarget* m_target;
    TCursor m_cursor;
    unsigned m_tabSetting;
};

class MLESetVAlignCommand : public MLECommand {
public:
    MLESetVAlignCommand(MleCommandTarget* target, int32_t alignment);

protected:
    bool ExecuteImplementation() override;
    bool UndoImplementation() override;
    bool RedoImplementation() override { return ExecuteImplementation(); }

private:
    MleCommandTarget* m_target;
    int32_t m_newAlignment;
    int32_t m_oldAlignment = 0;
};
