// INetwork's start-up (Init, realInit) and shutdown. Start-up runs on the start-up sequencer's background
// thread; shutdown on the thread that destroys the application object.

#include <exception>

#include "AppFramework/Communication/Automation/WebDriverCommands.h"
#include "AppFramework/Communication/IAppUpdate.h"
#include "AppFramework/Communication/INetwork.h"
#include "AppFramework/Communication/RemoteControl.h"
#include "AppFramework/Communication/StatusMonitor.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "Net/Server/AppControl.h"
#include "Net/Server/NetSecurity_i.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "NetClient/ACachedObjectProxy.h"
#include "NetClient/EmailClient.h"
#include "NetClient/IAdmin.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Client/IResSuper.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Projects/IAssetProject.h"
#include "Supervisor/Api/SupervisorServices.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"

namespace {

constexpr const char* kAppConfig = "AppConfig";
constexpr const char* kUserConfig = "UserConfig";

bool readBool(const AConfigFile& config, const char* key, bool def) {
    return INetwork::startupFlag(config, key, def);
}

uint16_t readPort(const AConfigFile& config, const char* key, uint16_t def) {
    return INetwork::startupPort(config, key, def);
}

const QXString<char>* configDataClass() {
    static const QXString<char>* const name = UniqueString::Get("ConfigData");
    return name;
}

} // namespace

bool INetwork::startupFlag(const AConfigFile& config, const char* key, bool def) {
    return config.findValue(kAppConfig, key, IVariant(def), false).toBool();
}

uint16_t INetwork::startupPort(const AConfigFile& config, const char* key, uint16_t def) {
    return static_cast<uint16_t>(
        config.findValue(kAppConfig, key, IVariant(static_cast<int>(def)), false).toInt32());
}

// A host name of 17 characters on the maker's network; never the host of an unconfigured test run.
QXString<char> INetwork::sm_defaultNSHost = "ns.orrindal.local";

INetwork::INetwork() : m_liveness(std::make_shared<Liveness>()) {
    m_liveness->self = this;
}

INetwork::~INetwork() {
    {
        std::lock_guard<std::mutex> hold(m_liveness->mutex);
        m_liveness->self = nullptr;
    }
    joinConnectionProbe();
    joinStartupCommit();
    if (m_framework)
        Shutdown();
    if (m_discoveryThread.joinable())
        stopDomainDiscovery();
}

AConfigFile& INetwork::config() const {
    if (m_framework)
        return *m_framework->GetConfigData().getConfigFile();
    return *m_config;
}

void INetwork::Init(IAppFramework* framework) {
    m_framework = framework;
    m_connectFailedPosted = false;
    m_config = framework->GetConfigData().getConfigFile();
    AConfigFile& configuration = config();

    OS_GetSystemAppCacheDir(m_cacheDir);
    QXString<char> logDir, previousLog;
    setupLogging(previousLog, OS_GetSystemAppLogDir(logDir));

    // The configured skew; none configured and none in force says nothing (no server has told a time yet).
    const int32_t skew = configuration.findValue(kAppConfig, "serverTimeSkew", IVariant(0), false).toInt32();
    if (skew != 0 || IAdmin::serverTimeSkew() != 0)
        IAdmin::serverTimeSkew(skew);

    m_messageHandler.RegisterFor(IAdmin::GetMsgClass());
    m_messageHandler.RegisterFor(configDataClass());

    m_allowListeners = readBool(configuration, "AllowListeners", true);

    QXString<char> domain;
    m_discoveryStarted = false;
    m_previousLog = previousLog;
    realInit(domain, false);

    if (m_discoveryStarted) {
        // The peer query's answer, when it came before this point, is applied now; otherwise its worker
        // applies it (and offers the previous log) when it comes.
        std::lock_guard<std::mutex> hold(m_liveness->mutex);
        m_liveness->initDone = true;
        if (m_liveness->answered) {
            m_liveness->answered = false;
            applyDiscoveredDomainGuarded(m_liveness->groups, m_liveness->unauthenticated);
        }
    } else {
        offerPreviousLog(domain, previousLog);
    }

    Endpoint ns;
    NetApp::getNSLocation(ns);
    configuration.insert(kAppConfig, "LastNSHost", IVariant(ns.host));
    configuration.insert(kAppConfig, "LastNSPort", IVariant(static_cast<int>(ns.port)));
    configuration.insert(kAppConfig, "AppRunning", IVariant(true));
    startStartupCommit();
}

void INetwork::startStartupCommit() {
    joinStartupCommit();
    AConfigFile* configuration = &config();
    std::lock_guard<std::mutex> hold(m_commitMutex);
    m_commitThread = std::thread([configuration] { configuration->commit(); });
}

void INetwork::joinStartupCommit() {
    std::lock_guard<std::mutex> hold(m_commitMutex);
    if (m_commitThread.joinable())
        m_commitThread.join();
}

void INetwork::startConnectionProbe() {
    joinConnectionProbe();
    m_probeThread = std::thread([this] {
        try {
            ISupervisor probe;
            probe.assertConnection();
        } catch (const IException& e) {
            if (!m_connectFailedPosted.exchange(true))
                IThreadMessage::Post(NetApp::GetMsgClass(), NetApp::GetMsgCommandConnectFailed(), IVariant());
            QX_LOG(AppLog::kInfo, "Net", "INetwork", "realInit",
                   "Caught " << e << "; no server answers: the program runs without a server");
        } catch (...) {
            QX_LOG(AppLog::kError, "Net", "INetwork", "realInit",
                   "Caught unknown exception in the connection probe");
        }
    });
}

void INetwork::joinConnectionProbe() {
    if (m_probeThread.joinable())
        m_probeThread.join();
}

void INetwork::realInit(QXString<char>& domain, bool reconfiguring) {
    AConfigFile& configuration = config();

    // 1-3: what the network may do, and the settings it publishes.
    const bool developmentMode = readBool(configuration, "DevelopmentMode", false);
    const bool goOnline = readBool(configuration, "GoOnline", true);
    if (!goOnline)
        m_allowListeners = false;

    NetApp::ConfigureNetwork(configuration, kAppConfig, IVariant(sm_defaultNSHost));
    bool defaultNameServer = false;
    {
        QX::MutexLock hold(NetApp::sm_mutex);
        defaultNameServer = NetApp::sm_NShost == sm_defaultNSHost;
    }

    Endpoint nsNow;
    NetApp::getNSLocation(nsNow);
    (void)configuration.findValue(kAppConfig, "LastNSHost", IVariant(nsNow.host), false);
    (void)readPort(configuration, "LastNSPort", nsNow.port);
    const uint16_t listenPort = readPort(configuration, "ListenPort", 0);
    (void)readPort(configuration, "UdpPort", 12499);
    const bool usePackFiles = readBool(configuration, "UsePackFiles", true);
    QXString<char> packFileVersion =
        configuration.findValue(kAppConfig, "PackFileVersion", IVariant("1"), false).toString();
    packFileVersion.trim();
    const bool fetchLatestManifest = readBool(configuration, "FetchLatestManifest", true);
    const bool loadSdfRouting = readBool(configuration, "LoadSDFRouting", false);
    const bool allowPeering = readBool(configuration, "AllowPeering", false);
    const bool allowAutomation = readBool(configuration, "AllowAutomation", false);
    // Off unless the installation asks for it: the port takes remote commands.
    const bool allowRemoteConnect = readBool(configuration, "AllowRemoteConnect", false);
    {
        QX::MutexLock hold(NetApp::sm_mutex);
        NetApp::sm_allowPeering = allowPeering && !developmentMode && m_allowListeners;
        NetApp::sm_allowAutomation = allowAutomation && m_allowListeners;
        NetApp::sm_allowRemoteConnect = allowRemoteConnect && m_allowListeners && !defaultNameServer;
        NetApp::sm_usePackFiles = usePackFiles;
        NetApp::sm_packFileVersion = packFileVersion;
        NetApp::sm_fetchLatestManifest = fetchLatestManifest;
        NetApp::sm_loadSdfRouting = loadSdfRouting;
    }

    // 4-5
    QX_LOG(AppLog::kInfo, "Net", "INetwork", "realInit",
           "Platform max file descriptors (FD_SETSIZE) is 1024");
    NetApp::ConfigureCDN(configuration, kAppConfig, sm_defaultNSHost);
    NetApp::ConfigureProxy(configuration, kAppConfig);
    logConfiguration();

    // 6: the self-update's default action and its off switch.
    const IAppUpdate::UpdateAction defaultAction = IAppUpdate::getDefaultAction();
    QXString<char> defaultName;
    IAppUpdate::actionToString(defaultAction, defaultName);
    const QXString<char> actionText =
        configuration.findValue(kAppConfig, "UpdateAction", IVariant(defaultName), false).toString();
    const IAppUpdate::UpdateAction action = IAppUpdate::stringToAction(actionText);
    if (action != defaultAction) {
        QX_LOG(AppLog::kInfo, "Net", "INetwork", "realInit",
               "Setting default update action to " << actionText);
        if (action != IAppUpdate::kUnknown)
            IAppUpdate::setDefaultAction(action);
    }
    const IAppUpdate::UpdateAction resulting = IAppUpdate::getDefaultAction();
    const bool disableAuto = readBool(configuration, "DisableAutoUpdate",
                                      resulting == IAppUpdate::kIgnore || resulting == IAppUpdate::kFail);
    IAppUpdate::setDisableUpdate(!goOnline || disableAuto);

    // 7-8: the login client and the network layer.
    AssetStoreMgr::handleRuntimeVersionException(false);
    // The login cache, the learner log and the learner's cached objects are learner data; the stores'
    // caches are caches.
    QXString<char> dataDir;
    IAdmin::initialize(OS_GetSystemAppDataDir(dataDir).c_str());
    IAdmin::sm_storeCacheRootDir = IPath::combine(m_cacheDir, "cache");
    try {
        NetApp::init();
    } catch (const IException& e) {
        NetApp::disableNetwork();
        QX_LOG(AppLog::kAlert, "Net", "INetwork", "realInit",
               "Disabling Network!!! Network init error: Caught " << e);
    }
    if (!goOnline) {
        NetApp::disableNetwork();
        QX_LOG(AppLog::kInfo, "Net", "INetwork", "realInit",
               "Offline (\"GoOnline\" is off): the program runs without a server");
    }

    // 9-10: the domain and the listeners.
    domain = configuration.findValue(kUserConfig, "DefaultDomain", IVariant(""), false).toString();
    if (m_allowListeners) {
        if (ConnectionManager* manager = NetApp::connMgr()) {
            // Only peers of the local group call in from other machines; without peering the request
            // listener takes local callers only.
            if (NetApp::sm_allowPeering)
                manager->addListener(listenPort, "", false, nullptr, true);
            else
                ALoopbackService::openLoopbackListener(listenPort, "", nullptr);
            if (NetApp::sm_allowAutomation) {
                WebDriverCommands::install();
                WebDriver::openListener(WebDriver::LISTENER_PORT);
            }
        }
        if (NetApp::sm_allowRemoteConnect)
            openRemoteConnectPort(RemoteConnect::LISTENER_PORT);
    }

    // 11: a domain from the peers, else "demo". The peer query takes two seconds: it runs in the background
    // and start-up goes on as if no domain were known yet (no group, nothing domain-specific asked of the
    // server); its answer is applied when it comes.
    QXString<char> groupName;
    bool authenticated = false;
    // Without a domain of its own the installation takes part in no group and asks the server for nothing
    // domain-specific; the local stores, clients and services below still start.
    bool haveDomain = true;
    if (domain.empty()) {
        if (m_allowListeners) {
            startDomainDiscovery();
            m_discoveryStarted = true;
        } else {
            configuration.insert(kAppConfig, "NeedsConfiguration", IVariant(true));
            // The demonstration domain is what a computer without a school's domain works in: no fault.
            QX_LOG(AppLog::kNote, "Net", "INetwork", "realInit",
                   "Could not auto discover domain. Defaulting to demo.");
        }
        domain = "demo";
        haveDomain = false;
    }
    // 12: the local peer group.
    CountedPointer<LocalPeerGroup> group;
    if (NetApp::sm_allowPeering && haveDomain)
        group = joinPeerGroup(domain, groupName, authenticated);

    // 13-14: the name service and the server's items for the domain.
    if (goOnline)
        NetApp::nameService();
    if (goOnline && !reconfiguring && haveDomain && mergeServerItems(domain, group))
        return;

    // 15-16: tracing and the connection probe.
    ConnectionManager::sm_trace =
        readBool(configuration, "NetworkTrace", false) || AppLog::canLog(AppLog::kTrace);
    int32_t sendProxy = 0;
    bool httpForDownloadOnly = false;
    {
        QX::MutexLock hold(NetApp::sm_mutex);
        sendProxy = NetApp::sm_AlwaysUseSendProxy;
        httpForDownloadOnly = NetApp::sm_useHTTPForDownloadOnly;
    }
    if (goOnline && (sendProxy != NetApp::kProxyAlways || httpForDownloadOnly))
        startConnectionProbe();

    // 17: local stores and caches.
    KeyAssetFile::checkServerRTFormatVersion(true, true);
    SQLiteDB::init(configuration);
    ACachedObjectProxy::initialize(configuration);
    supapi::SupervisorServices& supervisor = supapi::SupervisorServices::installed();
    supervisor.createSuperLog();
    if (!usePackFiles)
        IAssetProject::Init(configuration);
    supervisor.initSuperCache(configuration);

    // 18: the services.
    if (m_allowListeners) {
        ConnectionManager::addInterface(new AppControl_i());
        ConnectionManager::addInterface(new StatusMonitor_i(*m_framework));
    }
    if (NetApp::sm_allowPeering && haveDomain) {
        // Members send each other enciphered requests (logins with their crypt text, cached objects): each
        // agrees the channel cipher with the other on its own listener, as a client does with the server.
        if (m_allowListeners)
            ConnectionManager::addInterface(new NetSecurity_i());
        ACachedObjectProxy::startPeerShare();
    }

    // 19: mail and the inactivity thresholds.
    EmailClient::Startup();
    supapi::InactivityParams inactivity = supervisor.getInactivityParams();
    inactivity.ignoreThreshold =
        configuration
            .findValue(kAppConfig, "InactivityIgnoreThreshold", IVariant(inactivity.ignoreThreshold), false)
            .toInt32();
    inactivity.logoutTimeout =
        configuration.findValue(kAppConfig, "LogoutTimeout", IVariant(inactivity.logoutTimeout), false)
            .toInt32();
    inactivity.shutdownTimeout =
        configuration.findValue(kAppConfig, "ShutdownTimeout", IVariant(inactivity.shutdownTimeout), false)
            .toInt32();
    supervisor.setInactivityParams(inactivity);
}

CountedPointer<LocalPeerGroup> INetwork::joinPeerGroup(const QXString<char>& domain,
                                                       const QXString<char>& groupName, bool authenticated) {
    AConfigFile& configuration = config();
    uint16_t udpPort = readPort(configuration, "UdpPort", 12499);
    if (ConnectionManager* manager = NetApp::connMgr())
        manager->addUdpListener(udpPort, LocalPeerDiscovery::cm_listenerName, nullptr);
    QX_LOG(AppLog::kInfo, "Net", "INetwork", "realInit", "Using default domain: " << domain);
    LocalPeerDiscovery::defaultDomain(domain);
    QXString<char> name;
    if (!groupName.empty()) {
        AConfigFile* target = &configuration;
        if (auto* chain = dynamic_cast<QX::ConfigChain*>(&configuration); chain && !authenticated)
            target = chain->getStatusConfigFile();
        LocalPeerGroup::setGroupName(groupName, *target);
        name = groupName;
    } else {
        LocalPeerGroup::getGroupName(name, configuration, "");
    }
    LocalPeerGroup::setDefaultTimeout(LocalPeerGroup::getTimeout(name, configuration));
    const int timeout = LocalPeerGroup::getDefaultTimeout();
    if (timeout > 0) {
        QX::MutexLock hold(supapi::SupervisorServices::sm_peerMutex);
        supapi::SupervisorServices::sm_secondsPerPeerConn = timeout;
        supapi::SupervisorServices::sm_secondsPeerTotal = 2 * timeout;
    }
    CountedPointer<LocalPeerGroup> group = LocalPeerGroup::findOrCreate(LocalPeerGroup::getGroupName());
    IAdmin::startPeerShare();
    return group;
}

void INetwork::offerPreviousLog(const QXString<char>& domain, const QXString<char>& previousLog) {
    const bool previousExists = !previousLog.empty();
    if (NetApp::ready() && IAdmin::requestLog(domain, previousExists) && previousExists)
        IAdmin::recordLog(previousLog, "autosend of runtime log from " + domain, domain, true);
}

void INetwork::openRemoteConnectPort(uint16_t port) {
    RemoteConnect::openListener(port);
    RemoteConnect::theInstance()->reRegister(RemoteConnect::GetMsgClass());
}

void INetwork::Shutdown() {
    stopDomainDiscovery();
    // The probe uses the network taken down below; start-up's commit comes before the one below.
    joinConnectionProbe();
    joinStartupCommit();
    bool completed = false;
    try {
        QX_LOG(AppLog::kDebug, "Net", "INetwork", "Shutdown", "Entering INetwork::Shutdown.");
        if (WebDriver* driver = WebDriver::existing())
            driver->unregister(WebDriver::GetMsgClass());
        WebDriver::Kill();
        if (RemoteConnect* remote = RemoteConnect::existing())
            remote->unregister(RemoteConnect::GetMsgClass());
        RemoteConnect::Kill();

        m_messageHandler.UnregisterFor(IAdmin::GetMsgClass());
        m_messageHandler.UnregisterFor(configDataClass());

        const auto step = [](const char* name, void (*call)()) {
            QX_LOG(AppLog::kDebug, "Net", "INetwork", "Shutdown", "Calling " << name << ".");
            call();
        };
        // The event log's uploads use the clients taken down below: none may run past this point.
        if (supapi::SupervisorServices::sm_stopLogUploads != nullptr)
            supapi::SupervisorServices::sm_stopLogUploads();
        step("EmailClient::Shutdown", &EmailClient::Shutdown);
        step("ACachedObjectProxy::deinitialize", &ACachedObjectProxy::deinitialize);
        step("IAdmin::deinitialize", &IAdmin::deinitialize);
        step("CSupervisor::Cleanup", [] { supapi::SupervisorServices::installed().cleanupSupervisors(); });
        step("CSuperCache::Cleanup", [] { supapi::SupervisorServices::installed().cleanupSuperCache(); });
        step("IAssetProject::Cleanup", &IAssetProject::Cleanup);
        step("IAssetDesc::ClearNameCache", &IAssetDesc::ClearNameCache);
        step("SQLiteDB::shutdown", &SQLiteDB::shutdown);
        step("NetApp::shutdown", &NetApp::shutdown);
        step("ThreadManager::Shutdown", &ThreadManager::Shutdown);

        QX_LOG(AppLog::kDebug, "Net", "INetwork", "Shutdown", "Calling AppLog::clearLoggers.");
        AppLog::clearLoggers(AppLog::AllLoggers, "");
        completed = true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Net", "INetwork", "Shutdown", "Caught " << e << " while shutting down.");
    } catch (...) {
        QX_LOG(AppLog::kError, "Net", "INetwork", "Shutdown",
               "Caught unknown exception while shutting down.");
    }

    // A shutdown that went through every step is a clean end, whatever the run logged: only a crash (or a
    // shutdown cut short) leaves the marker set.
    if (completed && m_framework) {
        AConfigFile& configuration = config();
        configuration.erase(kAppConfig, "AppRunning");
        configuration.commit();
    }
    m_framework = nullptr;
    QX_LOG(AppLog::kDebug, "Net", "INetwork", "Shutdown", "Leaving INetwork::Shutdown.");
}
