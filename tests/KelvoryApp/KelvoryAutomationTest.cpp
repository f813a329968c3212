// The program's automation manager: made with the runtime, installed only when the configuration allows
// automation or macro recording, and taken out again when the application goes.
#include <gtest/gtest.h>

#include <memory>

#include "AppFramework/Communication/Automation/AutomationMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "KelvoryApp/Kelvory.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/MemoryConfigFile.h"

namespace kelvoryautomationtest {

// Gives each case a fresh user configuration with at most one permission set, starts the
// application on it and compares the globally installed automation manager with the application's
// own.
TEST(KelvoryAutomation, InstalledOnlyWhenTheConfigurationAllowsIt) {
    struct Case {
        const char* key;
        bool installed;
    } cases[] = {{nullptr, false}, {"AllowAutomation", true}, {"AllowRecordMacro", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key != nullptr ? c.key : "nothing allowed");
        testsupport::ScopedTempDir dir;
        QX::ConfigChain chain;
        auto* user = new MemoryConfigFile(true);
        chain.insertConfig(user, true, QX::ConfigChain::ROLE_USER);
        if (c.key != nullptr)
            user->insert("AppConfig", c.key, IVariant(true));
        // The key is added after the configuration joined the chain, so the cache is rebuilt
        // before the application reads it.
        chain.rebuildCache();
        {
            Kelvory app(0, nullptr, &chain, QXString<char>(dir.path()), nullptr);
            std::unique_ptr<IRuntime> runtime = app.createRuntime();
            ASSERT_NE(app.GetAutomationMgr(), nullptr);
            EXPECT_EQ(app.GetAutomationMgr()->IsEnabled(), c.installed);
            EXPECT_EQ(&IAutomationMgr::installed() == app.GetAutomationMgr(), c.installed);
            EXPECT_EQ(dynamic_cast<AutomationMgr*>(&IAutomationMgr::installed()) != nullptr, c.installed);
            // The runtime ends while the application still lives; the application follows at the
            // closing brace, before the last check.
            runtime.reset();
        }
        EXPECT_EQ(dynamic_cast<AutomationMgr*>(&IAutomationMgr::installed()), nullptr);
    }
}

} // namespace kelvoryautomationtest
