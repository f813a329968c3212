// INetwork: brings the networked half of the system up from the configuration and takes it down again.
//
// INetwork.cpp holds its start-up logging: the log file with its rotation and crash detection (setupLogging),
// and the three reports written into the log at start-up: the machine (logOSInfo), the versions of the
// formats and libraries (logKnownVersions) and the evaluated network settings (logConfiguration).
// INetworkStartup.cpp holds Init, realInit and Shutdown: the network layer, the listeners, the learner
// domain, the local peer group, the server clients and caches, the services and the crash marker
// "AppRunning". INetworkDomain.cpp holds the learner domain's discovery, the merge of the server's
// configuration items and the reactions on the main thread to the messages of "IAdmin" and "ConfigData".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/VDictionary.h"

class AConfigFile;
class IAppFramework;
class LocalPeerGroup;

class INetwork {
public:
    // The log file and the folder of its rotated copies, under the application's cache directory.
    static constexpr const char* kLogFileName = "Orrindal.log";
    static constexpr const char* kLogFolderName = "logs";
    static constexpr int32_t kKeptLogs = 10;

    // Section name to the keys of that section, as the server gives configuration items.
    using ConfigItems = std::map<QXString<char>, VDictionary>;

    // The name-server host built in as the default of "NSHost". While the name server in effect is this
    // host, remote connect stays off.
    static QXString<char> sm_defaultNSHost;

    // What start-up asks of the server and of the local peers; tests install their own.
    struct Sources {
        // The server's configuration items of a domain (IAdmin::getConfigItems).
        std::function<bool(const QXString<char>& domain, ConfigItems& temporary, ConfigItems& permanent)>
            getConfigItems;
        // A two-second peer query: group name to announced domain, and the groups learnt only from announces
        // without a valid group tag.
        std::function<void(VDictionary& groups, VDictionary& unauthenticated)> queryPeers;
    };
    // Installs `sources`; an empty function keeps the real one.
    static void installSources(const Sources& sources);

    // Framework null, listeners allowed, handler bound, no classes registered.
    INetwork();
    // Settings read from `config` (not owned; it outlives this object) until Init names the application.
    explicit INetwork(AConfigFile& config);
    // Runs Shutdown while Init's framework is still set.
    virtual ~INetwork();
    INetwork(const INetwork&) = delete;
    INetwork& operator=(const INetwork&) = delete;

    // Start-up: logging, the network, listeners, domain, peer group, server items, clients, caches, services;
    // then "LastNSHost", "LastNSPort" and "AppRunning" = true written and committed. Offline is no failure.
    void Init(IAppFramework* framework);
    // The body of start-up; `domain` comes back as the settled domain. Re-entered once by reConfigure.
    void realInit(QXString<char>& domain, bool reconfiguring);
    // A TCP listener on 127.0.0.1 and `port` for remote commands, and the instance registered for its class.
    void openRemoteConnectPort(uint16_t port);
    // Stops everything in a fixed order; when every step went through, erases "AppRunning" (a clean end,
    // whatever the run logged).
    void Shutdown();

    // Settles the domain from the local peer groups (2 seconds): false when listeners are off, when groups
    // disagree, or when the answer is not conclusive. `authenticated` comes back false when a group that
    // answered was learnt only from unauthenticated announces.
    bool autoDiscoverDomain(QXString<char>& domain, QXString<char>& groupName);
    bool autoDiscoverDomain(QXString<char>& domain, QXString<char>& groupName, bool& authenticated);
    // The same decision over the answer of a peer query (group name to domain, unauthenticated groups).
    static bool settleDomain(const VDictionary& groups, const VDictionary& unauthenticated,
                             QXString<char>& domain, QXString<char>& groupName, bool& authenticated);

    // Start-up does not wait for the peer query that looks for a domain: the query runs in the background
    // and its answer is applied when it comes (or at the end of Init, when it came earlier). Until then
    // "UserConfig" "DefaultDomain" is unset; whatever needs the domain waits here first. True once no
    // discovery is pending (at once when none was started); false when `limit` passed first.
    static bool waitForDomain(std::chrono::milliseconds limit);
    // Whether a discovery started by start-up has not been applied yet.
    static bool domainPending();
    // The items whose value differs from the configuration's (a null value differs from a present key).
    static bool getDifferences(const ConfigItems& items, const AConfigFile& config, ConfigItems& out);
    // A null value erases the key, any other value is inserted.
    static void applyChanges(const ConfigItems& changes, AConfigFile& config);
    // Whether the server may not set the key: section "UserConfig", the listed "AppConfig" keys that open
    // the installation to the network or steer its logs and commands, and the name of any key setting.
    static bool isDeniedServerItem(const QXString<char>& section, const QXString<char>& key);
    // Drops the denied items, logging a warning with section and key only.
    static void dropDeniedItems(ConfigItems& items);
    // Start-up's readers of "AppConfig": a flag, and a port (the value taken to 16 bits).
    static bool startupFlag(const AConfigFile& config, const char* key, bool def);
    static uint16_t startupPort(const AConfigFile& config, const char* key, uint16_t def);
    // Takes the network down and runs realInit again as a reconfiguration.
    void reConfigure(QXString<char>& domain);
    // The main thread's handling of "IAdmin" and "ConfigData" messages; true when handled.
    bool HandleThreadMessage(const CountedPointer<IThreadMessage>& message);
    // A changed default domain: deferred, queued as background work; otherwise fetches the new domain's
    // items, installs them and posts "ConfigChanged" with what differed.
    void handleDomainChange(CountedPointer<VDictionary> change, bool deferred);

    // With "AppConfig" "DoLogging" (default true): installs the file logger on `cacheDir` + "/Orrindal.log",
    // whose last run's file moves at once to `cacheDir` + "/logs" (10 numbered copies, the newest
    // "Orrindal.0.log"), at the level "LogLevel" names, with thread ids when "LogThreadID" is set; applies
    // "LogRotationPeriod" when not 0; writes the machine and versions reports. The folder is made readable by
    // its owner only (0700), and so is the log file (0600): lines carry user names and hosts.
    // When "AppRunning" is set (the last run did not end cleanly) and that run left a log, `previousLog` is
    // the name its log was moved to and the result is true; otherwise `previousLog` is empty and the result
    // false. Without "DoLogging" nothing is installed or written.
    bool setupLogging(QXString<char>& previousLog, QXString<char> cacheDir);

    // The machine report, logged at info (at note or error when the platform is one the program warns about).
    static void logOSInfo();
    // The versions report, logged at info.
    static void logKnownVersions();
    // The report of the network settings in effect (NetApp's), logged at info for "INetwork::realInit".
    static void logConfiguration();

    IAppFramework* framework() const noexcept { return m_framework; }
    bool allowListeners() const noexcept { return m_allowListeners; }
    // Returns once start-up's commit of the configuration is written (the crash marker is on disk): the shell
    // calls it before the first frame, so that a run that shows a frame and then crashes is known as one.
    void joinStartupCommit();

private:
    void onThreadMessage(const CountedPointer<IThreadMessage>& message);
    // The merge of the server's items at start-up; true when it reconfigured (this run then ends).
    bool mergeServerItems(QXString<char>& domain, CountedPointer<LocalPeerGroup>& group);
    void installDomainLayer(const ConfigItems& temporary);
    AConfigFile& config() const;
    // Step 12 of start-up: the UDP listener, the discovery domain, the group name, the peers' time-outs and
    // the group itself (returned: the caller holds it while it finishes), and login sharing with peers.
    CountedPointer<LocalPeerGroup> joinPeerGroup(const QXString<char>& domain,
                                                 const QXString<char>& groupName, bool authenticated);
    // Asks the server whether it wants the log of a run that ended badly, and uploads it when so.
    void offerPreviousLog(const QXString<char>& domain, const QXString<char>& previousLog);
    // The background peer query of start-up and what is done with its answer.
    void startDomainDiscovery();
    void applyDiscoveredDomain(const VDictionary& groups, const VDictionary& unauthenticated);
    // The same, with its exceptions logged: nothing of it may stop start-up or its worker.
    void applyDiscoveredDomainGuarded(const VDictionary& groups, const VDictionary& unauthenticated);
    // Drops a pending answer, ends a query in progress and lets every waiter go (Shutdown).
    void stopDomainDiscovery();
    // Start-up's connection probe, on a thread of its own: the first frame does not wait for the server's
    // answer (or for a connection that times out). Joined before the network it uses goes (Shutdown,
    // reConfigure, the destructor).
    void startConnectionProbe();
    void joinConnectionProbe();
    // Start-up's commit of the configuration (the crash marker among it), on a thread of its own: the window
    // is made meanwhile instead of after the disk's answer. Joined before the first frame, before the next
    // commit of this object and in the destructor.
    void startStartupCommit();

    IAppFramework* m_framework = nullptr;
    AConfigFile* m_config = nullptr;
    bool m_allowListeners = true;
    // One "ConnectFailed" per start-up, whichever of the merge and the probe finds the server unreachable.
    std::atomic<bool> m_connectFailedPosted{false};
    std::thread m_probeThread;
    std::mutex m_commitMutex; // guards m_commitThread (joined from the frame's thread and at the end)
    std::thread m_commitThread;
    QXString<char> m_cacheDir;
    // The log of a badly ended run, offered to the server once the domain is known.
    QXString<char> m_previousLog;
    // Whether this Init's realInit left the domain to a background peer query, and the thread that runs it
    // (a thread of its own: stopping the thread policies at exit must not wait for the query's two seconds).
    bool m_discoveryStarted = false;
    std::thread m_discoveryThread;
    // What a queued domain change reaches this object through: the destructor clears it under its mutex, so a
    // change that runs after the object is gone does nothing, and one that runs meanwhile finishes first.
    struct Liveness {
        std::mutex mutex;
        INetwork* self = nullptr;
        // The start-up's discovery: which run is current (Shutdown starts a new one, so a late answer of an
        // earlier run is dropped), whether Init has ended, and an answer that came before it ended.
        uint64_t discovery = 0;
        bool initDone = false;
        bool answered = false;
        VDictionary groups;
        VDictionary unauthenticated;
    };
    static void runDeferredDomainChange(std::shared_ptr<Liveness> liveness,
                                        CountedPointer<VDictionary> change);
    static void runDomainDiscovery(std::shared_ptr<Liveness> liveness, uint64_t generation);

    std::shared_ptr<Liveness> m_liveness;
    IThreadMessageHandler<INetwork> m_messageHandler{&INetwork::onThreadMessage, this};
};
