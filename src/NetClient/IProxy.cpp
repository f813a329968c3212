/*
 * Sets up the relay in steps that depend on each other: makeProxy stores the relay endpoint,
 * establishConnection announces it over a new connection, and transformToServer turns that same
 * connection round to serve incoming requests. The endpoint and the connection are kept in members
 * between the steps. The singleton registers itself in its constructor and unregisters in its
 * destructor, and a static guard deletes whatever is registered at exit.
 */
#include "NetClient/IProxy.h"

#include <memory>
#include <set>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "Utils/Values/IException.h"

IProxy* IProxy::sm_gProxy = nullptr;

namespace {

// Deletes the instance when the process exits.
struct ProxyInstanceGuard {
    ~ProxyInstanceGuard() { delete IProxy::sm_gProxy; }
} s_proxyInstanceGuard;

// With no relay interfaces configured, the local peer group's interface is the one served on the relay.
void defaultRelayInterfaces() {
    // A list configured earlier wins; the default is filled in only when there is none.
    if (!ConnectionManager::relayInterfaces().empty())
        return;
    const QXString<char> group = LocalPeerGroup::getGroupName();
    if (group.empty())
        return;
    CountedPointer<LocalPeerGroup> peers = LocalPeerGroup::findOrCreate(group);
    if (peers)
        ConnectionManager::relayInterfaces({peers->interfaceName()});
}

} // namespace

IProxy* IProxy::instance() {
    // The result of new is not stored here because the constructor sets sm_gProxy itself.
    if (!sm_gProxy)
        new IProxy;
    return sm_gProxy;
}

// An instance constructed directly becomes the singleton too. The exit guard deletes it if it is
// still registered, so one that lives that long must come from new.
IProxy::IProxy() : IClient(cm_interfaceName) {
    if (sm_gProxy)
        throw IException(IException::kNet, "Proxy not created.");
    sm_gProxy = this;
}

IProxy::~IProxy() {
    if (sm_gProxy == this)
        sm_gProxy = nullptr;
}

bool IProxy::makeProxy(unsigned int user, Endpoint& relay) {
    std::unique_ptr<Request> r(makeRequest("makeProxy", true));
    *r << user;
    r->invoke(true, true);
    bool flag = false;
    *r >> flag >> m_relay;
    // Copied whatever the flag says, so a false answer also replaces the endpoint of an earlier
    // call.
    relay = m_relay;
    return flag;
}

bool IProxy::establishConnection(unsigned int user) {
    if (m_relay == Endpoint::empty)
        return false;
    ConnectionManager* manager = NetApp::connMgr();
    if (!manager)
        return false;
    m_relayConnection = manager->connectToInterface(cm_interfaceName, false);
    if (!m_relayConnection || !m_relayConnection->valid())
        return false;
    Endpoint listener;
    manager->getListenerEndpoint(listener, QXString<char>());
    // Built on the relay connection itself rather than with makeRequest, since the announcement
    // has to travel over the very connection that is turned next.
    std::unique_ptr<Request> r(m_relayConnection->request(cm_interfaceName, "establishConnection"));
    *r << user << m_relay << listener;
    r->invoke(false, true);
    transformToServer();
    return true;
}

void IProxy::transformToServer() {
    // Done before the turn, so that the list of served interfaces exists when the first relayed
    // request can arrive.
    defaultRelayInterfaces();
    CountedPointer<Connection> turned;
    ConnectionManager* manager = NetApp::connMgr();
    try {
        if (manager)
            turned = manager->transformToServer(m_relayConnection, true);
    } catch (const IException&) {
        turned = nullptr;
    }
    // Stored before the check: after a failure the member no longer holds the outgoing connection,
    // and a retry has to start at establishConnection.
    m_relayConnection = turned;
    if (!m_relayConnection || !m_relayConnection->valid())
        throw IException(IException::netConnectionError, "IProxy::transformToServer failed");
}
