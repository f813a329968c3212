// The remote command connection (RemoteConnect) as network start-up opens and stops it, and the loopback
// listener opener it shares with the automation server (Automation/WebDriver.h). Each has its port, a
// listener opener, an accept method, a singleton made on first use that receives the thread messages of its
// class, and a shutdown flag.
//
// The listeners bind 127.0.0.1 only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "AppFramework/Communication/Automation/WebDriver.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/SmartBody.h"

class Connection;
class LocalStore;

// What both services share: the singleton's message handling and the shutdown flag.
class ALoopbackService {
public:
    virtual ~ALoopbackService() = default;

    // Unregisters from the message class, then registers once.
    void reRegister(const QXString<char>* messageClass);
    void unregister(const QXString<char>* messageClass);
    virtual void onMessage(const CountedPointer<IThreadMessage>& message);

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

// The remote command connection: every accepted connection is a session of "\n"-terminated command lines
// served on a connection-manager worker (Remote/RemoteConnect.cpp: the session, the readers, the pack upload
// and the remote login; Remote/RemoteLaunch.cpp: scene and activity launches and curriculum data deployment).
class RemoteConnect : public ALoopbackService {
public:
    static constexpr uint16_t LISTENER_PORT = 40001;
    static constexpr const char* kListenerName = "RemoteConnect";
    // What a peer may send: longer lines, more files, larger files or SDF blocks end the session.
    static constexpr size_t kMaxLineLength = 64 * 1024;
    static constexpr int32_t kMaxFileCount = 4096;
    static constexpr size_t kMaxSDFBytes = 16 * 1024 * 1024;
    static inline std::atomic<uint32_t> sm_maxUploadBytes{512u * 1024u * 1024u};
    // A command whose next bytes do not arrive within this many seconds fails (the session ends).
    static inline std::atomic<int32_t> sm_idleSeconds{120};
    // Set by Kill: sessions end at their next data and thread messages are ignored.
    static inline std::atomic<bool> m_shutdown{false};

    // Opens the listener on 127.0.0.1 and `port` (0: any free one) and remembers the port bound, the only
    // local port whose connections are served; the port, 0 when it could not be opened.
    static uint16_t openListener(uint16_t port);
    // The accept thread: hands the connection to the connection manager as a session.
    static void AcceptMethod(CountedPointer<Connection> connection);
    // One command of a session, on the connection manager's worker; true keeps the session.
    static bool ConnectionHandler(Connection* connection);
    // One LF-terminated line (without the LF, a CR kept); false when the connection fails or ends first, or
    // the line passes kMaxLineLength.
    static bool ReadLineFromConnection(Connection& connection, QXString<char>& line);
    // Exactly `count` bytes; nothing beyond them is taken.
    static bool ReadBytesFromConnection(Connection& connection, size_t count, ByteString& bytes);

    // The commands (true keeps the session).
    static bool onPackStoreUpload(Connection& connection);
    static bool onAuthUser(Connection& connection);
    static bool onLaunchScene(Connection& connection);
    static bool onLaunchSceneWithSDF(Connection& connection);
    static bool onDeployAGData(Connection& connection);

    // Writes one file into the pack file store.
    static bool pushFileToLocalStore(const QXString<char>& storedName, ByteString&& bytes, LocalStore* store);
    // The text of a remote login's result code ("Login OK" for codes the table does not name).
    static const char* loginResultText(int code);
    // A name that stays inside one folder: not empty, not "." or "..", without "..", "/", "\\" or NUL.
    static bool isPlainFileName(const QXString<char>& name);

    // The lines between a "BeginSDF" and an "EndSDF" line (letter case ignored), each followed by LF.
    static bool readSDFFromConnection(Connection& connection, QXString<char>& text);
    // Writes the SDF text to the caches folder and adds its definition `entryName` as a start point of the
    // logged-in learner's schedule; whether the import succeeded.
    static bool parseSDFIntoAG(const QXString<char>& sdf, const QXString<char>& graphName,
                               const QXString<char>& entryName);
    // Whether the pack store holds the local manifest of that checksum.
    static bool validateMD5(const QXString<char>& checksum);
    // The main thread: "LaunchScene" and "LaunchSceneWithSDF".
    bool HandleThreadMessage(const CountedPointer<IThreadMessage>& message);
    static bool LoadLocalAssetsForLaunch(const QXString<char>& project, const QXString<char>& scene,
                                         const QXString<char>& checksum);

    void onMessage(const CountedPointer<IThreadMessage>& message) override { HandleThreadMessage(message); }

    static RemoteConnect* theInstance();
    static RemoteConnect* existing();
    static const QXString<char>* GetMsgClass();
    static void Kill();
    // Deletes the instance and clears the shutdown flag (tests).
    static void destroy();

private:
    static inline std::atomic<uint16_t> sm_servedPort{LISTENER_PORT};
};
