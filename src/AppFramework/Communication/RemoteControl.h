// The remote command connection (RemoteConnect) as network start-up opens and stops it, and the loopback
// listener opener it shares with the automation server (Automation/WebDriver.h). Each has its port, a
// listener opener, an accept method, a singleton made on first use that receives the thread messages of its
// class, and a shutdown flag.
//
// The listeners bind 127.0.0.1 only. Until the remote-command service exists, its accept method closes every
// connection at once: nothing is served on that port.
#pragma once

#include <atomic>
#include <cstdint>

#include "AppFramework/Communication/Automation/WebDriver.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/SmartBody.h"

class Connection;

// What both services share: the singleton's message handling and the shutdown flag.
class ALoopbackService {
public:
    virtual ~ALoopbackService() = default;

    // Unregisters from the message class, then registers once.
    void reRegister(const QXString<char>* messageClass);
    void unregister(const QXString<char>* messageClass);
    void onMessage(const CountedPointer<IThreadMessage>& message);

    void kill() noexcept { m_killed.store(true); }
    bool killed() const noexcept { return m_killed.load(); }

    // Opens a TCP listener on 127.0.0.1 and `port` with `accept`, under `name`; the port bound, 0 when it
    // could not be opened (logged).
    static uint16_t openLoopbackListener(uint16_t port, const char* name,
                                         void (*accept)(CountedPointer<Connection>));
    // Closes the connection without reading from it.
    static void closeAtOnce(CountedPointer<Connection> connection);

private:
    std::atomic<bool> m_killed{false};
    IThreadMessageHandler<ALoopbackService> m_handler{&ALoopbackService::onMessage, this};
};

class RemoteConnect : public ALoopbackService {
public:
    static constexpr uint16_t LISTENER_PORT = 40001;
    static constexpr const char* kListenerName = "RemoteConnect";

    static void AcceptMethod(CountedPointer<Connection> connection) { closeAtOnce(connection); }
    static RemoteConnect* theInstance();
    static RemoteConnect* existing();
    static const QXString<char>* GetMsgClass();
    static void Kill();
    static void destroy();
};
