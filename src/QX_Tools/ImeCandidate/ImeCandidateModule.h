// The input-method candidate tool's extension module: one extension "ImeCandidate" (description
// "ImeCandidate Tool", kind 0, version 1), registered second by the application object. The global
// `ImeCandidateModule` is the program's one instance.
#pragma once

#include "AppFramework/Framework/Runtime/IExtensionMgr.h"

class ImeCandidateToolModule : public ASingleExtensionModule {
public:
    ImeCandidateToolModule();
    static const ExtensionDesc_t& ImeCandidateDesc();
};

extern ImeCandidateToolModule ImeCandidateModule;

// The tool's create function: a new ImeCandidateTool of the runtime, this description and the module.
ITool* CreateImeCandidateTool(IRuntime* runtime, AExtensionModuleDLL* module);
// The destroy function: nothing; the runtime deletes its tools itself.
void DestroyImeCandidateTool(void* object);
