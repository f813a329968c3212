// PeerGroup: pulling and pushing the group state, requests to single members and absent members.
#include <memory>
#include <utility>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/PeerGroup.h"
#include "PeerGroup/PeerRequestWork.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

namespace {

const char* const kPeerGroupSyncLogClass = "PeerGroup";
// The transport's code for a reply that did not come in time.
constexpr int kPeerRequestNoReply = 3106;

} // namespace

void PeerGroup::sync() {
    const Role current = role();
    if (current == waiting)
        return;
    if (current == server) {
        if (getPeerCount() > 0)
            syncGroup(false);
        return;
    }
    try {
        CountedPointer<Connection> connection = connectTo(serverLocation());
        if (!connection) {
            QX_LOG(AppLog::kDebug, "Net", kPeerGroupSyncLogClass, "sync",
                   "Could not connect to local server. Connection was nil.");
        } else {
            std::unique_ptr<Request> r(connection->request(m_groupName, "sync"));
            writeTagPlaceholder(*r);
            QX::MutexLock hold(m_mutex);
            sync_PreInvoke(*r);
            *r << m_id;
            invokeSigned(*r, true, cm_replyTimeout);
            unsigned serverId = 0;
            IUserLocation serverLoc, backupLoc;
            MemberMap received;
            *r >> serverId >> serverLoc >> backupLoc;
            readMemberMap(*r, received);
            received.erase(m_id);
            m_serverLocation = serverLoc;
            m_backupLocation = backupLoc;
            m_members = received;
            sync_PostInvoke(*r);
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupSyncLogClass, "sync", "Caught " << e);
        return;
    }
    OnSync();
}

void PeerGroup::sync_i(unsigned id, MemberMap& result) {
    QX::MutexLock hold(m_mutex);
    for (const auto& [memberId, location] : m_members)
        if (memberId != id)
            result[memberId] = location;
    result[m_id] = m_myLocation;
}

bool PeerGroup::syncGroup(bool wait) {
    QX::MutexLock hold(m_mutex);
    AppLog::recordEvent(AppLog::kTrace);
    if (m_members.empty()) {
        leaveGroup();
        return true;
    }
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        syncPeer(it, wait);
    OnSync();
    return true;
}

void PeerGroup::syncPeer(iterator member, bool wait) {
    Request r(m_groupName, "syncGroup");
    writeTagPlaceholder(r);
    MemberMap forMember;
    sync_i(member->first, forMember);
    r << m_id << m_serverLocation << m_backupLocation;
    writeMemberMap(r, forMember);
    syncGroup_PreInvoke(r);
    broadcastToPeer(r, member, wait);
}

void PeerGroup::syncGroup_i(unsigned, const IUserLocation& serverLoc, const IUserLocation& backupLoc,
                            const MemberMap& memberMap) {
    QX::MutexLock hold(m_mutex);
    const Role before = m_role;
    if (before == waiting && (m_status == uninitialized || m_status == unavailable)) {
        // A node out of service takes no group: a push naming it (sent before it went out of service) leaves
        // its role, status and members as they are, and that server is told in the background that this
        // node is not a member.
        const bool queued = m_notAMemberOf != IUserLocation::cm_empty;
        m_notAMemberOf = serverLoc;
        if (queued)
            return;
        SmartBody::dupl(this);
        CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(sm_policyName);
        if (policy)
            policy->submit(new IBackgroundWork(
                new FuncHandleM<PeerGroup, void>(this, &PeerGroup::tellServerNotAMember),
                "PeerGroup::tellServerNotAMember", this));
        else
            SmartBody::release(this);
        return;
    }
    m_serverLocation = serverLoc;
    m_backupLocation = backupLoc;
    m_members = memberMap;
    m_members.erase(m_id);
    // A waiting node that the push names a member is in use from now on, as backup or as peer alike (a backup
    // left "available" would found a group of its own for the next joiner).
    role(backupLoc == m_myLocation ? backup : peer);
    if (before == waiting)
        status(inUse);
    OnSync();
}

void PeerGroup::tellServerNotAMember() {
    IUserLocation server, me;
    unsigned id = 0;
    {
        QX::MutexLock hold(m_mutex);
        server = std::exchange(m_notAMemberOf, IUserLocation::cm_empty);
        me = m_myLocation;
        id = m_id;
    }
    tellLeft(server, id, me);
}

void PeerGroup::broadcastToPeer(Request& request, iterator member, bool wait) {
    const Endpoint endpoint = m_myLocation.GetConnectionAddress(member->second);
    SmartBody::dupl(this);
    CountedPointer<PeerGroup> self(this);
    CountedPointer<Work> work(new PeerRequestWork(self, request, member->first, endpoint));
    CountedPointer<ThreadPolicy> policy;
    if (wait) {
        policy = ThreadManager::GetThreadPolicy("none");
    } else {
        // Looked up each time rather than kept: a kept policy whose queue holds items that keep this group
        // alive would never be freed.
        policy = ThreadManager::GetThreadPolicy(sm_policyName);
    }
    if (policy) {
        SmartBody::dupl(work.get());
        policy->submit(work.get());
    }
}

void PeerGroup::broadcastToPeers(Request& request, const IUserLocation& exclude) {
    QX::MutexLock hold(m_mutex);
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        if (it->second != exclude)
            broadcastToPeer(request, it, false);
}

void PeerGroup::reportAWOLPeer(unsigned id, const Endpoint& endpoint) {
    if (role() != server) {
        try {
            CountedPointer<Connection> connection;
            std::unique_ptr<Request> r(makePeerRequest("reportAWOLPeer", connection));
            if (connection) {
                *r << id;
                invokeSigned(*r, false, cm_replyTimeout);
            }
        } catch (const IException& e) {
            QX_LOG(AppLog::kNote, "Net", kPeerGroupSyncLogClass, "reportAWOLPeer", "Caught " << e);
        }
        return;
    }
    QX::MutexLock hold(m_mutex);
    auto it = m_members.find(id);
    if (it != m_members.end() && m_myLocation.GetConnectionAddress(it->second) == endpoint) {
        QX_LOG(AppLog::kNote, "Net", kPeerGroupSyncLogClass, "reportAWOLPeer",
               endpoint << " has been reported AWOL.  Removing from group.");
        removePeer(it);
        syncGroup(false);
    } else {
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupSyncLogClass, "reportAWOLPeer",
               endpoint << " is not a peer.  Ignoring");
    }
}

void PeerGroup::reportAWOLPeer_i(unsigned id) {
    QX::MutexLock hold(m_mutex);
    auto it = m_members.find(id);
    if (it != m_members.end())
        syncPeer(it, false);
}

PeerRequestWork::PeerRequestWork(const CountedPointer<PeerGroup>& group, Request& request, unsigned id,
                                 const Endpoint& endpoint)
    : Work(false, 0), m_request(Request(request.interfaceName(), request.command())), m_endpoint(endpoint),
      m_peerId(id), m_group(group) {
    if (!request.finalised()) {
        PeerGroup::sign(request);
        request.makeHeaderFinal(request.command() == "syncGroup");
    }
    m_request = request;
    if (m_group && request.command() == "syncGroup")
        m_pushTicket = m_group->takePushTicket(endpoint);
}

uint64_t PeerGroup::takePushTicket(const Endpoint& endpoint) {
    QX::MutexLock hold(m_pushLock);
    m_pushTickets[endpoint] = ++m_lastPushTicket;
    return m_lastPushTicket;
}

std::shared_ptr<QX::Mutex> PeerGroup::pushLock(const Endpoint& endpoint) {
    QX::MutexLock hold(m_pushLock);
    std::shared_ptr<QX::Mutex>& lock = m_pushSendLocks[endpoint];
    if (!lock)
        lock = std::make_shared<QX::Mutex>();
    return lock;
}

bool PeerGroup::isNewestPush(const Endpoint& endpoint, uint64_t ticket) {
    QX::MutexLock hold(m_pushLock);
    auto it = m_pushTickets.find(endpoint);
    return it != m_pushTickets.end() && it->second == ticket;
}

void PeerRequestWork::start() {
    if (ConnectionManager::sm_done || !NetApp::ready() || !ConnectionManager::instance())
        return;
    bool absent = false;
    try {
        // A push holds its member's send lock from the check to the end of the send and of the wait for the
        // answer, so that pushes to one member arrive in the order they were made; the lock is not held while
        // reporting (which takes the group's own lock).
        std::shared_ptr<QX::Mutex> sendLock;
        std::unique_ptr<QX::MutexLock> ordered;
        if (m_pushTicket) {
            sendLock = m_group->pushLock(m_endpoint);
            ordered = std::make_unique<QX::MutexLock>(*sendLock);
            if (!m_group->isNewestPush(m_endpoint, m_pushTicket))
                return;
        }
        CountedPointer<Connection> connection;
        try {
            connection =
                ConnectionManager::instance()->connection(m_endpoint, true, m_group->connectTimeout());
        } catch (const IException& e) {
            if (ConnectionManager::sm_done) {
                QX_LOG(AppLog::kDebug, "Net", "PeerRequestWork", "start",
                       "Caught " << e << " while connecting. Low priority because network is shutdown.");
                return;
            }
            throw;
        }
        if (!connection || !connection->valid()) {
            absent = true;
        } else if (!m_request.replyExpected()) {
            m_request.invoke(connection.get(), false, true);
        } else {
            // A push: no reply in time, or a connection that broke under the send, is an absent member; a
            // member that answers (even with an error) is there.
            m_request.timeout(PeerGroup::scaledTimeout(PeerGroup::cm_replyTimeout));
            try {
                m_request.invoke(connection.get(), true, true);
            } catch (const IException& e) {
                if (ConnectionManager::sm_done)
                    throw;
                if (e.code() != kPeerRequestNoReply && connection->valid()) {
                    QX_LOG(AppLog::kDebug, "Net", "PeerRequestWork", "start",
                           "Caught " << e << " in the reply of " << m_endpoint);
                    return;
                }
                QX_LOG(AppLog::kDebug, "Net", "PeerRequestWork", "start",
                       "No answer from " << m_endpoint << ": " << e);
                absent = true;
            }
        }
    } catch (const IException& e) {
        if (ConnectionManager::sm_done) {
            QX_LOG(AppLog::kDebug, "Net", "PeerRequestWork", "start",
                   "Caught " << e << " while processing request to " << m_endpoint
                             << ". Low priority because network is shutdown.");
            return;
        }
        QX_LOG(AppLog::kDebug, "Net", "PeerRequestWork", "start",
               "Caught " << e << " while processing request to " << m_endpoint << ". Rethowing.");
        throw;
    }
    if (absent)
        m_group->reportAWOLPeer(m_peerId, m_endpoint);
}
