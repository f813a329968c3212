// Extension modules: registration keeps the first record of a name and loads and unloads the module around
// it; the manager unloads every listed module, last first, when it goes; creating an object loads the module
// for creation first and gives null for an unknown name or a refusing module.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/IExtensionMgr.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"

namespace extensionmgrtest {

// A made-up address with no object behind it. Tests may pass it along and compare it, but a call
// through it would be undefined behavior.
IRuntime* fakeRuntime() {
    return reinterpret_cast<IRuntime*>(0x1000);
}

class CountingTool : public ITool {
public:
    using ITool::ITool;
    void OnActivation(bool) override {}
};

ITool* createCountingTool(IRuntime* runtime, AExtensionModuleDLL* module);

// Writes each call into a shared log as "<module>:<call>".
class LoggingModule : public AExtensionModuleDLL {
public:
    // The log is kept by reference and shared between modules, so calls to different modules
    // appear in one sequence. It must outlive the modules and any manager that still unloads them.
    LoggingModule(std::string id, std::vector<std::string>& log, std::vector<ExtensionDesc_t> descs)
        : m_id(std::move(id)), m_log(log), m_descs(std::move(descs)) {}
    // Logs before deciding, so a refused load also appears. The reason is written as its number:
    // registration shows up as "load0" and creation as "load1".
    bool OnLoad(IRuntime* runtime, ExtensionLoadReason_t reason) override {
        m_log.push_back(m_id + ":load" + std::to_string(reason));
        m_lastRuntime = runtime;
        return !(m_refuseCreation && reason == kExtensionLoadCreate);
    }
    void OnUnload() override { m_log.push_back(m_id + ":unload"); }
    int GetNumExtensions() override { return static_cast<int>(m_descs.size()); }
    // The sign is tested before the cast, since a negative index would otherwise become a huge
    // unsigned one. The returned pointer leads into m_descs and is valid only while that vector
    // stays unchanged.
    const ExtensionDesc_t* GetExtensionDesc(int index) override {
        return index >= 0 && size_t(index) < m_descs.size() ? &m_descs[size_t(index)] : nullptr;
    }

    std::string m_id;
    std::vector<std::string>& m_log;
    std::vector<ExtensionDesc_t> m_descs;
    bool m_refuseCreation = false;
    IRuntime* m_lastRuntime = nullptr;
};

// The cast is unchecked, so a description made by describeTool may be used for creation only with
// a LoggingModule.
ITool* createCountingTool(IRuntime* runtime, AExtensionModuleDLL* module) {
    auto* logging = static_cast<LoggingModule*>(module);
    logging->m_log.push_back(logging->m_id + ":create");
    return new CountingTool(runtime, logging->GetExtensionDesc(0), module);
}

ExtensionDesc_t describeTool(const char* name, const char* description) {
    ExtensionDesc_t desc;
    desc.m_name = name;
    desc.m_description = description;
    desc.m_vendor = kOrrindalExtensionVendor;
    desc.m_version = 1;
    desc.m_create = &createCountingTool;
    return desc;
}

TEST(IExtensionMgr, RegistrationKeepsTheFirstRecordAndUnloadsLastFirst) {
    std::vector<std::string> log;
    LoggingModule first("A", log, {describeTool("Alpha", "first"), describeTool("Beta", "first")});
    LoggingModule second("B", log, {describeTool("Beta", "second")});
    // The global runtime is swapped for the fake and put back only after the inner block, so the
    // manager's destructor still runs with the fake in place. The modules are declared outside the
    // block because that destructor calls them.
    IRuntime* const saved = theRuntime;
    theRuntime = fakeRuntime();
    {
        IExtensionMgr manager(fakeRuntime());
        EXPECT_EQ(manager.RegisterExtensionsLinked(first), 2);
        // The result is the module's own count, not the number of new names: Beta is already known
        // from A, yet 1 is returned. Registering A again likewise gives 2 and adds a third module
        // entry.
        EXPECT_EQ(manager.RegisterExtensionsLinked(second), 1);
        EXPECT_EQ(manager.RegisterExtensionsLinked(first), 2);
        EXPECT_EQ(manager.GetNumModules(), 3u);
        EXPECT_EQ(log, (std::vector<std::string>{"A:load0", "A:unload", "B:load0", "B:unload", "A:load0",
                                                 "A:unload"}));
        EXPECT_EQ(first.m_lastRuntime, fakeRuntime());
        EXPECT_TRUE(manager.IsToolNamed("Alpha"));
        EXPECT_TRUE(manager.IsToolNamed("Beta"));
        EXPECT_FALSE(manager.IsToolNamed("beta")) << "names compare exactly";
        EXPECT_FALSE(manager.IsToolNamed("Gamma"));

        log.clear();
        // Declared after the manager, the tool is destroyed before it, and so before the manager
        // unloads the module that made it.
        std::unique_ptr<ITool> beta(manager.CreateExtObj("Beta"));
        ASSERT_NE(beta, nullptr);
        EXPECT_EQ(log, (std::vector<std::string>{"A:load1", "A:create"}))
            << "the first record of Beta is A's";
        EXPECT_EQ(beta->GetRuntime(), fakeRuntime());
        EXPECT_EQ(beta->GetModule(), &first);
        // Cleared last so that the final check sees only the destructor's calls: three unloads for
        // the three registrations, A's twice.
        log.clear();
    }
    theRuntime = saved;
    EXPECT_EQ(log, (std::vector<std::string>{"A:unload", "B:unload", "A:unload"}));
}

TEST(IExtensionMgr, CreateGivesNullForUnknownNamesRefusalsAndEmptyCreators) {
    std::vector<std::string> log;
    ExtensionDesc_t later = describeTool("Later", "tool class still to come");
    // With no creator the module is still loaded for creation, but the result is null.
    later.m_create = nullptr;
    LoggingModule refusing("R", log, {describeTool("Refused", "")});
    refusing.m_refuseCreation = true;
    LoggingModule pending("P", log, {later});
    IExtensionMgr manager(fakeRuntime());
    manager.RegisterExtensionsLinked(refusing);
    manager.RegisterExtensionsLinked(pending);
    log.clear();
    EXPECT_EQ(manager.CreateExtObj("Unknown"), nullptr);
    // An unknown name is settled from the records alone, without loading a module.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(manager.CreateExtObj("Refused"), nullptr);
    EXPECT_EQ(manager.CreateExtObj("Later"), nullptr);
    // Both modules were asked to load, and the absence of a ":create" entry shows that neither
    // went further.
    EXPECT_EQ(log, (std::vector<std::string>{"R:load1", "P:load1"}));
}

TEST(IExtensionMgr, ModulesThatCountMoreThanTheyDescribeAddOnlyWhatTheyDescribe) {
    std::vector<std::string> log;
    // Claims three extensions but describes one, so indexes 1 and 2 give null. Registration must
    // pass over those and not add nameless records, while still returning the claimed 3.
    struct Overcounting : LoggingModule {
        using LoggingModule::LoggingModule;
        int GetNumExtensions() override { return 3; }
    } module("O", log, {describeTool("Only", "")});
    IExtensionMgr manager(fakeRuntime());
    EXPECT_EQ(manager.RegisterExtensionsLinked(module), 3);
    EXPECT_TRUE(manager.IsToolNamed("Only"));
    EXPECT_FALSE(manager.IsToolNamed(""));
}

TEST(ASingleExtensionModule, DescribesItsOneExtensionAtIndexZero) {
    // Static, so it outlives the module, which hands out the address of this very object and not
    // of a copy.
    static const ExtensionDesc_t desc = describeTool("One", "single");
    ASingleExtensionModule module(desc);
    EXPECT_EQ(module.GetNumExtensions(), 1);
    EXPECT_EQ(module.GetExtensionDesc(0), &desc);
    EXPECT_EQ(module.GetExtensionDesc(1), nullptr);
    EXPECT_EQ(module.GetExtensionDesc(-1), nullptr);
    EXPECT_TRUE(module.OnLoad(fakeRuntime(), kExtensionLoadCreate));
    EXPECT_EQ(module.GetRuntime(), fakeRuntime());
}

} // namespace extensionmgrtest
