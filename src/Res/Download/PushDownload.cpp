/*
 * Runs a download whose pieces arrive partly in the reply and partly in later callbacks. The
 * constructor files the object under a marker, configureConnection has to get a connection before
 * download is called, and download then sends the request and sleeps on m_condition until another
 * thread changes m_state. Callbacks come in through DownloadCallback_i and the static dispatch,
 * and the timer runs ageAll; both find downloads through the shared registry. Where both locks are
 * needed, the registry's is taken before a download's m_lock.
 */
#include "Res/Download/PushDownload.h"

#include <memory>
#include <utility>

#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/FileVerRequest.h"
#include "Net/Wire/Request.h"
#include "Res/Download/DownloadChecksums.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/AtExit.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Threads/ReadersWritersLock.h"
#include "Utils/Values/IException.h"

namespace {

// The process-wide marker map, its lock and the ageing timer. Made on first use and never freed, so that a
// download destroyed during exit processing still finds them.
struct PushDownloadRegistry {
    QX::ReadersWritersLock lock;
    uint32_t nextMarker = 0;
    std::map<uint32_t, PushDownload*> markers;
    std::unique_ptr<QXTimer<ITime>> timer;
    bool interfaceRegistered = false;
};

PushDownloadRegistry& pushRegistry() {
    static auto* registry = new PushDownloadRegistry;
    return *registry;
}

void shutdownAtExit() {
    PushDownload::shutdown(false);
}

constexpr int kPushDownloadTimeout = 1200;

} // namespace

PushDownload::PushDownload(uint32_t initialTicks) : m_initialTicks(initialTicks) {
    PushDownloadRegistry& registry = pushRegistry();
    QX::WriterLock hold(registry.lock);
    m_marker = registry.nextMarker++;
    registry.markers[m_marker] = this;
    if (!registry.interfaceRegistered) {
        registry.interfaceRegistered = true;
        AtExit::addMethod(new FuncHandleG(&shutdownAtExit));
        ConnectionManager::addInterface(new DownloadCallback_i);
    }
    // ageAll drops the timer once no downloads are left, so a later constructor has to start a new
    // one.
    if (!registry.timer)
        registry.timer = std::make_unique<QXTimer<ITime>>(new FuncHandleG(&PushDownload::ageAll), 1, 1);
}

PushDownload::~PushDownload() {
    PushDownloadRegistry& registry = pushRegistry();
    QX::WriterLock hold(registry.lock);
    registry.markers.erase(m_marker);
    QX::MutexLock own(m_lock);
    if (m_connection && m_connection->valid() && !m_connection->server())
        if (ConnectionManager* manager = ConnectionManager::instance())
            manager->add(m_connection, nullptr, false);
}

void PushDownload::configureConnection(const Endpoint& endpoint) {
    CountedPointer<Connection> connection;
    // Connecting happens before m_lock is taken, so a slow attempt does not hold up state or
    // cancel. Without a manager the pointer stays null and the state becomes kNoConnection.
    if (ConnectionManager* manager = ConnectionManager::instance())
        connection = manager->connection(endpoint, false, Connection::cm_interfaceConnectTimeout);
    QX::MutexLock hold(m_lock);
    m_connection = connection;
    m_state = connection ? kConnected : kNoConnection;
}

void PushDownload::configureConnection(const QXString<char>& serviceName) {
    CountedPointer<Connection> connection;
    if (ConnectionManager* manager = ConnectionManager::instance())
        connection = manager->connectToInterface(serviceName, false);
    QX::MutexLock hold(m_lock);
    m_connection = connection;
    m_state = connection ? kConnected : kNoConnection;
}

bool PushDownload::download(const FileVerList& files, uint32_t chunkSize, const QXString<char>& searchPath,
                            int32_t waitValue, bool groupFlag, uint32_t runtimeVersion) {
    QX::MutexLock hold(m_lock);
    if (m_state != kConnected || !m_connection)
        return false;
    CountedPointer<Connection> connection = m_connection;
    std::unique_ptr<Request> request(connection->request("Download", "pushDownload"));
    request->timeout(kPushDownloadTimeout);
    const std::list<FileVer>& wanted = files;
    *request << m_marker << wanted << chunkSize << int32_t(0) << searchPath << waitValue << groupFlag
             << runtimeVersion;
    uint32_t more = 0;
    {
        // The lock is open during the call and the storing of the first pieces, so cancel can get
        // in; m_state is then no longer kConnected, the loop below is skipped and the result is
        // false.
        QX::MutexUnlock released(m_lock);
        request->invoke(true, true);
        std::list<QX::FileInfo> pieces;
        *request >> more >> pieces;
        piecechecksums::check(*request, pieces);
        storeData(pieces);
    }
    if (more != 0) {
        ConnectionManager* manager = ConnectionManager::instance();
        if (!manager)
            throw IException(IException::kNet, "PushDownload::download: no connection manager");
        // m_lock is held from here until wait releases it. A callback that arrives at once
        // therefore finds the turned connection in m_connection and the ticks already set, and its
        // wake-up cannot be missed.
        m_connection = manager->transformToServer(m_connection);
        m_remainingTicks = m_initialTicks;
        // With 30 initial ticks, a callback after 29 silent steps puts the count back to 30, while
        // a 30th silent step brings it to 0 and cancels. Starting with 0 ticks skips the wait, so
        // the result is false.
        while (m_remainingTicks > 0 && m_state == kConnected) {
            m_condition.wait();
            if (m_state == kCancelRequested) {
                m_remainingTicks = 0;
                m_state = kCancelled;
                break;
            }
        }
    }
    return m_state == kDone;
}

void PushDownload::cancel() {
    QX::MutexLock hold(m_lock);
    if (m_state == kConnected)
        m_state = kCancelRequested;
    m_remainingTicks = 0;
    m_condition.broadcast();
}

void PushDownload::predone() {
    QX::MutexLock hold(m_lock);
    ConnectionManager* manager = ConnectionManager::instance();
    if (!manager || !m_connection)
        return;
    // dispatch calls this ahead of done, so the connection is on the client side again before
    // download returns, and the destructor, which passes over server-side connections, can give it
    // back to the manager.
    m_connection = manager->transformToClient(m_connection);
    if (m_connection)
        m_connection->enableReconnect(true);
}

void PushDownload::tickle() {
    QX::MutexLock hold(m_lock);
    if (m_state == kConnected)
        m_remainingTicks = m_initialTicks;
}

void PushDownload::done() {
    QX::MutexLock hold(m_lock);
    m_remainingTicks = 0;
    // The state is set whatever it was: if a final callback gets the lock before a cancelled
    // waiter wakes, kCancelRequested becomes kDone and download returns true.
    m_state = kDone;
    m_condition.broadcast();
}

void PushDownload::age() {
    bool expired = false;
    {
        QX::MutexLock hold(m_lock);
        if (m_remainingTicks > 0) {
            --m_remainingTicks;
            expired = m_remainingTicks == 0;
        }
    }
    // A count already at 0 is left alone, so a timeout is reported once and not at each later
    // step. cancel takes m_lock itself, hence the call after the block.
    if (expired) {
        QX_LOG(AppLog::kWarning, "Download", "PushDownload", "age", "Timeout waiting for Download Server");
        cancel();
    }
}

void PushDownload::deinitialize() {
    PushDownloadRegistry& registry = pushRegistry();
    QX::WriterLock hold(registry.lock);
    registry.markers.erase(m_marker);
}

bool PushDownload::dispatch(uint32_t marker, bool done, std::list<QX::FileInfo>&& pieces,
                            const Connection* from) {
    PushDownloadRegistry& registry = pushRegistry();
    registry.lock.readerIn();
    auto found = registry.markers.find(marker);
    if (found == registry.markers.end()) {
        registry.lock.readerOut();
        return false;
    }
    PushDownload* download = found->second;
    // Taken before the registry lock is let go, so a destructor that erases the marker must wait
    // for m_lock until this callback is over.
    QX::MutexLock hold(download->m_lock);
    registry.lock.readerOut();
    if (from && download->m_connection.get() != from) {
        QX_LOG(AppLog::kWarning, "Download", "PushDownload", "dispatch",
               "Callback for marker " << marker << " on a connection that is not its own; dropped");
        return false;
    }
    // done comes last because it lets download return true, by which time the pieces must be
    // stored. The calls lock m_lock again, so the mutex has to allow nesting; storeData runs with
    // it held here, but without it when download passes in the reply's pieces.
    if (done)
        download->predone();
    download->tickle();
    download->storeData(pieces);
    if (done)
        download->done();
    return true;
}

void PushDownload::shutdownLocked(bool keepInterface) {
    PushDownloadRegistry& registry = pushRegistry();
    if (!keepInterface && registry.interfaceRegistered) {
        registry.interfaceRegistered = false;
        ConnectionManager::removeInterface("DownloadCallback");
    }
}

void PushDownload::shutdown(bool keepInterface) {
    PushDownloadRegistry& registry = pushRegistry();
    std::unique_ptr<QXTimer<ITime>> timer;
    {
        QX::WriterLock hold(registry.lock);
        timer = std::move(registry.timer);
        shutdownLocked(keepInterface);
    }
    timer.reset(); // outside the lock: stopping waits for a running ageing step
}

void PushDownload::ageAll() {
    PushDownloadRegistry& registry = pushRegistry();
    std::unique_ptr<QXTimer<ITime>> timer;
    registry.lock.readerIn();
    if (!registry.markers.empty()) {
        // Registered by the base constructor, a download may still be under construction here: the base's
        // ageing is called directly, never through the virtual table.
        for (auto& [marker, download] : registry.markers)
            download->PushDownload::age();
    } else if (registry.timer) {
        // A constructor may add a download before the writer lock is had; the second check keeps
        // that download from losing the timer it counts on.
        registry.lock.promoteReaderToWriter();
        if (registry.markers.empty())
            timer = std::move(registry.timer);
        registry.lock.demoteWriterToReader();
    }
    registry.lock.readerOut();
    timer.reset(); // on the timer thread itself: no wait
}

int32_t PushDownload::state() const {
    QX::MutexLock hold(m_lock);
    return m_state;
}

uint32_t PushDownload::remainingTicks() const {
    QX::MutexLock hold(m_lock);
    return m_remainingTicks;
}

CountedPointer<Connection> PushDownload::connection() const {
    QX::MutexLock hold(m_lock);
    return m_connection;
}

bool PushDownload::DownloadCallback_i::dispatch(Request& request) {
    if (request.interfaceName() != "DownloadCallback" || request.command() != "dlcb")
        return false;
    uint32_t marker = 0;
    bool done = false;
    std::list<QX::FileInfo> pieces;
    request >> marker >> done >> pieces;
    piecechecksums::check(request, pieces);
    // The marker is unknown or belongs to another connection, so the sender is cut off. The
    // command was still recognised, hence the true below.
    if (!PushDownload::dispatch(marker, done, std::move(pieces), request.connection()))
        if (Connection* connection = request.connection())
            connection->disconnect();
    return true;
}
