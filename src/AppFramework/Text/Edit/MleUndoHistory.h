// MleUndoHistory: a multi-line edit's undo stack and its open command sequence, with the edit's operations on
// them. The edit owns one; every command given to ExecuteCommand belongs to the history from then on (a command
// whose execution fails, or that the stack does not keep, is destroyed).
#pragma once

#include <cstdint>
#include <memory>

#include "AppFramework/Text/Edit/MLECommand.h"
#include "AppFramework/Text/Edit/UndoRedoStack.h"

class MleUndoHistory {
public:
    explicit MleUndoHistory(UIMultiLineEdit* edit) : m_edit(edit) {}
    MleUndoHistory(const MleUndoHistory&) = delete;
    MleUndoHistory& operator=(const MleUndoHistory&) = delete;
    // The open sequence goes first, then the stack's commands.
    ~MleUndoHistory();

    // Executes the command and keeps it in the open sequence or on the stack; false for a null command or a
    // failed execution.
    bool ExecuteCommand(std::unique_ptr<MLECommand> command);
    // Closes the open sequence and opens a new, executed, empty one. Sequences do not nest.
    bool StartUndoSequence();
    void StopUndoSequence() { closeSequence(); }
    // Closes the open sequence, then undoes the current command.
    void Undo();
    // Redoes the next command; the open sequence stays open.
    void Redo();
    void ClearUndoStack() { m_stack.Clear(); }
    // Forgets every recorded command, the open sequence's too (a sequence that is open stays open, empty):
    // for changes made to the content outside commands, which the recorded ones would no longer fit.
    void Forget();
    // Undoes `command` and drops it, when it is the last one recorded: the open sequence's last command, the
    // newest command on the stack, or the last command of the newest sequence there (a sequence left empty
    // goes too). False, nothing changed, when it is not, or its undo fails.
    bool TakeBack(const MLECommand* command);
    // Clears the stack and sets its capacity (0 or less: undo is off).
    void SetMaxUndoLevels(int32_t levels) { m_stack.SetCapacity(levels); }
    int32_t GetMaxUndoLevels() const { return m_stack.capacity(); }

    const UndoRedoStack<MLECommand>& stack() const { return m_stack; }
    const MLECommandSequence* openSequence() const { return m_open.get(); }

private:
    // An open sequence holding commands goes on the stack as one step; an empty one is dropped.
    void closeSequence();

    UIMultiLineEdit* m_edit;
    UndoRedoStack<MLECommand> m_stack;
    std::unique_ptr<MLECommandSequence> m_open;
};
