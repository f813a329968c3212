// LocalPeerGroup: the registry of groups, users, handlers, the group name and time-out, and requests to
// members. The broadcast side (announce, keep-alive, recovery) is in LocalPeerGroupAnnounce.cpp.
#include "PeerGroup/LocalPeerGroup.h"

#include <atomic>
#include <chrono>
#include <vector>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/Message.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace {

// Not owned here: install() only stores the pointer, so a service has to outlive every call made
// through it. While it is set, getGroupName() without arguments and findOrCreate() hand their work
// to it.
std::atomic<LocalPeerGroup::Service*> g_peerGroupService{nullptr};
// Guarded by localPeerGroupNameLock(). Both forms of setGroupName() overwrite it, while the
// getGroupName() that reads the configuration fills it only when it is empty.
QXString<char> g_localPeerGroupDefaultName;

// A function-local static is built on first use, so code that runs during static initialisation
// can take this lock too.
QX::Mutex& localPeerGroupNameLock() {
    static QX::Mutex lock;
    return lock;
}

// The registry: interface name to group; it holds no reference. Taken before any group's mutex.
// The lock and the registry live until the process ends: a group still held at exit (by the discovery's list,
// a global) leaves the registry in its destructor, whatever order the statics go in.
QX::Mutex& localPeerGroupsLock() {
    static QX::Mutex* lock = new QX::Mutex;
    return *lock;
}
// The pointers are bare, and a group whose last reference has gone stays listed until its
// destructor erases it. Use an entry beyond the lock only after SmartBody::tryDupl() has succeeded
// on it while the lock was still held.
std::map<QXString<char>, LocalPeerGroup*>& localPeerGroupRegistry() {
    static auto* registry = new std::map<QXString<char>, LocalPeerGroup*>;
    return *registry;
}

int64_t localPeerGroupSystemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
// Null selects the system clock; now() is the one place that reads it.
std::atomic<int64_t (*)()> g_localPeerGroupClock{nullptr};

// A copy of a client's request with the group tag as its first value (clients write only their own values):
// the tag placeholder, then the client's value bytes as they are (without the closing mark of a finalised
// message), with the write position at their end so that closing the copy appends after them.
void localPeerGroupTaggedCopy(const Request& in, Request& out) {
    out = Request(in.interfaceName(), in.command());
    out.secure(in.secure());
    PeerGroup::writeTagPlaceholder(out);
    const ByteString& bytes = in.buffer().m_buffer;
    size_t end = bytes.size();
    // A finalised message ends in a 4-byte mark. With a 40-byte header and 60 bytes in all, end
    // becomes 56 and bytes 40 to 55 are copied. The size test keeps end from falling below the
    // header length.
    if (in.finalised() && end >= in.headerLength() + 4)
        end -= 4;
    // A request without values adds nothing here, so its copy holds just the tag placeholder.
    if (end > in.headerLength())
        out.writePacked(bytes.data() + in.headerLength(), 1, end - in.headerLength());
}

// One copy of a request sent one-way to every member on a worker; keeps the group alive.
class LocalPeerGroupBroadcastWork : public Work {
public:
    // The work keeps a Request object of its own, because start() runs later, when the caller's
    // request may be gone.
    LocalPeerGroupBroadcastWork(const CountedPointer<LocalPeerGroup>& group, Request& request)
        : Work(false, 0), m_request(request), m_group(group) {}
    // The null callback selects the one-way branch of invokeToGroupMembers(): no member's answer
    // is read, and no answer can end the round early.
    void start() override { m_group->invokeToGroupMembers(m_request, nullptr); }

private:
    Request m_request;
    CountedPointer<LocalPeerGroup> m_group;
};

} // namespace

void LocalPeerGroup::install(Service* service) {
    // The release store pairs with the acquire load in installed(): a thread that sees the pointer
    // also sees everything written to the service before it was installed.
    g_peerGroupService.store(service, std::memory_order_release);
}

LocalPeerGroup::Service* LocalPeerGroup::installed() {
    return g_peerGroupService.load(std::memory_order_acquire);
}

// Passing null brings back the system clock.
void LocalPeerGroup::setClock(int64_t (*clock)()) {
    g_localPeerGroupClock.store(clock);
}

uint32_t LocalPeerGroup::processStartTime() {
    // Fixed by the first call, at the latest when the first named group is built. A later
    // setClock() does not move it, so all groups of the process report the same start.
    static const uint32_t started = static_cast<uint32_t>(now());
    return started;
}

int64_t LocalPeerGroup::now() {
    // Loaded once into a local: with two loads, a setClock(nullptr) between the test and the call
    // would lead to a call through null.
    int64_t (*clock)() = g_localPeerGroupClock.load();
    return clock ? clock() : localPeerGroupSystemNow();
}

// Takes the name from the first source that has one: the configured LocalPeerGroupName, then the
// user's default domain, then the fallback. Returns false only when the fallback was used. A
// network suffix may then be added, whichever source won.
bool LocalPeerGroup::getGroupName(QXString<char>& out, const AConfigFile& config,
                                  const QXString<char>& fallback) {
    bool configured = true;
    out = config.findValue("Network", "LocalPeerGroupName", IVariant(), false).toString();
    if (out.empty()) {
        const IVariant domainValue = config.findValue("UserConfig", "DefaultDomain", IVariant(), false);
        QXString<char> domain = domainValue.isNull() ? QXString<char>() : domainValue.toString();
        // This one domain value is not used as a name itself; the host of the name server takes
        // its place, so installations with different name servers get different group names.
        if (domain == "orrindal") {
            Endpoint nameServer;
            domain = NetApp::getNSLocation(nameServer).host;
        }
        configured = !domain.empty();
        out = configured ? domain : fallback;
    }
    {
        QX::MutexLock hold(localPeerGroupNameLock());
        if (g_localPeerGroupDefaultName.empty())
            g_localPeerGroupDefaultName = out;
    }
    // The current prefix length is the default of the lookup, so a configuration without this key
    // leaves it as it is. A valid configured value is stored for the whole process, not just for
    // this call.
    const IVariant mask =
        config.findValue("Network", "LocalPeerGroupMask", IVariant(sm_networkBitsToAcceptUDP.load()), false);
    if (mask.isNull())
        return configured;
    const int32_t bits = mask.toInt32();
    if (bits < 0 || bits > 32) {
        QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "getGroupName",
               "Ignoring LocalPeerGroupMask " << bits << ": a prefix length is 0 to 32");
    } else {
        sm_networkBitsToAcceptUDP.store(bits);
    }
    const unsigned network = ISocket::getNetwork(ISocket::getNetAddr(NetApp::localHostIP()),
                                                 static_cast<unsigned>(sm_networkBitsToAcceptUDP.load()));
    // A network of 0 gives nothing to tell networks apart, so the name stays without a suffix.
    if (network == 0)
        return configured;
    QXString<char> dotted;
    ISocket::makeIPString(network, dotted, false);
    const QXString<char> suffix = "/" + dotted;
    // A name that already carries this network (learnt from a neighbour's announce) keeps it once.
    if (out.size() < suffix.size() || out.compare(out.size() - suffix.size(), suffix.size(), suffix) != 0)
        out += suffix;
    return configured;
}

QXString<char> LocalPeerGroup::getGroupName() {
    if (Service* service = installed())
        return service->groupName();
    QX::MutexLock hold(localPeerGroupNameLock());
    return g_localPeerGroupDefaultName;
}

// Changes the default name in memory only. The form that takes a configuration also stores the
// name and renames the running group.
void LocalPeerGroup::setGroupName(const QXString<char>& name) {
    QX::MutexLock hold(localPeerGroupNameLock());
    g_localPeerGroupDefaultName = name;
}

// The order matters. The configuration is written before the rename because an empty name makes
// changeRunningGroupName() derive one from that same configuration, where the old entry would
// still be found. The name lock is released first, since that derivation takes it as well.
void LocalPeerGroup::setGroupName(const QXString<char>& name, AConfigFile& config) {
    QXString<char> old;
    {
        QX::MutexLock hold(localPeerGroupNameLock());
        old = g_localPeerGroupDefaultName;
        g_localPeerGroupDefaultName = name;
    }
    if (name.empty())
        config.erase("Network", "LocalPeerGroupName");
    else
        config.insert("Network", "LocalPeerGroupName", IVariant(name));
    config.commit();
    changeRunningGroupName(old, name, config);
}

// Renames the registered group in place, so holders of a pointer to it keep a valid group. Nothing
// happens when the full name stays the same, when no group is registered under the old name, or
// when that group is already being destroyed.
void LocalPeerGroup::changeRunningGroupName(const QXString<char>& oldName, const QXString<char>& newName,
                                            const AConfigFile& config) {
    QX::MutexLock hold(localPeerGroupsLock());
    const QXString<char> oldKey = prefix + oldName;
    QXString<char> derived = newName;
    if (derived.empty())
        getGroupName(derived, config, QXString<char>());
    const QXString<char> newFullName = prefix + derived;
    if (newFullName == oldKey)
        return;
    auto& registry = localPeerGroupRegistry();
    const auto it = registry.find(oldKey);
    if (it == registry.end() || !it->second || !SmartBody::tryDupl(it->second))
        return;
    // The reference taken above; dropped at the end of this scope (the registry lock may be taken again).
    CountedPointer<LocalPeerGroup> group(it->second);
    group->changeGroupName(newFullName);
}

// The group's own configuration section decides; without a value there, the process-wide default
// applies.
int LocalPeerGroup::getTimeout(const QXString<char>& name, const AConfigFile& config) {
    const IVariant value =
        config.findValue("Network/LocalPeerGroup/" + name, "ConnectionTimeout", IVariant(), true);
    return value.isNull() ? getDefaultTimeout() : value.toInt32();
}

void LocalPeerGroup::setDefaultTimeout(int seconds) {
    // A group copies this value in its constructor, so a change here does not by itself reach
    // groups that already exist.
    sm_defaultTimeout.store(seconds);
}

int LocalPeerGroup::getDefaultTimeout() {
    return sm_defaultTimeout.load();
}

// Lets the other groups of this process react at once when a server host is lost, instead of each
// finding out for itself. References are collected under the registry lock and used after it is
// released, so the recovery of one group does not run under a lock taken here for the registry.
void LocalPeerGroup::restoreSiblingsServedBy(const QXString<char>& host) {
    if (host.empty())
        return;
    std::vector<CountedPointer<LocalPeerGroup>> siblings;
    {
        QX::MutexLock hold(localPeerGroupsLock());
        for (const auto& [name, group] : localPeerGroupRegistry())
            if (group && group != this && SmartBody::tryDupl(group))
                siblings.emplace_back(group);
    }
    for (const CountedPointer<LocalPeerGroup>& group : siblings) {
        QX::MutexLock hold(group->m_mutex);
        // Only a backup or a peer depends on another installation's server. Hosts are compared
        // without the port, so every group served from that host is affected.
        if ((group->m_role == backup || group->m_role == peer) &&
            group->m_serverLocation.listener.host == host) {
            QX_LOG(AppLog::kInfo, "PeerGroup", "LocalPeerGroup", "restoreSiblingsServedBy",
                   group->m_groupName << " loses its server " << host << " with " << m_groupName
                                      << ": restoring order");
            group->m_lastKeepAlive = now();
            // With no primary leader recorded, armFollowAgain() does nothing for this group until
            // followPrimaryLeader() records one again.
            group->m_primaryLeader = IUserLocation::cm_empty;
            group->restoreOrderFromChaos(true);
        }
    }
}

// Arms a one-shot timer after this group's server has changed, so that the other groups can move
// to the primary's leader. A set m_alignTimer means a run is pending, and a leader that was
// already handled does not start another.
void LocalPeerGroup::armAlignSiblings() {
    QX::MutexLock hold(m_mutex);
    if (m_alignTimer || m_role == waiting || m_serverLocation == m_alignedLeader || m_groupName.empty())
        return;
    // Recorded when the timer is armed, not when it fires. If the leader changes again meanwhile,
    // the pending run still serves, because followPrimaryLeader() reads the primary's leader at
    // that moment; a call after the run finds a different location and arms again.
    m_alignedLeader = m_serverLocation;
    m_alignTimer =
        std::make_unique<Timer>(new FuncHandleM(this, &LocalPeerGroup::alignSiblingsCallback), 2u, 0u);
}

// It does not matter whether this group is the primary: each sibling works out the primary for
// itself in followPrimaryLeader(). Clearing the timer first lets armAlignSiblings() arm a new one.
void LocalPeerGroup::alignSiblingsCallback() {
    {
        QX::MutexLock hold(m_mutex);
        // Its own, already expired timer: destroyed here on the timer thread.
        m_alignTimer.reset();
    }
    std::vector<CountedPointer<LocalPeerGroup>> siblings;
    {
        QX::MutexLock hold(localPeerGroupsLock());
        for (const auto& [name, group] : localPeerGroupRegistry())
            if (group && group != this && SmartBody::tryDupl(group))
                siblings.emplace_back(group);
    }
    for (const CountedPointer<LocalPeerGroup>& group : siblings)
        group->scheduleFollowPrimaryLeader();
}

// Arms one more attempt for a group that is not where the primary's leader is. A waiting group, or
// one without a recorded primary leader, is left alone.
void LocalPeerGroup::armFollowAgain() {
    QX::MutexLock hold(m_mutex);
    if (m_followTimer || m_role == waiting || m_primaryLeader == IUserLocation::cm_empty ||
        m_groupName.empty())
        return;
    // If this installation is the primary's leader, the group is in place only as a server.
    // Otherwise it is in place only when its server is that leader: with leader A and a group
    // served by B, it is astray.
    const bool astray =
        m_primaryLeader == m_myLocation ? m_role != server : m_serverLocation != m_primaryLeader;
    if (!astray)
        return;
    m_followTimer =
        std::make_unique<Timer>(new FuncHandleM(this, &LocalPeerGroup::followAgainCallback), 2u, 0u);
}

void LocalPeerGroup::followAgainCallback() {
    {
        QX::MutexLock hold(m_mutex);
        // Its own, already expired timer: destroyed here on the timer thread.
        m_followTimer.reset();
    }
    scheduleFollowPrimaryLeader();
}

// Moves the work to a worker thread, so a timer callback does not wait for a join. The reference
// taken first keeps the group alive until the work has run; it is given back here if there is no
// thread policy to take the work.
void LocalPeerGroup::scheduleFollowPrimaryLeader() {
    SmartBody::dupl(this);
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(sm_policyName);
    if (policy)
        policy->submit(new IBackgroundWork(
            new FuncHandleM<LocalPeerGroup, void>(this, &LocalPeerGroup::followPrimaryLeader),
            "LocalPeerGroup::followPrimaryLeader", this));
    else
        SmartBody::release(this);
}

// Brings this group under the leader of the primary group, so that one installation leads all of
// them. It finds the primary, reads its leader, and then stays, leaves to be joined here, or
// leaves and joins. If this group is the primary itself, or the primary is still waiting, the
// recorded leader becomes empty and nothing moves.
void LocalPeerGroup::followPrimaryLeader() {
    CountedPointer<LocalPeerGroup> primary;
    {
        QX::MutexLock hold(localPeerGroupsLock());
        for (const auto& [name, group] : localPeerGroupRegistry()) {
            if (!group)
                continue;
            {
                // A group's mutex may be taken under the registry lock, but not the other way
                // round: the reverse order could deadlock with this loop.
                QX::MutexLock inUse(group->m_mutex);
                if (group->m_users <= 0)
                    continue;
            }
            // The registry is ordered by interface name: the first group in use is the primary.
            if (SmartBody::tryDupl(group))
                primary = CountedPointer<LocalPeerGroup>(group);
            // The search ends at the first group in use even when no reference to it could be
            // taken. The leader then stays empty and this run changes nothing but m_primaryLeader.
            break;
        }
    }
    IUserLocation leader;
    if (primary && primary.get() != this) {
        // The primary's mutex is released before this group's own is taken. Holding both here
        // could deadlock with a thread that takes the same two in the opposite order.
        QX::MutexLock hold(primary->m_mutex);
        if (primary->m_role != waiting)
            leader = primary->m_serverLocation;
    }
    QX::MutexLock hold(m_mutex);
    // Stored before the checks below, so armFollowAgain() knows the wanted leader even when this
    // run ends early.
    m_primaryLeader = leader;
    if (leader == IUserLocation::cm_empty)
        return;
    if (m_users <= 0 || m_status == uninitialized || m_status == unavailable)
        return;
    // Already served by the wanted leader: leaving and joining again would only disturb the group.
    if (m_role != waiting && m_serverLocation == leader)
        return;
    if (leader == m_myLocation) {
        // This installation leads the primary group: it leads here too, or waits to be joined, and says so
        // (the other installations' groups that follow it join it when they hear it).
        if (m_role == server)
            return;
        if (m_role != waiting) {
            QX_LOG(AppLog::kInfo, "PeerGroup", "LocalPeerGroup", "followPrimaryLeader",
                   m_groupName << ": this installation leads " << primary->m_groupName
                               << "; leaving the group of " << m_serverLocation.listener.host
                               << " to be joined here");
            leaveGroup();
        }
        announce();
        armReannounce();
        return;
    }
    QX_LOG(AppLog::kInfo, "PeerGroup", "LocalPeerGroup", "followPrimaryLeader",
           m_groupName << ": following " << primary->m_groupName << " to its leader "
                       << leader.listener.host);
    // The leader's group may still count on this one (it is a member of the group this one serves or
    // shares): a join at once would reach it before it has heard the leave, and it would take this group for
    // its server still. This group then only leaves: the leader's group leaves too, announces that it waits,
    // and this one joins it when it hears that (announce_i).
    bool leaderCountsOnThis = false;
    // Looked up before leaveGroup(), because the question is about the group as it still stands.
    // Example: this installation serves members B and C, and the primary's leader is B. The flag
    // becomes true, so the group leaves now and joins B later.
    for (const auto& [id, location] : m_members)
        leaderCountsOnThis = leaderCountsOnThis || location == leader;
    if (m_role != waiting)
        leaveGroup();
    if (!leaderCountsOnThis) {
        Status joinStatus = uninitialized;
        Role joinRole = waiting;
        IUserLocation target = leader;
        // A failed join is only logged, so armReannounce() below still runs.
        try {
            // Not sent on elsewhere: a leader that is still another server's member leaves that group and
            // announces.
            joinYou(target, joinStatus, joinRole, false);
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "followPrimaryLeader", "Caught " << e);
        }
    }
    armReannounce();
}

// Returns the one live group of that name, or null for an empty name. The registry lock is held
// from the lookup to the insertion, so two callers asking for the same new name at once get the
// same group.
CountedPointer<LocalPeerGroup> LocalPeerGroup::findOrCreate(const QXString<char>& name) {
    if (Service* service = installed())
        return service->findOrCreate(name);
    if (name.empty())
        return CountedPointer<LocalPeerGroup>();
    QX::MutexLock hold(localPeerGroupsLock());
    const QXString<char> key = prefix + name;
    auto& registry = localPeerGroupRegistry();
    const auto it = registry.find(key);
    if (it != registry.end()) {
        // tryDupl() fails for a group that is just being destroyed. A new group then takes over
        // its entry, and the old one's destructor leaves that entry alone because it compares the
        // pointer first.
        if (it->second && SmartBody::tryDupl(it->second))
            return CountedPointer<LocalPeerGroup>(it->second);
        QX_LOG(AppLog::kNote, "PeerGroup", "LocalPeerGroup", "findOrCreate", "Race condition detected");
    }
    CountedPointer<LocalPeerGroup> group(new LocalPeerGroup(name));
    registry[key] = group.get();
    // From here on the destructor and changeGroupName() maintain the registry entry; a group
    // without this mark never touches the registry.
    group->m_registered = true;
    return group;
}

// A group without a name: it is not registered and starts no keep-alive timer, and the empty name
// stops armAlignSiblings() and armFollowAgain() from arming anything.
LocalPeerGroup::LocalPeerGroup() : PeerGroup(QXString<char>()) {}

LocalPeerGroup::LocalPeerGroup(const QXString<char>& name)
    : PeerGroup(prefix + name), m_interfaceName(m_groupName) {
    // Provisional: AddRef() computes the id again once the connection manager can tell the real
    // location.
    m_id = idFor(Endpoint(NetApp::localHostIP(), m_myLocation.listener.port));
    m_connectTimeout = sm_defaultTimeout.load();
    m_startTime = processStartTime();
    // A period of 0 or less becomes 1, because a timer with period 0 would fire just once, like
    // the align and follow timers.
    const int period = sm_keepAlivePeriod.load() > 0 ? sm_keepAlivePeriod.load() : 1;
    m_keepAliveTimer = std::make_unique<Timer>(new FuncHandleM(this, &LocalPeerGroup::keepAliveCallback),
                                               static_cast<uint32_t>(period), static_cast<uint32_t>(period));
}

// Leaves the registry first, so that no lookup finds the group while it is taken apart, and then
// stops the timers whose callbacks point to it.
LocalPeerGroup::~LocalPeerGroup() {
    if (m_registered) {
        QX::MutexLock hold(localPeerGroupsLock());
        auto& registry = localPeerGroupRegistry();
        const auto it = registry.find(m_groupName);
        // The entry may by now belong to a newer group of the same name, made by findOrCreate();
        // that one has to stay.
        if (it != registry.end() && it->second == this)
            registry.erase(it);
    }
    // The timers are moved out under the mutex but destroyed after it is released. Their callbacks
    // take the same mutex, so destroying a timer with it held could deadlock if that waits for a
    // running callback.
    std::unique_ptr<Timer> recovery, keepAlive, announceTimer, reannounce, align, follow;
    {
        QX::MutexLock hold(m_mutex);
        recovery = std::move(m_recoveryTimer);
        keepAlive = std::move(m_keepAliveTimer);
        announceTimer = std::move(m_announceTimer);
        reannounce = std::move(m_reannounceTimer);
        align = std::move(m_alignTimer);
        follow = std::move(m_followTimer);
    }
    recovery.reset();
    keepAlive.reset();
    announceTimer.reset();
    reannounce.reset();
    align.reset();
    follow.reset();
    if (!m_groupName.empty())
        ThreadManager::ClearPolicy(m_groupName);
}

// Counts users, which is separate from the references that keep the object alive. Only the step
// from 0 to 1 brings the group into the network; further users just raise the count.
void LocalPeerGroup::AddRef() {
    QX::MutexLock hold(m_mutex);
    if (m_users++ != 0)
        return;
    ConnectionManager* manager = ConnectionManager::instance();
    if (NetApp::ready() && manager) {
        // The listener's port may not have been known when the group was built, and the id is
        // derived from it, so the two are refreshed together.
        m_myLocation = manager->getLocation();
        m_id = idFor(Endpoint(NetApp::localHostIP(), m_myLocation.listener.port));
    }
    // The registry of interfaces adopts a reference of its own.
    SmartBody::dupl(this);
    // Registered before makeAvailable(), so that requests arriving as a result already find this
    // interface.
    ConnectionManager::addInterface(this);
    makeAvailable();
    // The CountedPointer adopts a reference rather than adding one, hence the dupl() before it;
    // without it, one reference too many would be dropped later.
    SmartBody::dupl(this);
    LocalPeerDiscovery::addGroup(CountedPointer<LocalPeerGroup>(this));
}

// Returns the users that remain. The last one undoes AddRef() in reverse: the group is no longer
// offered in announces, then becomes unavailable, and its interface goes last.
int LocalPeerGroup::Release() {
    QX::MutexLock hold(m_mutex);
    // A release without a user leaves the count at 0 (it never goes negative and withdraws nothing twice).
    if (m_users <= 0)
        return 0;
    if (--m_users != 0)
        return m_users;
    SmartBody::dupl(this);
    LocalPeerDiscovery::removeGroup(CountedPointer<LocalPeerGroup>(this));
    makeUnavailable();
    CountedPointer<Interface> removed = ConnectionManager::removeInterface(m_groupName);
    return 0;
}

int LocalPeerGroup::users() {
    QX::MutexLock hold(m_mutex);
    return m_users;
}

// A second registration for a command replaces the first. dispatch() serves "announce",
// "keepAlive", "getPeersToSearch" and "endSearch" itself before it looks here, so a handler under
// one of these names is not reached.
void LocalPeerGroup::RegisterHandler(const QXString<char>& command, Handler handler) {
    QX::MutexLock hold(m_mutex);
    m_handlers[command] = handler;
}

void LocalPeerGroup::UnRegisterHandler(const QXString<char>& command) {
    QX::MutexLock hold(m_mutex);
    m_handlers.erase(command);
}

// Uses a lock of its own instead of m_mutex, so the name can be read while another thread holds
// the group's mutex during a join or a leave.
QXString<char> LocalPeerGroup::interfaceName() const {
    QX::MutexLock hold(m_nameLock);
    return m_interfaceName;
}

// Compares hosts only, so any port of the server or of a member matches. An empty host never does.
bool LocalPeerGroup::isMemberHost(const Endpoint& address) {
    QX::MutexLock hold(m_mutex);
    if (address.host.empty())
        return false;
    if (m_serverLocation.listener.host == address.host && m_serverLocation != IUserLocation::cm_empty)
        return true;
    for (const auto& [id, location] : m_members)
        if (location.listener.host == address.host)
            return true;
    return false;
}

bool LocalPeerGroup::allowPeer(const Endpoint&, bool) const {
    // Every datagram is checked by its tag and its sender's location in dispatch.
    return true;
}

// Serves the group's own commands first, then registered handlers, then the base class. For the
// group's own commands the sender must be at the location it states. A refused command still
// returns true, so nothing further down the chain gets to see it.
bool LocalPeerGroup::dispatch(Request& r) {
    const QXString<char>& c = r.command();
    if (c == "announce") {
        IUserLocation location;
        unsigned char role = 0;
        unsigned id = 0, startTime = 0;
        r >> location >> role >> id >> startTime;
        // The host name has to follow as a string; an announce without it is reported as not
        // handled instead of being read wrongly.
        if (r.nextType() != Request::kString)
            return false;
        std::string host;
        r >> host;
        // The role arrives as a plain byte. Anything above waiting is rejected before the cast
        // below turns it into a Role.
        if (role > waiting)
            throw IException(IException::kNetIncomplete, "Malformed role");
        r.reset();
        if (!senderIsHost(r, id, location)) {
            refused(r, "sender location");
            return true;
        }
        announce_i(location, static_cast<Role>(role), id, startTime, QXString<char>(host));
        return true;
    }
    if (c == "keepAlive") {
        unsigned id = 0;
        IUserLocation location;
        r >> id >> location;
        r.reset();
        if (!senderIsHost(r, id, location)) {
            refused(r, "sender location");
            return true;
        }
        // A datagram "keepAlive" is a group server's broadcast; the request form is a member's answer.
        keepAlive_i(id, location, dynamic_cast<const Message*>(&r) != nullptr);
        return true;
    }
    if (c == "getPeersToSearch" || c == "endSearch") {
        unsigned id = 0;
        IUserLocation location;
        r >> id >> location;
        // The answer is written into this same request, so the arguments are read out before the
        // reset.
        r.reset();
        // The location enters the search list: it must be the requester's own.
        if (!senderIsHost(r, id, location)) {
            refused(r, "sender location");
            // A refused requester still gets an answer: false, with no member list.
            r << false;
            return true;
        }
        if (c == "endSearch") {
            r << endSearch_i(id, location);
            return true;
        }
        MemberMap list;
        const bool accepted = getPeersToSearch_i(id, location, list);
        // The flag comes first because the list follows only after true; a reader has to look at
        // it before expecting members.
        r << accepted;
        if (accepted)
            writeMemberMap(r, list);
        return true;
    }
    Handler handler = nullptr;
    {
        // The handler is copied under the mutex and called without it, so a slow handler does not
        // block the group.
        QX::MutexLock hold(m_mutex);
        const auto it = m_handlers.find(c);
        if (it != m_handlers.end())
            handler = it->second;
    }
    if (handler)
        return handler(r);
    return PeerGroup::dispatch(r);
}

// Lists members in a ring that starts just after this node's id, so different nodes begin with
// different members. With ids 10, 20 and 30 and own id 20, the order is 30, 10, 20, the last only
// if this node is in the map. A negative count means all members; a count of 2 gives 30 and 10.
void LocalPeerGroup::getGroupMembersToIterate(std::list<Endpoint>& out, GroupListFilters, int count) {
    MemberMap members;
    IUserLocation own;
    unsigned ownId = 0;
    {
        // Works on a copy, so the mutex is not held while the addresses are worked out.
        QX::MutexLock hold(m_mutex);
        members = m_members;
        own = m_myLocation;
        ownId = m_id;
    }
    size_t left = count < 0 ? members.size() : static_cast<size_t>(count);
    for (auto it = members.upper_bound(ownId); it != members.end() && left > 0; ++it, --left)
        out.push_back(own.GetConnectionAddress(it->second));
    // Wraps round to the lowest id. Both loops use up the same allowance, so the two parts
    // together never exceed the count.
    for (auto it = members.begin(); it != members.end() && it->first <= ownId && left > 0; ++it, --left)
        out.push_back(own.GetConnectionAddress(it->second));
}

// Sends the request to the members one after the other. Without a callback it is one-way. With
// one, each answer is passed to it, and true ends the round: if the second of three members
// satisfies it, the third is not asked.
void LocalPeerGroup::invokeToGroupMembers(Request& request, Handler callback) {
    std::list<Endpoint> targets;
    getGroupMembersToIterate(targets);
    if (targets.empty())
        return;
    // A member that cannot be reached does not stop the round; it is remembered, and a single
    // sync() follows the loop however many failed. A callback that ends the round early also skips
    // that sync().
    bool needSync = false;
    const QXString<char> name = interfaceName();
    for (const Endpoint& endpoint : targets) {
        if (!NetApp::ready())
            break;
        // The targets are a copy made before the loop, and earlier calls may have taken a while,
        // so each one is checked again just before it is connected.
        if (!isAPeer(endpoint))
            continue;
        try {
            ConnectionManager* manager = ConnectionManager::instance();
            CountedPointer<Connection> connection =
                manager ? manager->connection(endpoint, true, connectTimeout())
                        : CountedPointer<Connection>();
            if (!connection || !connection->connected()) {
                needSync = true;
                continue;
            }
            if (ConnectionManager::sm_trace)
                QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "invokeToGroupMembers",
                       "Invoking " << request.interfaceName() << "::" << request.command() << " to "
                                   << endpoint.host << ": " << endpoint.port);
            // Each member gets a new copy: signing changes it and the answer comes back in it,
            // while the caller's request stays unsigned and ready for the next member.
            Request copy(static_cast<Connection*>(nullptr));
            localPeerGroupTaggedCopy(request, copy);
            // Signing comes after the values are in place, since the copy reserves the tag's
            // position ahead of them. The exception thrown without a key is caught below in the
            // same pass, so it counts as a failure for this member and the loop goes on.
            if (!sign(copy))
                throw IException(static_cast<IException::Code>(4),
                                 "No group key: the request cannot be signed");
            if (callback) {
                copy.timeout(5);
                copy.invoke(connection.get(), true, true);
                if (callback(copy))
                    return;
            } else {
                copy.invoke(connection.get(), false, true);
            }
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "invokeToGroupMembers",
                   name << ": Caught " << e);
            needSync = true;
        } catch (...) {
            // During shutdown an unknown exception ends the round without a sync(); otherwise it
            // counts as one more failed member.
            if (!NetApp::ready()) {
                QX_LOG(AppLog::kInfo, "PeerGroup", "LocalPeerGroup", "invokeToGroupMembers",
                       name << ": Abandoning " << request.command());
                return;
            }
            QX_LOG(AppLog::kError, "PeerGroup", "LocalPeerGroup", "invokeToGroupMembers",
                   name << ": Caught unknown exception.");
            needSync = true;
        }
    }
    if (!needSync)
        return;
    // Errors of sync() are logged and kept here, because the members already reached have been
    // served and a caller on a worker thread could do nothing about them.
    try {
        sync();
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "invokeToGroupMembers",
               name << ": In sync: Caught " << e);
    } catch (...) {
        QX_LOG(AppLog::kError, "PeerGroup", "LocalPeerGroup", "invokeToGroupMembers",
               name << ": In sync: Caught unknown exception.");
    }
}

// Returns without waiting for the members. The work holds its own reference to the group, so the
// one taken here can go when this method returns.
void LocalPeerGroup::invokeToGroupMembersAsync(Request& request) {
    SmartBody::dupl(this);
    CountedPointer<LocalPeerGroup> self(this);
    ThreadManager::GetThreadPolicy(sm_policyName)->submit(new LocalPeerGroupBroadcastWork(self, request));
}

// Moves a group to a new name: a running group is withdrawn under the old name, the registry entry
// is moved, and the group comes back under the new one. The caller passes the full name, prefix
// included.
void LocalPeerGroup::changeGroupName(const QXString<char>& newFullName) {
    // The registry lock before the group mutex: findOrCreate under the new name then finds this group, and no
    // entry under the old name is left behind.
    QX::MutexLock registryHold(localPeerGroupsLock());
    QX::MutexLock hold(m_mutex);
    const bool running = m_users > 0;
    // The withdrawal has to come before m_groupName changes, because removeInterface() finds the
    // interface by the old name.
    if (running) {
        SmartBody::dupl(this);
        LocalPeerDiscovery::removeGroup(CountedPointer<LocalPeerGroup>(this));
        makeUnavailable();
        CountedPointer<Interface> removed = ConnectionManager::removeInterface(m_groupName);
    }
    if (m_registered) {
        auto& registry = localPeerGroupRegistry();
        const auto it = registry.find(m_groupName);
        // An entry under the old name that belongs to another group is left in place.
        if (it != registry.end() && it->second == this)
            registry.erase(it);
        registry[newFullName] = this;
    }
    m_groupName = newFullName;
    m_name = newFullName;
    {
        // interfaceName() reads this copy under m_nameLock alone, so m_mutex held here would not
        // protect it.
        QX::MutexLock nameHold(m_nameLock);
        m_interfaceName = newFullName;
    }
    ConnectionManager* manager = ConnectionManager::instance();
    if (NetApp::ready() && manager)
        m_myLocation = manager->getLocation();
    // A group without users takes no part in the network: it is only renamed (its first AddRef registers it).
    if (running) {
        // The same steps as in AddRef(), but without touching m_users: the existing users stay
        // counted through the rename and their later Release() calls still balance.
        SmartBody::dupl(this);
        ConnectionManager::addInterface(this);
        makeAvailable();
        SmartBody::dupl(this);
        LocalPeerDiscovery::addGroup(CountedPointer<LocalPeerGroup>(this));
    }
}
