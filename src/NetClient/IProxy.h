// IProxy: the client proxy of the server's "Proxy" interface, a process-wide singleton that sets up a listen
// proxy: it asks the server for a relay endpoint for the learner, connects to the proxy service, announces
// the relay and the local listener, and turns that outgoing connection into a server-side one, so that
// requests peers send to the relay arrive over it and are dispatched locally. The turned connection is a
// relay: only the interfaces ConnectionManager::relayAllows are served on it (by default the local peer
// group's interface; never "AppControl").
#pragma once

#include "Net/Client/IClient.h"
#include "Net/Wire/Endpoint.h"
#include "Utils/Values/SmartBody.h"

class Connection;

class IProxy : public IClient {
public:
    static constexpr const char* cm_interfaceName = "Proxy";

    // The single instance, made on first use.
    static IProxy* instance();
    // IException 3072 "Proxy not created." when an instance exists.
    IProxy();
    ~IProxy() override;

    // "makeProxy": a flag, then always the relay endpoint into the member and `relay`.
    bool makeProxy(unsigned int user, Endpoint& relay);
    // Connects to the proxy service, announces the relay and this installation's listener one-way, and turns
    // the connection to the server side. False without a relay endpoint or without a valid connection.
    bool establishConnection(unsigned int user);
    // Turns the member connection to the server side, marked as a relay; IException 3079
    // "IProxy::transformToServer failed" when that gives no valid connection.
    void transformToServer();

    const Endpoint& relayEndpoint() const noexcept { return m_relay; }
    const CountedPointer<Connection>& relayConnection() const noexcept { return m_relayConnection; }

    static IProxy* sm_gProxy;

private:
    Endpoint m_relay;
    CountedPointer<Connection> m_relayConnection;
};
