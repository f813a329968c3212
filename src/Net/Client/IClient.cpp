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
    if (!m_connection)
        throw IException(IException::netConnectionError,
                         "IClient::assertConnection failed(netConnectionError) for " + m_name);
    return m_connection->request(m_interfaceName, command);
}

void IClient::assertConnection() {
    if (!NetApp::ready() && !NetApp::resumeIfUsable())
        throw IException(static_cast<IException::Code>(3111),
                         "IClient::assertConnection failed(netNotInitialized) for " + m_name);
    if (m_useSpecificEndpoint) {
        ConnectionManager* manager = NetApp::connMgr();
        m_connection =
            manager ? manager->connection(m_specificEndpoint, true, -1) : CountedPointer<Connection>();
    } else if (ConnectionManager* manager = NetApp::connMgr()) {
        m_connection = manager->connectToInterface(m_interfaceName, true);
    } else {
        m_connection = CountedPointer<Connection>();
    }
    if (m_connection && m_connection->valid())
        return;
    if (!m_useSpecificEndpoint)
        NetApp::pauseIfNotUsable();
    throw IException(IException::netConnectionError,
                     "IClient::assertConnection failed(netConnectionError) for " + m_name);
}

bool IClient::useSpecificEndpoint(const Endpoint& endpoint) {
    m_specificEndpoint = endpoint;
    m_useSpecificEndpoint = endpoint != Endpoint::empty;
    return m_useSpecificEndpoint;
}

bool IClient::ping(ITime& serverTime, const IVariant& payload) {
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
