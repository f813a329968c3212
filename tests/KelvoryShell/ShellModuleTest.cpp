// The shell's extension module: its one description, and the shell tool that registering it with an
// extension manager creates.
#include <gtest/gtest.h>

#include <memory>

#include "KelvoryShell/IShellModule.h"
#include "KelvoryShell/OrrindalMain.h"

namespace shellmoduletest {

// Checks what the shell module says about itself, then that an extension manager given the module
// can create the tool by name. The runtime is a made-up address that is only handed over and
// compared.
IRuntime* shellTestRuntime() {
    return reinterpret_cast<IRuntime*>(0x2000);
}

TEST(IShellModule, DescribesTheShellTool) {
    IShellModule& module = GetOrrindalMainModule();
    EXPECT_EQ(&module, &GetOrrindalMainModule()) << "one module in the program";
    EXPECT_EQ(module.GetNumExtensions(), 1);
    const ExtensionDesc_t* desc = module.GetExtensionDesc(0);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->m_kind, 0);
    EXPECT_EQ(desc->m_name, QXString<char>("OrrindalMain"));
    EXPECT_EQ(desc->m_description, QXString<char>("Kelvory"));
    EXPECT_EQ(desc->m_vendor, QXString<char>(kOrrindalExtensionVendor));
    EXPECT_EQ(desc->m_version, 3);
    EXPECT_EQ(desc->m_create, &CreateShell);
    EXPECT_EQ(desc->m_destroy, &DestroyShell);
    // The module has one extension, so index 1 is already past the end and gives null rather than
    // a description.
    EXPECT_EQ(module.GetExtensionDesc(1), nullptr);
    EXPECT_TRUE(module.OnLoad(shellTestRuntime(), kExtensionLoadRegister));
    EXPECT_EQ(module.GetRuntime(), shellTestRuntime());
}

TEST(IShellModule, RegistersAndCreatesTheShellTool) {
    IExtensionMgr manager(shellTestRuntime());
    EXPECT_EQ(manager.RegisterExtensionsLinked(GetOrrindalMainModule()), 1);
    EXPECT_TRUE(manager.IsToolNamed("OrrindalMain"));
    std::unique_ptr<ITool> tool(manager.CreateExtObj("OrrindalMain"));
    // The cast proves that the manager built the concrete class, not just some ITool. It also
    // fails on null, so a failed creation stops the test before GetName.
    ASSERT_NE(dynamic_cast<OrrindalMain*>(tool.get()), nullptr);
    EXPECT_EQ(tool->GetName(), QXString<char>("OrrindalMain"));
}

} // namespace shellmoduletest
