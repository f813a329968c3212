/*
 * Provides the one description shared by the module and the tools it creates; it carries the
 * create and destroy functions through which a tool is made and released.
 */
#include "QX_Tools/ImeCandidate/ImeCandidateModule.h"

#include "QX_Tools/ImeCandidate/ImeCandidateTool.h"

namespace {

ExtensionDesc_t makeImeCandidateExtensionDesc() {
    ExtensionDesc_t desc;
    desc.m_kind = 0;
    desc.m_name = "ImeCandidate";
    desc.m_description = "ImeCandidate Tool";
    desc.m_vendor = kOrrindalExtensionVendor;
    desc.m_version = 1;
    desc.m_create = &CreateImeCandidateTool;
    desc.m_destroy = &DestroyImeCandidateTool;
    return desc;
}

} // namespace

const ExtensionDesc_t& ImeCandidateToolModule::ImeCandidateDesc() {
    // Built on first use, because the global module below already needs it while being constructed
    // itself; later calls return the same object, so its address can be handed to each tool.
    static const ExtensionDesc_t desc = makeImeCandidateExtensionDesc();
    return desc;
}

ImeCandidateToolModule::ImeCandidateToolModule() : ASingleExtensionModule(ImeCandidateDesc()) {}

ImeCandidateToolModule ImeCandidateModule;

ITool* CreateImeCandidateTool(IRuntime* runtime, AExtensionModuleDLL* module) {
    return new ImeCandidateTool(runtime, &ImeCandidateToolModule::ImeCandidateDesc(), module);
}

void DestroyImeCandidateTool(void* /*object*/) {}
