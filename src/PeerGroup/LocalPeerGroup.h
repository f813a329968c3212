// LocalPeerGroup: a named group of installations on the local network that share logins, cached objects and
// assets. It is a PeerGroup (membership, roles, elections) that finds its neighbours by UDP broadcast
// ("announce"), watches them with keep-alives and carries named handlers for the requests of other
// subsystems.
//
// There is at most one group object per name in a process (findOrCreate keeps a registry); holding one does
// not make the node take part: the first user (AddRef) makes it available on the network, the last (Release)
// withdraws it. Every group datagram ("announce", "keepAlive", "leaveGroup") carries the group tag and names
// the sender's location, which must be the address the datagram came from.
//
// Tests may install a Service that stands in for the registry and the current name (install); without one,
// the registry and the configured name are used.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "PeerGroup/PeerGroup.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class AConfigFile;
class Endpoint;
class Request;
template <class T> class QXTimer;
class ITime;

class LocalPeerGroup : public PeerGroup {
public:
    // One member to search, in the order of a search: its connection address and whether the server listed
    // it as not searching itself (only for the first of overlapping searches).
    struct SearchEntry {
        Endpoint endpoint;
        bool idle = false;
    };
    // The filter argument of getGroupMembersToIterate (not applied).
    typedef int GroupListFilters;
    // A handler of incoming requests, or a callback for members' replies: true when it handled the request
    // (for a callback: stop asking further members).
    typedef bool (*Handler)(Request& request);

    // A stand-in for the registry and the current name (tests); not owned.
    class Service {
    public:
        virtual ~Service() = default;
        // The current group name; empty when peering is off.
        virtual QXString<char> groupName() = 0;
        // The group of that name, created and registered when absent; null when none can be had.
        virtual CountedPointer<LocalPeerGroup> findOrCreate(const QXString<char>& name) = 0;
    };
    // Put before a group name to form its interface name.
    static inline const char* const prefix = "LocalPeer::";

    // Null puts the registry and the configured name back.
    static void install(Service* service);
    static Service* installed();

    // Derives the group name: "Network" / "LocalPeerGroupName", else "UserConfig" / "DefaultDomain"
    // ("orrindal" standing for the name server's host), else `fallback`; true when it came from the
    // configuration. The current name is set to it (without suffix) when empty. "Network" /
    // "LocalPeerGroupMask" (default the current prefix length) becomes the prefix length, and "/" and the
    // network of this node's address under it are appended, unless the network is 0 or the name already ends
    // with that suffix (a name learnt from a neighbour carries it).
    static bool getGroupName(QXString<char>& out, const AConfigFile& config, const QXString<char>& fallback);
    // The current group name: the installed service's, else the one set by setGroupName or derived first.
    static QXString<char> getGroupName();
    // Sets the current group name only.
    static void setGroupName(const QXString<char>& name);
    // Sets the current group name, stores it as "Network" / "LocalPeerGroupName" (erased when empty), commits
    // the configuration and moves the running group of the old name to the new one.
    static void setGroupName(const QXString<char>& name, AConfigFile& config);
    // Moves the running group of the old name to the new name (derived from the configuration, suffix
    // included, when `newName` is empty). Nothing happens when no group runs under the old name.
    static void changeRunningGroupName(const QXString<char>& oldName, const QXString<char>& newName,
                                       const AConfigFile& config);
    // "ConnectionTimeout" of "Network/LocalPeerGroup/<name>", looked up in the parent sections too; the
    // default time-out when none is set.
    static int getTimeout(const QXString<char>& name, const AConfigFile& config);
    static void setDefaultTimeout(int seconds);
    static int getDefaultTimeout();
    // The network prefix length of the name suffix and of accepting announces.
    static inline std::atomic<int> sm_networkBitsToAcceptUDP{26};
    // The time-out in seconds given to new groups.
    static inline std::atomic<int> sm_defaultTimeout{4};
    // The keep-alive interval in seconds (read when a group is made).
    static inline std::atomic<int> sm_keepAlivePeriod{60};
    // The group of that name, made and registered when missing (from the installed service when there is
    // one). Null for an empty name: without a name there is no group.
    static CountedPointer<LocalPeerGroup> findOrCreate(const QXString<char>& name);
    // The clock of ages and keep-alives, in seconds since 1970; null restores the system clock (tests).
    static void setClock(int64_t (*now)());
    static int64_t now();

    // A group of that name (the interface name is the prefix followed by it).
    explicit LocalPeerGroup(const QXString<char>& name);
    ~LocalPeerGroup() override;

    // One user of the group more or less: the first makes the group available on the network, the last
    // withdraws it. Release returns the users left.
    virtual void AddRef();
    virtual int Release();
    // Installs or removes the handler called, on the group's dispatch threads, for incoming requests of the
    // command on the group's interface. A handler that answers resets the request and writes its reply
    // values into it.
    virtual void RegisterHandler(const QXString<char>& command, Handler handler);
    virtual void UnRegisterHandler(const QXString<char>& command);
    // The interface under which the group serves requests ("LocalPeer::" and the group name); requests to
    // members are built with it.
    virtual QXString<char> interfaceName() const;
    // The group's role and status (PeerGroup::Role and PeerGroup::Status values), read without the group's
    // lock; discovery announces servers and available waiting groups only.
    virtual int peerRole() const { return m_announcedRole.load(); }
    virtual int peerStatus() const { return m_announcedStatus.load(); }
    // While the network is up, sends a copy of the request to each member in turn (5 seconds each) and hands
    // each reply to `callback`, stopping when it returns true; without a callback the request goes one-way to
    // every member. A failing member is logged and skipped, and the group synchronised afterwards.
    virtual void invokeToGroupMembers(Request& request, Handler callback);
    // Queues a copy of the request to every member without waiting for replies; returns at once.
    virtual void invokeToGroupMembersAsync(Request& request);
    // The members' connection endpoints, starting after this installation's own id and wrapping round. A
    // positive `count` keeps only that many; the filter is not applied.
    virtual void getGroupMembersToIterate(std::list<Endpoint>& out, GroupListFilters filter = 0,
                                          int count = -1);

    // Searches of the other members (asset downloads). getPeersToSearch counts one search and asks the server
    // for the members that are not searching; accepted, it appends every member in the rotated order, those
    // the server listed marked idle when no other search of this node is in progress. Refused or failed, it
    // undoes its count and restores order (re-announce); callers call endSearch only after an accepted
    // search. endSearch ends one search; the last one tells the server ("endSearch").
    virtual bool getPeersToSearch(std::list<SearchEntry>& out);
    virtual bool endSearch();
    // Sends "endSearch" to the server with the group mutex released (also when the caller holds it).
    bool endSearchX();
    // The server's side: the requester searches (leaves the list; the rest is the answer), or has ended
    // (enters the list under `location`). False unless this node is the server.
    bool getPeersToSearch_i(unsigned id, const IUserLocation& location, MemberMap& out);
    bool endSearch_i(unsigned id, const IUserLocation& location);
    int searchCount();
    MemberMap searchList();
    // The users counted by AddRef and Release.
    int users();
    // When the node at `address` (host of a member or of the server, port ignored) is in the group.
    virtual bool isMemberHost(const Endpoint& address);

    // "announce" and "keepAlive", then the registered handlers, then the membership commands.
    bool dispatch(Request& request) override;
    using PeerGroup::dispatch;
    // Datagrams ("announce", "keepAlive", "leaveGroup") are part of the group's protocol.
    bool allowPeer(const Endpoint& peer, bool datagram) const override;

    bool makeAvailable() override;
    void leaveGroup() override;
    bool restoreOrderFromChaos(bool reannounce) override;
    void leaveGroup_i(unsigned id, const IUserLocation& location) override;
    void syncGroup_i(unsigned id, const IUserLocation& server, const IUserLocation& backup,
                     const MemberMap& memberMap) override;
    void PostLeaveGroup() override;
    void PostJoinGroup() override;
    void OnStatusChange(Status oldStatus, Status newStatus) override;
    void OnRoleChange(Role oldRole, Role newRole) override;
    void OnSync() override;
    void OnRemoveDeadPeer(unsigned id, const IUserLocation& location) override;
    bool PreRebroadcast(Request&) override { return false; }

    // Broadcasts this node's "announce" (no-op, with a note, without the peering listener).
    void announce() const;
    // The receiving side of an "announce" and a "keepAlive" (the request's sender already checked).
    void announce_i(const IUserLocation& location, Role role, unsigned id, uint32_t startTime,
                    const QXString<char>& host);
    // `broadcast`: the keep-alive came as the datagram a group server broadcasts (a waiting node joins it).
    void keepAlive_i(unsigned id, const IUserLocation& location, bool broadcast = false);
    // Timer callbacks (public so that tests run a pass with the clock moved on).
    virtual void recoveryCallback();
    virtual void keepAliveCallback();
    virtual void announceCallback();
    // While this node waits (in no group), announces again and re-arms itself, each time after twice the
    // delay before (from the group's time-out up to the keep-alive period), until the node is a member.
    virtual void reannounceCallback();
    // Gives this group a new full name (prefix included): withdraws it, renames it and its registry entry,
    // and makes it available again under the new name.
    void changeGroupName(const QXString<char>& newFullName);

    // State for tests and diagnostics.
    uint32_t startTime() const { return m_startTime; }
    void startTime(uint32_t seconds) { m_startTime = seconds; }
    int64_t lastKeepAlive();
    void lastKeepAlive(int64_t seconds);
    bool recoveryPending();
    bool announceTimerRunning();
    bool reannouncePending();
    // The start time every group of this process takes (the first group's making), so that all groups of one
    // installation have one age and elect the same leader.
    static uint32_t processStartTime();
    int ignoredAnnounces();
    MemberMap pendingKeepAlives();

protected:
    // For stand-ins of tests: a group without a name, no timers, not in the registry.
    LocalPeerGroup();

private:
    using Timer = QXTimer<ITime>;
    void startRecoveryTimer(uint32_t seconds);
    // Detaches the recovery timer under the mutex and destroys it with the mutex released; true when one was
    // pending.
    bool cancelRecoveryTimer();
    void clearAnnounceTimer();
    // A waiting node's answer to an announce it does not join: its own announce, at most once per announce
    // timer (the group's time-out); announces meanwhile are counted and ignored.
    void answerWhileWaiting();
    // Arms the re-announce timer while this node waits and none is pending (the group mutex held).
    void armReannounce();
    // The other groups of this process whose server is at `host` and that still count on it restore order
    // too: one installation's groups lose a server together. Called without any group's mutex held.
    void restoreSiblingsServedBy(const QXString<char>& host);
    // The keep-alive tick under the mutex; `lostServer` names the server this member gave up on.
    void keepAliveTick(QXString<char>& lostServer);
    // The groups of one installation follow one leader: the primary group (the one in use with the smallest
    // interface name) elects as the protocol says, and every other group joins the primary's leader when its
    // own differs (the leader's own groups leave other leaders' groups and announce that they wait to be
    // joined). Called without any group's mutex held, at each keep-alive tick.
    void followPrimaryLeader();
    // Runs followPrimaryLeader on the "PeerGroup" workers (it may wait for a join; timers must not).
    void scheduleFollowPrimaryLeader();
    // When this group's leader changed (a join, a role change, a synchronisation naming another server), the
    // other groups of the installation follow it 2 s later rather than at their next tick.
    void armAlignSiblings();
    void alignSiblingsCallback();
    // When a join or a synchronisation leaves this group in another server's group than the leader it
    // follows (a stale leave or push of a group re-forming can), or leaves the leader's own group a member of
    // another's, it follows again 2 s later rather than at its next tick (the group mutex held).
    void armFollowAgain();
    void followAgainCallback();
    void broadcast(const char* command, bool withStatus) const;
    unsigned peeringPort() const;

    std::unique_ptr<Timer> m_recoveryTimer;
    std::unique_ptr<Timer> m_keepAliveTimer;
    std::unique_ptr<Timer> m_announceTimer;
    std::unique_ptr<Timer> m_reannounceTimer;
    std::unique_ptr<Timer> m_alignTimer;
    std::unique_ptr<Timer> m_followTimer;
    IUserLocation m_alignedLeader; // the leader the siblings were last asked to follow
    // The primary group's leader this group follows (empty: it is the primary, or the primary has none): a
    // waiting follower joins that leader whatever its age and no other server it hears; when the leader is
    // this installation, the waiting group answers announces so that followers elsewhere hear it.
    IUserLocation m_primaryLeader;
    uint32_t m_reannounceDelay = 0; // the delay of the next re-announce; 0: the group's time-out
    int m_ignoredAnnounces = 0;
    std::atomic<uint32_t> m_startTime{0};
    int64_t m_lastKeepAlive = 0;
    int m_users = 0;
    std::map<QXString<char>, Handler> m_handlers;
    MemberMap m_pendingKeepAlives;
    // The server's members that are not searching themselves; this node's searches in progress.
    MemberMap m_searchList;
    int m_searchCount = 0;
    std::atomic<int> m_announcedRole{waiting};
    std::atomic<int> m_announcedStatus{uninitialized};
    // Set for a group of the registry (not for stand-ins).
    bool m_registered = false;
    // A copy of the interface name under a lock of its own, which is taken last: discovery reads it while it
    // holds its own lock, which a group's mutex may precede.
    mutable QX::Mutex m_nameLock;
    QXString<char> m_interfaceName;
};
