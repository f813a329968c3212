// PeerGroup: the dispatcher of the group's commands, the sender checks and the add-on forwarders.
#include <arpa/inet.h>

#include <chrono>

#include "Net/Transport/Connection.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/APeerGroupAddon.h"
#include "PeerGroup/PeerGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

const char* const kPeerGroupDispatchLogClass = "PeerGroup";

// Process-wide state shared by the PeerGroup objects: for each refused host, the steady-clock
// second of its last warning. The lock guards the map, because refused runs without holding
// m_mutex.
QX::Mutex g_peerGroupRefusalLock;
std::map<QXString<char>, int64_t> g_peerGroupRefusalWarned;

// The byte is cast without a range check, so that is left to the caller: notifyPeersOfNewRole
// throws on a value above waiting, while for pleaseHoldElections an unknown value matches no
// election branch and ends as false.
PeerGroup::Role peerGroupReadRole(Request& r) {
    unsigned char v = 0;
    r >> v;
    return static_cast<PeerGroup::Role>(v);
}

} // namespace

// Pairs go out in ascending id order, the order of the std::map. readMemberMap expects this
// layout: the count under the map tag, then id and location alternating.
void writeMemberMap(Request& request, const PeerGroup::MemberMap& members) {
    request.writeCount(Request::kMap, members.size());
    for (const auto& [id, location] : members)
        request << id << location;
}

// Clears the output first, so a rejected count leaves it empty; a decoding failure inside the loop
// leaves the pairs read so far. A repeated id overwrites the earlier entry, so the result can hold
// fewer entries than the count announced.
void readMemberMap(Request& request, PeerGroup::MemberMap& out) {
    out.clear();
    uint32_t count = 0;
    // An IException from reading the count is replaced, so that callers see one code and text for
    // a bad count and for one over the limit.
    try {
        // Each pair takes at least the id (5 bytes) and a location (two endpoints and a string: 19 bytes).
        count = request.readCount(Request::kMap, 24);
    } catch (const IException&) {
        throw IException(IException::kNetIncomplete, "Malformed member map");
    }
    // Tested before the loop, so an oversized map is refused before an entry is built: 1024
    // entries pass, 1025 throw.
    if (count > PeerGroup::cm_maxMembers)
        throw IException(IException::kNetIncomplete, "Malformed member map");
    for (uint32_t i = 0; i < count; ++i) {
        unsigned id = 0;
        IUserLocation location;
        request >> id >> location;
        out[id] = location;
    }
}

// Ties the identity named inside a request to its real origin by two tests: the listener host must
// equal the sending host, and the id must have been derived from that host.
bool PeerGroup::senderIsHost(const Request& request, unsigned id, const IUserLocation& location) {
    const Endpoint& from = request.address();
    // An empty address marks a request made inside this process, which has no remote host to
    // compare with.
    if (from == Endpoint::empty)
        return true;
    if (location.listener.host != from.host)
        return false;
    return (id >> 16) == (idFor(Endpoint(from.host, 0)) >> 16);
}

// Used for commands whose values describe a node other than the sender, where senderIsHost would
// reject an honest notice. Hosts alone are compared, not ports, and the lock keeps the member map
// stable during the scan.
bool PeerGroup::senderIsMemberOrServer(const Request& request) {
    const Endpoint& from = request.address();
    if (from == Endpoint::empty)
        return true;
    QX::MutexLock hold(m_mutex);
    if (m_serverLocation.listener.host == from.host)
        return true;
    for (const auto& [id, location] : m_members)
        if (location.listener.host == from.host)
            return true;
    return false;
}

// Counts each refusal, but logs at most one warning per host in 60 seconds, so that repeated
// refusals do not flood the log.
void PeerGroup::refused(const Request& request, const char* why) {
    ++sm_refusals;
    const QXString<char> host = request.address().host;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    {
        // The block releases the lock before the log call. A suppressed refusal does not renew the
        // time: after a warning at second 100, one at 159 stays silent and one at 160 is logged
        // again.
        QX::MutexLock hold(g_peerGroupRefusalLock);
        auto it = g_peerGroupRefusalWarned.find(host);
        if (it != g_peerGroupRefusalWarned.end() && now - it->second < 60)
            return;
        g_peerGroupRefusalWarned[host] = now;
    }
    QX_LOG(AppLog::kWarning, "Net", kPeerGroupDispatchLogClass, "dispatch",
           m_groupName << ": refused " << request.command() << " from " << request.address() << ": " << why);
}

// Verifies the tag, applies the ordering rules that need its nonce and counter, then hands over to
// the other overload, which knows nothing of tags and relies on verify having left the position
// behind it.
bool PeerGroup::dispatch(Request& request, DispatchResult&) {
    QXString<char> why;
    uint64_t nonce = 0, counter = 0;
    // Passing this as the receiver keeps the replay check separate for each group object, so one
    // request delivered to several of them is accepted once by each.
    if (!verify(request, &why, this, &nonce, &counter)) {
        refused(request, why.c_str());
        // A waiting sender gets the exception as its answer. A one-way sender cannot be told, so
        // the request just counts as handled.
        if (request.replyExpected())
            throw IException(static_cast<IException::Code>(4), "Request refused by the group");
        return true;
    }
    if (request.command() == "syncGroup") {
        // Checked before waiting for the lock: a push that arrives while this node leaves is stale.
        if (m_leaving) {
            request.reset();
            return true;
        }
        // Held across both the counter check and the update itself. Otherwise two pushes could
        // pass the check together and be applied in the wrong order. The handlers lock m_mutex
        // again on the same thread, so it has to be re-entrant.
        QX::MutexLock hold(m_mutex);
        // A nonce not met before starts at 0, so the first push of a process passes. With 7
        // recorded, a push numbered 5 is dropped and one numbered 8 is applied.
        uint64_t& newest = m_appliedPushes[nonce];
        if (counter < newest) {
            request.reset();
            return true;
        }
        newest = counter;
        return dispatch(request);
    }
    if (request.command() == "abandonGroup") {
        // Pushes from the dissolving server's process that were signed before its "abandonGroup" (queued on
        // its pool, or overtaken on another connection) are stale once the dissolution is applied: they would
        // pull this node back into the group. They carry lower counters of the same nonce.
        QX::MutexLock hold(m_mutex);
        // A changed server location is the sign that the dissolution took effect. One that was
        // refused or did not match leaves it alone, and then no counter may be recorded, or valid
        // pushes from that process would be dropped.
        const IUserLocation before = m_serverLocation;
        const bool handled = dispatch(request);
        if (m_serverLocation != before) {
            uint64_t& newest = m_appliedPushes[nonce];
            // The mark is only raised. After an abandonGroup numbered 12, a delayed push numbered
            // 9 from the same process fails the check in the syncGroup branch.
            if (counter > newest)
                newest = counter;
        }
        return handled;
    }
    return dispatch(request);
}

// Matches the command by name. Each branch reads its values in the order the sender wrote them,
// and the request object is then reset and reused for the reply, so everything needed has to be
// read out before the reset.
bool PeerGroup::dispatch(Request& r) {
    const QXString<char>& c = r.command();
    // Returns true for one-way requests so that a branch can end with it directly; for two-way
    // requests it leaves by the exception.
    auto refuse = [&](const char* why) {
        refused(r, why);
        if (r.replyExpected())
            throw IException(static_cast<IException::Code>(4), "Request refused by the group");
        return true;
    };
    if (c == "joinMe") {
        unsigned id = 0;
        IUserLocation location;
        r >> id >> location;
        if (!senderIsHost(r, id, location))
            return refuse("sender location");
        const bool result = joinMe_i(id, location);
        r.reset();
        r << result;
        return true;
    }
    if (c == "joinYou") {
        // Runs before the values are read, so the add-ons see the position directly behind the
        // tag.
        joinYou_PreDispatch(r);
        unsigned id = 0;
        IUserLocation location;
        MemberMap joiners;
        r >> id >> location;
        readMemberMap(r, joiners);
        if (!senderIsHost(r, id, location))
            return refuse("sender location");
        Status st = uninitialized;
        Role ro = waiting;
        IUserLocation backupLoc;
        const bool result = joinYou_i(id, location, st, ro, backupLoc, joiners);
        // The reply starts with result, role and status. On success the backup and the members
        // follow; on a redirect the location, which joinYou_i may have changed through its
        // reference; on other failures nothing more.
        r.reset();
        r << result << static_cast<unsigned char>(ro) << static_cast<unsigned char>(st);
        if (result) {
            r << backupLoc;
            writeMemberMap(r, joiners);
            // Called once the member map is written, so whatever an add-on appends comes after the
            // standard values.
            joinYou_PostDispatch(r);
        } else if (st == redirect) {
            r << location;
        }
        return true;
    }
    if (c == "canIJoinYou" || c == "canYouJoinMe") {
        unsigned id = 0;
        IUserLocation location;
        r >> id >> location;
        if (!senderIsHost(r, id, location))
            return refuse("sender location");
        Status st = uninitialized;
        const bool result =
            c == "canIJoinYou" ? canIJoinYou_i(id, location, st) : canYouJoinMe_i(id, location, st);
        // The location is sent back because the receiver takes it by reference and may have
        // altered it.
        r.reset();
        r << result << static_cast<unsigned char>(st) << location;
        return true;
    }
    if (c == "tellServerToPickNewBackup" || c == "promoteBackupToServer") {
        unsigned id = 0;
        IUserLocation location;
        r >> id >> location;
        if (!senderIsHost(r, id, location))
            return refuse("sender location");
        const bool result = c == "promoteBackupToServer" ? promoteBackupToServer_i(id, location)
                                                         : tellServerToPickNewBackup_i(id, location);
        r.reset();
        r << result;
        return true;
    }
    if (c == "pleaseHoldElections") {
        unsigned id = 0;
        r >> id;
        const Role lost = peerGroupReadRole(r);
        IUserLocation location;
        // Filled in when an election branch applies; otherwise the reply carries it as
        // constructed.
        const bool result = pleaseHoldElections_i(id, lost, location);
        r.reset();
        r << result << location;
        return true;
    }
    if (c == "notifyPeersOfNewRole") {
        unsigned id = 0;
        IUserLocation location;
        r >> id >> location;
        const Role ro = peerGroupReadRole(r);
        if (ro > waiting)
            throw IException(IException::kNetIncomplete, "Malformed role");
        // The id and location name the node whose role changes, not necessarily the sender, so
        // membership is checked instead of senderIsHost.
        if (!senderIsMemberOrServer(r))
            return refuse("not a member");
        const bool result = notifyPeersOfNewRole_i(id, location, ro);
        r.reset();
        r << result;
        return true;
    }
    if (c == "sync") {
        // Covers the whole branch, so the server, backup and member list in the reply belong to
        // one state of the group.
        QX::MutexLock hold(m_mutex);
        sync_PreDispatch(r);
        unsigned id = 0;
        r >> id;
        MemberMap result;
        sync_i(id, result);
        r.reset();
        r << m_id << m_serverLocation << m_backupLocation;
        writeMemberMap(r, result);
        sync_PostDispatch(r);
        return true;
    }
    if (c == "syncGroup") {
        unsigned id = 0;
        IUserLocation serverLoc, backupLoc;
        MemberMap memberMap;
        r >> id >> serverLoc >> backupLoc;
        readMemberMap(r, memberMap);
        // A push has to come from the host it names as server; local requests are exempt.
        if (r.address() != Endpoint::empty && serverLoc.listener.host != r.address().host)
            return refuse("server location");
        if (m_leaving) {
            // Stale: made for the group this node is leaving (a push of the promotion that its own leave
            // caused); applied after the reset it would pull the node back in.
            r.reset();
            return true;
        }
        // Unlike in joinYou and sync, the add-ons run after the standard values are read, so their
        // position is behind the member map.
        syncGroup_PreDispatch(r);
        syncGroup_i(id, serverLoc, backupLoc, memberMap);
        r.reset();
        return true;
    }
    if (c == "leaveGroup") {
        unsigned id = 0;
        IUserLocation location;
        r >> id >> location;
        if (!senderIsHost(r, id, location))
            return refuse("sender location");
        r.reset();
        leaveGroup_i(id, location);
        return true;
    }
    if (c == "abandonGroup") {
        IUserLocation serverLoc;
        r >> serverLoc;
        // Both the current server and the sending host must match, so a dissolution of some other
        // group, or of one already left, cannot reset this node.
        if (r.address() != Endpoint::empty &&
            (serverLoc != serverLocation() || serverLoc.listener.host != r.address().host))
            return refuse("not this node's server");
        r.reset();
        abandonGroup_i(serverLoc, false);
        return true;
    }
    if (c == "spliceGroups") {
        IUserLocation location;
        r >> location;
        const bool result = spliceGroups_i(location);
        r.reset();
        r << result;
        return true;
    }
    if (c == "reportAWOLPeer") {
        unsigned id = 0;
        r >> id;
        if (!senderIsMemberOrServer(r))
            return refuse("not a member");
        reportAWOLPeer_i(id);
        return true;
    }
    {
        QX::MutexLock hold(m_mutex);
        // The role is tested first, so the hook runs on the server alone. An unknown command is
        // passed on to the peers, yet the result stays false to tell the caller that no branch
        // here handled it.
        if (m_role == server && PreRebroadcast(r))
            broadcastToPeers(r, m_myLocation);
    }
    return false;
}

// Each use defines one forwarder that calls the given add-on method in order of add-on name,
// skipping null entries. The calls run under m_mutex, so a slow add-on holds up the group's other
// work.
#define PEERGROUP_FORWARD(forwarder, params, call)                                                           \
    void PeerGroup::forwarder params {                                                                       \
        QX::MutexLock hold(m_mutex);                                                                         \
        for (auto& [name, addon] : m_addons)                                                                 \
            if (addon)                                                                                       \
                addon->call;                                                                                 \
    }

PEERGROUP_FORWARD(joinYou_PreInvoke, (Request & r), joinYouPreInvoke(r))
PEERGROUP_FORWARD(joinYou_PostInvoke, (Request & r), joinYouPostInvoke(r))
PEERGROUP_FORWARD(joinYou_PreDispatch, (Request & r), joinYouPreDispatch(r))
PEERGROUP_FORWARD(joinYou_PostDispatch, (Request & r), joinYouPostDispatch(r))
PEERGROUP_FORWARD(addonOnStatusChange, (Status o, Status n), onStatusChange(o, n))
PEERGROUP_FORWARD(addonOnRoleChange, (Role o, Role n), onRoleChange(o, n))
PEERGROUP_FORWARD(addonOnMakeAvailable, (), onMakeAvailable())
PEERGROUP_FORWARD(addonOnMakeUnavailable, (), onMakeUnavailable())
PEERGROUP_FORWARD(addonPreLeaveGroup, (), preLeaveGroup())
PEERGROUP_FORWARD(addonPostLeaveGroup, (), postLeaveGroup())
PEERGROUP_FORWARD(addonPreJoinGroup, (), preJoinGroup())
PEERGROUP_FORWARD(addonPostJoinGroup, (), postJoinGroup())
PEERGROUP_FORWARD(addonRemovePeer, (unsigned id), removePeer(id))
PEERGROUP_FORWARD(PreNotifyPeersOfNewRole, (unsigned id, Role ro, const IUserLocation& l),
                  preNotifyPeersOfNewRole(id, ro, l))
PEERGROUP_FORWARD(PostNotifyPeersOfNewRole, (unsigned id, Role ro, const IUserLocation& l),
                  postNotifyPeersOfNewRole(id, ro, l))
PEERGROUP_FORWARD(sync_PreInvoke, (Request & r), syncPreInvoke(r))
PEERGROUP_FORWARD(sync_PostInvoke, (Request & r), syncPostInvoke(r))
PEERGROUP_FORWARD(sync_PreDispatch, (Request & r), syncPreDispatch(r))
PEERGROUP_FORWARD(sync_PostDispatch, (Request & r), syncPostDispatch(r))
PEERGROUP_FORWARD(syncGroup_PreInvoke, (Request & r), syncGroupPreInvoke(r))
PEERGROUP_FORWARD(syncGroup_PreDispatch, (Request & r), syncGroupPreDispatch(r))

#undef PEERGROUP_FORWARD

void PeerGroup::OnSync() {
    QX::MutexLock hold(m_mutex);
    QX_LOG(AppLog::kDebug, "Net", kPeerGroupDispatchLogClass, "OnSync",
           m_groupName << " Server: " << m_serverLocation.listener.host << " Backup: "
                       << m_backupLocation.listener.host << " (" << m_members.size() << " peers)");
}
