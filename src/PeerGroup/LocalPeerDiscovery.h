// LocalPeerDiscovery: installations of one local network learn which local peer groups exist and which domain
// each serves. It exists while something uses it (a running group or a peer query) and then answers two
// datagram commands broadcast on the port of the "peeringListenert" listener: "discover" asks every node that
// serves a domain to announce its groups; "announce" lists the sender's group names, its domain and the host
// of its name server. An announce from a node of the same name server reaches the listeners of
// "discoveredGroups".
//
// When the group key is set, announces carry the group tag as their first value and a receiver that has the
// key refuses announces without a valid tag; the notification says whether the announce was authenticated, so
// that a consumer never trusts a domain learnt from an unauthenticated neighbour without confirmation.
#pragma once

#include <list>
#include <set>

#include "Net/Server/Interface.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"

class LocalPeerDiscovery : public Interface, public MTNotificationSender {
public:
    // What the listeners of "discoveredGroups" are told. The references point into the receiving call's own
    // variables: a listener copies what it keeps before it returns.
    class Notification : public INotificationMsg {
    public:
        Notification(LocalPeerDiscovery& sender, const std::set<QXString<char>>& groups,
                     const QXString<char>& domain, bool authenticated);
        const std::set<QXString<char>>& groups;
        const QXString<char>& domain;
        // The announce carried a valid group tag.
        const bool authenticated;
    };

    // The longest datagram a command may be (the whole message, tag included).
    static constexpr unsigned cm_maxDatagram = 512;
    static inline const char* const cm_listenerName = "peeringListenert";
    static inline const char* const cm_interfaceName = "LocalPeerDiscovery";

    // The interned "discoveredGroups".
    static const INotificationReason& DiscoveredGroups();

    // The domain this node serves; empty: none (then a "discover" is not answered).
    static void defaultDomain(const QXString<char>& domain);
    static QXString<char> defaultDomain();

    // One user more (a listener of "discoveredGroups") or less; the first user makes and registers the
    // instance, the last unregisters it.
    static void addRef(ANotifyMethod* listener);
    static void releaseRef(ANotifyMethod* listener);
    // A running group becomes a user and is offered in announces; removing drops the user even when the group
    // was not listed.
    static void addGroup(CountedPointer<LocalPeerGroup> group);
    static void removeGroup(CountedPointer<LocalPeerGroup> group);

    // Broadcast one "discover" / one "announce" of the groups that qualify (servers, and waiting groups that
    // are available). Without the peering listener nothing is sent.
    static void discover();
    static void announce();

    // The live instance; null while nobody uses discovery.
    static CountedPointer<LocalPeerDiscovery> instance();

    ~LocalPeerDiscovery() override;

    // The transport's entry: checks the tag (when the key is set), then dispatches.
    bool dispatch(Request& request, DispatchResult& result) override;
    // Serves "announce" and "discover" (positioned after any tag); other commands are not handled.
    bool dispatch(Request& request) override;
    // Datagrams are this interface's transport.
    bool allowPeer(const Endpoint& peer, bool datagram) const override;

private:
    LocalPeerDiscovery();
    static void createIfNeeded();
    static void tearDownIfLast();
    bool serveAnnounce(Request& request, bool authenticated);

    QX::Mutex m_mutex;

    static QX::Mutex sm_lock;
    static CountedPointer<LocalPeerDiscovery> sm_instance;
    static int sm_consumers;
    static std::list<CountedPointer<LocalPeerGroup>> sm_peerGroups;
    static QXString<char> sm_defaultDomain;
};
