/*
 * Lets nodes on the local network find each other's peer groups by broadcast. A discover message
 * asks; a node with a default domain answers with an announce listing its active groups, its
 * domain and its host; the receiver checks that and passes it to its listeners as a notification.
 * The static state, guarded by sm_lock, holds the groups, the domain and one shared instance,
 * which is registered as an interface while at least one group or listener uses it. When a key is
 * set, announces carry a signature tag as their first value.
 */
#include "PeerGroup/LocalPeerDiscovery.h"

#include <atomic>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/DataGram.h"
#include "Net/Transport/Message.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/PeerGroup.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/AppLog.h"

QX::Mutex LocalPeerDiscovery::sm_lock;
CountedPointer<LocalPeerDiscovery> LocalPeerDiscovery::sm_instance;
// Counts added groups and listener references together; the instance is created when it leaves 0
// and dropped when it returns there.
int LocalPeerDiscovery::sm_consumers = 0;
std::list<CountedPointer<LocalPeerGroup>> LocalPeerDiscovery::sm_peerGroups;
QXString<char> LocalPeerDiscovery::sm_defaultDomain;

namespace {

// The bytes a string value takes in a message: its tag, a 4-byte length, the bytes.
size_t discoveryStringSize(const QXString<char>& text) {
    // The 5 is one tag byte plus the four length bytes, so "abc" takes 8.
    return 5 + text.size();
}

// The port of the peering listener; 0 without one (or without a connection manager).
unsigned short discoveryPeeringPort() {
    ConnectionManager* manager = ConnectionManager::instance();
    return manager ? manager->getListenerPort(LocalPeerDiscovery::cm_listenerName) : 0;
}

std::atomic<bool> g_discoveryTruncationLogged{false};

} // namespace

LocalPeerDiscovery::Notification::Notification(LocalPeerDiscovery& sender,
                                               const std::set<QXString<char>>& groups,
                                               const QXString<char>& domain, bool authenticated)
    : INotificationMsg(DiscoveredGroups(), sender), groups(groups), domain(domain),
      authenticated(authenticated) {}

// One static object, so that adding, removing and notifying listeners all refer to the same
// reason.
const INotificationReason& LocalPeerDiscovery::DiscoveredGroups() {
    static const INotificationReason reason("discoveredGroups");
    return reason;
}

LocalPeerDiscovery::LocalPeerDiscovery() : Interface(cm_interfaceName) {}

LocalPeerDiscovery::~LocalPeerDiscovery() = default;

void LocalPeerDiscovery::defaultDomain(const QXString<char>& domain) {
    QX::MutexLock hold(sm_lock);
    sm_defaultDomain = domain;
}

QXString<char> LocalPeerDiscovery::defaultDomain() {
    QX::MutexLock hold(sm_lock);
    return sm_defaultDomain;
}

// Null while there are no consumers. The counted copy keeps the object alive for the caller even
// if the last consumer leaves meanwhile.
CountedPointer<LocalPeerDiscovery> LocalPeerDiscovery::instance() {
    QX::MutexLock hold(sm_lock);
    return sm_instance;
}

// The caller must hold sm_lock. The old count is tested, so only the step from 0 to 1 creates and
// registers the instance.
void LocalPeerDiscovery::createIfNeeded() {
    if (sm_consumers++ == 0 && !sm_instance) {
        sm_instance = CountedPointer<LocalPeerDiscovery>(new LocalPeerDiscovery);
        // The registry adopts a reference of its own.
        SmartBody::dupl(sm_instance.get());
        ConnectionManager::addInterface(sm_instance.get());
    }
}

// The caller must hold sm_lock. Only the step from 1 to 0 tears down, so each addRef or addGroup
// needs exactly one matching release.
void LocalPeerDiscovery::tearDownIfLast() {
    if (sm_consumers-- == 1 && sm_instance) {
        // Holds the registry's reference until the block ends, so the object cannot be destroyed
        // before sm_instance has been cleared.
        CountedPointer<Interface> removed = ConnectionManager::removeInterface(cm_interfaceName);
        sm_instance = CountedPointer<LocalPeerDiscovery>();
    }
}

// A null listener still counts as a consumer and keeps the interface registered.
void LocalPeerDiscovery::addRef(ANotifyMethod* listener) {
    QX::MutexLock hold(sm_lock);
    createIfNeeded();
    if (listener)
        sm_instance->AddListener(DiscoveredGroups(), listener, false);
}

void LocalPeerDiscovery::releaseRef(ANotifyMethod* listener) {
    QX::MutexLock hold(sm_lock);
    // The listener has to go before the teardown, which may clear sm_instance.
    if (sm_instance && listener)
        sm_instance->RemoveListener(DiscoveredGroups(), listener);
    tearDownIfLast();
}

void LocalPeerDiscovery::addGroup(CountedPointer<LocalPeerGroup> group) {
    QX::MutexLock hold(sm_lock);
    sm_peerGroups.push_back(group);
    createIfNeeded();
}

void LocalPeerDiscovery::removeGroup(CountedPointer<LocalPeerGroup> group) {
    QX::MutexLock hold(sm_lock);
    for (auto it = sm_peerGroups.begin(); it != sm_peerGroups.end(); ++it) {
        // Compares identity, not name, and erases one entry, so a group added twice stays listed
        // once. The count drops even if nothing matched.
        if (it->get() == group.get()) {
            sm_peerGroups.erase(it);
            break;
        }
    }
    tearDownIfLast();
}

void LocalPeerDiscovery::discover() {
    const unsigned short port = discoveryPeeringPort();
    // Without a peering listener there is no port to broadcast to, and other nodes could not reach
    // this one either.
    if (port == 0)
        return;
    QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerDiscovery", "discover", "Issuing discover");
    CountedPointer<Connection> datagram(new DataGram(Endpoint("", port)));
    // The message carries no values and no tag; the command name alone is the question.
    Message message(cm_interfaceName, "discover", static_cast<DataGram*>(datagram.get()));
    message.broadcast();
}

void LocalPeerDiscovery::announce() {
    const unsigned short port = discoveryPeeringPort();
    if (port == 0)
        return;
    // Held to the end, since both the group list and the default domain are read below.
    QX::MutexLock hold(sm_lock);
    std::set<QXString<char>> names;
    const QXString<char> prefix(LocalPeerGroup::prefix);
    for (const CountedPointer<LocalPeerGroup>& group : sm_peerGroups) {
        const int role = group->peerRole();
        // Advertised are groups this node serves, and groups still waiting for a role whose status
        // is available.
        if (!(role == PeerGroup::server ||
              (role == PeerGroup::waiting && group->peerStatus() == PeerGroup::available)))
            continue;
        const QXString<char> name = group->interfaceName();
        const size_t at = name.find(prefix);
        // Everything up to and including the prefix is cut off, so prefix plus "math" is announced
        // as "math"; a name without the prefix goes out whole. The set merges equal results.
        names.insert(at == QXString<char>::npos ? name : QXString<char>(name.substr(at + prefix.size())));
    }
    if (names.empty())
        return;
    const bool keyed = PeerGroup::keySetting().isSet();
    const QXString<char> host = NetApp::sm_NShost;
    // Everything but the names: header, the two names of the message, the tag, the vector's tag and count,
    // the domain, the host and the end mark. The names that fit are advertised, in order.
    size_t size = 16 + std::char_traits<char>::length(cm_interfaceName) + 8 +
                  (keyed ? 5 + PeerGroup::cm_tagSize : 0) + 5 + discoveryStringSize(sm_defaultDomain) +
                  discoveryStringSize(host) + 4;
    std::set<QXString<char>> fitting;
    for (const QXString<char>& name : names) {
        // Stops at the first name that does not fit, even if a later one would. With 20 bytes left
        // and names of 8, 10 and 2 characters, the first takes 13, the second needs 15 of the
        // remaining 7, and the third is not tried. Filling the limit exactly is allowed.
        if (size + discoveryStringSize(name) > cm_maxDatagram)
            break;
        size += discoveryStringSize(name);
        fitting.insert(name);
    }
    // The exchange runs only when names were left out, so the first real truncation is logged and
    // later ones in this process are not.
    if (fitting.size() < names.size() && !g_discoveryTruncationLogged.exchange(true)) {
        QX_LOG(AppLog::kWarning, "PeerGroup", "LocalPeerDiscovery", "announce",
               "Announcing " << fitting.size() << " of " << names.size()
                             << " group(s): the others do not fit into one datagram");
    }
    if (fitting.empty())
        return;
    QX_LOG(AppLog::kDebug, "PeerGroup", "LocalPeerDiscovery", "announce",
           "Announcing " << fitting.size() << " group(s)");
    CountedPointer<Connection> datagram(new DataGram(Endpoint("", port)));
    Message message(cm_interfaceName, "announce", static_cast<DataGram*>(datagram.get()));
    // The placeholder must be the first value, because the receiver recognises a tagged message by
    // the type of its first value. Signing comes after the last value and before the broadcast,
    // when the content is final.
    if (keyed)
        PeerGroup::writeTagPlaceholder(message);
    std::vector<std::string> list(fitting.begin(), fitting.end());
    message << list << std::string(sm_defaultDomain) << std::string(host);
    if (keyed)
        PeerGroup::sign(message);
    message.broadcast();
}

bool LocalPeerDiscovery::allowPeer(const Endpoint&, bool) const {
    return true;
}

// With a key set, a tagged message must verify and an untagged announce is dropped, but an
// untagged discover is still answered. Dropped messages return true, meaning handled; false is
// left for unknown commands.
bool LocalPeerDiscovery::dispatch(Request& request, DispatchResult&) {
    bool authenticated = false;
    if (request.nextType() == Request::kBlob) {
        // A tagged command: checked when this node has the key, else skipped (and not trusted).
        if (PeerGroup::keySetting().isSet()) {
            if (!PeerGroup::verify(request, nullptr, this))
                return true;
            authenticated = true;
        } else {
            // The tag has to be read off even though it is not checked, or the group list would
            // not be the next value.
            ByteString tag;
            request >> tag;
        }
    } else if (request.command() == "announce" && PeerGroup::keySetting().isSet()) {
        // A node with the key takes no untagged announce.
        return true;
    }
    // Handled here because the one-argument dispatch would report every announce as
    // unauthenticated.
    if (request.command() == "announce")
        return serveAnnounce(request, authenticated);
    return dispatch(request);
}

bool LocalPeerDiscovery::dispatch(Request& request) {
    if (request.command() == "announce")
        return serveAnnounce(request, false);
    if (request.command() == "discover") {
        // defaultDomain takes and releases sm_lock before announce takes it again. A node without
        // a default domain stays silent.
        if (!defaultDomain().empty())
            announce();
        return true;
    }
    return false;
}

bool LocalPeerDiscovery::serveAnnounce(Request& request, bool authenticated) {
    std::vector<std::string> list;
    request >> list;
    // An announce that lacks the domain or the host is dropped quietly instead of failing in the
    // read.
    if (request.nextType() != Request::kString)
        return true;
    std::string domain;
    request >> domain;
    if (request.nextType() != Request::kString)
        return true;
    std::string host;
    request >> host;
    // Only announces naming the same server host as this node's count; groups that belong to
    // another server are ignored.
    if (QXString<char>(host) != NetApp::sm_NShost)
        return true;
    const std::set<QXString<char>> groups(list.begin(), list.end());
    const QXString<char> domainText(domain);
    Notification note(*this, groups, domainText, authenticated);
    // sm_lock is not held by this path, so a listener may call back into functions here that take
    // it.
    NotifyListeners(note);
    return true;
}
