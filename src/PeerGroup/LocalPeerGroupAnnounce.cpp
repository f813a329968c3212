// LocalPeerGroup: the broadcast side. Announces find or form a group (the older of two waiting nodes waits to
// be joined), keep-alives show that the server and its members are alive, and a node that loses its group
// starts over ("restoring order from chaos").
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/DataGram.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/Message.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerDiscovery.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Values/IException.h"

namespace {

// Shared by all groups and all commands of the process: the first oversized datagram sets it and
// is logged, and later ones are dropped without a message.
std::atomic<bool> g_groupAnnounceTooLargeLogged{false};

} // namespace

// Callers take 0 as "not listening" and send nothing; a process without a connection manager gives
// the same answer.
unsigned LocalPeerGroup::peeringPort() const {
    ConnectionManager* manager = ConnectionManager::instance();
    return manager ? manager->getListenerPort(LocalPeerDiscovery::cm_listenerName) : 0;
}

// Builds, tags and sends one datagram from a single consistent view of the group. It does not
// check for port 0 and lets exceptions through, so callers test the port first and catch
// IException.
void LocalPeerGroup::broadcast(const char* command, bool announceValues) const {
    const unsigned port = peeringPort();
    // Callers such as makeAvailable and keepAliveTick already hold this mutex, so it has to be
    // recursive. The cast is there because sending is const for its callers while locking is not.
    QX::MutexLock hold(const_cast<QX::Mutex&>(m_mutex));
    CountedPointer<Connection> datagram(new DataGram(Endpoint("", static_cast<unsigned short>(port))));
    Message message(m_groupName, command, static_cast<DataGram*>(datagram.get()));
    // The tag's place is reserved before the values and sign() runs after the last of them, so a
    // new value has to be written between the two.
    writeTagPlaceholder(message);
    // The two layouts differ in order as well as length: an announce starts with the location and
    // has the id third, while the others start with the id. Receivers must read the values in the
    // same order.
    if (announceValues)
        message << m_myLocation << static_cast<unsigned char>(m_role) << m_id << m_startTime.load()
                << std::string(NetApp::sm_NShost);
    else
        message << m_id << m_myLocation;
    // The end mark follows the values.
    if (message.buffer().m_buffer.size() + 4 > LocalPeerDiscovery::cm_maxDatagram) {
        // The check counts 4 bytes for the end mark, so a datagram that fills cm_maxDatagram
        // exactly still goes out and one byte more drops it.
        if (!g_groupAnnounceTooLargeLogged.exchange(true))
            QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", command,
                   m_groupName << ": the " << command << " datagram would exceed "
                               << LocalPeerDiscovery::cm_maxDatagram << " bytes; not sent");
        return;
    }
    // Never sent untagged: without the group key the node stays out of groups.
    if (!sign(message))
        return;
    message.broadcast();
}

void LocalPeerGroup::announce() const {
    const unsigned port = peeringPort();
    if (port == 0) {
        QX_LOG(AppLog::kNote, "PeerGroup", "LocalPeerGroup", "announce",
               "Cannot announce masters by broadcast - not listening for udp.");
        return;
    }
    // An IException stops here, so the timer callbacks and role changes that announce carry on; a
    // lost announce is made up for by the repeats of reannounceCallback while the node waits.
    try {
        broadcast("announce", true);
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "announce", "Caught " << e);
        return;
    }
    QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "announce",
           "Broadcast message for " << interfaceName() << " on port " << port);
}

// Announces only after the base class has accepted the change, then arms the repeats in case no
// neighbour answers the first announce.
bool LocalPeerGroup::makeAvailable() {
    QX::MutexLock hold(m_mutex);
    if (!PeerGroup::makeAvailable())
        return false;
    announce();
    armReannounce();
    return true;
}

// A one-shot timer (no repeat interval). Callers first check that none is pending: the assignment
// would otherwise destroy the old timer with the mutex held, which cancelRecoveryTimer takes care
// to avoid, and would push back its deadline.
void LocalPeerGroup::startRecoveryTimer(uint32_t seconds) {
    m_recoveryTimer =
        std::make_unique<Timer>(new FuncHandleM(this, &LocalPeerGroup::recoveryCallback), seconds, 0u);
}

// Once the timer is moved out, a callback that is already waiting for the mutex finds
// m_recoveryTimer null and does nothing. The mutex is released on the way, so a caller that holds
// it must not rely on group state read before the call.
bool LocalPeerGroup::cancelRecoveryTimer() {
    QX::MutexLock hold(m_mutex);
    std::unique_ptr<Timer> timer = std::move(m_recoveryTimer);
    if (!timer)
        return false;
    QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "cancelRecoveryTimer",
           "Cancelling recovery timer for " << m_groupName);
    QX::MutexUnlock released(m_mutex);
    // The explicit reset matters: at scope end `released` is destroyed before `timer` and takes
    // the mutex back, so leaving the work to the destructor would destroy the timer under the
    // mutex that its callback needs.
    timer.reset();
    return true;
}

// Same detach-then-destroy order as cancelRecoveryTimer. Announces are counted only while this
// timer exists, so without one there is no count to clear.
void LocalPeerGroup::clearAnnounceTimer() {
    QX::MutexLock hold(m_mutex);
    std::unique_ptr<Timer> timer = std::move(m_announceTimer);
    if (!timer)
        return;
    if (m_ignoredAnnounces > 0)
        QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "clearAnnounceTimer",
               "Cancelling Announce Timer.  We ignored " << m_ignoredAnnounces
                                                         << " announces while waiting.");
    m_ignoredAnnounces = 0;
    QX::MutexUnlock released(m_mutex);
    timer.reset();
}

// Drops announces from this node, other subnets, users of another name server, and any heard while
// the group is not available. Then it compares ages, where a smaller start time is older, and lets
// the role decide between answering, joining, splicing and watching the server.
void LocalPeerGroup::announce_i(const IUserLocation& location, Role senderRole, unsigned id,
                                uint32_t startTime, const QXString<char>& host) {
    QX::MutexLock hold(m_mutex);
    // A broadcast also reaches its sender; the listener address alone identifies this node here.
    if (location.listener == m_myLocation.listener)
        return;
    // 0 bits accepts every subnet. With the default of 26, addresses fall into blocks of 64: a
    // node whose last byte is 10 hears neighbours 0 to 63 and ignores one at 70.
    const int bits = sm_networkBitsToAcceptUDP.load();
    if (bits != 0 && !ISocket::inSameSubnet(ISocket::getNetAddr(m_myLocation.listener.host),
                                            location.listener.host, static_cast<unsigned>(bits)))
        return;
    if (host != NetApp::sm_NShost)
        return;
    if (m_status == uninitialized || m_status == unavailable)
        return;
    // Equal ages: the smaller id counts as the older node.
    const uint32_t ownStart = m_startTime.load();
    // Both nodes must reach opposite answers, or neither or both would join. With start time 1000
    // on each side, the node with id 5 hearing id 9 uses 1001 (younger), while id 9 hearing id 5
    // uses 999 (older).
    if (startTime == ownStart)
        startTime = m_id < id ? startTime + 1 : startTime - 1;
    const bool older = startTime < ownStart;
    // The announce timer only limits the answers of a waiting node. Clearing it can release the
    // mutex for a moment, so the role is read again by the switch below.
    if (m_role != waiting)
        clearAnnounceTimer();
    IUserLocation sender = location;
    const auto received = [&](const char* how, const char* tail) {
        QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "announce_i",
               "Received broadcast message " << m_groupName << how << sender.listener.host << tail);
    };
    switch (m_role) {
    case server:
        // Of two servers, the younger gives way. With start times 1000 and 2000, the server of
        // 2000 splices its group into the other, while the server of 1000 only announces, so that
        // the younger one hears it. Waiting nodes and stray members get an announce to join by.
        if (senderRole != server || !older) {
            received("::announce from ", ", and expecting a join.");
            announce();
        } else {
            received("::announce_i from ", ", and splicing groups.");
            spliceGroups(sender);
        }
        return;
    case backup:
    case peer:
        // Only this member's own server counts: its announce shows that it is alive and ends a
        // pending recovery. Other servers are left for the server to deal with.
        if (senderRole == server) {
            if (sender == m_serverLocation)
                cancelRecoveryTimer();
            return;
        }
        if (senderRole == waiting) {
            // A server that announces itself as waiting has given up its group, so membership in
            // it is worthless and this node starts over at once instead of waiting for keep-alives
            // to run out.
            if (sender == m_serverLocation) {
                QX_LOG(AppLog::kNote, "PeerGroup", "LocalPeerGroup", "announce_i",
                       "Our server is presumably restoring order from chaos.");
                abandonGroup_i(m_serverLocation, false);
                // Now waiting: handled again as a waiting node would (the adjusted age kept).
                announce_i(location, senderRole, id, startTime, host);
                return;
            }
            // A live server answers a waiting node with its own announce, which this member hears
            // too and which cancels the timer above. If the server stays silent for 4 seconds,
            // recoveryCallback abandons the group.
            if (!m_recoveryTimer) {
                QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "announce_i",
                       "Starting recovery timer for " << m_groupName);
                startRecoveryTimer(4);
            }
        }
        return;
    case waiting:
        // A group that follows the installation's primary group joins that group's leader whatever the ages
        // say (the leader may be younger than this node) and no other; when this installation is the leader
        // it answers the announces it hears, so that the followers on other installations hear it and join
        // it.
        if (m_primaryLeader != IUserLocation::cm_empty && sender != m_primaryLeader) {
            if (m_primaryLeader != m_myLocation) {
                received("::announce_i from ", ", and not joining: following the primary group's leader.");
                return;
            }
            received("::announce_i from ", ", and waiting to be joined: this installation leads.");
            answerWhileWaiting();
            return;
        }
        // Without a leader to follow, a node joins any server but only an older waiting node. With
        // start times 1000 and 2000, the node of 2000 joins, and the node of 1000 answers so that
        // the other hears it.
        if (m_primaryLeader == IUserLocation::cm_empty && senderRole != server && !older) {
            received("::announce from ", ", and waiting for join.");
            answerWhileWaiting();
            return;
        }
        received("::announce_i from ", ", and joining.");
        {
            // The results of the join are not examined: armReannounce looks at the role itself and
            // does nothing once the node is a member.
            Status joinStatus = uninitialized;
            Role joinRole = waiting;
            try {
                joinYou(sender, joinStatus, joinRole, true);
            } catch (const IException& e) {
                QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "announce_i", "Caught " << e);
            }
        }
        // A join that failed is tried again by the next announce round.
        armReannounce();
        return;
    }
}

// The running timer is the rate limit. With a time-out of 4, the first announce heard is answered
// and those of the next 4 seconds are only counted, which keeps two waiting nodes from answering
// each other without end.
void LocalPeerGroup::answerWhileWaiting() {
    QX::MutexLock hold(m_mutex);
    if (m_announceTimer) {
        ++m_ignoredAnnounces;
        return;
    }
    announce();
    m_ignoredAnnounces = 0;
    QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "announce_i",
           "Starting announce timer for " << m_groupName);
    // A time-out of -1 becomes 60 seconds, and 0 or another negative value becomes 1.
    const int timeout = m_connectTimeout == -1 ? 60 : m_connectTimeout;
    m_announceTimer = std::make_unique<Timer>(new FuncHandleM(this, &LocalPeerGroup::announceCallback),
                                              static_cast<uint32_t>(timeout > 0 ? timeout : 1), 0u);
}

// Safe to call after any change: it does nothing for a member, an unavailable group, a pending
// timer or a missing listener. A delay of 0, left by a join, is raised to the time-out, or to 4
// when that is not positive.
void LocalPeerGroup::armReannounce() {
    QX::MutexLock hold(m_mutex);
    if (m_role != waiting || m_status != available || m_reannounceTimer || peeringPort() == 0)
        return;
    const uint32_t base = m_connectTimeout > 0 ? static_cast<uint32_t>(m_connectTimeout) : 4u;
    if (m_reannounceDelay < base)
        m_reannounceDelay = base;
    m_reannounceTimer = std::make_unique<Timer>(new FuncHandleM(this, &LocalPeerGroup::reannounceCallback),
                                                m_reannounceDelay, 0u);
}

// The timer pointer has to be cleared before armReannounce is called at the end, because that call
// returns early while a timer is set, and the repeats would stop.
void LocalPeerGroup::reannounceCallback() {
    QX::MutexLock hold(m_mutex);
    // Its own, already expired timer: destroyed here on the timer thread.
    m_reannounceTimer.reset();
    if (m_role != waiting || m_status != available) {
        m_reannounceDelay = 0;
        return;
    }
    QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "reannounceCallback",
           m_groupName << " is still waiting: announcing again");
    announce();
    // With a time-out of 4 and a period of 60 the delays run 4, 8, 16, 32, 60, 60. A time-out
    // above the cap wins, since armReannounce raises the delay again: 90 stays 90.
    const uint32_t cap =
        static_cast<uint32_t>(sm_keepAlivePeriod.load() > 0 ? sm_keepAlivePeriod.load() : 60);
    m_reannounceDelay = std::min(cap, std::max(m_reannounceDelay, 1u) * 2);
    armReannounce();
}

bool LocalPeerGroup::reannouncePending() {
    QX::MutexLock hold(m_mutex);
    return m_reannounceTimer != nullptr;
}

// Sends nothing itself; it only ends the quiet time, so the next announce heard is answered again.
void LocalPeerGroup::announceCallback() {
    QX::MutexLock hold(m_mutex);
    if (m_ignoredAnnounces > 0)
        QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "announceCallback",
               "Announce Timer has expired.  We ignored " << m_ignoredAnnounces
                                                          << " announces while waiting.");
    m_ignoredAnnounces = 0;
    // Its own, already expired timer: destroyed here on the timer thread.
    m_announceTimer.reset();
}

// The tick hands the lost server's host out through a local, because the follow-up work on other
// groups must run after this group's mutex is released. Following the primary's leader is
// scheduled at every tick, lost server or not.
void LocalPeerGroup::keepAliveCallback() {
    QXString<char> lostServer;
    keepAliveTick(lostServer);
    // The other groups of this installation served by the same server lose it now too, not at their own
    // ticks (taken without this group's mutex: the registry's lock comes first).
    if (!lostServer.empty())
        restoreSiblingsServedBy(lostServer);
    scheduleFollowPrimaryLeader();
}

// Does nothing while the node is not listening. Otherwise a member measures its server's silence,
// and a server asks its members for a sign of life.
void LocalPeerGroup::keepAliveTick(QXString<char>& lostServer) {
    QX::MutexLock hold(m_mutex);
    const unsigned port = peeringPort();
    if (!ConnectionManager::instance() || port == 0)
        return;
    const int64_t current = now();
    const int period = sm_keepAlivePeriod.load();
    switch (m_role) {
    case waiting:
        // Moved along while waiting, so that time spent without a server never counts as a
        // server's silence.
        m_lastKeepAlive = current;
        return;
    case backup:
    case peer:
        // With a period of 60, silence of 120 seconds is still accepted and 121 is not, so a
        // single lost broadcast does not break up the group.
        if (current - m_lastKeepAlive > 2 * static_cast<int64_t>(period)) {
            QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "keepAliveCallback",
                   current << " - " << m_lastKeepAlive << " = " << (current - m_lastKeepAlive)
                           << " secs since last keepalive.  Restoring order from chaos.");
            m_lastKeepAlive = current;
            // Copied before the next call, which abandons this server's group; keepAliveCallback
            // needs the host afterwards for the sibling groups.
            lostServer = m_serverLocation.listener.host;
            restoreOrderFromChaos(true);
        }
        return;
    case server:
        // Every member now owes an answer, and keepAlive_i strikes off those that reply. Whatever
        // the last round left over is replaced.
        m_pendingKeepAlives = m_members;
        try {
            broadcast("keepAlive", false);
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "keepAliveCallback", "Caught " << e);
        }
        m_lastKeepAlive = current;
        // Members have 8 seconds to answer before the group is re-formed. A timer already pending
        // keeps its earlier deadline, and the timer starts even if the broadcast failed.
        if (!m_recoveryTimer && !m_pendingKeepAlives.empty()) {
            QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "keepAliveCallback",
                   "Starting recovery timer for " << m_groupName);
            startRecoveryTimer(8);
        }
        QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "keepAliveCallback",
               "Broadcast message for " << m_groupName << " on port " << port);
        return;
    }
}

// The role decides what a keep-alive means: a waiting node may join its sender, a member replies
// to its own server, and a server takes it as a member's answer.
void LocalPeerGroup::keepAlive_i(unsigned id, const IUserLocation& location, bool broadcast) {
    QX::MutexLock hold(m_mutex);
    if (id == m_id)
        return;
    if (m_role == waiting && broadcast) {
        // A server of this group is alive on the network: a waiting node joins it at once instead of waiting
        // for an announce to be answered (under the filters announces pass; a group that follows another
        // group's leader joins only that one).
        const int bits = sm_networkBitsToAcceptUDP.load();
        if (m_status != available || location.listener == m_myLocation.listener ||
            (m_primaryLeader != IUserLocation::cm_empty && location != m_primaryLeader) ||
            (bits != 0 && !ISocket::inSameSubnet(ISocket::getNetAddr(m_myLocation.listener.host),
                                                 location.listener.host, static_cast<unsigned>(bits))))
            return;
        QX_LOG(AppLog::kInfo, "PeerGroup", "LocalPeerGroup", "keepAlive_i",
               m_groupName << ": joining the group server heard in a keep-alive at "
                           << location.listener.host);
        Status joinStatus = uninitialized;
        Role joinRole = waiting;
        try {
            IUserLocation target = location;
            joinYou(target, joinStatus, joinRole, true);
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "keepAlive_i", "Caught " << e);
        }
        armReannounce();
        return;
    }
    if (m_role != server) {
        // A keep-alive from another server neither refreshes the silence measured by keepAliveTick
        // nor gets a reply.
        if (m_serverLocation == IUserLocation::cm_empty || location != m_serverLocation)
            return;
        m_lastKeepAlive = now();
        QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "keepAlive_i",
               "Invoking keepAlive to " << m_serverLocation.listener.host << ":"
                                        << m_serverLocation.listener.port);
        bool failed = false;
        // Copied while the mutex is held, because the request below is built and sent without it.
        const unsigned ownId = m_id;
        const IUserLocation own = m_myLocation;
        {
            // The request may wait on the network; holding the mutex meanwhile would block every
            // other use of the group, including requests from the server itself.
            QX::MutexUnlock released(m_mutex);
            try {
                CountedPointer<Connection> connection;
                std::unique_ptr<Request> r(makePeerRequest("keepAlive", connection));
                *r << ownId << own;
                sendToServer(*r, false);
            } catch (const IException& e) {
                QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "keepAlive_i", "Caught " << e);
                failed = true;
            } catch (...) {
                QX_LOG(AppLog::kError, "PeerGroup", "LocalPeerGroup", "keepAlive_i",
                       "Unknown exception caught!");
                failed = true;
            }
        }
        // The mutex is held again here, but the role may have changed during the call;
        // restoreOrderFromChaos checks it afresh. A server that cannot be reached is given up at
        // once.
        if (failed)
            restoreOrderFromChaos(true);
        return;
    }
    const auto pending = m_pendingKeepAlives.find(id);
    const auto member = m_members.find(id);
    // Id and location must both match. With members 2 and 3 pending, the answer of 2 leaves {3}
    // and the timer running, and the answer of 3 empties the map and cancels it. A known id at a
    // new location is treated as a stranger.
    if (pending != m_pendingKeepAlives.end() && pending->second == location) {
        m_pendingKeepAlives.erase(pending);
    } else if (member != m_members.end() && member->second == location) {
        // A repeated answer.
    } else {
        // Not a member: a straggler, or another server of the same group name.
        m_pendingKeepAlives[id] = location;
    }
    if (!m_pendingKeepAlives.empty()) {
        if (!m_recoveryTimer) {
            QX_LOG(AppLog::kInfo, "PeerGroup", "LocalPeerGroup", "keepAlive_i",
                   "Scheduling recovery to recover stragglers " << m_groupName);
            // Strangers cause a short recovery: after 2 seconds the server abandons the group and
            // announces, so that they can join along with the old members.
            startRecoveryTimer(2);
        }
    } else {
        cancelRecoveryTimer();
    }
}

void LocalPeerGroup::recoveryCallback() {
    QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "recoveryCallback",
           "Recovery Timer has expired.  Restoring order from chaos");
    QX::MutexLock hold(m_mutex);
    // Null means that the timer was cancelled while this callback waited for the mutex, so the
    // group is in order and must not be abandoned.
    if (!m_recoveryTimer)
        return;
    // Its own, already expired timer: destroyed here on the timer thread.
    m_recoveryTimer.reset();
    // Called only after the timer is cleared, since a pending recovery timer suppresses the
    // announce there.
    restoreOrderFromChaos(true);
}

bool LocalPeerGroup::restoreOrderFromChaos(bool reannounce) {
    QX::MutexLock hold(m_mutex);
    if (m_role != waiting) {
        QX_LOG(AppLog::kInfo, "PeerGroup", "LocalPeerGroup", "restoreOrderFromChaos",
               "Abandoning " << m_groupName << " group and starting over.");
        abandonGroup_i(m_serverLocation, false);
    }
    // With a recovery timer pending, the announce is left to recoveryCallback, which comes back
    // here with no timer set.
    if (reannounce && !m_recoveryTimer)
        announce();
    // Until this node is a member again, its announce is repeated.
    if (reannounce)
        armReannounce();
    return true;
}

// The broadcast goes out before the group is abandoned, while this node's id and location still
// match what the others hold. If it fails, the node leaves all the same.
void LocalPeerGroup::leaveGroup() {
    QX::MutexLock hold(m_mutex);
    const unsigned port = peeringPort();
    if (port != 0) {
        QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "leaveGroup",
               "Leaving " << m_groupName << " group");
        try {
            broadcast("leaveGroup", false);
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerGroup", "leaveGroup", "Caught " << e);
        }
    }
    PreLeaveGroup();
    addonPreLeaveGroup();
    abandonGroup_i(m_serverLocation, true);
}

// A server drops the leaver, a backup replaces a lost server, and a peer that loses its server
// starts over. A waiting node has no group to update.
void LocalPeerGroup::leaveGroup_i(unsigned id, const IUserLocation& location) {
    QX::MutexLock hold(m_mutex);
    switch (m_role) {
    case server:
        if (id != m_id)
            PeerGroup::leaveGroup_i(id, location);
        return;
    case backup:
        if (location == m_serverLocation) {
            // The old server is removed first, so that the backup does not take over a member list
            // that still holds it.
            removePeer(id);
            promoteBackupToServer_i(id, location);
            return;
        }
        [[fallthrough]];
    case peer:
        if (id == m_id)
            return;
        if (location == m_serverLocation)
            abandonGroup_i(m_serverLocation, false);
        // After a departure the group has 4 seconds to settle: a synchronisation drops the timer
        // in OnSync, and otherwise order is restored.
        if (!m_recoveryTimer) {
            QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "leaveGroup_i",
                   "Starting recovery timer for " << m_groupName);
            startRecoveryTimer(4);
        }
        return;
    case waiting:
        return;
    }
}

void LocalPeerGroup::syncGroup_i(unsigned id, const IUserLocation& server, const IUserLocation& backup,
                                 const MemberMap& memberMap) {
    QX::MutexLock hold(m_mutex);
    // Qualified because the parameter `server` hides the role of that name.
    if (m_role != PeerGroup::server) {
        PeerGroup::syncGroup_i(id, server, backup, memberMap);
        return;
    }
    QX_LOG(AppLog::kInfo, "PeerGroup", "LocalPeerGroup", "syncGroup_i",
           "Dueling Servers with " << server.listener.host);
    // A server does not accept another server's member list. Its announce lets the other side
    // compare ages in announce_i, where the younger server splices its group into the older.
    announce();
}

// The search list belonged to the group just left. The zeroed time must be set again before the
// node is a member, or the next tick would read it as a very long silence; PostJoinGroup and
// OnSync do that.
void LocalPeerGroup::PostLeaveGroup() {
    QX::MutexLock hold(m_mutex);
    m_lastKeepAlive = 0;
    m_searchList.clear();
}

void LocalPeerGroup::PostJoinGroup() {
    QX::MutexLock hold(m_mutex);
    // The server's silence is measured from the join, not from the 0 that PostLeaveGroup stored.
    m_lastKeepAlive = now();
    // The next time this node waits, its announces start again at the first delay.
    m_reannounceDelay = 0;
    armAlignSiblings();
    armFollowAgain();
}

// Mirrors the status into an atomic so that peerStatus can be read without the group mutex.
void LocalPeerGroup::OnStatusChange(Status, Status newStatus) {
    m_announcedStatus.store(static_cast<int>(newStatus));
}

void LocalPeerGroup::OnRoleChange(Role oldRole, Role newRole) {
    m_announcedRole.store(static_cast<int>(newRole));
    // Only a server keeps the search list, so it goes with the role.
    if (oldRole == server && newRole != server) {
        QX::MutexLock hold(m_mutex);
        m_searchList.clear();
    }
    // The new role is stored after this hook: a server's own location is its leader from then on.
    if (newRole == server) {
        QX::MutexLock hold(m_mutex);
        // Remembering the leader avoids asking the siblings twice for the same one, and a pending
        // timer is left to run. A group without a name is skipped.
        if (!m_alignTimer && m_alignedLeader != m_myLocation && !m_groupName.empty()) {
            m_alignedLeader = m_myLocation;
            m_alignTimer = std::make_unique<Timer>(
                new FuncHandleM(this, &LocalPeerGroup::alignSiblingsCallback), 2u, 0u);
        }
    }
}

void LocalPeerGroup::OnSync() {
    QX::MutexLock hold(m_mutex);
    // Same order as in cancelRecoveryTimer: detached under the mutex, destroyed without it. A
    // synchronisation shows a working group, so the recovery is dropped and the silence starts
    // again from now.
    std::unique_ptr<Timer> timer = std::move(m_recoveryTimer);
    m_lastKeepAlive = now();
    {
        QX::MutexUnlock released(m_mutex);
        timer.reset();
    }
    PeerGroup::OnSync();
    armAlignSiblings();
    armFollowAgain();
    if (m_role == server) {
        // Members that have left must not be offered for searching. The server's own entry stays
        // even when its id is not in m_members.
        for (auto it = m_searchList.begin(); it != m_searchList.end();) {
            if (it->first != m_id && m_members.count(it->first) == 0) {
                QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerGroup", "OnSync",
                       "Removing (" << it->first << ", " << it->second.listener.host
                                    << ") from the currentSearchList");
                it = m_searchList.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Every node in a group that is not searching reports itself to its server. A waiting node has no server
    // to report to, and a member whose networking is down cannot reach it (its failed report would make it
    // abandon the group); a server reports to itself.
    if (m_searchCount == 0 && (m_role == server || (m_role != waiting && NetApp::ready())))
        endSearchX();
}

int64_t LocalPeerGroup::lastKeepAlive() {
    QX::MutexLock hold(m_mutex);
    return m_lastKeepAlive;
}

// Lets a test age the server: with a period of 60, a value of now() - 121 makes a member's next
// tick restore order.
void LocalPeerGroup::lastKeepAlive(int64_t seconds) {
    QX::MutexLock hold(m_mutex);
    m_lastKeepAlive = seconds;
}

bool LocalPeerGroup::recoveryPending() {
    QX::MutexLock hold(m_mutex);
    return m_recoveryTimer != nullptr;
}

bool LocalPeerGroup::announceTimerRunning() {
    QX::MutexLock hold(m_mutex);
    return m_announceTimer != nullptr;
}

int LocalPeerGroup::ignoredAnnounces() {
    QX::MutexLock hold(m_mutex);
    return m_ignoredAnnounces;
}

// Returns a copy, so the caller can read it after the mutex is released while answers go on
// changing the original.
PeerGroup::MemberMap LocalPeerGroup::pendingKeepAlives() {
    QX::MutexLock hold(m_mutex);
    return m_pendingKeepAlives;
}
