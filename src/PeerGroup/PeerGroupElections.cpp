// PeerGroup: fixed-rule elections, role notices, leaving, dissolving, removing members and restoring order.
#include <memory>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/PeerGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

const char* const kPeerGroupElectionLogClass = "PeerGroup";

} // namespace

// Routes by who lost the role. If it is this node's own, the node gives it up: a backup asks the
// server for a successor, a server promotes its backup. Otherwise pleaseHoldElections decides.
// Losing a peer or waiting role needs no election and gives false.
bool PeerGroup::holdElections(Role lost) {
    const Role current = role();
    if (lost == backup)
        return current == backup ? tellServerToPickNewBackup() : pleaseHoldElections(backup);
    if (lost == server)
        return current == server ? promoteBackupToServer() : pleaseHoldElections(server);
    return false;
}

// Contains the same hand-over for the node's own role, and adds the case where the other office
// holder is lost: the backup replaces the server, the server replaces the backup. An ordinary peer
// gets false.
bool PeerGroup::pleaseHoldElections(Role lost) {
    if (lost == peer)
        return false;
    QX::MutexLock hold(m_mutex);
    if (lost == m_role) {
        if (lost == backup)
            return tellServerToPickNewBackup();
        if (lost == server)
            return promoteBackupToServer();
        return false;
    }
    if ((lost == server && m_role == backup) || (lost == backup && m_role == server)) {
        // The receiver reports the winner through this parameter; a local caller has no reply to
        // fill, so it is dropped.
        IUserLocation scratch;
        return pleaseHoldElections_i(m_id, lost, scratch);
    }
    return false;
}

bool PeerGroup::pleaseHoldElections_i(unsigned id, Role lost, IUserLocation& location) {
    QX_LOG(AppLog::kDebug, "Net", kPeerGroupElectionLogClass, "pleaseHoldElections_i",
           m_groupName << " pleaseHoldElections_i(" << id << "," << static_cast<uint32_t>(lost) << ")");
    QX::MutexLock hold(m_mutex);
    if (lost == backup && m_role == server) {
        // Cleared first because tellServerToPickNewBackup_i goes ahead only when the location
        // passed equals the slot; here both are then empty.
        m_backupLocation = IUserLocation::cm_empty;
        const bool result = tellServerToPickNewBackup_i(m_id, IUserLocation::cm_empty);
        location = m_backupLocation;
        return result;
    }
    if (lost == server && m_role == backup) {
        // promoteBackupToServer_i accepts only a caller it knows as the server. Naming itself
        // server first lets this node pass that check when the real server can no longer ask.
        m_serverLocation = m_myLocation;
        location = m_serverLocation;
        return promoteBackupToServer_i(m_id, m_myLocation);
    }
    return false;
}

// Run by a server that steps down. It needs a backup to hand over to, and without one it returns
// false with nothing changed.
bool PeerGroup::promoteBackupToServer() {
    QX::MutexLock hold(m_mutex);
    if (m_role != server || m_backupLocation == IUserLocation::cm_empty)
        return false;
    // The local state changes before the request goes out and is not rolled back on failure: the
    // node is then a peer whose server is the former backup. leaveGroup relies on this when it
    // chooses whom to tell.
    m_serverLocation = m_backupLocation;
    m_backupLocation = IUserLocation::cm_empty;
    m_members.clear();
    role(peer);
    try {
        CountedPointer<Connection> connection = connectTo(m_serverLocation);
        if (!connection)
            return false;
        std::unique_ptr<Request> r(connection->request(m_groupName, "promoteBackupToServer"));
        writeTagPlaceholder(*r);
        *r << m_id << m_myLocation;
        // A two-way call leaves the reply in the same request object, so the result is read from
        // it directly afterwards.
        invokeSigned(*r, true, cm_replyTimeout);
        bool result = false;
        *r >> result;
        return result;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupElectionLogClass, "promoteBackupToServer", "Caught " << e);
        return false;
    }
}

// Receiving side of the hand-over: the backup takes the server role, chooses its own backup and
// pushes the new state to the members.
bool PeerGroup::promoteBackupToServer_i(unsigned id, const IUserLocation& location) {
    QX_LOG(AppLog::kDebug, "Net", kPeerGroupElectionLogClass, "promoteBackupToServer_i",
           m_groupName << " promoteBackupToServer_i(" << id << ")");
    QX::MutexLock hold(m_mutex);
    // Accepts only when the caller is the server this node knows and this node is the backup, so a
    // late or misdirected request changes nothing.
    if (location != m_serverLocation || m_role != backup)
        return false;
    m_serverLocation = m_myLocation;
    role(server);
    m_backupLocation = IUserLocation::cm_empty;
    // Takes the lowest id that is neither the caller nor this node. With members 10, 20 and 30,
    // this node being 10 and the caller 20, the backup becomes 30. If none is left, the slot stays
    // empty.
    for (const auto& [memberId, memberLocation] : m_members)
        if (memberId != id && memberId != m_id) {
            m_backupLocation = memberLocation;
            break;
        }
    syncGroup(false);
    return true;
}

// Lets a backup resign. The call changes nothing locally until the server has answered.
bool PeerGroup::tellServerToPickNewBackup() {
    QX::MutexLock hold(m_mutex);
    QX_LOG(AppLog::kDebug, "Net", kPeerGroupElectionLogClass, "tellServerToPickNewBackup",
           m_groupName << " tellServerToPickNewBackup(" << m_id << ")");
    if (m_role != backup)
        return false;
    try {
        CountedPointer<Connection> connection = connectTo(m_serverLocation);
        if (!connection)
            return false;
        std::unique_ptr<Request> r(connection->request(m_groupName, "tellServerToPickNewBackup"));
        writeTagPlaceholder(*r);
        *r << m_id << m_myLocation;
        invokeSigned(*r, true, cm_replyTimeout);
        bool result = false;
        *r >> result;
        // The role is given up only once the server confirms a successor; after a refusal or a
        // failed call the node is still backup.
        if (result)
            role(peer);
        return result;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupElectionLogClass, "tellServerToPickNewBackup",
               "Caught " << e);
        return false;
    }
}

bool PeerGroup::tellServerToPickNewBackup_i(unsigned, const IUserLocation& location) {
    QX::MutexLock hold(m_mutex);
    // `location` may be m_backupLocation itself (removePeer hands the slot over): compare before clearing.
    if (location != m_backupLocation || m_role != server)
        return false;
    // The copy is needed because clearing the slot would also empty `location` when the two are
    // the same object, and the loop must still recognise the old backup.
    const IUserLocation old = location;
    m_backupLocation = IUserLocation::cm_empty;
    // Picks the first member in id order that is not the old backup. If 5 was backup and 5, 9 and
    // 12 are members, 9 gets the slot.
    for (const auto& [memberId, memberLocation] : m_members) {
        if (memberLocation == old)
            continue;
        m_backupLocation = memberLocation;
        // The notice goes to every member but the one the caller's location names (the slot, when the
        // removal handed it over: the new backup then learns its role from the next push).
        notifyPeersOfNewRole(memberId, memberLocation,
                             &location == &m_backupLocation ? m_backupLocation : old, backup);
        return true;
    }
    // No other member exists, so the group goes on without a backup.
    return false;
}

// Sends the notice to the very node whose role it names, without waiting for a reply. True means
// that the connection and the send succeeded, not that the node has accepted the role.
bool PeerGroup::notifyPeerOfNewRole(unsigned id, const IUserLocation& location, Role ro) {
    QX::MutexLock hold(m_mutex);
    try {
        CountedPointer<Connection> connection = connectTo(location);
        if (!connection)
            return false;
        std::unique_ptr<Request> r(connection->request(m_groupName, "notifyPeersOfNewRole"));
        writeTagPlaceholder(*r);
        *r << id << location << static_cast<unsigned char>(ro);
        invokeSigned(*r, false, cm_replyTimeout);
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupElectionLogClass, "notifyPeerOfNewRole", "Caught " << e);
        return false;
    }
}

// Announces one node's role to the other members, except the excluded one, between the add-ons'
// before and after calls. The result does not reflect delivery.
bool PeerGroup::notifyPeersOfNewRole(unsigned id, const IUserLocation& location, const IUserLocation& exclude,
                                     Role ro) {
    QX::MutexLock hold(m_mutex);
    PreNotifyPeersOfNewRole(id, ro, location);
    Request r(m_groupName, "notifyPeersOfNewRole");
    writeTagPlaceholder(r);
    r << id << location << static_cast<unsigned char>(ro);
    broadcastToPeers(r, exclude);
    PostNotifyPeersOfNewRole(id, ro, location);
    return true;
}

bool PeerGroup::notifyPeersOfNewRole_i(unsigned id, const IUserLocation& location, Role ro) {
    QX_LOG(AppLog::kDebug, "Net", kPeerGroupElectionLogClass, "notifyPeersOfNewRole_i",
           " notifyPeersOfNewRole_i(" << id << "," << static_cast<uint32_t>(ro) << ")");
    QX::MutexLock hold(m_mutex);
    // Only the two offices have a slot to update; a peer or waiting notice leaves both as they
    // are.
    if (ro == server)
        m_serverLocation = location;
    else if (ro == backup)
        m_backupLocation = location;
    // The notice concerns this node, so it takes the role itself.
    if (location == m_myLocation) {
        role(ro);
        // A role in a group means the node is in use (not left "available" to found another group).
        if (ro != waiting && m_status == available)
            status(inUse);
        // A newly named server must fill the backup slot and publish the result itself. It takes
        // the member with the lowest id, or none if the map is empty.
        if (ro == server) {
            m_backupLocation = m_members.empty() ? IUserLocation::cm_empty : m_members.begin()->second;
            syncGroup(false);
        }
    } else if (id != m_id && !m_members.count(id)) {
        m_members[id] = location;
    }
    return true;
}

// Runs the hooks, passes on an office this node holds, tells the remaining server, and resets the
// local state last, since the earlier steps still need the locations and members.
void PeerGroup::leaveGroup() {
    QX::MutexLock hold(m_mutex);
    // Puts back the previous value, not false, so a nested leave does not end the outer one's
    // protection, and it does so on exceptions too. Being declared after the lock, it is destroyed
    // first, so the flag is restored while m_mutex is still held.
    struct LeavingFlag {
        std::atomic<bool>& flag;
        const bool before;
        explicit LeavingFlag(std::atomic<bool>& f) : flag(f), before(f.exchange(true)) {}
        ~LeavingFlag() { flag = before; }
    } leaving(m_leaving);
    PreLeaveGroup();
    addonPreLeaveGroup();
    // A server without members has nobody to tell, and an id of 0 is the value from before an
    // identity is set.
    if ((m_role != server || !m_members.empty()) && m_id != 0) {
        IUserLocation tell;
        if (m_role == peer || m_role == waiting) {
            tell = m_serverLocation;
        } else {
            const bool elected = holdElections(m_role);
            // A backup tells the server whatever the election gave. A server that handed over
            // finds the former backup in m_serverLocation, even if the call failed, because its
            // role is then already peer. A server that had no backup is still server, and the
            // empty slot makes tellLeft return at once.
            tell = elected || m_role != server ? m_serverLocation : m_backupLocation;
        }
        QX_LOG(AppLog::kInfo, "Net", kPeerGroupElectionLogClass, "leaveGroup",
               "Leaving " << m_groupName << " group");
        tellLeft(tell, m_id, m_myLocation);
    }
    abandonGroup_i(m_serverLocation, true);
}

void PeerGroup::tellLeft(const IUserLocation& to, unsigned id, const IUserLocation& me) {
    // There is nobody to tell when the location is empty or is the leaving node itself.
    if (to == IUserLocation::cm_empty || to == me)
        return;
    try {
        CountedPointer<Connection> connection = connectTo(to);
        if (connection) {
            std::unique_ptr<Request> r(connection->request(m_groupName, "leaveGroup"));
            writeTagPlaceholder(*r);
            *r << id << me;
            // Waits for the answer, so on success the receiver has handled the departure before
            // the caller resets its own state. Failures are only logged, so they do not stop the
            // leave.
            invokeSigned(*r, true, cm_replyTimeout);
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupElectionLogClass, "tellLeft", "Caught " << e);
    }
}

void PeerGroup::leaveGroup_i(unsigned id, const IUserLocation& location) {
    QX::MutexLock hold(m_mutex);
    if (removePeer(id))
        QX_LOG(AppLog::kInfo, "Net", kPeerGroupElectionLogClass, "leaveGroup_i",
               location.listener.host << ":" << location.listener.port << " has left the " << m_groupName
                                      << " group");
    else
        QX_LOG(AppLog::kNote, "Net", kPeerGroupElectionLogClass, "leaveGroup_i",
               m_groupName << " NON-PEER: leaveGroup_i(" << id << "@" << location.listener.host << ","
                           << location.listener.port << ")");
    // Pushed even when the id was unknown, which brings members with a differing list back in
    // line.
    syncGroup(false);
}

// Dissolves the group when called on the server; any other node merely leaves it.
void PeerGroup::abandonGroup() {
    QX::MutexLock hold(m_mutex);
    if (m_role != server) {
        leaveGroup();
        return;
    }
    m_backupLocation = IUserLocation(Endpoint::empty);
    Request r(m_groupName, "abandonGroup");
    writeTagPlaceholder(r);
    r << m_myLocation;
    // Has to come before the reset, which empties the member list that the broadcast goes to. The
    // empty exclusion names no real member.
    broadcastToPeers(r, IUserLocation::cm_empty);
    abandonGroup_i(m_myLocation, false);
}

// Common reset for leaving, for dissolving and for a failed restore. Only leaveGroup asks for the
// hooks that follow a leave.
void PeerGroup::abandonGroup_i(const IUserLocation& serverLoc, bool runHooks) {
    QX::MutexLock hold(m_mutex);
    // Callers may pass m_serverLocation itself, so the parameter is compared here, before the
    // clearing, and not used afterwards.
    if (serverLoc != m_serverLocation)
        return;
    m_serverLocation = IUserLocation::cm_empty;
    m_backupLocation = IUserLocation::cm_empty;
    m_members.clear();
    role(waiting);
    // A node out of service stays so: a push sent before it went out of service makes it a member again
    // for a moment, and leaving that group must not make it available to the next joiner.
    if (m_status != uninitialized && m_status != unavailable)
        status(available);
    if (runHooks) {
        addonPostLeaveGroup();
        PostLeaveGroup();
    }
}

// Takes no lock: the caller must hold m_mutex from finding the iterator until this returns, as the
// other two overloads do. The end iterator is accepted and gives false, so a failed lookup can be
// passed straight in.
bool PeerGroup::removePeer(iterator member) {
    if (member == m_members.end())
        return false;
    // Copied because erasing invalidates the iterator, while the id and location are used before
    // and the backup test must be settled by then.
    const unsigned id = member->first;
    const IUserLocation location = member->second;
    const bool wasBackup = location == m_backupLocation;
    QX_LOG(AppLog::kDebug, "Net", kPeerGroupElectionLogClass, "removePeer",
           m_groupName << (location == m_serverLocation ? " SRV "
                           : wasBackup                  ? " BAK "
                                                        : " PEER ")
                       << id << "@" << location.listener.host << "," << location.listener.port << " is gone");
    // On the server the hooks run before the erase, while the member is still in the map.
    if (m_role == server) {
        OnRemoveDeadPeer(id, location);
        addonRemovePeer(id);
    }
    m_members.erase(member);
    // Comes after the erase so that the removed member cannot be chosen again. Passing the slot
    // itself satisfies the location check, and the role check there makes this do nothing on a
    // node that is not the server.
    if (wasBackup)
        tellServerToPickNewBackup_i(m_id, m_backupLocation);
    return true;
}

bool PeerGroup::removePeer(unsigned id) {
    QX::MutexLock hold(m_mutex);
    return removePeer(m_members.find(id));
}

bool PeerGroup::removePeer(const IUserLocation& location) {
    QX::MutexLock hold(m_mutex);
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        if (it->second == location)
            return removePeer(it);
    return false;
}

// Finds a new server when the group has none, by offering the role to members in ascending id
// order. The first one that can be sent the notice is taken as server, and its later push is what
// fills in the rest of the state.
bool PeerGroup::restoreOrderFromChaos(bool selfCandidate) {
    QX::MutexLock hold(m_mutex);
    try {
        m_backupLocation = IUserLocation::cm_empty;
        m_serverLocation = IUserLocation::cm_empty;
        // A copy, so that changes to m_members during the calls cannot invalidate the loop.
        const MemberMap candidates = m_members;
        for (const auto& [id, location] : candidates) {
            // Members with a lower id go first. If this node is 30 and the others are 10, 20 and
            // 40, it tries 10 and 20 and then takes the role itself; 40 is not asked.
            if (selfCandidate && id >= m_id)
                break;
            if (notifyPeerOfNewRole(id, location, server)) {
                m_serverLocation = location;
                return true;
            }
        }
        // Applies the notice locally as if it had been received, which sets the server role, picks
        // a backup and pushes the new state.
        if (selfCandidate)
            return notifyPeersOfNewRole_i(m_id, m_myLocation, server);
        QX_LOG(AppLog::kNote, "Net", kPeerGroupElectionLogClass, "restoreOrderFromChaos",
               "Unable to restore order to " << m_groupName << ".  Abandoning group");
        // The server location was cleared above, so the reset names the cleared location (naming this node
        // would match nothing and leave the node in a group without a server).
        abandonGroup_i(m_serverLocation, false);
        return false;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupElectionLogClass, "restoreOrderFromChaos", "Caught " << e);
        return false;
    }
}
