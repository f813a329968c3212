/*
 * Describes the shell tool to the runtime and creates it on request. The description is built
 * once, on first use, and its address goes into each tool that CreateShell makes, so it must stay
 * a static object and not become a local one.
 */
#include "KelvoryShell/IShellModule.h"

#include "KelvoryShell/OrrindalMain.h"

namespace {

ExtensionDesc_t makeShellExtensionDesc() {
    ExtensionDesc_t desc;
    desc.m_kind = 0;
    desc.m_name = "OrrindalMain";
    desc.m_description = "Kelvory";
    desc.m_vendor = kOrrindalExtensionVendor;
    desc.m_version = 3;
    desc.m_create = &CreateShell;
    desc.m_destroy = &DestroyShell;
    return desc;
}

} // namespace

const ExtensionDesc_t& IShellModule::ShellDesc() {
    static const ExtensionDesc_t desc = makeShellExtensionDesc();
    return desc;
}

IShellModule::IShellModule() : ASingleExtensionModule(ShellDesc()) {}

IShellModule& GetOrrindalMainModule() {
    static IShellModule module;
    return module;
}

ITool* CreateShell(IRuntime* runtime, AExtensionModuleDLL* module) {
    return new OrrindalMain(runtime, &IShellModule::ShellDesc(), module);
}

void DestroyShell(void* /*object*/) {}
