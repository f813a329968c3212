// The shell's extension module: one extension, the shell tool "OrrindalMain" (description "Kelvory", version
// 3), which the runtime creates and runs on the command of that name. The module is a static object of the
// program; GetOrrindalMainModule() gives it to the application object for registration.
#pragma once

#include "AppFramework/Framework/Runtime/IExtensionMgr.h"

class IShellModule : public ASingleExtensionModule {
public:
    IShellModule();
    // The shell tool's description.
    static const ExtensionDesc_t& ShellDesc();
};

IShellModule& GetOrrindalMainModule();

// The shell tool's create function: a new shell tool (OrrindalMain) for the runtime and module.
ITool* CreateShell(IRuntime* runtime, AExtensionModuleDLL* module);
// The shell tool's destroy function: nothing; the runtime deletes its tools itself.
void DestroyShell(void* object);
