// ISupervisorTool: the tool "Supervisor" ("Supervisor Tool", version 1). A command "Supervisor.<op>(<args>)"
// becomes a call on the current learner's curriculum engine: CompleteCurrentActivity, RunDefaultActivity,
// ExecuteActivity(path), ExecuteStartTag(first, second[, flag]), RunFirstActivity, and the evaluator's
// StartPredictionChecks and CheckPredictionChange. The result is true whatever the engine does with the call,
// except that an operation that needs the evaluator reports false when the engine has none, and a command
// sent after the engines were shut down is logged and reports false.
#pragma once

#include "AppFramework/Framework/Runtime/IExtensionMgr.h"

class ISupervisorTool : public ITool {
public:
    using ITool::ITool;
    bool OnInit() override { return true; }
    bool OnRun(ICommandSGRoutedRequest* request) override;
    bool OnClose() override { return true; }
    void OnActivation(bool) override {}
};

class ISupervisorToolModule : public ASingleExtensionModule {
public:
    ISupervisorToolModule();
    static const ExtensionDesc_t& ToolDesc();
};

// The module object, registered by the application object.
ISupervisorToolModule& GetSupervisorToolModule();

ITool* CreateISupervisorTool(IRuntime* runtime, AExtensionModuleDLL* module);
void DestroyISupervisorTool(void* object);
