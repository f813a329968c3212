// Download_i: the "Download" service. For "prepare" it first brings the requested files into its own stores
// with an asset group over the requested search path, keeps a prepared entry under a token bound to the
// requesting host, and serves the files in chunks ("getNext") from its stores; "pushDownload" answers the
// first chunk and sends the rest as "dlcb" callbacks over the same connection from a pool of push workers.
// A reaper discards forgotten entries; a cache remembers, per search path, files that were not found; every
// chunk served is counted for the traffic statistics ("stats").
//
// What the service guards: it serves only the search paths registered with it (an empty path means the
// first of them); "publish" only from the hosts of "AppConfig" "DownloadPublishHosts" (none by default);
// prepared entries are capped per host and in all; "flushCache" is not served over the network.
//
//     CountedPointer<Download_i> service(new Download_i("Download"));
//     service->addSearchPath("peerStore");
//     SmartBody::dupl(service.get());
//     ConnectionManager::addInterface(service.get());
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Net/Server/Interface.h"
#include "Net/Transport/HostList.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Threads/Condition.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/Work.h"

class AConfigFile;
class AssetFileHandle;
class Connection;
class Endpoint;
template <class T> class QXTimer;
class ITime;

class Download_i : public Interface, public MTNotificationSender {
public:
    class PreparedEntry;

    // The "peerRequest" notification: listeners may clear `allow` (the service does not use the answer).
    class PeerRequestMsg : public INotificationMsg {
    public:
        PeerRequestMsg(const INotificationReason& reason, ANotificationSender& sender,
                       const QXString<char>& path)
            : INotificationMsg(reason, sender), searchPath(path) {}
        static INotificationReason PeerRequestReason() { return INotificationReason("peerRequest"); }
        QXString<char> searchPath;
        bool allow = true;
    };

    // One turn of a pushed download: up to burst + 1 callbacks, then it yields to other pushes.
    class PushDownloadWork : public Work {
    public:
        PushDownloadWork(CountedPointer<Connection> connection, CountedPointer<PreparedEntry> entry);
        ~PushDownloadWork() override;
        void start() override;

    private:
        CountedPointer<Connection> m_connection;
        CountedPointer<PreparedEntry> m_entry;
    };

    // Caps of the safe form.
    static constexpr size_t kMaxEntriesPerHost = 16;
    static constexpr size_t kMaxEntries = 256;
    static constexpr size_t kMaxRequestFiles = 10000;

    explicit Download_i(const QXString<char>& name);
    ~Download_i() override;

    // Reads "AppConfig" "DownloadPublishHosts" (a host list; empty: nobody may publish).
    void configure(AConfigFile& config);
    void publishHosts(const HostList& hosts);
    // The publish hosts every service made afterwards starts with (start-up hands the setting here before
    // any service exists); none until then.
    static void defaultPublishHosts(const HostList& hosts);
    static HostList defaultPublishHosts();
    // Registers a search path this service serves; the first one registered is the one an empty path names.
    void addSearchPath(const QXString<char>& path);
    // Decides whether the connection from a host (port 0) may be served a guarded search path.
    using HostCheck = std::function<bool(const Endpoint&)>;
    // Registers `path` and serves it only to hosts that `check` accepts (others: IException 4); an empty
    // check lifts the guard and withdraws the path.
    void guardSearchPath(const QXString<char>& path, HostCheck check);

    bool dispatch(Request& request) override;
    bool handleAsync(Request& request) const override;
    QXString<char> asyncPolicyName(Request& request) const override { return m_name; }
    int getAsyncPriority(Request& request) const override;

    uint32_t prepare(const QXString<char>& host, const FileVerList& files, uint32_t chunkSize,
                     const QXString<char>& searchPath, int32_t waitValue, bool groupFlag,
                     std::list<QX::FileInfo>& pieces);
    bool getNext(const QXString<char>& host, uint32_t token, std::list<QX::FileInfo>& pieces);
    void cancel(const QXString<char>& host, uint32_t token);
    void pushDownload(Request& request);
    void reportNotFound(const QXString<char>& searchPath, const FileVerList& files);
    bool publishFileInfoList(const std::list<QX::FileInfo>& files);
    uint32_t publishingIncrement();

    // Stops serving new downloads; waits up to `seconds` for pushes and prepared entries to end.
    static void shutdown(uint32_t seconds);
    static void poolSize(uint32_t minimum, uint32_t maximum);

    // The reaper pass (the timer runs it every reaper period; tests call it directly).
    void reap();
    uint32_t reaperTicks() const;
    size_t preparedCount() const;
    size_t notFoundCount(const QXString<char>& searchPath) const;
    // The reaper period in seconds (120); tests shorten it before the first "prepare".
    void reaperPeriod(uint32_t seconds);

    // Traffic statistics, process-wide (see Download_iTraffic.cpp).
    static void countChunk(uint64_t bytes);
    static void measureTraffic();
    static void computeStats(std::vector<uint64_t>& bytes, std::vector<uint32_t>& packets);
    static uint32_t trafficIndex();
    // Empties the ring and the counters and moves the index (tests).
    static void resetTraffic(uint32_t index = 0);
    // Stops or restarts the 1-second traffic step while a service exists (tests drive it by hand).
    static void trafficTimerRunning(bool run);
    static constexpr uint32_t kTrafficSlots = 900;
    static constexpr uint32_t sm_statLogPeriod = 300;

    QX::Mutex& lock() const { return m_lock; }
    QX::Condition& condition() const { return m_condition; }

private:
    friend class PreparedEntry;
    friend class PushDownloadWork;

    // The path a request names, resolved against the registered ones; IException 4 for any other.
    QXString<char> servedPath(const QXString<char>& requested, const QXString<char>& host) const;
    void askPeerRequestListeners(const QXString<char>& searchPath);
    void checkCaps(const QXString<char>& host) const;
    static void startTrafficTimer();
    static void stopTrafficTimer();

    mutable QX::Mutex m_lock;
    mutable QX::Condition m_condition{m_lock};
    bool m_shuttingDown = false;
    std::map<uint32_t, CountedPointer<PreparedEntry>> m_entries;
    struct ByName {
        bool operator()(const FileVer& a, const FileVer& b) const { return a.name < b.name; }
    };
    std::map<QXString<char>, std::set<FileVer, ByName>> m_notFound;
    bool m_cacheEnabled = true;
    HostList m_publishHosts;
    std::vector<QXString<char>> m_searchPaths;
    std::map<QXString<char>, HostCheck> m_guards;
    uint32_t m_lastToken = 0;
    uint32_t m_reaperTicks = 0;
    uint32_t m_reaperPeriod = 120;
    std::unique_ptr<QXTimer<ITime>> m_reaperTimer;
    // Pushes running for this service (their entries are not in the token map).
    size_t m_pushes = 0;
};

// One download being served.
class Download_i::PreparedEntry : public CountedBody {
public:
    PreparedEntry();
    ~PreparedEntry() override;

    // Lowers the chunk size to 65536 (0 becomes 65536), sets the burst, and brings the files into the
    // service's stores with an asset group; the group's exception is raised.
    void initialize(bool groupFlag, Download_i& service);
    // Fills one chunk into `pieces`, using the pieces already there again, buffers and all (a caller that
    // keeps the list from one chunk to the next allocates nothing); true while files remain.
    bool fill(std::list<QX::FileInfo>& pieces);

    struct Wanted {
        FileVer ver;
        uint32_t offset;
    };
    std::list<Wanted> files;
    uint32_t chunkSize = 0;
    QXString<char> searchPath;
    QXString<char> host;
    int32_t lastUse = -1;
    uint32_t burst = 0;
    uint32_t marker = 0;
    uint64_t total = 0;
    CountedPointer<Download_i> owner;
    long start = 0;
    // Serialises two "getNext" for one token; held while a chunk is filled.
    QX::Mutex fillLock;

private:
    // The front file's handle, kept between chunks.
    CountedPointer<AssetFileHandle> m_handle;
    QXString<char> m_handleName;
};
