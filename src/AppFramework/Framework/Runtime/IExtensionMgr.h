// Extension modules and tools. A module is linked into the program as a static object; it describes the
// extensions it offers (ExtensionDesc_t) and makes their objects through the create functions named there.
// The runtime's extension manager registers each module at start-up; a command whose name is a registered
// extension's name then makes the runtime create that tool once and run it. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Utils/Text/QXString.h"

class IRuntime;
class AExtensionModuleDLL;
class ITool;
class ICommandSGRoutedRequest;

// The maker's name, the vendor of every extension of this program.
extern const char* const kOrrindalExtensionVendor;

struct ExtensionDesc_t {
    using CreateFn = ITool* (*)(IRuntime*, AExtensionModuleDLL*);
    using DestroyFn = void (*)(void*);

    int32_t m_kind = 0;
    QXString<char> m_name;
    QXString<char> m_description;
    QXString<char> m_vendor;
    int32_t m_version = 0;
    CreateFn m_create = nullptr;
    DestroyFn m_destroy = nullptr;
};

// Why a module is loaded: on registration, or because one of its objects is about to be made.
enum ExtensionLoadReason_t : int32_t { kExtensionLoadRegister = 0, kExtensionLoadCreate = 1 };

class AExtensionModuleDLL {
public:
    virtual ~AExtensionModuleDLL() = default;
    virtual bool OnLoad(IRuntime* runtime, ExtensionLoadReason_t reason) = 0;
    virtual void OnUnload() = 0;
    virtual int GetNumExtensions() = 0;
    // Null for an index the module does not have.
    virtual const ExtensionDesc_t* GetExtensionDesc(int index) = 0;
};

// A module with one extension, as every module of this program is: it keeps the runtime it is loaded with,
// agrees to every load and describes its one extension at index 0.
class ASingleExtensionModule : public AExtensionModuleDLL {
public:
    explicit ASingleExtensionModule(const ExtensionDesc_t& desc) : m_desc(desc) {}
    bool OnLoad(IRuntime* runtime, ExtensionLoadReason_t) override {
        m_pRuntime = runtime;
        return true;
    }
    void OnUnload() override {}
    int GetNumExtensions() override { return 1; }
    const ExtensionDesc_t* GetExtensionDesc(int index) override { return index == 0 ? &m_desc : nullptr; }
    IRuntime* GetRuntime() const { return m_pRuntime; }

private:
    const ExtensionDesc_t& m_desc;
    IRuntime* m_pRuntime = nullptr;
};

// The manager's record of one extension: its own copy of the description, the runtime and the module.
class IExtensionRT {
public:
    IExtensionRT(IRuntime* runtime, const ExtensionDesc_t* desc, AExtensionModuleDLL& module);
    virtual ~IExtensionRT() = default;
    // Loads the module for creation, then makes the object; null when the module refuses or makes nothing.
    virtual ITool* CreateObject();
    virtual void DestroyObject(void* object);
    virtual void Dump() {}
    virtual const ExtensionDesc_t* GetDesc() const { return &m_desc; }

private:
    ExtensionDesc_t m_desc;
    IRuntime* m_pRuntime;
    AExtensionModuleDLL& m_module;
};

// The manager's record of one registered module.
class IExtensionModRT {
public:
    IExtensionModRT(AExtensionModuleDLL& module, IRuntime* runtime) : m_module(module), m_pRuntime(runtime) {}
    virtual ~IExtensionModRT() = default;
    // The module's OnLoad; true whatever it answers.
    virtual bool Load(ExtensionLoadReason_t reason);
    virtual void Unload() { m_module.OnUnload(); }
    virtual bool IsLoaded() const { return true; }

private:
    AExtensionModuleDLL& m_module;
    IRuntime* m_pRuntime;
};

class IExtensionMgr {
public:
    explicit IExtensionMgr(IRuntime* runtime) : m_pRuntime(runtime) {}
    // Deletes the extension records, then unloads and deletes the module records, last registered first.
    virtual ~IExtensionMgr();

    IExtensionMgr(const IExtensionMgr&) = delete;
    IExtensionMgr& operator=(const IExtensionMgr&) = delete;

    // Records the module and its extensions (a name already registered keeps its first record); returns the
    // module's extension count.
    int RegisterExtensionsLinked(AExtensionModuleDLL& module);
    // Whether an extension of exactly that name is registered.
    bool IsToolNamed(const QXString<char>& name) const;
    // A new object of the named extension; null for an unknown name or a module that refuses.
    ITool* CreateExtObj(const QXString<char>& name);

    size_t GetNumModules() const { return m_modules.size(); }

private:
    IRuntime* m_pRuntime;
    std::map<QXString<char>, std::unique_ptr<IExtensionRT>> m_extensions;
    std::vector<std::unique_ptr<IExtensionModRT>> m_modules;
};

// The base of every tool: made by its extension's create function, initialised once, run with commands.
class ITool {
public:
    ITool(IRuntime* runtime, const ExtensionDesc_t* desc, AExtensionModuleDLL* module);
    virtual ~ITool() = default;

    ITool(const ITool&) = delete;
    ITool& operator=(const ITool&) = delete;

    virtual bool OnInit() { return true; }
    virtual bool OnRun(ICommandSGRoutedRequest* /*request*/) { return true; }
    virtual bool OnClose() { return true; }
    virtual void OnActivation(bool active) = 0;

    const QXString<char>& GetName() const { return m_name; }
    IRuntime* GetRuntime() const { return m_pRuntime; }
    AExtensionModuleDLL* GetModule() const { return m_pModule; }
    const ExtensionDesc_t* GetDesc() const { return m_pDesc; }

protected:
    IRuntime* m_pRuntime;
    QXString<char> m_name;
    AExtensionModuleDLL* m_pModule;
    const ExtensionDesc_t* m_pDesc;
};

// The base of the shell tool.
class IShellFramework : public ITool {
public:
    using ITool::ITool;
};
