// IUserLoggedIn: the post-login initialisation, run on the login's thread right after the server accepted the
// learner: the curriculum into the Supervisor, an extra start point from the command line, a shared account's
// persistence switches, the relay listener and the first activity's pre-fetch.
#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Communication/IUserLoggedInCore.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/IUserLocation.h"
#include "NetClient/IAdmin.h"
#include "NetClient/IProxy.h"
#include "Res/Container/ASContainer.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Supervisor/Api/LoginSupervisor.h"
#include "Utils/Config/GetOpt.h"
#include "Utils/Files/IFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

using userlogin::postStatus;

// The Supervisor load's answer as the initialisation's result; -1 to go on.
int resultOfLoad(unsigned answer) {
    switch (answer) {
    case 5:
        return -1;
    case 4:
        return IUserLoggedIn::kNoEntryPoints;
    case 6:
        return IUserLoggedIn::kNetFailure;
    case 0:
        return IUserLoggedIn::kLoadFailed;
    case 7:
        return IUserLoggedIn::kNoRouting;
    default:
        return IUserLoggedIn::kUnexpected;
    }
}

bool shuttingDown(const IUserLoggedIn::Core& core) {
    QX::MutexLock hold(core.m_mutex);
    return core.m_shuttingDown;
}

// Sets up the relay listener when this installation cannot be reached directly; false when the controller is
// being destroyed.
bool setUpRelay(const IUserLoggedIn::Core& core, unsigned userId, supapi::LearnerSupervisor& supervisor) {
    if (!NetApp::ready() || NetApp::connMgr() == nullptr)
        return true;
    IUserLocation location;
    {
        QX::MutexLock calls(userlogin::serverCalls());
        location = NetApp::connMgr()->getLocation();
    }
    const int32_t mode = NetApp::sm_AlwaysUseListenProxy;
    const bool relay = mode == 1 || (mode == 0 && location.listener.host != location.observed);
    if (!relay)
        return true;
    if (shuttingDown(core))
        return false;
    QX_LOG(AppLog::kDebug, "Net", "IUserLoggedIn", "doPostLoginInit", "Setting up listen proxy.");
    postStatus(40, "Setting up proxy listener...");
    try {
        bool made = false;
        {
            QX::MutexLock calls(userlogin::serverCalls());
            IProxy* proxy = IProxy::instance();
            Endpoint endpoint;
            made = proxy->makeProxy(userId, endpoint);
            if (made) {
                proxy->establishConnection(userId);
                location.proxy = endpoint;
                NetApp::connMgr()->setLocation(location);
            }
        }
        if (made) {
            supervisor.updateMyLocation();
        } else {
            QX_LOG(AppLog::kError, "Net", "IUserLoggedIn", "doPostLoginInit",
                   "Unable to set up proxy! Error calling makeProxy!");
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Net", "IUserLoggedIn", "doPostLoginInit",
               "Caught " << e << " while trying to set up proxy!");
    }
    postStatus(50, "Proxy listener set up complete.");
    return true;
}

} // namespace

int IUserLoggedIn::doPostLoginInit(Core& core) {
    if (shuttingDown(core))
        return kShuttingDown;
    // A program that started without its course server takes its pack files from the cache alone; a login
    // once the server is back asks it again, so that what is missing or was found damaged comes from it now
    // instead of at the next start.
    if (NetApp::sm_usePackFiles.load() && !AssetStoreMgr::IsPackStoreOnline() &&
        AssetStoreMgr::InitPackStore() && AssetStoreMgr::IsPackStoreOnline())
        QX_LOG(AppLog::kNote, "Supervisor", "IUserLoggedIn", "doPostLoginInit",
               "The course server answers again: the pack files come from it once more.");
    postStatus(20, "Supervisor Loading...");
    const unsigned userId = IAdmin::instance()->authToken().user;
    std::shared_ptr<supapi::LearnerSupervisor> supervisor = supapi::LoginSupervisor::installed().instance();
    const int loadResult = resultOfLoad(supervisor->Load());
    if (loadResult >= 0)
        return loadResult;
    supervisor->postLoadWork();

    // An extra start point named on the command line; a missing file or a failed import adds nothing.
    if (core.m_runtime != nullptr && core.m_options != nullptr && core.m_options->found('i')) {
        const QXString<char> file = core.m_options->value('i');
        if (!file.empty() && IFile::exists(file)) {
            const QXString<char> section = core.m_options->found('s') ? core.m_options->value('s') : "";
            supervisor->addStartFromRoutingFile(file, section, userId);
        }
    }
    bool sharing = false;
    {
        QX::MutexLock hold(core.m_mutex);
        sharing = core.m_sharingAccount;
    }
    if (sharing) {
        supervisor->disableDataSaving();
        supervisor->disableEventLogStore();
        supervisor->disableHeartbeat();
    }
    postStatus(30, "Supervisor Load Complete.");
    QX_LOG(AppLog::kDebug, "Supervisor", "IUserLoggedIn", "doPostLoginInit", "Finished Loading Supervisor.");

    if (!setUpRelay(core, userId, *supervisor))
        return kShuttingDown;

    {
        QX::MutexLock hold(core.m_mutex);
        if (core.m_shuttingDown)
            return kShuttingDown;
        // The controller lives while the lock is held and its flag is clear.
        if (core.m_owner != nullptr) {
            INotificationMsg message(GetPreDownloadFirstActivityReason(), *core.m_owner);
            core.m_owner->NotifyListeners(message);
        }
    }
    postStatus(60, "Downloading initial scene...");
    QX_LOG(AppLog::kDebug, "Supervisor", "IUserLoggedIn", "doPostLoginInit",
           "Calling PreFetchDefaultActivity.");
    if (!supervisor->PreFetchDefaultActivity(false))
        return kNoEvaluator;

    CountedPointer<AssetStore> store = AssetStoreMgr::fetchExistingStore("localStore");
    if (store && store->isContainer()) {
        if (auto* container = dynamic_cast<ASContainer*>(store.get()))
            QX_LOG(AppLog::kNote, "Supervisor", "IUserLoggedIn", "doPostLoginInit",
                   "Have the first scene, and container is: " << container->totalBytes()
                                                              << " bytes in size.");
    }
    return kLoggedIn;
}
