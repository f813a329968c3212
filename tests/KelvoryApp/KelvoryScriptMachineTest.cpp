// The program's script machine: installed stopped with the runtime (the runtime's start-up starts it once the
// stores are set up) and taken out again when the application goes.
#include <gtest/gtest.h>

#include <memory>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Api/ScriptObjects.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Machine/ScriptMachine.h"
#include "KelvoryApp/Kelvory.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/MemoryConfigFile.h"

namespace kelvoryscriptmachinetest {

TEST(KelvoryScriptMachine, InstalledStoppedWithTheRuntimeAndRemovedWithTheApplication) {
    testsupport::ScopedTempDir dir;
    QX::ConfigChain chain;
    chain.insertConfig(new MemoryConfigFile(true), true, QX::ConfigChain::ROLE_USER);
    chain.rebuildCache();
    {
        Kelvory app(0, nullptr, &chain, QXString<char>(dir.path()), nullptr);
        EXPECT_EQ(app.GetScriptMachine(), nullptr);
        EXPECT_FALSE(ScriptObjects::isInstalled());
        std::unique_ptr<IRuntime> runtime = app.createRuntime();
        ASSERT_NE(app.GetScriptMachine(), nullptr);
        EXPECT_EQ(&ScriptObjects::installed(), static_cast<ScriptObjects*>(&app.GetScriptMachine()->interpreter()));
        EXPECT_TRUE(ScriptObjects::installed().IsStopped()) << "started by the runtime's start-up, not before";
        runtime.reset();
        EXPECT_TRUE(ScriptObjects::isInstalled()) << "the machine outlives the runtime";
    }
    EXPECT_FALSE(ScriptObjects::isInstalled());
}

} // namespace kelvoryscriptmachinetest
