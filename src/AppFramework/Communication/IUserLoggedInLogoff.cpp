// IUserLoggedIn: logging the user off (the record written, the session's state ended: the user's Supervisor
// shut down and the mail box dropped, the key shortcuts removed, the server's log-off on a worker announced
// by "IAdmin"/"Logoff"), the same end of a session for a login undone after the server accepted it, and the
// destructor's sleeps.
#include <atomic>
#include <memory>
#include <utility>

#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Communication/IUserLoggedInCore.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "NetClient/EmailClient.h"
#include "NetClient/IAdmin.h"
#include "Supervisor/Api/LoginSupervisor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/Thread.h"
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

void userlogin::endStaleEngines(unsigned userId, const char* function) {
    supapi::LoginSupervisor& engines = supapi::LoginSupervisor::installed();
    if (engines.loaded(userId))
        QX_LOG(
            AppLog::kError, "Supervisor", "IUserLoggedIn", function,
            "Supervisor has already instanced user. This suggests a background process created it while we "
            "were logging off. User OID: "
                << userId);
    for (const unsigned ended : engines.endStaleEngines())
        QX_LOG(AppLog::kWarning, "Supervisor", "IUserLoggedIn", function,
               "Ended the engine of user " << ended << " that an earlier session left.");
}

void userlogin::endSessionState(IRuntime* runtime, unsigned userId) {
    // Each step runs whatever the one before did: a session half ended would reach the next learner.
    try {
        if (runtime != nullptr && !runtime->IsBeingDestroyed() && OS::IsWin9xPlatform())
            supapi::LoginSupervisor::installed().shutdownAsync(userId);
        else
            supapi::LoginSupervisor::installed().shutdown(userId);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Supervisor", "IUserLoggedIn", "endSessionState",
               "Caught " << e << " while shutting the learner's Supervisor down.");
    } catch (...) {
        QX_LOG(AppLog::kError, "Supervisor", "IUserLoggedIn", "endSessionState",
               "Caught unknown exception while shutting the learner's Supervisor down.");
    }
    // The mail box is the main thread's (the scripts' natives use it there): ended on another thread (a login
    // undone on its worker, a remote login over her session) it is left for the main thread, whose next use
    // of the mail client, for another learner, replaces it.
    if (QX::Thread::isMainThread())
        EmailClient::EndSession();
}

void IUserLoggedIn::setWaitSleep(WaitSleep sleep) {
    g_waitSleep.store(sleep);
}

// A session of the login client: its token and its identifier.
struct IUserLoggedIn::Session {
    AuthToken token;
    QX::Uuid id;

    // The login client's session now; null when nobody is logged in.
    static std::shared_ptr<const Session> current() {
        try {
            QX::MutexLock calls(userlogin::serverCalls());
            IAdmin* admin = IAdmin::instance();
            if (admin == nullptr || !admin->isLoggedIn())
                return nullptr;
            return std::make_shared<const Session>(Session{admin->authToken(), admin->sessionID()});
        } catch (const IException&) {
            return nullptr;
        }
    }
    bool is(const Session& other) const {
        return token.user == other.token.user && token.token == other.token.token && id == other.id;
    }
};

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
    bool shortcuts = false;
    {
        QX::MutexLock hold(core.m_mutex);
        ending = core.m_shuttingDown;
        // The runtime's shortcuts are the main thread's: on another thread (a remote login over her session)
        // they are left for the main thread's next installation of shortcuts, which removes them first.
        if (QX::Thread::isMainThread())
            shortcuts = std::exchange(core.m_shortcutsInstalled, false);
    }
    // The learner's key shortcuts (an internal user's authoring shortcuts among them) leave with her.
    if (shortcuts && runtime != nullptr)
        runtime->GetKeyShortcuts().Clear();
    // The session being ended, as the login client holds it now.
    std::shared_ptr<const Session> session = Session::current();
    if (ending || runtime == nullptr || runtime->IsBeingDestroyed()) {
        // The controller or the application is ending: the log-off runs here, so that no worker is left to
        // call the server's client after the runtime is gone or the process's exit has deleted the client.
        doRealLogoff(std::move(session));
    } else {
        ThreadManager::GetThreadPolicy()->submit(
            new IBackgroundWork(new FuncHandleGA1(&IUserLoggedIn::doRealLogoff, std::move(session)),
                                "IUserLoggedIn::LogoutUser"));
    }
    QX::MutexLock hold(core.m_mutex);
    core.m_userOid = 0;
}

void IUserLoggedIn::doPreLogoutCleanup() {
    Core& core = *m_core;
    QX_LOG(AppLog::kDebug, "", "IUserLoggedIn", "doPreLogoutCleanup",
           "Preparing to do pre-logoff cleanup. This includes writing the knowledge base, etc.");
    unsigned userId = 0;
    {
        QX::MutexLock hold(core.m_mutex);
        userId = core.m_userOid;
    }
    userlogin::endSessionState(core.m_runtime, userId);
}

void IUserLoggedIn::doRealLogoff(std::shared_ptr<const Session> session) {
    QX_LOG(AppLog::kDebug, "UI", "IUserLoggedIn", "doRealLogoff", "Preparing network logoff...");
    try {
        QX::MutexLock calls(userlogin::serverCalls());
        const std::shared_ptr<const Session> now = Session::current();
        if (session && now && !now->is(*session))
            QX_LOG(AppLog::kInfo, "UI", "IUserLoggedIn", "doRealLogoff",
                   "A later login opened another session meanwhile: it stays logged in.");
        else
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
