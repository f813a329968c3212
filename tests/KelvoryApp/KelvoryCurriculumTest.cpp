// The program's curriculum engine: what the application installs answers for the model's Supervisor
// lookup, the Supervisor tool's calls and the activity actions' runtime.
#include <gtest/gtest.h>

#include "AppFramework/Communication/Api/UserLogin.h"
#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Communication/LogoffScene.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "KelvoryApp/Kelvory.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigChain.h"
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
    {
        // With one, the Supervisor's log-off queues the program's log-off scene.
        IRuntime runtime;
        superengine::LogoffScene::installed().queueLogoffScene();
        QX::MutexLock lock(IRuntime::g_DownloadMutex);
        ASSERT_EQ(IRuntime::g_arScenesReadyToRun.size(), 1u);
        EXPECT_NE(dynamic_cast<::LogoffScene*>(IRuntime::g_arScenesReadyToRun[0].m_scene), nullptr);
        IRuntime::g_arScenesReadyToRun.clear();
    }
    FileBase::RemoveAllFileBases();
    superengine::RuntimeLogoff::installSceneMaker(nullptr);

    ASupervisorHost::installLookup(nullptr);
    supapi::SupervisorServices::install(nullptr);
    supapi::SupervisorCalls::install(nullptr);
    superengine::ActionRuntime::install(nullptr);
    superengine::LogoffScene::install(nullptr);
}

TEST(KelvoryLogin, LoggingOutWithNobodyLoggedInKeepsTheController) {
    testsupport::ScopedTempDir dir;
    QX::ConfigChain chain;
    Kelvory app(0, nullptr, &chain, QXString<char>(dir.path()), nullptr);
    app.startLogin();
    IUserLoggedIn* before = app.GetUserLoggedIn();
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(app.LogUserOut());
    EXPECT_EQ(app.GetUserLoggedIn(), before);
    EXPECT_EQ(&UserLogin::installed(), before);
    app.stopLogin();
}

} // namespace kelvorycurriculumtest
