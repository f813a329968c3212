// PeerGroup: asking to join, joining with redirects, admitting joiners and splicing groups.
#include <memory>
#include <set>

#include "Net/Transport/Connection.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/PeerGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

// Runs both ends of joining a peer group. The outgoing calls write a signed request to another
// node and read back a result, plus a role, status or location where the command has them; the
// methods ending in _i take the same arguments and work out the answer. joinYou is the centre: it
// follows redirects until a node admits or refuses it, then replaces the local role, server,
// backup and member map with the reply. On the admitting side, joinYou_i settles whether this node
// may accept, and addToList assigns the joiner's role. Splicing reuses joinYou, whose request
// carries the caller's member map, so two groups merge in one exchange.
const char* const kPeerGroupJoinLogClass = "PeerGroup";

} // namespace

// canIJoinYou and canYouJoinMe share their form: id and location out; result, status and a location back.
static bool peerGroupAskToJoin(PeerGroup& group, const char* command, IUserLocation& target,
                               PeerGroup::Status& status, unsigned myId, const IUserLocation& me,
                               const CountedPointer<Connection>& connection, const QXString<char>& name) {
    // Set before the first exit, so a missing connection or a failed signature leaves the caller
    // with uninitialized rather than a stale status.
    status = PeerGroup::uninitialized;
    if (!connection)
        return false;
    try {
        std::unique_ptr<Request> r(connection->request(name, command));
        PeerGroup::writeTagPlaceholder(*r);
        *r << myId << me;
        if (!PeerGroup::sign(*r))
            return false;
        r->timeout(PeerGroup::scaledTimeout(PeerGroup::cm_replyTimeout));
        r->invoke(true, true);
        bool result = false;
        unsigned char st = 0;
        *r >> result >> st;
        status = static_cast<PeerGroup::Status>(st);
        // A location follows in the reply just for a refused redirect. In the other cases target
        // keeps the caller's value.
        if (status == PeerGroup::redirect && !result)
            *r >> target;
        return result;
    } catch (const IException& e) {
        // The reply may have set status before a later read threw, for example a redirect whose
        // location could not be read, so it is reset here.
        status = PeerGroup::uninitialized;
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupJoinLogClass, command, "Caught " << e);
        (void)group;
        return false;
    }
}

bool PeerGroup::canIJoinYou(IUserLocation& target, Status& st) {
    return peerGroupAskToJoin(*this, "canIJoinYou", target, st, m_id, myLocation(), connectTo(target),
                              m_groupName);
}

bool PeerGroup::canYouJoinMe(IUserLocation& target, Status& st) {
    return peerGroupAskToJoin(*this, "canYouJoinMe", target, st, m_id, myLocation(), connectTo(target),
                              m_groupName);
}

bool PeerGroup::joinMe(IUserLocation& target) {
    CountedPointer<Connection> connection = connectTo(target);
    if (!connection)
        return false;
    try {
        std::unique_ptr<Request> r(connection->request(m_groupName, "joinMe"));
        writeTagPlaceholder(*r);
        *r << m_id << myLocation();
        invokeSigned(*r, true, cm_replyTimeout);
        bool result = false;
        *r >> result;
        return result;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupJoinLogClass, "joinMe", "Caught " << e);
        return false;
    }
}

// Returns true once some node has admitted this one. target is overwritten by each redirect, so
// with autoRedirect off the caller finds the suggested node there and st equal to redirect.
bool PeerGroup::joinYou(IUserLocation& target, Status& st, Role& ro, bool autoRedirect) {
    // Seeded with this node's own location, so a redirect back to itself ends the loop as well. If
    // B redirects to C and C back to B, the second insert of B fails and the join stops with
    // notAllowed.
    std::set<IUserLocation> visited{myLocation()};
    bool result = false;
    try {
        for (;;) {
            if (!visited.insert(target).second) {
                st = notAllowed;
                QX_LOG(AppLog::kWarning, "Net", kPeerGroupJoinLogClass, "joinYou",
                       "Cannot attempt to join to " << myLocation().GetConnectionAddress(target)
                                                    << ", which would cause an endless loop.");
                return false;
            }
            CountedPointer<Connection> connection = connectTo(target);
            if (!connection) {
                result = false;
                st = uninitialized;
                break;
            }
            std::unique_ptr<Request> r(connection->request(m_groupName, "joinYou"));
            writeTagPlaceholder(*r);
            PreJoinGroup();
            addonPreJoinGroup();
            joinYou_PreInvoke(*r);
            // Held from sending m_members until the reply has replaced it, so a change by another
            // thread cannot fall in between and be lost. It is released at the end of each pass,
            // before the next redirect target is tried.
            QX::MutexLock hold(m_mutex);
            *r << m_id << m_myLocation;
            writeMemberMap(*r, m_members);
            invokeSigned(*r, true, cm_joinTimeout);
            unsigned char roleByte = 0, statusByte = 0;
            *r >> result >> roleByte >> statusByte;
            // Both bytes come from the other node and are range-checked before the casts. The
            // throw lands in the handler below, which reports a failed join with st uninitialized
            // and ro waiting.
            if (roleByte > waiting || statusByte > redirect)
                throw IException(IException::kNetIncomplete, "Malformed joinYou reply");
            ro = static_cast<Role>(roleByte);
            st = static_cast<Status>(statusByte);
            if (result) {
                role(ro);
                status(inUse);
                // The node that answered is the group's server unless it gave that role to this
                // one.
                m_serverLocation = ro == server ? m_myLocation : target;
                MemberMap received;
                *r >> m_backupLocation;
                readMemberMap(*r, received);
                // m_members lists the other nodes and not this one; addToList keeps the same rule.
                received.erase(m_id);
                m_members = received;
                // The hook gets the request after the backup location and member map have been
                // read, so anything it reads must come after those in the reply.
                joinYou_PostInvoke(*r);
                addonPostJoinGroup();
                QX_LOG(AppLog::kInfo, "Net", kPeerGroupJoinLogClass, "joinYou",
                       m_groupName << ": Joined with server at " << target.listener.host << ":"
                                   << target.listener.port << " as " << roleToString(ro));
                PostJoinGroup();
                break;
            }
            if (st == redirect) {
                *r >> target;
                if (autoRedirect) {
                    QX_LOG(AppLog::kDebug, "Net", kPeerGroupJoinLogClass, "joinYou",
                           "Performing automatic redirect to " << target.listener.host);
                    continue;
                }
                break;
            }
            QX_LOG(AppLog::kInfo, "Net", kPeerGroupJoinLogClass, "joinYou",
                   "Join failed with reason " << stateToString(st));
            break;
        }
    } catch (const IException& e) {
        result = false;
        st = uninitialized;
        ro = waiting;
        QX_LOG(AppLog::kDebug, "Net", kPeerGroupJoinLogClass, "joinYou", "Caught " << e);
    }
    // Done after the loop, when the lock has been released. It tests the current role, not result,
    // so a node that was already server also pushes its state after a refused or failed join.
    if (role() == server)
        syncGroup(false);
    return result;
}

bool PeerGroup::spliceGroups(IUserLocation& location) {
    try {
        CountedPointer<Connection> connection;
        std::unique_ptr<Request> r(makePeerRequest("spliceGroups", connection));
        *r << location;
        sendToServer(*r, true);
        bool result = false;
        *r >> result;
        return result;
    } catch (const IException& e) {
        QX_LOG(AppLog::kNote, "Net", kPeerGroupJoinLogClass, "spliceGroups", "Caught " << e);
        return false;
    }
}

// The request to join the given location is passed on as a splice, since a single member does not
// join another group on its own.
bool PeerGroup::joinMe_i(unsigned, IUserLocation& location) {
    return spliceGroups(location);
}

bool PeerGroup::spliceGroups_i(IUserLocation& location) {
    const Role current = role();
    // A backup or plain peer refuses, because the join has to be made by the node that speaks for
    // the group, or by one that has no group yet.
    if (current != server && current != waiting)
        return false;
    Status st = uninitialized;
    Role ro = waiting;
    // joinYou overwrites its target on a redirect; the copy keeps the caller's location unchanged.
    IUserLocation target = location;
    return joinYou(target, st, ro, true);
}

bool PeerGroup::canIJoinYou_i(unsigned id, IUserLocation& location, Status& st) {
    QX::MutexLock hold(m_mutex);
    // The second round judges the state again after an election. If this node became server it now
    // accepts, and if another node did, the joiner is redirected there.
    for (int round = 0; round < 2; ++round) {
        if (m_status == available || (m_status == inUse && m_role == server)) {
            st = available;
            return true;
        }
        if (m_status != inUse) {
            st = m_status;
            return false;
        }
        const Endpoint serverAddress = m_myLocation.GetConnectionAddress(m_serverLocation);
        // A redirect makes sense only if the joiner is not at the server's own address and this
        // node is not recorded as the server. Otherwise the recorded server cannot be the one to
        // send the joiner to, and an election is held.
        if (m_myLocation.GetConnectionAddress(location) != serverAddress &&
            m_myLocation != m_serverLocation) {
            CountedPointer<Connection> connection = connectTo(m_serverLocation);
            // The server is tested first so that a joiner is not sent to a node that no longer
            // answers.
            if (connection && connection->testConnection()) {
                st = redirect;
                location = m_serverLocation;
            } else {
                // The server cannot be reached: refuse without sending the joiner anywhere.
                st = unavailable;
            }
            return false;
        }
        if (!holdElections(server)) {
            st = unavailable;
            return false;
        }
    }
    (void)id;
    st = unavailable;
    return false;
}

bool PeerGroup::canYouJoinMe_i(unsigned, IUserLocation& location, Status& st) {
    QX::MutexLock hold(m_mutex);
    // A node in use names its recorded server, which is its own location when it is the server
    // itself.
    if (m_status == inUse) {
        st = redirect;
        location = m_serverLocation;
        return false;
    }
    if (m_status == available) {
        st = available;
        return true;
    }
    st = unavailable;
    return false;
}

bool PeerGroup::joinYou_i(unsigned id, IUserLocation& location, Status& st, Role& ro,
                          IUserLocation& backupLoc, MemberMap& memberMap) {
    QX::MutexLock hold(m_mutex);
    // An available node founds the group on its first joiner by becoming server; a node that is
    // already server just keeps these values.
    if (m_status == available || (m_status == inUse && m_role == server)) {
        role(server);
        status(inUse);
        m_serverLocation = m_myLocation;
        st = inUse;
    } else if (m_role == backup && location == m_serverLocation) {
        st = inUse;
    } else if (!canIJoinYou_i(id, location, st)) {
        return false;
    }
    const IUserLocation joiner = location;
    bool changed = addToList(id, joiner, ro);
    // The joiner brings the members of its own group, and they are added one by one. The roles
    // they get are not returned; they learn them from the push below.
    for (const auto& [memberId, memberLocation] : memberMap) {
        if (memberId == m_id)
            continue;
        Role discarded = peer;
        if (addToList(memberId, memberLocation, discarded))
            changed = true;
    }
    // Read after addToList, which may just have made the joiner the backup. With no backup yet,
    // the first joiner gets that role and its own location back.
    backupLoc = m_backupLocation;
    QX_LOG(AppLog::kInfo, "Net", kPeerGroupJoinLogClass, "joinYou_i",
           joiner.listener.host << ":" << joiner.listener.port << " has joined the " << m_groupName
                                << " group");
    // The map was input until here and now becomes the reply: the members without the joiner, plus
    // this node.
    memberMap.clear();
    sync_i(id, memberMap);
    // A joiner already listed with the same id and location changes nothing, so no push is sent
    // for it alone.
    if (changed && m_role == server)
        syncGroup(false);
    return true;
}

// Returns true when the list was changed. An id and a location may each appear once, so an entry
// matching just one of them is replaced or updated. With 3 at A and 5 at B, adding 5 at A removes
// entry 3 and then moves entry 5 to A.
bool PeerGroup::addToList(unsigned id, const IUserLocation& location, Role& ro) {
    if (id == m_id || location == myLocation()) {
        QX_LOG(AppLog::kWarning, "Net", kPeerGroupJoinLogClass, "addToList",
               m_groupName << ": Failing attempt to add self to peer list");
        return false;
    }
    QX::MutexLock hold(m_mutex);
    bool updated = false;
    for (auto it = m_members.begin(); it != m_members.end();) {
        if (it->second == location && it->first == id) {
            ro = location == m_backupLocation ? backup : location == m_serverLocation ? server : peer;
            QX_LOG(AppLog::kInfo, "Net", kPeerGroupJoinLogClass, "addToList",
                   "This location host:" << location.listener.host << " (" << location.listener.port
                                         << ") oid = " << id << " was already in the list with oid = "
                                         << it->first << ", updating!");
            return false;
        }
        if (it->second == location) {
            QX_LOG(AppLog::kInfo, "Net", kPeerGroupJoinLogClass, "addToList",
                   "This location host:" << location.listener.host << " (" << location.listener.port
                                         << ") oid = " << id << " was in the list with oid = " << it->first
                                         << ", erasing old oid!");
            auto next = std::next(it);
            // Saved because removePeer ends the life of the iterator; the 0 is a filler, as atEnd
            // is tested first when the walk resumes.
            const unsigned nextId = next == m_members.end() ? 0 : next->first;
            const bool atEnd = next == m_members.end();
            const bool wasBackup = location == m_backupLocation;
            const bool wasServer = location == m_serverLocation;
            removePeer(it);
            if (wasBackup)
                m_backupLocation = IUserLocation::cm_empty;
            else if (wasServer)
                m_serverLocation = IUserLocation::cm_empty;
            // removePeer may change the map (a new backup is chosen): continue from the next id.
            it = atEnd ? m_members.end() : m_members.lower_bound(nextId);
            continue;
        }
        if (it->first == id) {
            // The member keeps its role when it moves, so the recorded backup or server location
            // has to move with it.
            if (it->second == m_backupLocation) {
                m_backupLocation = location;
                ro = backup;
            } else if (it->second == m_serverLocation) {
                m_serverLocation = location;
                ro = server;
            } else {
                ro = peer;
            }
            it->second = location;
            updated = true;
        }
        ++it;
    }
    if (!updated) {
        m_members[id] = location;
        // A vacant backup place is filled before a vacant server place. On a new server, the first
        // joiner becomes backup and the second a peer.
        if (m_backupLocation == IUserLocation::cm_empty) {
            m_backupLocation = location;
            ro = backup;
        } else if (m_serverLocation == IUserLocation::cm_empty) {
            m_serverLocation = location;
            ro = server;
        } else {
            ro = peer;
        }
    }
    return true;
}
