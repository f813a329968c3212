// MLECommand: an undoable change to a multi-line edit's content. A command is created (state 0), executed
// (state 1), undone (state 2) and redone (state 1 again); each step calls the derived class's implementation
// and moves the state only when that reports the change made. Calls out of order throw IException code 1.
// MLECommandSequence groups commands already executed into one undo step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class UIMultiLineEdit;

class MLECommand {
public:
    enum State : int32_t { kCreated = 0, kExecuted = 1, kUndone = 2 };

    explicit MLECommand(UIMultiLineEdit* edit) : m_edit(edit) {}
    MLECommand(const MLECommand&) = delete;
    MLECommand& operator=(const MLECommand&) = delete;
    virtual ~MLECommand() = default;

    bool Execute();
    bool Undo();
    bool Redo();

    State state() const { return m_state; }
    UIMultiLineEdit* edit() const { return m_edit; }

protected:
    virtual bool ExecuteImplementation() = 0;
    virtual bool UndoImplementation() = 0;
    virtual bool RedoImplementation() = 0;

private:
    State m_state = kCreated;
    UIMultiLineEdit* m_edit;
};

class MLECommandSequence : public MLECommand {
public:
    explicit MLECommandSequence(UIMultiLineEdit* edit) : MLECommand(edit) {}
    // The commands are destroyed first to last.
    ~MLECommandSequence() override;

    // Adds a command that has already been executed; the sequence owns it from now on.
    void append(std::unique_ptr<MLECommand> command) { m_commands.push_back(std::move(command)); }
    bool empty() const { return m_commands.empty(); }
    MLECommand* last() const { return m_commands.empty() ? nullptr : m_commands.back().get(); }
    // Gives up the last command (null when there is none).
    std::unique_ptr<MLECommand> takeLast() {
        if (m_commands.empty())
            return nullptr;
        std::unique_ptr<MLECommand> command = std::move(m_commands.back());
        m_commands.pop_back();
        return command;
    }
    size_t size() const { return m_commands.size(); }

protected:
    // Each runs over every command (undo last to first) and gives the AND of their results; a failure does not
    // stop the others.
    bool ExecuteImplementation() override;
    bool UndoImplementation() override;
    bool RedoImplementation() override;

private:
    std::vector<std::unique_ptr<MLECommand>> m_commands;
};
