// PeerGroup: the membership and election engine of a group of installations on one local network. Each node
// holds one PeerGroup; it is both the server-side interface that answers the group's commands and the client
// that sends them. A group has one server (the authority on membership), at most one backup (which takes over
// when the server is lost) and any number of peers; a node in no group is "waiting".
//
// Every group request carries, as its first value, a tag that authenticates the sender: the send time, a
// per-process random nonce, a counter and an HMAC-SHA-256 over them and the rest of the request, under the
// "PeerGroupKey" setting. Requests without a valid tag are refused before any receiver runs, and the senders
// named inside a request are checked against the address the request really came from.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Net/Server/Interface.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/IUserLocation.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/SmartBody.h"

class AConfigFile;
class APeerGroupAddon;
class Connection;
class Request;
namespace Security {
class KeySetting;
}

class PeerGroup : public Interface {
public:
    enum Role : uint32_t { server = 0, backup = 1, peer = 2, waiting = 3 };
    enum Status : uint32_t {
        uninitialized = 0,
        available = 1,
        unavailable = 2,
        inUse = 3,
        full = 4,
        notAllowed = 5,
        redirect = 6,
    };
    using MemberMap = std::map<unsigned, IUserLocation>;
    using iterator = MemberMap::iterator;

    // The worker pool of requests to single members.
    static inline const char* const sm_policyName = "PeerGroup";
    // The largest member map a request may carry.
    static constexpr uint32_t cm_maxMembers = 1024;
    // Seconds a tag may be off this node's clock.
    static constexpr int64_t cm_tagWindow = 300;
    // Bytes of the tag value: time, nonce and counter (8 bytes each) and the first 16 bytes of the code.
    static constexpr uint32_t cm_tagSize = 40;
    // Reply time-outs, in seconds, before scaling.
    static constexpr int cm_replyTimeout = 20;
    static constexpr int cm_joinTimeout = 10;
    // Test hook: reply time-outs are scaled by this percentage (at least one second).
    static inline std::atomic<int> sm_timeoutPercent{100};
    // Requests refused for their tag or their sender since the process started.
    static inline std::atomic<unsigned> sm_refusals{0};

    // The group's key setting ("PeerGroupKey"): no built-in value; the deployment sets it.
    static Security::KeySetting& keySetting();
    // Sets the key from the enciphered configuration: "Network" / "PeerGroupKey", 32 bytes (a blob, or 64
    // hexadecimal digits). False, the key unchanged, when there is none or it has another length.
    static bool configureKey(const AConfigFile& secrets);
    // Writes this node's tag into the request's first value (a placeholder written by newRequest, or a tag
    // from another node being forwarded). False without a key or when the first value is no tag.
    static bool sign(Request& request);
    // Reads and checks the tag at the request's first value, leaving the position after it. False, with the
    // reason in `why`, for no key, no or a malformed tag, a wrong code, a time off by more than 300 s or a
    // (nonce, counter) seen before by the same `receiver` (a request sent to several receivers is accepted
    // once by each).
    // `nonce` and `counter`, when given, receive the tag's values.
    static bool verify(Request& request, QXString<char>* why = nullptr, const void* receiver = nullptr,
                       uint64_t* nonce = nullptr, uint64_t* counter = nullptr);
    // Writes a tag placeholder as the first value of a request being built.
    static void writeTagPlaceholder(Request& request);
    // The member id of a node listening at the endpoint: the low 16 bits of its IPv4 address, then its port.
    static unsigned idFor(const Endpoint& endpoint);
    // Forgets the replayed tags seen (tests).
    static void forgetSeenTags();

    static QXString<char> roleToString(Role r);
    static QXString<char> stateToString(Status s);

    explicit PeerGroup(const QXString<char>& groupName);
    ~PeerGroup() override;

    PeerGroup(const PeerGroup&) = delete;
    PeerGroup& operator=(const PeerGroup&) = delete;

    // The transport's entry: checks the tag, then dispatches.
    bool dispatch(Request& request, DispatchResult& result) override;
    // Dispatches a request whose position is after the tag.
    bool dispatch(Request& request) override;

    // Identity, set before the group is used.
    void setIdentity(unsigned id, const IUserLocation& location);
    unsigned id() const { return m_id; }
    IUserLocation myLocation();
    IUserLocation serverLocation();
    IUserLocation backupLocation();
    MemberMap members();
    Role role();
    Status status();
    void role(Role r);
    void status(Status s);
    void connectTimeout(int seconds) { m_connectTimeout = seconds; }
    // Seconds a connect to a member may take (the group's "ConnectionTimeout"); every connect to a member or
    // to the group's server waits no longer.
    int connectTimeout() const { return m_connectTimeout > 0 ? m_connectTimeout : kDefaultConnectTimeout; }
    static constexpr int kDefaultConnectTimeout = 4;

    // Takes ownership of the add-on (null entries are kept and skipped); a name already used replaces and
    // deletes the old add-on.
    void addAddon(const QXString<char>& name, APeerGroupAddon* addon);

    virtual void getPeerList(std::vector<unsigned>& out);
    virtual size_t getPeerCount();
    virtual bool isAPeer(const Endpoint& endpoint);

    // Joining and splicing.
    virtual bool canIJoinYou(IUserLocation& target, Status& status);
    virtual bool canYouJoinMe(IUserLocation& target, Status& status);
    virtual bool joinMe(IUserLocation& target);
    virtual bool joinYou(IUserLocation& target, Status& status, Role& role, bool autoRedirect);
    virtual bool spliceGroups(IUserLocation& location);
    // Leaving and dissolving.
    virtual void leaveGroup();
    virtual void abandonGroup();
    // Synchronisation.
    virtual void sync();
    virtual bool makeUnavailable();
    virtual bool makeAvailable();
    virtual void reportAWOLPeer(unsigned id, const Endpoint& endpoint);
    virtual bool addToList(unsigned id, const IUserLocation& location, Role& role);
    virtual bool removePeer(unsigned id);
    virtual bool removePeer(iterator member);
    virtual bool removePeer(const IUserLocation& location);
    virtual void broadcastToPeer(Request& request, iterator member, bool wait);
    virtual void broadcastToPeers(Request& request, const IUserLocation& exclude);
    // Elections.
    virtual bool holdElections(Role lost);
    virtual bool notifyPeerOfNewRole(unsigned id, const IUserLocation& location, Role role);
    virtual bool notifyPeersOfNewRole(unsigned id, const IUserLocation& location,
                                      const IUserLocation& exclude, Role role);
    virtual bool pleaseHoldElections(Role lost);
    virtual bool promoteBackupToServer();
    virtual bool syncGroup(bool wait);
    virtual void syncPeer(iterator member, bool wait);
    virtual bool tellServerToPickNewBackup();
    virtual bool restoreOrderFromChaos(bool selfCandidate);

    // Receivers.
    virtual bool joinMe_i(unsigned id, IUserLocation& location);
    virtual bool joinYou_i(unsigned id, IUserLocation& location, Status& status, Role& role,
                           IUserLocation& backup, MemberMap& members);
    virtual bool spliceGroups_i(IUserLocation& location);
    virtual bool canIJoinYou_i(unsigned id, IUserLocation& location, Status& status);
    virtual bool canYouJoinMe_i(unsigned id, IUserLocation& location, Status& status);
    virtual bool tellServerToPickNewBackup_i(unsigned id, const IUserLocation& location);
    virtual bool promoteBackupToServer_i(unsigned id, const IUserLocation& location);
    virtual bool notifyPeersOfNewRole_i(unsigned id, const IUserLocation& location, Role role);
    virtual bool pleaseHoldElections_i(unsigned id, Role lost, IUserLocation& location);
    virtual void leaveGroup_i(unsigned id, const IUserLocation& location);
    virtual void abandonGroup_i(const IUserLocation& server, bool runHooks);
    virtual void sync_i(unsigned id, MemberMap& result);
    virtual void syncGroup_i(unsigned id, const IUserLocation& server, const IUserLocation& backup,
                             const MemberMap& memberMap);
    virtual void reportAWOLPeer_i(unsigned id);

    // Add-on forwarders.
    virtual void joinYou_PreInvoke(Request& r);
    virtual void joinYou_PostInvoke(Request& r);
    virtual void joinYou_PreDispatch(Request& r);
    virtual void joinYou_PostDispatch(Request& r);
    virtual void addonOnStatusChange(Status oldStatus, Status newStatus);
    virtual void addonOnRoleChange(Role oldRole, Role newRole);
    virtual void addonOnMakeAvailable();
    virtual void addonOnMakeUnavailable();
    virtual void addonPreLeaveGroup();
    virtual void addonPostLeaveGroup();
    virtual void addonPreJoinGroup();
    virtual void addonPostJoinGroup();
    virtual void addonRemovePeer(unsigned id);
    virtual void PreNotifyPeersOfNewRole(unsigned id, Role role, const IUserLocation& location);
    virtual void PostNotifyPeersOfNewRole(unsigned id, Role role, const IUserLocation& location);
    virtual void sync_PreInvoke(Request& r);
    virtual void sync_PostInvoke(Request& r);
    virtual void sync_PreDispatch(Request& r);
    virtual void sync_PostDispatch(Request& r);
    virtual void syncGroup_PreInvoke(Request& r);
    virtual void syncGroup_PreDispatch(Request& r);

    // Subclass hooks.
    virtual void PreLeaveGroup() {}
    virtual void PostLeaveGroup() {}
    virtual void PreJoinGroup() {}
    virtual void PostJoinGroup() {}
    virtual void OnStatusChange(Status, Status) {}
    virtual void OnRoleChange(Role, Role) {}
    virtual void OnSync();
    virtual bool PreRebroadcast(Request&) { return true; }
    virtual void OnRemoveDeadPeer(unsigned, const IUserLocation&) {}

    // A new request for the command, addressed to the server (backup or peer) or local, its tag placeholder
    // written.
    Request* makePeerRequest(const QXString<char>& command, CountedPointer<Connection>& connection);
    Request* makePeerRequest(const QXString<char>& command, const IUserLocation& location,
                             CountedPointer<Connection>& connection);
    // Delivers the request to the server (locally when this node is its own server); after a two-way call
    // it holds the reply. IException 3072 when the server is lost and no election helps.
    void sendToServer(Request& request, bool twoWay);

    // A reply time-out scaled by sm_timeoutPercent.
    static int scaledTimeout(int seconds);

    // State pushes ("syncGroup") to one member: only the newest matters, and an older one delivered after a
    // newer one would bring back a stale member list. Each push takes a ticket when it is made; when it runs
    // it is sent only if no newer push to that member was made, under that member's send lock held across
    // the send and the wait for the member's answer. The locks are per member, so that a member that does
    // not answer delays no push to the others, and taking a ticket never waits for a send.
    uint64_t takePushTicket(const Endpoint& endpoint);
    bool isNewestPush(const Endpoint& endpoint, uint64_t ticket);
    std::shared_ptr<QX::Mutex> pushLock(const Endpoint& endpoint);

protected:
    // A connection to the node at the location, or null.
    CountedPointer<Connection> connectTo(const IUserLocation& location);
    // Signs and sends; with `twoWay` waits for the reply (`timeout` seconds, scaled).
    static void invokeSigned(Request& request, bool twoWay, int timeout, Connection* connection = nullptr);
    // Whether the sender's own location and id name the host the request came from (true for local
    // requests).
    static bool senderIsHost(const Request& request, unsigned id, const IUserLocation& location);
    // Whether the request came from a member or the server (true for local requests).
    bool senderIsMemberOrServer(const Request& request);
    void refused(const Request& request, const char* why);
    // Tells `to` (not this node) that the node `id` at `me` leaves its group; a failure is logged.
    void tellLeft(const IUserLocation& to, unsigned id, const IUserLocation& me);
    // Tells the server of a push this node did not take (it is out of service) that it is not a member.
    void tellServerNotAMember();

    QX::Mutex m_mutex;
    QXString<char> m_groupName;
    IUserLocation m_serverLocation;
    IUserLocation m_backupLocation;
    IUserLocation m_myLocation;
    // The server of the last push this node did not take, until it has been told.
    IUserLocation m_notAMemberOf;
    MemberMap m_members;
    std::map<QXString<char>, APeerGroupAddon*> m_addons;
    unsigned m_id = 0;
    Status m_status = uninitialized;
    Role m_role = waiting;
    int m_connectTimeout = -1;
    // Set while leaveGroup runs: a push that arrives meanwhile was made for the group this node is leaving.
    std::atomic<bool> m_leaving{false};
    // The counter of the newest state push applied, per sending process (tag nonce): pushes from one sender
    // are signed in the order they are made, and one that arrives after a newer one is stale.
    std::map<uint64_t, uint64_t> m_appliedPushes;
    // Guards the tickets and the send locks; never held across a send.
    QX::Mutex m_pushLock;
    std::map<Endpoint, uint64_t> m_pushTickets;
    std::map<Endpoint, std::shared_ptr<QX::Mutex>> m_pushSendLocks;
    uint64_t m_lastPushTicket = 0;
};

// Reads a member map (tag 11, a count, then id and location pairs); more than 1024 entries or more than the
// bytes left is IException 3078.
void readMemberMap(Request& request, PeerGroup::MemberMap& out);
void writeMemberMap(Request& request, const PeerGroup::MemberMap& members);
