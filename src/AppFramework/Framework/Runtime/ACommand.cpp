/*
 * Runs commands through three overridable steps: a check before, the run itself and a hook after.
 * A command passed by pointer is owned and destroyed by the processor, while one found by name in
 * the table is run and left alive. A name with only a creator yields a fresh command, which then
 * takes the owning path.
 */
#include "AppFramework/Framework/Runtime/ACommand.h"

#include <memory>

const char* const ACommand::strNodeSeparators = ".\n\r;";
const char* const ACommand::strFnParameterChars = "() ,=\"";
const char* const ACommand::strNoCmdName = "NoCmdName";

// The notification base tells the listeners when the command goes.
ACommand::~ACommand() = default;

void ACommand::GetDisplayString(tDisplayString /*kind*/, QXString<char>& text) const {
    text = m_name;
}

bool ACommand::HasFinished() {
    m_state = kDone;
    return true;
}

ICommandProcessor::~ICommandProcessor() {
    m_commands.clear();
    m_creators.clear();
}

bool ICommandProcessor::Execute(ACommand* command) {
    if (command == nullptr)
        return false;
    // Held from the start, so the command goes whichever way the run ends.
    std::unique_ptr<ACommand> owned(command);
    if (!preExecuteCmd(command))
        return false;
    // Taken before the run, because running may change the state and postExecuteCmd needs to know
    // whether this was the first run.
    const bool wasNew = command->GetState() == ACommand::kNotRun;
    const bool succeeded = doExecuteCmd(command);
    postExecuteCmd(command, wasNew);
    return succeeded;
}

bool ICommandProcessor::Execute(const char* name) {
    if (name == nullptr)
        return false;
    // Registered commands win over creators of the same name. Nothing here resets the state, so a
    // command left at kDone by one run counts as not new on the next.
    if (ACommand* command = LookupCommand(name)) {
        // A registered command is not ours: run it without the destroying path.
        if (!preExecuteCmd(command))
            return false;
        const bool wasNew = command->GetState() == ACommand::kNotRun;
        const bool succeeded = doExecuteCmd(command);
        postExecuteCmd(command, wasNew);
        return succeeded;
    }
    if (ACommandCreator* creator = LookupCommandCreator(name)) {
        // Ownership of the new command passes to the pointer overload. A creator that returns null
        // makes the call answer false.
        if (ACommand* made = creator->CreateCommand(name))
            return Execute(made);
    }
    return false;
}

bool ICommandProcessor::preExecuteCmd(ACommand* command) {
    return !IsCommandDisabled(command);
}

bool ICommandProcessor::doExecuteCmd(ACommand* command) {
    command->Execute();
    return command->GetState() != ACommand::kFailed;
}

void ICommandProcessor::postExecuteCmd(ACommand* /*command*/, bool /*wasNew*/) {}

ACommand* ICommandProcessor::LookupCommand(const char* name) const {
    if (name == nullptr)
        return nullptr;
    auto it = m_commands.find(QXString<char>(name));
    return it == m_commands.end() ? nullptr : it->second;
}

ACommandCreator* ICommandProcessor::LookupCommandCreator(const char* name) const {
    if (name == nullptr)
        return nullptr;
    auto it = m_creators.find(QXString<char>(name));
    return it == m_creators.end() ? nullptr : it->second;
}

void ICommandProcessor::RegisterCommand(const char* name, ACommand* command) {
    if (name == nullptr)
        return;
    // Registering a name again replaces the pointer without destroying the earlier command.
    if (command == nullptr)
        m_commands.erase(QXString<char>(name));
    else
        m_commands[QXString<char>(name)] = command;
}

void ICommandProcessor::RegisterCommandCreator(const char* name, ACommandCreator* creator) {
    if (name == nullptr)
        return;
    if (creator == nullptr)
        m_creators.erase(QXString<char>(name));
    else
        m_creators[QXString<char>(name)] = creator;
}
