// IClient: the base of every client proxy of a server interface. Each method of a proxy asks makeRequest for
// a Request carrying the interface name and its command, writes the arguments, invokes it and reads the
// reply. IClient decides how the Request travels: on a connection to a server of the interface (found by
// name through the connection manager, or a fixed endpoint), or through the tunnel.
#pragma once

#include <mutex>

#include "Net/Wire/Endpoint.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class Connection;
class ITime;
class IVariant;
class Request;

class IClient {
public:
    explicit IClient(const QXString<char>& interfaceName);
    IClient(const QXString<char>& name, const QXString<char>& interfaceName);
    virtual ~IClient();

    IClient(const IClient&) = delete;
    IClient& operator=(const IClient&) = delete;

    // A new Request for `command`, owned by the caller: tunnelled when the send-proxy mode is 1 (always), no
    // specific endpoint is set and the tunnel is not for downloads only; otherwise bound to the held
    // connection, made sure of first when `assertConnection` is set. Auto-detection of the mode is settled
    // first when no specific endpoint is set.
    Request* makeRequest(const QXString<char>& command, bool assertConnection);
    // Makes sure a valid connection is held: IException 3111 "IClient::assertConnection
    // failed(netNotInitialized) for <name>" when networking cannot start, 3079 "IClient::assertConnection
    // failed(netConnectionError) for <name>" when no valid connection is had.
    virtual void assertConnection();
    // Stores the endpoint; a non-empty one is used instead of looking the interface up. Answers whether it
    // is used.
    virtual bool useSpecificEndpoint(const Endpoint& endpoint);
    virtual const Endpoint& useSpecificEndpoint() const { return m_specificEndpoint; }
    // "ping" with the payload, waiting 10 seconds: true with the server's time in `serverTime` (unchanged
    // when the reply has none); false, logged, on any IException.
    virtual bool ping(ITime& serverTime, const IVariant& payload);

    const QXString<char>& name() const noexcept { return m_name; }
    const QXString<char>& interfaceName() const noexcept { return m_interfaceName; }
    // The connection held now (threads sharing one client each make sure of it and read it under a lock).
    CountedPointer<Connection> connection() const;

protected:
    void setConnection(CountedPointer<Connection> connection);

    QXString<char> m_name;
    QXString<char> m_interfaceName;
    Endpoint m_specificEndpoint;
    bool m_useSpecificEndpoint = false;

private:
    mutable std::mutex m_connectionLock;
    CountedPointer<Connection> m_connection;
};
