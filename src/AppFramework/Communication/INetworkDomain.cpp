// INetwork: the learner domain's discovery from the local peer groups, the merge of the server's
// configuration items into the configuration chain (with a reconfiguration when they change anything), and
// the main thread's reactions to the messages of "IAdmin" and "ConfigData".

#include <condition_variable>
#include <iterator>
#include <mutex>

#include "AppFramework/Communication/INetwork.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "NetClient/ACachedObjectProxy.h"
#include "NetClient/IAdmin.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "PeerGroup/PeerQuery.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

namespace {

constexpr const char* kItemsAppConfig = "AppConfig";

std::mutex g_sourcesMutex;
INetwork::Sources g_sources;

// Returns a copy, so the caller runs the functions without holding the mutex. A slow source then
// blocks nobody, and a source may itself call installSources without a deadlock.
INetwork::Sources sources() {
    std::lock_guard<std::mutex> hold(g_sourcesMutex);
    return g_sources;
}

bool fetchConfigItems(const QXString<char>& domain, INetwork::ConfigItems& temporary,
                      INetwork::ConfigItems& permanent) {
    const INetwork::Sources installed = sources();
    if (installed.getConfigItems)
        return installed.getConfigItems(domain, temporary, permanent);
    return IAdmin::getConfigItems(domain, temporary, permanent);
}

// The start-up's real peer query in progress, so that shutting down ends it at once instead of waiting for
// its two seconds.
std::mutex g_queryMutex;
// Points at a local variable of queryPeerGroups, so it may be used only under g_queryMutex, the
// lock under which it is set and cleared.
SynchronousPeerQuery* g_runningQuery = nullptr;
// Covers a stop that arrives before the query has registered itself. startDomainDiscovery resets
// it for a new run.
bool g_queriesStopped = false;

// `stoppable`: the start-up's query, which shutting down ends.
void queryPeerGroups(VDictionary& groups, VDictionary& unauthenticated, bool stoppable) {
    // An installed source answers in place of the network and is not registered as the running
    // query, so stopping the discovery does not cut it short.
    const INetwork::Sources installed = sources();
    if (installed.queryPeers) {
        installed.queryPeers(groups, unauthenticated);
        return;
    }
    SynchronousPeerQuery query(2, false);
    if (stoppable) {
        // Registering and testing for a stop happen under one lock, so a stop is not lost between
        // the two: it either finds the query registered or has already set the flag, and the query
        // is then completed at once.
        std::lock_guard<std::mutex> hold(g_queryMutex);
        if (g_queriesStopped)
            query.queryComplete();
        else
            g_runningQuery = &query;
    }
    // Called without g_queryMutex, so that stopDomainDiscovery can take the lock and complete the
    // query while this thread is still waiting for answers.
    groups = query.activeGroups();
    unauthenticated = query.unauthenticatedGroups();
    std::lock_guard<std::mutex> hold(g_queryMutex);
    // The comparison matters for a query that was never registered: it must not clear the pointer
    // to another thread's query.
    if (g_runningQuery == &query)
        g_runningQuery = nullptr;
}

// Whether a start-up discovery waits to be applied; what needs the domain waits on the condition.
std::mutex g_domainMutex;
std::condition_variable g_domainSettled;
bool g_domainPending = false;

// The flag changes under the mutex, so a waiter that has just tested it and is about to sleep
// cannot miss the change. Waiters are woken after the lock is released, so they do not run
// straight into it.
void setDomainPending(bool pending) {
    {
        std::lock_guard<std::mutex> hold(g_domainMutex);
        g_domainPending = pending;
    }
    if (!pending)
        g_domainSettled.notify_all();
}

// The "AppConfig" keys that the server may not set: they open the installation to the network, steer where
// its logs go or which commands it runs for the server, or choose what it downloads from.
constexpr const char* kDeniedAppConfigKeys[] = {
    "AllowRemoteConnect",        "AllowAutomation", "AllowListeners",        "ListenPort",
    "AllowLegacyKeyNegotiation", "LogCollectors",   "RequestServerCommands", "DownloadPublishHosts",
};

bool sameName(const QXString<char>& a, const char* b) {
    return a.compareTo(QXString<char>(b)) == 0;
}

// Gives the shared instance of a name. HandleThreadMessage compares message classes and names by
// pointer, so an equal text held in a separate string would not match.
const QXString<char>* command(const char* name) {
    return UniqueString::Get(name);
}

} // namespace

// Takes effect for later calls; a call already running keeps the copy it took.
void INetwork::installSources(const Sources& installed) {
    std::lock_guard<std::mutex> hold(g_sourcesMutex);
    g_sources = installed;
}

bool INetwork::autoDiscoverDomain(QXString<char>& domain, QXString<char>& groupName) {
    bool authenticated = false;
    return autoDiscoverDomain(domain, groupName, authenticated);
}

// Blocks the calling thread for the length of the peer query, and stopDomainDiscovery does not end
// this one, since it is not registered as stoppable.
bool INetwork::autoDiscoverDomain(QXString<char>& domain, QXString<char>& groupName, bool& authenticated) {
    authenticated = false;
    if (!m_allowListeners)
        return false;
    VDictionary groups;
    VDictionary unauthenticated;
    queryPeerGroups(groups, unauthenticated, false);
    return settleDomain(groups, unauthenticated, domain, groupName, authenticated);
}

// Decides in three stages: do the groups agree, are they all authenticated, is the answer
// conclusive. One group G1 announcing "school" gives domain "school", group name "G1" and true. G1
// and G2 both announcing "school" set the domain but give false, because neither group can be
// preferred. No group at all gives an empty domain and false.
bool INetwork::settleDomain(const VDictionary& groups, const VDictionary& unauthenticated,
                            QXString<char>& domain, QXString<char>& groupName, bool& authenticated) {
    authenticated = false;
    const QXString<char> candidate = groups.empty() ? QXString<char>() : groups.begin()->second.toString();
    // Returns before the domain is written, so groups that disagree leave the caller's domain and
    // group name as they were.
    for (const auto& entry : groups)
        if (entry.second.toString() != candidate)
            return false;
    domain = candidate;
    // Every group that answered proved its announces with the group tag.
    authenticated = !groups.empty();
    // A single group that is also in the unauthenticated set spoils the result for all, because
    // the domain is settled from the groups together.
    for (const auto& entry : groups)
        if (unauthenticated.count(entry.first))
            authenticated = false;
    // For this domain the number of groups does not matter: the answer is conclusive, and the
    // group name is left untouched.
    if (domain == "orrindal")
        return true;
    if (groups.size() == 1) {
        // A group named like its domain needs no separate name, so the caller's value stays.
        if (groups.begin()->first != domain)
            groupName = groups.begin()->first;
        return true;
    }
    return false;
}

bool INetwork::waitForDomain(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(g_domainMutex);
    // The predicate is tested under the lock before sleeping and again after each wake-up, so a
    // spurious wake-up does not end the wait. When the limit passes, the result is the predicate's
    // last value.
    return g_domainSettled.wait_for(hold, limit, [] { return !g_domainPending; });
}

bool INetwork::domainPending() {
    std::lock_guard<std::mutex> hold(g_domainMutex);
    return g_domainPending;
}

void INetwork::startDomainDiscovery() {
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> hold(m_liveness->mutex);
        // A new number makes earlier runs obsolete. If a first run holds 1 and a stop raises the
        // counter to 2, the next start uses 3, and a late answer carrying 1 is dropped.
        generation = ++m_liveness->discovery;
        m_liveness->answered = false;
        m_liveness->initDone = false;
    }
    {
        std::lock_guard<std::mutex> hold(g_queryMutex);
        g_queriesStopped = false;
    }
    // Must come before the thread starts. Otherwise a quick worker could clear the flag first, and
    // setting it afterwards would leave waiters blocked with nobody to release them.
    setDomainPending(true);
    QX_LOG(AppLog::kInfo, "Net", "INetwork", "realInit",
           "Looking for a domain among the local peer groups; start-up goes on meanwhile");
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier
    // worker is joined first.
    if (m_discoveryThread.joinable())
        m_discoveryThread.join();
    // The thread captures the shared Liveness and not this object, so the struct stays valid for
    // as long as the worker needs it. An exception leaving the thread's function would terminate
    // the program, hence the outer catch.
    m_discoveryThread = std::thread([liveness = m_liveness, generation] {
        try {
            runDomainDiscovery(liveness, generation);
        } catch (...) {
            QX_LOG(AppLog::kError, "Net", "INetwork", "autoDiscoverDomain",
                   "Caught unknown exception in the peer query");
        }
    });
}

void INetwork::runDomainDiscovery(std::shared_ptr<Liveness> liveness, uint64_t generation) {
    // The gate opens whatever happens here (a waiter never stays blocked by a query that ended badly),
    // unless the answer is left for Init to apply.
    struct Settle {
        bool open = true;
        // The guard is declared before the locks below, so it is destroyed after them: the gate
        // opens once the liveness mutex has been released.
        ~Settle() {
            if (open)
                setDomainPending(false);
        }
    } settle;
    {
        // A run that is already obsolete ends here without spending time on a query. The lock
        // covers just this check, so that the object can be stopped while the query is in
        // progress.
        std::lock_guard<std::mutex> hold(liveness->mutex);
        if (!liveness->self || liveness->discovery != generation)
            return;
    }
    VDictionary groups;
    VDictionary unauthenticated;
    try {
        queryPeerGroups(groups, unauthenticated, true);
    } catch (const IException& e) {
        // Not fatal: whatever the maps hold is treated as the answer, and empty maps lead to the
        // demo domain.
        QX_LOG(AppLog::kWarning, "Net", "INetwork", "autoDiscoverDomain",
               "Caught " << e << " in the peer query");
    }
    // Checked again because the object may have been stopped or destroyed during the query. This
    // time the lock is kept until the answer is stored or applied, so that self stays valid
    // throughout.
    std::lock_guard<std::mutex> hold(liveness->mutex);
    if (!liveness->self || liveness->discovery != generation)
        return;
    if (!liveness->initDone) {
        // Init applies it when it ends: what the answer starts needs the stores and clients Init opens.
        liveness->groups = std::move(groups);
        liveness->unauthenticated = std::move(unauthenticated);
        liveness->answered = true;
        // Keeps the gate closed: the domain is still unknown to waiters until Init has applied the
        // stored answer.
        settle.open = false;
        return;
    }
    liveness->self->applyDiscoveredDomainGuarded(groups, unauthenticated);
}

void INetwork::applyDiscoveredDomain(const VDictionary& groups, const VDictionary& unauthenticated) {
    AConfigFile& configuration = config();
    QXString<char> domain;
    QXString<char> groupName;
    bool authenticated = false;
    // An inconclusive answer can still carry a domain. Two groups that both announce "school" set
    // NeedsConfiguration and go on below with "school"; groups that disagree leave the domain
    // empty and end in the demo branch.
    if (!settleDomain(groups, unauthenticated, domain, groupName, authenticated))
        configuration.insert(kItemsAppConfig, "NeedsConfiguration", IVariant(true));
    if (domain.empty()) {
        // The demonstration domain is what a computer without a school's domain works in: no fault.
        QX_LOG(AppLog::kNote, "Net", "INetwork", "realInit",
               "Could not auto discover domain. Defaulting to demo.");
        // The configuration is committed before waiters are released, and the log of the earlier
        // run is offered last, so that waiters are not held up by that exchange with the server.
        configuration.commit();
        setDomainPending(false);
        offerPreviousLog("demo", m_previousLog);
        return;
    }
    QX_LOG(AppLog::kInfo, "Net", "INetwork", "realInit", "Auto discovered domain: " << domain);
    if (auto* chain = dynamic_cast<QX::ConfigChain*>(&configuration); chain && !authenticated)
        chain->insert("UserConfig", "DefaultDomain", IVariant(domain), false);
    else
        configuration.insert("UserConfig", "DefaultDomain", IVariant(domain));
    // Declared outside the condition so that the reference is held until this function ends, past
    // the point where peer sharing starts.
    CountedPointer<LocalPeerGroup> group;
    if (NetApp::sm_allowPeering) {
        group = joinPeerGroup(domain, groupName, authenticated);
        ACachedObjectProxy::startPeerShare();
    }
    configuration.commit();
    // The domain is known from here on; the server's items for it are fetched as for any change of the
    // default domain: the main thread's handler hands the fetch to a background worker.
    setDomainPending(false);
    offerPreviousLog(domain, m_previousLog);
    VDictionary change;
    change["Old"] = IVariant(QXString<char>());
    change["New"] = IVariant(domain);
    // HandleThreadMessage receives this and queues the change, which then waits for the liveness
    // mutex that a discovery worker may still hold around this call.
    IThreadMessage::Post(command("ConfigData"), command("DefaultDomainChanged"), IVariant(change));
}

void INetwork::applyDiscoveredDomainGuarded(const VDictionary& groups, const VDictionary& unauthenticated) {
    try {
        applyDiscoveredDomain(groups, unauthenticated);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Net", "INetwork", "autoDiscoverDomain",
               "Caught " << e << " while applying the discovered domain");
    } catch (...) {
        QX_LOG(AppLog::kError, "Net", "INetwork", "autoDiscoverDomain",
               "Caught unknown exception while applying the discovered domain");
    }
    // Covers an exception thrown before the gate was opened inside the call. On the normal path it
    // is a harmless repetition.
    setDomainPending(false);
}

void INetwork::stopDomainDiscovery() {
    {
        // The order matters. First the run is made obsolete, then its query is ended, then waiters
        // are released, and finally the thread is joined. The join must happen without the
        // liveness mutex, because the worker takes that mutex before it can finish.
        std::lock_guard<std::mutex> hold(m_liveness->mutex);
        ++m_liveness->discovery;
        m_liveness->answered = false;
    }
    {
        std::lock_guard<std::mutex> hold(g_queryMutex);
        g_queriesStopped = true;
        if (g_runningQuery)
            g_runningQuery->queryComplete();
    }
    setDomainPending(false);
    if (m_discoveryThread.joinable())
        m_discoveryThread.join();
}

bool INetwork::getDifferences(const ConfigItems& items, const AConfigFile& config, ConfigItems& out) {
    bool any = false;
    for (const auto& [section, keys] : items) {
        for (const auto& [key, value] : keys) {
            // The null default makes a missing key comparable: a null from the server for a
            // missing key is no difference, while a null for a key holding 5 is recorded, and
            // applyChanges then erases that key.
            const IVariant current = config.findValue(section, key.c_str(), IVariant(), false);
            if (current != value) {
                out[section][key] = value;
                any = true;
            }
        }
    }
    return any;
}

// Does not commit. mergeServerItems does so itself right after the call.
void INetwork::applyChanges(const ConfigItems& changes, AConfigFile& config) {
    for (const auto& [section, keys] : changes) {
        for (const auto& [key, value] : keys) {
            if (value.isNull())
                config.erase(section, key);
            else
                config.insert(section, key, value);
        }
    }
}

bool INetwork::isDeniedServerItem(const QXString<char>& section, const QXString<char>& key) {
    if (sameName(section, "UserConfig"))
        return true;
    if (sameName(section, kItemsAppConfig))
        for (const char* denied : kDeniedAppConfigKeys)
            if (sameName(key, denied))
                return true;
    // Names of key settings are refused in whichever section the server puts them, not just in the
    // two sections tested above.
    return Security::KeySetting::find(key) != nullptr;
}

void INetwork::dropDeniedItems(ConfigItems& items) {
    for (auto section = items.begin(); section != items.end();) {
        VDictionary& keys = section->second;
        for (auto key = keys.begin(); key != keys.end();) {
            if (isDeniedServerItem(section->first, key->first)) {
                QX_LOG(AppLog::kWarning, "Net", "INetwork", "dropDeniedItems",
                       "Ignoring a server item the server may not set: [" << section->first << "] "
                                                                          << key->first);
                // Erasing invalidates the iterator, so the loop continues from the one that erase
                // returns.
                key = keys.erase(key);
            } else {
                ++key;
            }
        }
        // A section left without keys is removed too, so that callers do not see empty sections.
        section = keys.empty() ? items.erase(section) : std::next(section);
    }
}

void INetwork::installDomainLayer(const ConfigItems& temporary) {
    // Layers exist only in a configuration chain; with a plain configuration file the temporary
    // items are not installed.
    auto* chain = dynamic_cast<QX::ConfigChain*>(&config());
    if (!chain)
        return;
    auto* layer = new MemoryConfigFile(true);
    for (const auto& [section, keys] : temporary)
        layer->insert(section, keys);
    chain->replaceConfigWithRole(QX::ConfigChain::ROLE_DOMAIN, layer, true);
}

// Fetches, drops what is denied, and compares before it changes anything. When the result is true,
// reConfigure has already run a complete start-up inside this call, so the caller must not go on
// with its own.
bool INetwork::mergeServerItems(QXString<char>& domain, CountedPointer<LocalPeerGroup>& group) {
    AConfigFile& configuration = config();
    ConfigItems temporary;
    ConfigItems permanent;
    bool found = false;
    bool fellBack = false;
    try {
        found = fetchConfigItems(domain, temporary, permanent);
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Net", "INetwork", "realInit",
               "Caught " << e << ", while trying to getConfigItems. Falling back to last host and port.");
        // The fetch may have filled part of the maps before it threw; the fallback must not mix
        // with such remains.
        temporary.clear();
        permanent.clear();
        // The last location defaults to the one in effect, as start-up reads it.
        Endpoint current;
        // If no last host or port was ever recorded, the values in effect are used, so the
        // fallback never yields an empty location merely because the keys are missing.
        NetApp::getNSLocation(current);
        VDictionary& appConfig = temporary[kItemsAppConfig];
        appConfig["NSHost"] =
            configuration.findValue(kItemsAppConfig, "LastNSHost", IVariant(current.host), false);
        appConfig["NSPort"] = configuration.findValue(kItemsAppConfig, "LastNSPort",
                                                      IVariant(static_cast<int>(current.port)), false);
        // exchange returns the former value, so whichever of the merge and the connection probe
        // comes first posts the message and the other stays silent.
        if (!m_connectFailedPosted.exchange(true))
            IThreadMessage::Post(NetApp::GetMsgClass(), NetApp::GetMsgCommandConnectFailed(), IVariant());
        fellBack = true;
    }
    // The fallback goes on even when the network is not ready, since it needs no answer from the
    // server. Otherwise there is nothing to merge without a ready network and items that were
    // found.
    if (!fellBack && (!NetApp::ready() || !found))
        return false;
    // Dropped before the comparison, so a denied item is neither applied nor able to trigger a
    // reconfiguration.
    dropDeniedItems(temporary);
    dropDeniedItems(permanent);

    bool changed = false;
    ConfigItems permanentChanges;
    // Permanent items go first, so that the temporary ones are compared with a configuration that
    // already contains them. A temporary value equal to a new permanent one is then no difference.
    if (getDifferences(permanent, configuration, permanentChanges)) {
        applyChanges(permanentChanges, configuration);
        configuration.commit();
        changed = true;
    }
    ConfigItems temporaryChanges;
    if (getDifferences(temporary, configuration, temporaryChanges)) {
        installDomainLayer(temporaryChanges);
        changed = true;
    }
    // A server whose items match the configuration causes no restart. This also lets the repeated
    // start-up run through once the changes are in place.
    if (!changed)
        return false;

    if (ConnectionManager* manager = ConnectionManager::instance())
        manager->clearInterfaceCache();
    if (group) {
        QX_LOG(AppLog::kDebug, "Net", "INetwork", "realInit",
               "LocalPeerGroup has refCount = " << group->refCount());
        // The parameter refers to the caller's pointer, so this gives up the caller's hold on the
        // group before the network it uses is shut down.
        group = CountedPointer<LocalPeerGroup>();
    }
    reConfigure(domain);
    return true;
}

void INetwork::reConfigure(QXString<char>& domain) {
    // Runs one shutdown step and logs whatever it throws, so that a failure in the login client
    // does not keep the network from being shut down.
    const auto step = [](const char* name, void (*call)()) {
        try {
            QX_LOG(AppLog::kDebug, "Net", "INetwork", "reConfigure", "Calling " << name << ".");
            call();
        } catch (const IException& e) {
            QX_LOG(AppLog::kError, "Net", "INetwork", "reConfigure",
                   "Caught " << e << " while reconfiguring.");
        } catch (...) {
            QX_LOG(AppLog::kError, "Net", "INetwork", "reConfigure",
                   "Caught unknown exception while reconfiguring.");
        }
    };
    // The login client's users on other threads (the event log's uploads) also use the network's clients,
    // which the shutdown deletes: they stay paused until the network is up again, not only while the login
    // client goes.
    const IAdmin::UsersPaused paused;
    // A connection probe of the first run still uses the network that goes now.
    joinConnectionProbe();
    // The login client goes before the network, because it works through the network's clients.
    step("IAdmin::deinitialize", &IAdmin::deinitialize);
    step("NetApp::shutdown", &NetApp::shutdown);
    // The group name and default domain of the first run are cleared, so that the new start-up
    // does not begin with them.
    LocalPeerGroup::setGroupName("");
    LocalPeerDiscovery::defaultDomain("");
    // Not wrapped like the steps above: an exception from here reaches the caller, and the paused
    // users are released on that path as well.
    realInit(domain, true);
}

void INetwork::onThreadMessage(const CountedPointer<IThreadMessage>& message) {
    HandleThreadMessage(message);
}

bool INetwork::HandleThreadMessage(const CountedPointer<IThreadMessage>& message) {
    if (!message)
        return false;
    const QXString<char>* messageClass = message->className();
    const QXString<char>* name = message->messageName();
    const IVariant& argument = message->argument();
    AConfigFile& configuration = config();

    // Classes and names are compared as pointers to shared strings, not by their text.
    if (messageClass == IAdmin::GetMsgClass()) {
        if (name == IAdmin::GetMsgCommandServerTimeSkew()) {
            if (!argument.isNull()) {
                const IVariant stored =
                    configuration.findValue(kItemsAppConfig, "serverTimeSkew", IVariant(), false);
                // Written only when the skew is new or different, so a repeated message with the
                // same value leaves the configuration untouched.
                if (stored.isNull() || stored.toInt64() != argument.toInt64())
                    configuration.insert(kItemsAppConfig, "serverTimeSkew", IVariant(argument.toInt32()));
            }
            return true;
        }
        // Logoff counts as handled although nothing is done for it here; other messages of this
        // class are reported as not handled.
        return name == command("Logoff");
    }
    if (messageClass != command("ConfigData"))
        return false;
    if (name == command("DefaultDomainChanged")) {
        // Deferred, because fetching the new domain's items asks the server and would hold up the
        // main thread. An argument that is not a dictionary is ignored, yet the message still
        // counts as handled.
        if (CountedPointer<VDictionary> change = argument.toVDictionary())
            handleDomainChange(change, true);
        return true;
    }
    if (name == command("ConfigChanged")) {
        if (CountedPointer<VDictionary> change = argument.toVDictionary()) {
            VSectionMap sections;
            QX::Util::convertToVDDictionary(sections, *change);
            bool nameServerChanged = false;
            // The message only tells which sections changed; the values are read from the
            // configuration, which is already up to date. If NetApp uses port 80 and the
            // configuration now says 8080 for the same host, the name service is moved.
            if (sections.count(kItemsAppConfig)) {
                Endpoint current;
                NetApp::getNSLocation(current);
                const QXString<char> host =
                    configuration.findValue(kItemsAppConfig, "NSHost", IVariant(current.host), false)
                        .toString();
                const auto port = static_cast<uint16_t>(
                    configuration
                        .findValue(kItemsAppConfig, "NSPort", IVariant(static_cast<int>(current.port)), false)
                        .toInt32());
                if (host != current.host || port != current.port) {
                    NetApp::nameService(host, port);
                    nameServerChanged = true;
                }
            }
            // The proxy settings are evaluated again after a move of the name server too, even
            // when the Proxy section did not change.
            if (sections.count("Proxy") || nameServerChanged)
                NetApp::ConfigureProxy(configuration, kItemsAppConfig);
        }
        return true;
    }
    return false;
}

void INetwork::runDeferredDomainChange(std::shared_ptr<Liveness> liveness,
                                       CountedPointer<VDictionary> change) {
    // Held during the whole change, so the object cannot disappear halfway through; when it is
    // already gone, self is null and nothing happens.
    std::lock_guard<std::mutex> hold(liveness->mutex);
    if (liveness->self)
        liveness->self->handleDomainChange(change, false);
}

void INetwork::handleDomainChange(CountedPointer<VDictionary> change, bool deferred) {
    if (deferred) {
        // The queued work gets a static function and the shared Liveness instead of this object,
        // which may be destroyed before the work runs.
        ThreadManager::GetThreadPolicy()->submit(
            new IBackgroundWork(new FuncHandleGA2(&INetwork::runDeferredDomainChange, m_liveness, change),
                                "INetwork::handleDomainChange"));
        return;
    }
    QX_LOG(AppLog::kDebug, "Net", "INetwork", "handleDomainChange",
           "Got message that default domain changed");
    QXString<char> oldDomain;
    QXString<char> newDomain;
    if (change) {
        const auto oldIt = change->find("Old");
        const auto newIt = change->find("New");
        if (oldIt != change->end())
            oldDomain = oldIt->second.toString();
        if (newIt != change->end())
            newDomain = newIt->second.toString();
        QX_LOG(AppLog::kDebug, "Net", "INetwork", "handleDomainChange",
               "Got message that default domain changed from " << oldDomain << " to " << newDomain);
    }
    try {
        ConfigItems temporary;
        ConfigItems permanent;
        // Readiness is tested first, so nothing is fetched while the network is down. The
        // configuration then stays as it is and no message is posted.
        if (NetApp::ready() && fetchConfigItems(newDomain, temporary, permanent)) {
            dropDeniedItems(temporary);
            dropDeniedItems(permanent);
            AConfigFile& configuration = config();
            // Both difference maps are declared outside their conditions because they are merged
            // below; one without differences stays empty and adds nothing.
            ConfigItems permanentChanges;
            if (getDifferences(permanent, configuration, permanentChanges))
                applyChanges(permanentChanges, configuration);
            ConfigItems temporaryChanges;
            if (getDifferences(temporary, configuration, temporaryChanges))
                installDomainLayer(temporaryChanges);
            VDictionary merged;
            QX::Util::mergeWithVDictionary(merged, permanentChanges);
            QX::Util::mergeWithVDictionary(merged, temporaryChanges);
            // Posted only when something differed. Unlike mergeServerItems, this path does not
            // restart the network: the main thread's ConfigChanged branch adjusts the name server
            // and the proxy instead.
            if (!merged.empty())
                IThreadMessage::Post("ConfigData", "ConfigChanged", IVariant(merged));
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Net", "INetwork", "handleDomainChange",
               "Caught " << e << " while handling change from " << oldDomain << " to " << newDomain);
    } catch (...) {
        QX_LOG(AppLog::kError, "Net", "INetwork", "handleDomainChange",
               "Caught unknown exception while handling change from " << oldDomain << " to " << newDomain);
    }
}
