/*
 * Keeps a table of extensions by name and makes tools from it. Registration loads a module, copies
 * its descriptions into records and unloads it again; a later create call finds the record, loads
 * the module anew and calls the create function of the description. The records hold references to
 * their modules, so a module must outlive the manager.
 */
#include "AppFramework/Framework/Runtime/IExtensionMgr.h"

#include "AppFramework/Framework/Runtime/TheRuntime.h"

const char* const kOrrindalExtensionVendor = "Orrindal";

IExtensionRT::IExtensionRT(IRuntime* runtime, const ExtensionDesc_t* desc, AExtensionModuleDLL& module)
    : m_desc(desc != nullptr ? *desc : ExtensionDesc_t{}), m_pRuntime(runtime), m_module(module) {}

ITool* IExtensionRT::CreateObject() {
    if (!m_module.OnLoad(m_pRuntime, kExtensionLoadCreate))
        return nullptr;
    // A null description was stored as a default one, which has no create function, so it ends
    // here as null.
    return m_desc.m_create != nullptr ? m_desc.m_create(m_pRuntime, &m_module) : nullptr;
}

void IExtensionRT::DestroyObject(void* object) {
    if (m_desc.m_destroy != nullptr)
        m_desc.m_destroy(object);
}

bool IExtensionModRT::Load(ExtensionLoadReason_t reason) {
    m_module.OnLoad(m_pRuntime, reason);
    return true;
}

IExtensionMgr::~IExtensionMgr() {
    m_extensions.clear();
    while (!m_modules.empty()) {
        m_modules.back()->Unload();
        m_modules.pop_back();
    }
}

int IExtensionMgr::RegisterExtensionsLinked(AExtensionModuleDLL& module) {
    const int count = module.GetNumExtensions();
    auto record = std::make_unique<IExtensionModRT>(module, m_pRuntime);
    module.OnLoad(theRuntime, kExtensionLoadRegister);
    for (int i = 0; i < count; ++i) {
        const ExtensionDesc_t* desc = module.GetExtensionDesc(i);
        // A module that counts more extensions than it describes adds nothing for the missing ones.
        if (desc == nullptr)
            continue;
        auto extension = std::make_unique<IExtensionRT>(m_pRuntime, desc, module);
        extension->Dump();
        // For a name already present try_emplace leaves `extension` unmoved, and it is deleted at
        // the end of this pass.
        m_extensions.try_emplace(desc->m_name, std::move(extension));
    }
    m_modules.push_back(std::move(record));
    // The record kept in m_modules calls OnUnload again when the manager is destroyed, so a module
    // must bear repeated calls.
    module.OnUnload();
    return count;
}

bool IExtensionMgr::IsToolNamed(const QXString<char>& name) const {
    return m_extensions.count(name) != 0;
}

ITool* IExtensionMgr::CreateExtObj(const QXString<char>& name) {
    auto it = m_extensions.find(name);
    return it == m_extensions.end() ? nullptr : it->second->CreateObject();
}

ITool::ITool(IRuntime* runtime, const ExtensionDesc_t* desc, AExtensionModuleDLL* module)
    : m_pRuntime(runtime), m_name(desc != nullptr ? desc->m_name : QXString<char>()), m_pModule(module),
      m_pDesc(desc) {}
