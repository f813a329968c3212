// ACommand and ICommandProcessor: a named command object with a state, run by a command processor that
// destroys it after the run. The runtime's routed commands build on these.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/MNotificationSender.h"

class ACommand : public MNotificationSender {
public:
    // States: 0 not yet run, 2 done, 3 reversed, 4 failed.
    enum State : int32_t { kNotRun = 0, kDone = 2, kReversed = 3, kFailed = 4 };
    enum tDisplayString : int32_t { kDisplayDo = 0, kDisplayUndo = 1 };

    ACommand(const char* name, int32_t undoable, int32_t executionMode)
        : m_name(name != nullptr ? name : ""), m_undoable(undoable), m_executionMode(executionMode) {}
    ~ACommand() override = default;

    virtual void GetDisplayString(tDisplayString kind, QXString<char>& text) const = 0;
    virtual void Execute() = 0;
    virtual bool HasFinished() { return true; }

    const QXString<char>& GetName() const { return m_name; }
    State GetState() const { return m_state; }
    void SetState(State state) { m_state = state; }

protected:
    QXString<char> m_name;
    int32_t m_undoable;
    int32_t m_executionMode;
    State m_state = kNotRun;
};

class ICommandProcessor {
public:
    virtual ~ICommandProcessor() = default;
    // Runs the command and destroys it; true unless it failed.
    bool Execute(ACommand* command);
    // Runs the command; true unless its state is then "failed".
    virtual bool doExecuteCmd(ACommand* command);
    // No undo history is kept.
    virtual bool CanUndo() const { return false; }
};
