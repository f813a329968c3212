/*
 * Carries out commands on a multi-line edit and records them for undo. The base class checks the
 * state, calls the derived implementation and advances the state only on success. The history
 * executes each command first, then hands it to the open sequence if there is one and otherwise to
 * the stack. An open sequence reaches the stack only when closeSequence runs, which Undo and the
 * start of the next sequence do.
 */
#include "AppFramework/Text/Edit/MLECommand.h"

#include "AppFramework/Text/Edit/MleUndoHistory.h"
#include "Utils/Values/IException.h"

bool MLECommand::Execute() {
    if (m_state != kCreated)
        throw IException(IException::kGeneral, "MLECommand::Execute() called twice. Invalid state.");
    if (!ExecuteImplementation())
        return false;
    m_state = kExecuted;
    return true;
}

bool MLECommand::Undo() {
    if (m_state == kUndone)
        throw IException(IException::kGeneral, "MLECommand::Undo() called twice without intervening call to "
                                               "MLECommand::Redo(). Invalid state.");
    if (m_state == kCreated)
        throw IException(IException::kGeneral,
                         "MLECommand::Undo() called before calling MLECommand::Execute(). Invalid state.");
    if (!UndoImplementation())
        return false;
    m_state = kUndone;
    return true;
}

bool MLECommand::Redo() {
    if (m_state == kExecuted)
        throw IException(IException::kGeneral,
                         "MLECommand::Redo() called without calling MLECommand::Undo(). Invalid state.");
    if (m_state == kCreated)
        throw IException(IException::kGeneral,
                         "MLECommand::Redo() called before calling MLECommand::Execute(). Invalid state.");
    if (!RedoImplementation())
        return false;
    m_state = kExecuted;
    return true;
}

MLECommandSequence::~MLECommandSequence() {
    // The standard leaves open the order in which a vector destroys its elements, so the
    // first-to-last order is made explicit here.
    for (auto& command : m_commands)
        command.reset();
}

bool MLECommandSequence::ExecuteImplementation() {
    bool all = true;
    for (auto& command : m_commands)
        all = command->Execute() && all;
    return all;
}

bool MLECommandSequence::UndoImplementation() {
    bool all = true;
    // Later commands changed the text that earlier ones left behind, so they must be taken back
    // first.
    for (auto it = m_commands.rbegin(); it != m_commands.rend(); ++it)
        all = (*it)->Undo() && all;
    return all;
}

bool MLECommandSequence::RedoImplementation() {
    bool all = true;
    for (auto& command : m_commands)
        all = command->Redo() && all;
    return all;
}

MleUndoHistory::~MleUndoHistory() {
    m_open.reset();
    m_stack.Clear();
}

void MleUndoHistory::closeSequence() {
    // Moving the pointer out leaves m_open null in either case; a sequence without commands is
    // dropped here and never becomes an undo step.
    std::unique_ptr<MLECommandSequence> open = std::move(m_open);
    if (open && !open->empty())
        m_stack.Push(std::move(open));
}

bool MleUndoHistory::ExecuteCommand(std::unique_ptr<MLECommand> command) {
    // A command that fails is destroyed on return, since this method owns it, and leaves no trace
    // in the history.
    if (!command || !command->Execute())
        return false;
    if (m_open)
        m_open->append(std::move(command));
    else
        m_stack.Push(std::move(command));
    return true;
}

bool MleUndoHistory::StartUndoSequence() {
    closeSequence();
    m_open = std::make_unique<MLECommandSequence>(m_edit);
    // Executing the still empty sequence succeeds at once and moves it to kExecuted. Without that,
    // a later Undo of the sequence would throw, because append does not touch its state.
    return m_open->Execute();
}

void MleUndoHistory::Undo() {
    closeSequence();
    // The stack's position moves only after the command reports success, so a failed undo stays
    // the current step.
    if (MLECommand* command = m_stack.currentForUndo(); command && command->Undo())
        m_stack.undone();
}

void MleUndoHistory::Redo() {
    if (MLECommand* command = m_stack.currentForRedo(); command && command->Redo())
        m_stack.redone();
}

void MleUndoHistory::Forget() {
    m_stack.Clear();
    if (m_open) {
        // Grouping goes on after the history is cleared: a fresh sequence, executed while empty as
        // in StartUndoSequence, replaces the old one.
        m_open = std::make_unique<MLECommandSequence>(m_edit);
        m_open->Execute();
    }
}

bool MleUndoHistory::TakeBack(const MLECommand* command) {
    if (command == nullptr)
        return false;
    if (m_open && !m_open->empty()) {
        // Only the latest command may be taken back, as anything recorded after it builds on its
        // result.
        if (m_open->last() != command || !m_open->last()->Undo())
            return false;
        m_open->takeLast();
        return true;
    }
    MLECommand* newest = m_stack.currentForUndo();
    // With a command waiting for redo, the one current for undo is not the newest on the stack, so
    // PopNewest would remove the wrong one.
    if (newest == nullptr || m_stack.currentForRedo() != nullptr)
        return false;
    if (newest == command) {
        if (!newest->Undo())
            return false;
        m_stack.PopNewest();
        return true;
    }
    auto* sequence = dynamic_cast<MLECommandSequence*>(newest);
    if (sequence == nullptr || sequence->last() != command || !sequence->last()->Undo())
        return false;
    sequence->takeLast();
    // A sequence emptied this way would remain as an undo step that changes nothing.
    if (sequence->empty())
        m_stack.PopNewest();
    return true;
}
