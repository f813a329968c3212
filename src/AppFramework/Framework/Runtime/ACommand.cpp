#include "AppFramework/Framework/Runtime/ACommand.h"

#include <memory>

bool ICommandProcessor::Execute(ACommand* command) {
    if (command == nullptr)
        return false;
    std::unique_ptr<ACommand> owned(command);
    return doExecuteCmd(command);
}

bool ICommandProcessor::doExecuteCmd(ACommand* command) {
    command->Execute();
    return command->GetState() != ACommand::kFailed;
}
