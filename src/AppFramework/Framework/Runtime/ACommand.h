// ACommand and ICommandProcessor: a named command object with a state, run by a command processor that
// destroys it after the run. The scene editing commands derive from ACommand; the scene-graph manager derives
// from ICommandProcessor. There is no undo history.
#pragma once

#include <cstdint>
#include <map>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/MNotificationSender.h"

class ACommand : public MNotificationSender {
public:
    // States: 0 not yet run, 2 done, 3 reversed, 4 failed; derived commands may use others.
    enum State : int32_t { kNotRun = 0, kDone = 2, kReversed = 3, kFailed = 4 };
    enum tDisplayString : int32_t { kDisplayDo = 0, kDisplayUndo = 1 };
    using tCommandUndoable = int32_t;
    using tCommandExecution = int32_t;

    // The characters that split a routed command's name from its parameters: ".", LF, CR, ";".
    static const char* const strNodeSeparators;
    // The characters that split a parameter string such as "Run(a, b=\"c\")" into a name and arguments.
    static const char* const strFnParameterChars;
    // The name of a routed request with neither a command nor a source.
    static const char* const strNoCmdName;

    ACommand(const char* name, tCommandUndoable undoable, tCommandExecution executionMode)
        : m_name(name != nullptr ? name : ""), m_undoable(undoable), m_executionMode(executionMode) {}
    ~ACommand() override;

    // The command's name, whatever the kind.
    virtual void GetDisplayString(tDisplayString kind, QXString<char>& text) const;
    virtual void Execute() = 0;
    // Marks the command done (state 2).
    virtual bool HasFinished();

    const QXString<char>& GetName() const { return m_name; }
    State GetState() const { return m_state; }
    void SetState(State state) { m_state = state; }
    tCommandUndoable GetUndoable() const { return m_undoable; }
    tCommandExecution GetExecutionMode() const { return m_executionMode; }

protected:
    QXString<char> m_name;
    tCommandUndoable m_undoable;
    tCommandExecution m_executionMode;
    State m_state = kNotRun;
};

// Makes a new command from a name.
class ACommandCreator {
public:
    virtual ~ACommandCreator() = default;
    virtual ACommand* CreateCommand(const char* name) = 0;
};

class ICommandProcessor {
public:
    ICommandProcessor() = default;
    // Empties the tables; their commands and creators belong to whoever registered them.
    virtual ~ICommandProcessor();

    ICommandProcessor(const ICommandProcessor&) = delete;
    ICommandProcessor& operator=(const ICommandProcessor&) = delete;

    // Runs the command and destroys it on every path (refusal, failure, exception); true when it succeeded.
    virtual bool Execute(ACommand* command);
    // Runs the command registered under `name`, else a new one from the creator of that name; false when
    // neither exists.
    virtual bool Execute(const char* name);
    virtual bool Undo() { return false; }
    virtual bool Redo() { return false; }
    virtual bool CanUndo() const { return false; }
    virtual void RemoveAllUndoData() {}
    virtual bool IsCommandDisabled(const ACommand*) { return false; }
    virtual bool BeginUberCommand(const char*) { return false; }
    virtual bool EndUberCommand() { return false; }
    virtual bool BeginKeepDoBatch() { return false; }
    virtual bool EndKeepDoBatch() { return false; }
    // False when the command is disabled (Execute then destroys it).
    virtual bool preExecuteCmd(ACommand* command);
    // Runs the command; true unless its state is then "failed".
    virtual bool doExecuteCmd(ACommand* command);
    // Called after the run, before Execute destroys the command.
    virtual void postExecuteCmd(ACommand* command, bool wasNew);

    ACommand* LookupCommand(const char* name) const;
    ACommandCreator* LookupCommandCreator(const char* name) const;
    // Entries are not owned; a null pointer removes the name.
    void RegisterCommand(const char* name, ACommand* command);
    void RegisterCommandCreator(const char* name, ACommandCreator* creator);

private:
    std::map<QXString<char>, ACommand*> m_commands;
    std::map<QXString<char>, ACommandCreator*> m_creators;
};
