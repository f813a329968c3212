// The program's curriculum engine: what the application installs answers for the model's Supervisor
// lookup, the Supervisor tool's calls and the activity actions' runtime.
#include <gtest/gtest.h>

#include "KelvoryApp/Kelvory.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "Supervisor/Engine/RuntimeAdapters.h"
#include "Supervisor/Host/ASupervisorHost.h"
#include "Utils/Values/IException.h"

namespace kelvorycurriculumtest {

// The code of the IException `call` throws, 0 when it throws none.
template <typename Call> int thrownCode(Call call) {
    try {
        call();
    } catch (const IException& e) {
        return e.code();
    }
    return 0;
}

TEST(KelvoryCurriculum, TheEngineAndItsRuntimeSideAnswerOnceInstalled) {
    // Before: no lookup (9219), and the tool reaches the null engine.
    EXPECT_EQ(thrownCode([] { ASupervisorHost::loggedIn(); }), IException::kSupervisorInstance);
    EXPECT_TRUE(supapi::SupervisorCalls::instance());

    KelvoryApplication::installCurriculum();
    // Nobody is logged in: the engine itself refuses (9218), through the lookup and through the tool's calls.
    EXPECT_EQ(thrownCode([] { ASupervisorHost::loggedIn(); }), IException::kCurriculumData);
    EXPECT_EQ(thrownCode([] { supapi::SupervisorCalls::instance(); }), IException::kCurriculumData);
    EXPECT_NE(dynamic_cast<superengine::RuntimeActions*>(&superengine::ActionRuntime::installed()), nullptr);
    EXPECT_NE(dynamic_cast<superengine::RuntimeLogoff*>(&superengine::LogoffScene::installed()), nullptr);
    // Without a runtime the actions find no scene.
    EXPECT_EQ(superengine::ActionRuntime::installed().FindScene(nullptr, nullptr), nullptr);

    ASupervisorHost::installLookup(nullptr);
    supapi::SupervisorServices::install(nullptr);
    supapi::SupervisorCalls::install(nullptr);
    superengine::ActionRuntime::install(nullptr);
    superengine::LogoffScene::install(nullptr);
}

} // namespace kelvorycurriculumtest
