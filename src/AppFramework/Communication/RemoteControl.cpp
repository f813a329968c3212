/*
 * Opens loopback TCP listeners and keeps the single RemoteConnect object. The object is made on
 * the first call of theInstance, handed out as a plain pointer and deleted by destroy, all under
 * one mutex. The kill flag is set through the existing object only, so stopping does not create
 * one.
 */
#include "AppFramework/Communication/RemoteControl.h"

#include <memory>
#include <mutex>

#include "Net/Server/Listener.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

// Guards the pointer below, not the use of the object: a pointer from theInstance or existing must
// not be used after destroy.
std::mutex g_instancesMutex;
std::unique_ptr<RemoteConnect> g_remoteConnect;

} // namespace

void ALoopbackService::reRegister(const QXString<char>* messageClass) {
    m_handler.UnregisterFor(messageClass);
    m_handler.RegisterFor(messageClass);
}

void ALoopbackService::unregister(const QXString<char>* messageClass) {
    m_handler.UnregisterFor(messageClass);
}

void ALoopbackService::onMessage(const CountedPointer<IThreadMessage>&) {}

uint16_t ALoopbackService::openLoopbackListener(uint16_t port, const char* name,
                                                void (*accept)(CountedPointer<Connection>)) {
    ConnectionManager* manager = NetApp::connMgr();
    // Without a connection manager the result is 0, as for a port that cannot be opened, but
    // nothing is logged.
    if (!manager)
        return 0;
    Endpoint endpoint("127.0.0.1", port);
    ISocket socket = ListenerBase::createListenerSocket(endpoint, ASocket::kStream);
    if (!socket.valid()) {
        QX_LOG(AppLog::kWarning, "Net", "INetwork", "openListener",
               "Could not open the " << name << " listener on 127.0.0.1 port " << port);
        return 0;
    }
    try {
        manager->addListener(endpoint, socket, name, false, true, accept);
    } catch (...) {
        // The socket is closed before the exception goes on, so that a failed registration does
        // not leave the port bound.
        socket.close(false);
        throw;
    }
    return endpoint.port;
}

void ALoopbackService::closeAtOnce(CountedPointer<Connection> connection) {
    if (connection)
        connection->disconnect();
}

RemoteConnect* RemoteConnect::theInstance() {
    std::lock_guard<std::mutex> hold(g_instancesMutex);
    if (!g_remoteConnect)
        g_remoteConnect = std::make_unique<RemoteConnect>();
    return g_remoteConnect.get();
}

RemoteConnect* RemoteConnect::existing() {
    std::lock_guard<std::mutex> hold(g_instancesMutex);
    return g_remoteConnect.get();
}

const QXString<char>* RemoteConnect::GetMsgClass() {
    static const QXString<char>* const name = UniqueString::Get("RemoteConnect");
    return name;
}

void RemoteConnect::Kill() {
    if (RemoteConnect* instance = existing())
        instance->kill();
}

void RemoteConnect::destroy() {
    std::lock_guard<std::mutex> hold(g_instancesMutex);
    g_remoteConnect.reset();
}
