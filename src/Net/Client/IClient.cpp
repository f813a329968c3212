/*
 * Chooses the route of each client call and keeps the connection it travels on. makeRequest reads
 * the process-wide proxy settings, then returns either a tunnelled Request or one made by the held
 * connection. assertConnection obtains that connection from the connection manager and stores it
 * through setConnection, where makeRequest picks it up again. The stored pointer is shared between
 * threads, so it is read and replaced only under m_connectionLock.
 */
#include "Net/Client/IClient.h"

#include <memory>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

IClient::IClient(const QXString<char>& interfaceName)
    : m_name(interfaceName), m_interfaceName(interfaceName) {}

IClient::IClient(const QXString<char>& name, const QXString<char>& interfaceName)
    : m_name(name), m_interfaceName(interfaceName) {}

IClient::~IClient() = default;

Request* IClient::makeRequest(const QXString<char>& command, bool assertConnection) {
    int32_t mode = 0;
    bool downloadOnly = false;
    {
        QX::MutexLock hold(NetApp::sm_mutex);
        mode = NetApp::sm_AlwaysUseSendProxy;
        downloadOnly = NetApp::sm_useHTTPForDownloadOnly;
    }
    // Detection runs with the mutex released, and the mode is read again afterwards because the
    // earlier copy still says auto-detect.
    if (mode == NetApp::kProxyAutoDetect && !m_useSpecificEndpoint) {
        NetApp::AutoDetectSendProxy();
        QX::MutexLock hold(NetApp::sm_mutex);
        mode = NetApp::sm_AlwaysUseSendProxy;
    }
    if (mode == NetApp::kProxyAlways && !m_useSpecificEndpoint && !downloadOnly) {
        auto request = std::make_unique<Request>(m_interfaceName, command);
        request->throughTunnel(true);
        return request.release();
    }
    if (assertConnection)
        this->assertConnection();
    // The local counted reference keeps the connection alive while the request is made, even if
    // another thread replaces the stored one meanwhile.
    const CountedPointer<Connection> held = connection();
    if (!held)
        throw IException(IException::netConnectionError,
                         "IClient::assertConnection failed(netConnectionError) for " + m_name);
    return held->request(m_interfaceName, command);
}

CountedPointer<Connection> IClient::connection() const {
    std::lock_guard<std::mutex> hold(m_connectionLock);
    return m_connection;
}

void IClient::setConnection(CountedPointer<Connection> connection) {
    std::lock_guard<std::mutex> hold(m_connectionLock);
    m_connection = std::move(connection);
}

void IClient::assertConnection() {
    if (!NetApp::ready() && !NetApp::resumeIfUsable())
        throw IException(static_cast<IException::Code>(3111),
                         "IClient::assertConnection failed(netNotInitialized) for " + m_name);
    CountedPointer<Connection> found;
    if (m_useSpecificEndpoint) {
        if (ConnectionManager* manager = NetApp::connMgr())
            found = manager->connection(m_specificEndpoint, true, Connection::cm_interfaceConnectTimeout);
    } else if (ConnectionManager* manager = NetApp::connMgr()) {
        found = manager->connectToInterface(m_interfaceName, true);
    }
    // Validity is taken before the move empties the local pointer. An invalid or null result still
    // replaces the connection held before.
    const bool valid = found && found->valid();
    setConnection(std::move(found));
    if (valid)
        return;
    // Only a failed interface lookup may pause networking; a failure at a fixed endpoint leaves
    // the network state alone.
    if (!m_useSpecificEndpoint)
        NetApp::pauseIfNotUsable();
    throw IException(IException::netConnectionError,
                     "IClient::assertConnection failed(netConnectionError) for " + m_name);
}

bool IClient::useSpecificEndpoint(const Endpoint& endpoint) {
    m_specificEndpoint = endpoint;
    // Passing Endpoint::empty switches back to lookup by interface name. A connection already held
    // stays until the next assertConnection.
    m_useSpecificEndpoint = endpoint != Endpoint::empty;
    return m_useSpecificEndpoint;
}

bool IClient::ping(ITime& serverTime, const IVariant& payload) {
    // The request is made inside the try, so a failed connection also yields false instead of an
    // exception.
    try {
        std::unique_ptr<Request> request(makeRequest("ping", true));
        *request << payload;
        request->timeout(10);
        request->invoke(true, true);
        *request >> serverTime;
        return true;
    } catch (const IException& e) {
        QX_LOG(6, "Net", "IClient", "ping", "Caught " << e);
        return false;
    }
}
