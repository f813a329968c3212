// IUserLoggedIn: logging the user off (the record written, the user's Supervisor shut down, the server's
// log-off on a worker announced by "IAdmin"/"Logoff") and the destructor's sleeps.
#include <atomic>

#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Communication/IUserLoggedInCore.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "NetClient/IAdmin.h"
#include "Supervisor/Api/LoginSupervisor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

namespace {

std::atomic<IUserLoggedIn::WaitSleep> g_waitSleep{nullptr};

// Runs one step of the log-off: a step that fails is logged with its reason, and the log-off goes on, so
// that the server's log-off (and with it the end of the log-off scene) always follows.
template <class Step> void logoffStep(const char* what, Step step) {
    try {
        step();
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "UI", "IUserLoggedIn", "LogoutUser",
               "Caught " << e << " while " << what << ".");
    } catch (const std::exception& e) {
        QX_LOG(AppLog::kError, "UI", "IUserLoggedIn", "LogoutUser",
               "Caught " << e.what() << " while " << what << ".");
    } catch (...) {
        QX_LOG(AppLog::kError, "UI", "IUserLoggedIn", "LogoutUser",
               "Caught an unknown exception while " << what << ".");
    }
}

} // namespace

void userlogin::waitSleep(IUserLoggedIn::Core& core) {
    if (IUserLoggedIn::WaitSleep sleep = g_waitSleep.load()) {
        sleep(100);
        return;
    }
    QX::MutexLock hold(core.m_mutex);
    if (core.m_loginRunning)
        core.m_loginDone.wait(0, 100);
}

void IUserLoggedIn::setWaitSleep(WaitSleep sleep) {
    g_waitSleep.store(sleep);
}

void IUserLoggedIn::LogoutUser() {
    Core& core = *m_core;
    {
        QX::MutexLock hold(core.m_mutex);
        if (core.m_userOid == 0)
            return;
        logoffStep("writing the learner's settings", [this] { writeUserConfigData(); });
    }
    // Not under the shared state's lock: the Supervisor's shutdown unregisters its message handlers, taking
    // the message queue's lock, which the main thread holds while it delivers messages whose handlers take
    // the shared state's lock (the record's write); holding both here in the other order could deadlock.
    logoffStep("saving the learner's work", [this] { doPreLogoutCleanup(); });
    IRuntime* runtime = core.m_runtime;
    bool ending = false;
    {
        QX::MutexLock hold(core.m_mutex);
        ending = core.m_shuttingDown;
    }
    if (ending || runtime == nullptr || runtime->IsBeingDestroyed()) {
        // The controller or the application is ending: the log-off runs here, so that no worker is left to
        // call the server's client after the runtime is gone or the process's exit has deleted the client.
        doRealLogoff();
    } else {
        ThreadManager::GetThreadPolicy()->submit(
            new IBackgroundWork(new FuncHandleG(&IUserLoggedIn::doRealLogoff), "IUserLoggedIn::LogoutUser"));
    }
    QX::MutexLock hold(core.m_mutex);
    core.m_userOid = 0;
}

void IUserLoggedIn::doPreLogoutCleanup() {
    Core& core = *m_core;
    QX_LOG(AppLog::kDebug, "", "IUserLoggedIn", "doPreLogoutCleanup",
           "Preparing to do pre-logoff cleanup. This includes writing the knowledge base, etc.");
    IRuntime* runtime = core.m_runtime;
    if (runtime != nullptr && !runtime->IsBeingDestroyed() && OS::IsWin9xPlatform())
        supapi::LoginSupervisor::installed().shutdownAsync(core.m_userOid);
    else
        supapi::LoginSupervisor::installed().shutdown(core.m_userOid);
}

void IUserLoggedIn::doRealLogoff() {
    QX_LOG(AppLog::kDebug, "UI", "IUserLoggedIn", "doRealLogoff", "Preparing network logoff...");
    try {
        QX::MutexLock calls(userlogin::serverCalls());
        IAdmin::instance()->logoff();
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "UI", "IUserLoggedIn", "doRealLogoff",
               "Caught " << e << " while attempting logoff.");
    } catch (...) {
        QX_LOG(AppLog::kError, "UI", "IUserLoggedIn", "doRealLogoff",
               "Caught unknown exception while attempting logoff.");
    }
    IThreadMessage::Post(GetAdminMsgClass(), GetMsgCommandLogoff(), IVariant());
    QX_LOG(AppLog::kDebug, "UI", "IUserLoggedIn", "doRealLogoff", "Finished network logoff...");
}
