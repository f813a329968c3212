// PushDownload: the receiving side of a pushed download. It sends "pushDownload" on a connection of its own,
// then turns that connection into a server-side one, so that the service's "dlcb" callbacks on it reach the
// process-wide "DownloadCallback" interface, which routes each to its download by marker. Downloads age once
// a second; one that hears nothing for its initial number of ticks logs "Timeout waiting for Download Server"
// and gives up. A subclass decides what to do with the pieces (storeData); a piece whose checksum (sent after
// the pieces of the reply and of each callback, DownloadChecksums.h) does not match never reaches it.
//
// A callback is honoured only when it arrives on the connection of the download its marker names: markers
// are handed out in sequence, so a callback on any other connection is dropped and that connection closed.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "Net/Server/Interface.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class Connection;
class Endpoint;

class PushDownload {
public:
    enum State : int32_t {
        kNoConnection = 0,
        kConnected = 1,
        kCancelRequested = 2,
        kCancelled = 3,
        kDone = 4
    };

    // The "DownloadCallback" interface: its one command "dlcb" (marker, done, pieces), one-way.
    class DownloadCallback_i : public Interface {
    public:
        DownloadCallback_i() : Interface("DownloadCallback") {}
        bool dispatch(Request& request) override;
    };

    explicit PushDownload(uint32_t initialTicks);
    virtual ~PushDownload();

    PushDownload(const PushDownload&) = delete;
    PushDownload& operator=(const PushDownload&) = delete;

    // Takes a connection to the endpoint (or to a server of the named interface); state 1 when one was had.
    void configureConnection(const Endpoint& endpoint);
    void configureConnection(const QXString<char>& serviceName);

    // Runs the pushed download; true only when it ended through a final callback.
    virtual bool download(const FileVerList& files, uint32_t chunkSize, const QXString<char>& searchPath,
                          int32_t waitValue, bool groupFlag, uint32_t runtimeVersion);
    virtual void cancel();
    // Consumes one chunk; it may take the pieces out of the list, which is dropped afterwards.
    virtual bool storeData(std::list<QX::FileInfo>& pieces) = 0;
    virtual void predone();
    virtual void tickle();
    virtual void done();
    virtual void age();
    // Takes the marker out of the map, so that late callbacks find no receiver.
    void deinitialize();

    // Routes one callback that came over `from`; false when the marker names no download or another
    // connection.
    static bool dispatch(uint32_t marker, bool done, std::list<QX::FileInfo>&& pieces,
                         const Connection* from);
    // Stops the ageing timer; with `keepInterface` false also removes the "DownloadCallback" interface.
    static void shutdown(bool keepInterface);
    // The once-a-second ageing step (the timer calls it; tests may too).
    static void ageAll();

    uint32_t marker() const noexcept { return m_marker; }
    int32_t state() const;
    uint32_t remainingTicks() const;
    CountedPointer<Connection> connection() const;

protected:
    mutable QX::Mutex m_lock;
    QX::Condition m_condition{m_lock};

private:
    static void shutdownLocked(bool keepInterface);

    uint32_t m_marker = 0;
    uint32_t m_initialTicks;
    uint32_t m_remainingTicks = 0;
    int32_t m_state = kNoConnection;
    CountedPointer<Connection> m_connection;
};
