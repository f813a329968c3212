// LocalPeerGroup: a named group of installations on the local network that share logins, cached objects and
// assets. Clients reach the group through this interface; the peer-group service installs itself at start-up
// (install). Without a service the group name is empty and no group exists, so nothing is shared.
#pragma once

#include <atomic>
#include <list>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class AConfigFile;
class Endpoint;
class Request;

class LocalPeerGroup : public CountedBody {
public:
    // A handler of incoming requests, or a callback for members' replies: true when it handled the request
    // (for a callback: stop asking further members).
    typedef bool (*Handler)(Request& request);

    // The service that knows the current group and makes groups; not owned, installed at start-up.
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

    // Null puts the null service back (empty name, no group).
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
    // Sets the current group name, stores it as "Network" / "LocalPeerGroupName" (erased when empty) and
    // commits the configuration.
    static void setGroupName(const QXString<char>& name, AConfigFile& config);
    // "ConnectionTimeout" of "Network/LocalPeerGroup/<name>", looked up in the parent sections too; the
    // default time-out when none is set.
    static int getTimeout(const QXString<char>& name, const AConfigFile& config);
    static void setDefaultTimeout(int seconds);
    static int getDefaultTimeout();
    // The network prefix length of the name suffix and of accepting announces.
    static inline std::atomic<int> sm_networkBitsToAcceptUDP{26};
    // The time-out in seconds given to new groups.
    static inline std::atomic<int> sm_defaultTimeout{4};
    // The group of that name from the installed service; null without one.
    static CountedPointer<LocalPeerGroup> findOrCreate(const QXString<char>& name);

    ~LocalPeerGroup() override = default;

    // One user of the group more or less: the first makes the group available on the network, the last
    // withdraws it.
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Installs or removes the handler called, on the group's dispatch threads, for incoming requests of the
    // command on the group's interface. A handler that answers resets the request and writes its reply
    // values into it.
    virtual void RegisterHandler(const QXString<char>& command, Handler handler) = 0;
    virtual void UnRegisterHandler(const QXString<char>& command) = 0;
    // The interface under which the group serves requests ("LocalPeer::" and the group name); requests to
    // members are built with it.
    virtual QXString<char> interfaceName() const = 0;
    // The group's role and status in the membership protocol (PeerGroup::Role and PeerGroup::Status values);
    // discovery announces servers and available waiting groups only.
    virtual int peerRole() const { return 3; }
    virtual int peerStatus() const { return 0; }
    // While the network is up, sends a copy of the request to each member in turn (5 seconds each) and hands
    // each reply to `callback`, stopping when it returns true. A failing member is logged and skipped.
    virtual void invokeToGroupMembers(Request& request, Handler callback) = 0;
    // Queues a copy of the request to every member without waiting for replies; returns at once.
    virtual void invokeToGroupMembersAsync(Request& request) = 0;
    // The members' connection endpoints, starting after this installation's own member and wrapping round.
    virtual void getGroupMembersToIterate(std::list<Endpoint>& out) = 0;
    // Whether the endpoint (the address a connection came from) belongs to a member.
    virtual bool isAPeer(const Endpoint& endpoint) = 0;
    // Brings the membership up to date (after a member could not be reached). Nothing by default.
    virtual void sync() {}
};
