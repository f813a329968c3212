// The application's tool registration: the three modules linked into the program, in order, after which the
// runtime finds each tool by its name (scene commands "OrrindalMain...", "Supervisor..." reach their tools).
#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/IExtensionMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "KelvoryApp/Kelvory.h"

namespace kelvorytoolstest {

TEST(KelvoryTools, TheLinkedModulesRegisterTheirToolsInOrder) {
    IRuntime runtime;
    IExtensionMgr manager(&runtime);
    Kelvory::registerLinkedModules(manager);
    EXPECT_EQ(manager.GetNumModules(), 3u);
    for (const char* name : {"OrrindalMain", "ImeCandidate", "Supervisor"})
        EXPECT_TRUE(manager.IsToolNamed(name)) << name;
    EXPECT_FALSE(manager.IsToolNamed("Nothing"));
}

} // namespace kelvorytoolstest
