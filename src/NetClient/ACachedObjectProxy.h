// ACachedObjectProxy: one cached server object (a dictionary of named values kept per type and user), its
// local copy in a store (ACOStore: one enciphered file or SQLite row per object), the journal of local
// commits ("cop.log") and the background pass that merges every journaled object with the server's
// "CachedObjectProxy" interface ("load2", "merge2", "save2"), retried 300 seconds after a failed pass.
// Copies are also shared with the local peer group ("COUpdateRequest", "COUpdateNotify2").
//
// Local writes never wait for the network: save() changes memory, commit() writes the store and the journal.
// Durability: a journal record is one O_APPEND write made before the store write, so a commit the store holds
// always has its journal entry; the store replaces a record whole (a renamed temporary file, or one SQLite
// transaction). Journal records carry the user id with an empty token text: the pass takes the token of a
// live proxy or of the session for that user, and entries with neither wait for a later pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <set>

#include "Net/Client/IClient.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Endpoint.h"
#include "NetClient/ICachedObject.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Values/VDictionary.h"

class ACOStore;
class AConfigFile;
class ByteString;
class INotificationMsg;
class ITime;
class LocalPeerGroup;
class Request;
template <class T> class QXTimer;
namespace Security {
class QXBlockCipherProvider;
}

class ACachedObjectProxy : public ICachedObject, public IClient {
public:
    // The header a store keeps in front of each object and peers exchange. Ordered by (generation,
    // ccoVersion, localRevision), unsigned; the oid takes no part.
    struct DataHeader {
        uint32_t oid = 0xFFFFFFFFu;
        uint32_t ccoVersion = 0;
        uint32_t localRevision = 0;
        uint32_t generation = 0;
        bool newerThan(const DataHeader& other) const noexcept;
        bool operator==(const DataHeader& other) const noexcept = default;
    };

    // One journal entry; ordered by type (bytewise) then oid; the token takes no part.
    struct ForwardEntry {
        QXString<char> type;
        uint32_t oid = 0;
        AuthToken token;
        bool operator<(const ForwardEntry& other) const noexcept;
    };

    enum CCOStatus { Invalid = -1, Synchronized = 0, Unsynchronized = 1 };

    // Server error codes treated apart: the object's version is stale; the object is not on the server.
    static constexpr int kStaleObject = 2054;
    static constexpr int kNotOnServer = 2059;
    // Seconds from a failed pass to its retry.
    static constexpr uint32_t kRetrySeconds = 300;

    // IException 1 when `type` is not a valid type name (see isValidType).
    ACachedObjectProxy(const AuthToken& token, const QXString<char>& type, const char* interfaceName);
    // Writes pending changes (and starts an upload when it wrote), then leaves the list of live proxies.
    ~ACachedObjectProxy() override;

    virtual const char* getThreadPolicy() const { return "singleton"; }

    // ---- class-wide
    // Paths, ciphers and the store from the section "CachedObject" of `config`; opens the store, listens for
    // network-status changes, installs the factory of ICachedObject and starts an upload when the network is
    // up. A cut-off last journal record (a process killed inside its write) is cut away.
    static void initialize(const AConfigFile& config);
    // Cancels the retry, stops listening, ends peer sharing, releases the store and puts the null proxy back.
    static void deinitialize();
    static void startUpload(bool synchronous);
    // The upload pass: the journal's files, then the entries held in memory because the journal file could
    // not be written.
    static void lazyWrite();
    // Why commits of this run that have not reached the server yet exist only in memory (the journal file or
    // the store's database could not be written): empty when nothing unsent is held only in memory. A learner
    // who leaves while it is not empty loses that work.
    static QXString<char> unsentOnlyInMemory();
    static void OnNotify(INotificationMsg& message);
    // Type names that may name a folder, a row or a proxy: 1 to 64 of [A-Za-z0-9_].
    static bool isValidType(const QXString<char>& type);
    // The journal records of `bytes` gathered as the pass gathers them; `complete` is the length of the
    // whole records read. False when a record could not be read (the entries before it are kept).
    static bool readJournal(const ByteString& bytes, std::set<ForwardEntry>& entries, uint64_t* complete);
    // Reply readers of "load2" and "merge2"/"save2": the check value; the version and values into the out
    // parameters.
    static uint32_t readLoadReply(Request& reply, uint32_t& ccoVersion, VDictionary& modules,
                                  std::set<QXString<char>>& removeSet);
    static uint32_t readVersionReply(Request& reply, uint32_t& ccoVersion);

    // ---- peer sharing
    static void startPeerShare();
    static bool onPeerDispatchCallback(Request& request);
    void informGroupOfNewCO() const;
    void syncCacheFromGroup();

    // ---- one object
    CountedPointer<VDictionary> load(unsigned int oid, bool localOnly) override;
    void save(unsigned int oid, const QXString<char>& name, const IVariant& value) override;
    void commit(bool synchronous) override;
    bool persist();
    bool synchronizeCache(uint32_t oid);
    bool loadObject(uint32_t oid, bool incremental);
    bool mergeObject(uint32_t oid);
    bool saveObject(uint32_t oid);
    uint32_t crc32() const;
    static uint32_t crc32(const VDictionary& modules);
    void scheduleLazyWrite(uint32_t oid, bool removed) const;
    void updateStatus(uint32_t oid, CCOStatus status) const;

    // Server calls: each returns the reply's check value and updates `ccoVersion` from the reply.
    uint32_t loadObject(uint32_t oid, uint32_t& ccoVersion, VDictionary& modules,
                        std::set<QXString<char>>& removeSet);
    uint32_t mergeObject(uint32_t oid, uint32_t& ccoVersion, const VDictionary& modules,
                         const std::set<QXString<char>>& removeSet);
    uint32_t saveObject(uint32_t oid, uint32_t& ccoVersion, const VDictionary& modules);

    // The copy. The stores read and write these under sm_copLock; one proxy is used by one thread at a time.
    // Another thread's store write marks the proxy stale (under the lock) and reads its header's oid, so the
    // owner changes the header under the lock too, and `m_stale` may be read without it.
    DataHeader m_header;
    CountedPointer<VDictionary> m_modules;
    std::set<QXString<char>> m_changedNames;
    bool m_dirty = false;
    std::atomic<bool> m_stale{false};
    // What the copy was last read from or written to the store with: the check value of the values then, and
    // the names saved since. A stale copy whose store record still holds those values (only its header moved,
    // as when the background pass merged this learner's own commit) keeps its changes on top of that record.
    // `m_based` is false while the values in memory come from no store copy (another object's, or values the
    // server or the check refused): such a stale copy's changes are discarded.
    uint32_t m_baseCrc = 0;
    bool m_based = false;
    std::set<QXString<char>> m_savedNames;
    AuthToken m_token;
    QXString<char> m_type;

    // ---- class-wide state, guarded by sm_copLock
    static QX::Mutex sm_copLock;
    static SmartPointer<ACOStore> sm_coStoreImpl;
    static std::unique_ptr<Security::QXBlockCipherProvider> sm_BlockCiphers;
    static QXString<char> sm_archiveFile;
    static QXString<char> sm_spoolFile;
    static std::unique_ptr<QXTimer<ITime>> sm_timer;
    static std::list<ACachedObjectProxy*> sm_active;
    static CountedPointer<LocalPeerGroup> sm_localPeerGroup;
    // The server every new proxy talks to when set; empty: the server of the interface name.
    static Endpoint sm_serverEndpoint;

private:
    // Makes `oid` the selected object as the operation's row of the selection table says.
    enum class Select { Load, Save, Exchange, Sync };
    static void initializeLocked(const AConfigFile& config);
    static void registerNetworkListener(bool on);
    void select(uint32_t oid, Select how);
    // The store's readData of the own header, under the lock.
    bool readFromStore();
    bool readFromStore(DataHeader& header);
    bool writeToStore();
    // persist(), telling a copy discarded as stale apart from a store that could not write.
    bool persist(bool& discarded);
    // Under the lock, for a stale copy: when the store's record holds the values the copy is based on, takes
    // its header and changed names under the copy's own changes and clears `m_stale`; false otherwise.
    bool rebaseOnStore();
    // One journal record in one append; false when it could not be written whole.
    bool appendJournal(uint32_t oid, bool removed) const;
};

// The class every caller creates; it adds nothing.
class CachedObjectProxy : public ACachedObjectProxy {
public:
    using ACachedObjectProxy::ACachedObjectProxy;
};
