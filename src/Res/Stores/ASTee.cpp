/*
 * Fans each call out to an ordered list of delegates and answers with what the first one says.
 * Each operation copies the list under the lock and then calls the delegates without holding it.
 * Index 0 gives the result and fills the caller's arguments, while later delegates mostly get
 * scratch buffers, so their output is dropped or compared in the log. Opening or creating a file
 * builds a tee handle whose delegates sit at the same indexes as the stores that made them, and
 * finishing files relies on that match to give each store its own handles back.
 */
#include "Res/Stores/ASTee.h"

#include <chrono>
#include <utility>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IVariant.h"

namespace {

// Every tee store operation starts with this line.
void logTeeStoreOperation(const char* what) {
    QX_LOG(AppLog::kDebug, "ASTee", "B", what, what);
}

// Only logs: a differing secondary never changes what the tee returns.
void logTeeStoreDifference(const char* message) {
    QX_LOG(AppLog::kDebug, "ASTee", "B", message, message);
}

// Every tee handle operation starts with this line.
void logTeeHandleOperation(const char* what) {
    QX_LOG(AppLog::kDebug, "AssetFileHandleTee", "AssetFileHandleTee", "", what);
}

// Milliseconds since `start`, as a double.
double teeElapsedMs(std::chrono::steady_clock::time_point start) {
    // The steady clock never runs backwards, so the difference of two readings cannot be negative.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Without a secondary the second number stays at its initial 0, which then means "not measured"
// rather than "instant".
void logTeeTimes(const char* what, double primaryMs, double secondaryMs) {
    QX_LOG(AppLog::kDebug, "AssetFileHandleTee", "AssetFileHandleTee", "",
           what << " primary = " << IVariant(primaryMs).toString()
                << " millsec vs secondary = " << IVariant(secondaryMs).toString() << " millsec.");
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// AssetFileHandleTee

AssetFileHandleTee::AssetFileHandleTee(uint32_t revision, uint32_t size)
    : AssetFileHandle(QXString<char>(), revision, size) {}

AssetFileHandleTee::~AssetFileHandleTee() = default;

// Null is stored too, not skipped: the position in the list tells which store a handle belongs to,
// and ASTee::done looks it up by that position.
void AssetFileHandleTee::addDelegate(const CountedPointer<AssetFileHandle>& handle) {
    QX::MutexLock hold(m_handleLock);
    m_delegates.push_back(handle);
}

// An index past the end gives null, the same answer as a delegate that has no file, so callers
// need only one check.
CountedPointer<AssetFileHandle> AssetFileHandleTee::delegateAt(size_t index) const {
    QX::MutexLock hold(m_handleLock);
    return index < m_delegates.size() ? m_delegates[index] : CountedPointer<AssetFileHandle>();
}

// Copying the list lets the caller walk it without the lock, so slow delegate I/O does not block
// other threads. The copied references also keep the handles alive during the walk.
std::vector<CountedPointer<AssetFileHandle>> AssetFileHandleTee::snapshot() const {
    QX::MutexLock hold(m_handleLock);
    return m_delegates;
}

// The raw pointer stays usable after the lock is released because the tee keeps its reference:
// handles are only appended, and growing the vector moves the counted pointers, not the handles.
// It must not be kept beyond the tee's lifetime.
AssetFileHandle* AssetFileHandleTee::primaryHandle() const {
    QX::MutexLock hold(m_handleLock);
    return m_delegates.empty() ? nullptr : m_delegates.front().get();
}

// Goes through the tee's own FileSeekWrite, so every non-null delegate is written from offset 0
// and the times are logged there.
int32_t AssetFileHandleTee::Save(const unsigned char* data, int32_t len) {
    logTeeHandleOperation("Save");
    return FileSeekWrite(data, len, 0);
}

int32_t AssetFileHandleTee::Load(unsigned char* data, int32_t len) {
    logTeeHandleOperation("Load");
    return FileSeekRead(data, len, 0);
}

// The primary reads into the caller's buffer and its count is returned. Secondaries repeat the
// read into throwaway memory, so they cannot overwrite the primary's bytes.
int32_t AssetFileHandleTee::FileSeekRead(unsigned char* data, int32_t len, int32_t offset) {
    logTeeHandleOperation("FileSeekRead");
    const std::vector<CountedPointer<AssetFileHandle>> handles = snapshot();
    const auto start = std::chrono::steady_clock::now();
    int32_t answer = 0;
    double primaryMs = 0, secondaryMs = 0;
    for (size_t i = 0; i < handles.size(); ++i) {
        if (!handles[i])
            continue;
        // Both times come from one start point, so each call is the difference of two readings: if
        // the primary ends at 3 ms and the secondary at 10 ms, the log shows about 3 and 7.
        const double before = teeElapsedMs(start);
        if (i == 0) {
            answer = handles[i]->FileSeekRead(data, len, offset);
            primaryMs = teeElapsedMs(start) - before;
        } else {
            // A negative length would turn into a huge size_t, so it becomes an empty buffer and a
            // read of 0 bytes. Making the buffer falls inside the secondary's measured time.
            std::vector<unsigned char> scratch(len > 0 ? size_t(len) : 0, 0);
            handles[i]->FileSeekRead(scratch.empty() ? nullptr : scratch.data(), len > 0 ? len : 0, offset);
            secondaryMs = teeElapsedMs(start) - before;
        }
    }
    logTeeTimes("FileSeekRead", primaryMs, secondaryMs);
    return answer;
}

// Unlike a read, this has a real effect on every delegate: all get the same bytes at the same
// offset, which keeps the copies in step. The secondaries' counts are dropped, so a short write
// there does not show in the result.
int32_t AssetFileHandleTee::FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) {
    logTeeHandleOperation("FileSeekWrite");
    const std::vector<CountedPointer<AssetFileHandle>> handles = snapshot();
    const auto start = std::chrono::steady_clock::now();
    int32_t answer = 0;
    double primaryMs = 0, secondaryMs = 0;
    for (size_t i = 0; i < handles.size(); ++i) {
        if (!handles[i])
            continue;
        const double before = teeElapsedMs(start);
        const int32_t count = handles[i]->FileSeekWrite(data, len, offset);
        if (i == 0) {
            answer = count;
            primaryMs = teeElapsedMs(start) - before;
        } else {
            secondaryMs = teeElapsedMs(start) - before;
        }
    }
    logTeeTimes("FileSeekWrite", primaryMs, secondaryMs);
    return answer;
}

// The loop runs over a temporary copy of the list, which the range-for keeps alive until the loop
// ends.
void AssetFileHandleTee::MarkEOF() {
    logTeeHandleOperation("MarkEOF");
    for (const CountedPointer<AssetFileHandle>& h : snapshot())
        if (h)
            h->MarkEOF();
}

// Asks the primary on each call instead of using the revision given to the constructor, which the
// tee store sets to 0. The same holds for size and bytesWritten.
uint32_t AssetFileHandleTee::revision() const {
    logTeeHandleOperation("revision");
    const AssetFileHandle* primary = primaryHandle();
    return primary ? primary->revision() : 0;
}

uint32_t AssetFileHandleTee::size() const {
    logTeeHandleOperation("size");
    const AssetFileHandle* primary = primaryHandle();
    return primary ? primary->size() : 0;
}

uint32_t AssetFileHandleTee::bytesWritten() const {
    logTeeHandleOperation("bytesWritten");
    const AssetFileHandle* primary = primaryHandle();
    return primary ? primary->bytesWritten() : 0;
}

// Only the primary's numbers reach the caller's stream, so it holds one record, as if there were
// no tee. The other handles write to scratch storage that is thrown away.
Storage& AssetFileHandleTee::streamOut(Storage& s) {
    logTeeHandleOperation("streamOut");
    const std::vector<CountedPointer<AssetFileHandle>> handles = snapshot();
    if (handles.empty() || !handles[0])
        return s;
    handles[0]->streamOut(s);
    for (const CountedPointer<AssetFileHandle>& h : handles) {
        if (!h)
            continue;
        MemStorage scratch(true);
        h->streamOut(scratch);
    }
    return s;
}

// The stream carries a single record, the one streamOut wrote for the primary. Letting a second
// handle read as well would consume whatever follows it.
Storage& AssetFileHandleTee::streamIn(Storage& s) {
    logTeeHandleOperation("streamIn");
    const std::vector<CountedPointer<AssetFileHandle>> handles = snapshot();
    if (!handles.empty() && handles[0])
        handles[0]->streamIn(s);
    return s;
}

void AssetFileHandleTee::markInvalid() {
    logTeeHandleOperation("markInvalid");
    for (const CountedPointer<AssetFileHandle>& h : snapshot())
        if (h)
            h->markInvalid();
}

// Without a primary the result is -999, not 0, so the caller can tell this case from a read that
// returned no bytes.
int32_t AssetFileHandleTee::read(unsigned char*& data, int32_t len, int32_t offset) {
    logTeeHandleOperation("read");
    const std::vector<CountedPointer<AssetFileHandle>> handles = snapshot();
    if (handles.empty() || !handles[0])
        return -999;
    const int32_t answer = handles[0]->read(data, len, offset);
    for (size_t i = 1; i < handles.size(); ++i) {
        if (!handles[i])
            continue;
        std::vector<unsigned char> scratch(len > 0 ? size_t(len) : 0, 0);
        // The read takes its pointer by reference and may change it, so secondaries get a local
        // one and the caller's pointer is touched by the primary alone.
        unsigned char* into = scratch.data();
        handles[i]->read(into, len > 0 ? len : 0, offset);
    }
    return answer;
}

// ---------------------------------------------------------------------------------------------------------
// ASTee

ASTee::ASTee() = default;

// Drops the tee's references to its stores under the same lock that guards every other use of the
// list.
ASTee::~ASTee() {
    QX::MutexLock hold(m_storeLock);
    m_delegates.clear();
}

// The first store added becomes the primary. Stores must not be null, since the loops below call
// them without a check, unlike the handle lists.
void ASTee::addDelegate(const CountedPointer<LocalStore>& store) {
    QX::MutexLock hold(m_storeLock);
    m_delegates.push_back(store);
}

// Same pattern as for handles: the stores are called on a copy, outside the lock, so a delegate
// may take its own locks or run long without holding up the tee.
std::vector<CountedPointer<LocalStore>> ASTee::snapshot() const {
    QX::MutexLock hold(m_storeLock);
    return m_delegates;
}

// The maker adds the two named stores in order and leaves out one that is missing or not a
// LocalStore. If the first is left out, the second takes index 0 and becomes the primary.
void ASTee::registerStoreKind() {
    AssetStoreMgr::registerStoreKind("tee", [](const AssetStoreMgr::StoreKindArgs& args) -> AssetStore* {
        ASTee* tee = new ASTee;
        for (const CountedPointer<AssetStore>& named : {args.first, args.second}) {
            CountedPointer<LocalStore> local;
            local = dynamic_cast<LocalStore*>(named.get()); // a new reference
            if (local)
                tee->addDelegate(local);
        }
        return tee;
    });
}

// A tee with no stores counts as enabled. Each secondary is compared with the primary, and one log
// line is written for each that differs.
bool ASTee::isStoreEnabled() const {
    logTeeStoreOperation("enabled");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    if (stores.empty())
        return true;
    const bool first = stores[0]->isStoreEnabled();
    for (size_t i = 1; i < stores.size(); ++i)
        if (stores[i]->isStoreEnabled() != first)
            logTeeStoreDifference("enabled failed!");
    return first;
}

void ASTee::preLoad(AssetStoreChain& chain, AssetGroup& group) {
    logTeeStoreOperation("preLoad");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    for (size_t i = 0; i < stores.size(); ++i) {
        if (i == 0) {
            stores[i]->preLoad(chain, group);
        } else {
            // The secondary fills a group of its own, so the caller's group gets the primary's
            // entries only. The chain is not replaced: all stores receive the same one.
            CountedPointer<AssetGroup> scratch(new AssetGroup(QXString<char>()));
            stores[i]->preLoad(chain, *scratch);
        }
    }
}

// Shared body of open and create: `open` is called once per store, in order, and each result is
// added at that store's index. If the primary gives null, the loop ends before any secondary is
// called, so a failed create leaves them untouched. With no stores at all the result is an empty
// tee handle, not null.
template <class Open> CountedPointer<AssetFileHandle> ASTee::teeHandle(Open open) {
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    CountedPointer<AssetFileHandleTee> tee(new AssetFileHandleTee(0, 0));
    for (size_t i = 0; i < stores.size(); ++i) {
        CountedPointer<AssetFileHandle> h = open(*stores[i]);
        // Without the primary's file there is nothing to answer: the secondaries' answers are not used.
        if (i == 0 && !h)
            return CountedPointer<AssetFileHandle>();
        // A secondary's null is added as well. Skipping it would shift later handles by one place,
        // and done would pass them to the wrong store.
        tee->addDelegate(h);
    }
    return CountedPointer<AssetFileHandle>(tee);
}

CountedPointer<AssetFileHandle> ASTee::open(const FileVer& ver, bool acceptPartial) {
    logTeeStoreOperation("open");
    return teeHandle([&](LocalStore& store) { return store.open(ver, acceptPartial); });
}

CountedPointer<AssetFileHandle> ASTee::create(const FileVer& ver) {
    logTeeStoreOperation("create");
    return teeHandle([&](LocalStore& store) { return store.create(ver); });
}

// The secondaries are asked but their answers are neither used nor logged, unlike in
// isStoreEnabled. With no stores the answer is true.
bool ASTee::isLocalStore() const {
    logTeeStoreOperation("isLocalStore");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    bool first = true;
    for (size_t i = 0; i < stores.size(); ++i) {
        const bool answer = stores[i]->isLocalStore();
        if (i == 0)
            first = answer;
    }
    return first;
}

bool ASTee::isFileStore() const {
    logTeeStoreOperation("isFileStore");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    bool first = true;
    for (size_t i = 0; i < stores.size(); ++i) {
        const bool answer = stores[i]->isFileStore();
        if (i == 0)
            first = answer;
    }
    return first;
}

// Only the primary sees and may change the caller's `ver`. Secondaries work on a
// default-constructed one, so their results are not compared.
bool ASTee::dir(FileVer& ver) {
    logTeeStoreOperation("dir");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    bool first = true;
    for (size_t i = 0; i < stores.size(); ++i) {
        if (i == 0) {
            first = stores[i]->dir(ver);
        } else {
            FileVer scratch;
            stores[i]->dir(scratch);
        }
    }
    return first;
}

// The secondaries list into a fresh scratch list each, which keeps their entries from being mixed
// into the caller's.
bool ASTee::dir(FileVerList& list) {
    logTeeStoreOperation("dir");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    bool first = true;
    for (size_t i = 0; i < stores.size(); ++i) {
        if (i == 0) {
            first = stores[i]->dir(list);
        } else {
            FileVerList scratch;
            stores[i]->dir(scratch);
        }
    }
    return first;
}

// Every store really publishes the file, with the same chain and info. A secondary that disagrees
// is only logged, and the primary's answer stands.
bool ASTee::publishFile(AssetStoreChain& chain, const QX::FileInfo& info) {
    logTeeStoreOperation("publishFile");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    bool first = true;
    for (size_t i = 0; i < stores.size(); ++i) {
        const bool answer = stores[i]->publishFile(chain, info);
        if (i == 0)
            first = answer;
        else if (answer != first)
            logTeeStoreDifference("publish failed!");
    }
    return first;
}

uint32_t ASTee::publishingIncrement() const {
    logTeeStoreOperation("publishingIncrement");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    uint32_t first = 0;
    for (size_t i = 0; i < stores.size(); ++i) {
        const uint32_t answer = stores[i]->publishingIncrement();
        if (i == 0)
            first = answer;
        else if (answer != first)
            logTeeStoreDifference("publishingIncrement failed!");
    }
    return first;
}

// The setter reaches every store, so that the getter above finds equal values and logs no
// difference.
void ASTee::publishingIncrement(uint32_t increment) {
    logTeeStoreOperation("publishingIncrement");
    for (const CountedPointer<LocalStore>& store : snapshot())
        store->publishingIncrement(increment);
}

void ASTee::flushCache(unsigned flags) {
    logTeeStoreOperation("flushCache");
    for (const CountedPointer<LocalStore>& store : snapshot())
        store->flushCache(flags);
}

// The starting value matters only for a tee without stores, which reports itself as not writeable;
// with stores, the primary decides.
bool ASTee::isWriteable() const {
    logTeeStoreOperation("isWriteable");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    bool first = false;
    for (size_t i = 0; i < stores.size(); ++i) {
        const bool answer = stores[i]->isWriteable();
        if (i == 0)
            first = answer;
    }
    return first;
}

// Removes from every store even when the primary reports failure. With no stores the result is
// false.
bool ASTee::remove(const FileVer& ver) {
    logTeeStoreOperation("remove");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    bool first = false;
    for (size_t i = 0; i < stores.size(); ++i) {
        const bool answer = stores[i]->remove(ver);
        if (i == 0)
            first = answer;
        else if (answer != first)
            logTeeStoreDifference("remove failed!");
    }
    return first;
}

bool ASTee::files(const QXString<char>& dir, std::vector<QXString<char>>& out) {
    logTeeStoreOperation("files");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    bool first = false;
    for (size_t i = 0; i < stores.size(); ++i) {
        if (i == 0) {
            first = stores[i]->files(dir, out);
        } else {
            std::vector<QXString<char>> scratch;
            // Only the success flags are compared. Two stores that both succeed with different
            // names leave no line in the log.
            if (stores[i]->files(dir, scratch) != first)
                logTeeStoreDifference("files failed!");
        }
    }
    return first;
}

bool ASTee::done(const std::vector<CountedPointer<AssetFileHandle>>& handles) {
    logTeeStoreOperation("done");
    const std::vector<CountedPointer<LocalStore>> stores = snapshot();
    // The tee keeps a file when its first store (the one it reads from) keeps it.
    bool kept = true;
    for (size_t i = 0; i < stores.size(); ++i) {
        // Each delegate finishes only the handles it made; a handle that did not come from this tee belongs
        // to no delegate and is passed to none.
        std::vector<CountedPointer<AssetFileHandle>> own;
        // Takes the i-th handle out of each tee handle. For two stores and one tee handle holding
        // a file and null, store 0 gets a list of one and store 1 an empty list; done is still
        // called on store 1.
        for (const CountedPointer<AssetFileHandle>& h : handles) {
            const auto* tee = dynamic_cast<const AssetFileHandleTee*>(h.get());
            if (!tee)
                continue;
            // Null here means that this store had no such file or that the handle has no entry at
            // this index; either way there is nothing for the store to finish.
            CountedPointer<AssetFileHandle> mine = tee->delegateAt(i);
            if (mine)
                own.push_back(std::move(mine));
        }
        const bool delegateKept = stores[i]->done(own);
        if (i == 0)
            kept = delegateKept;
    }
    return kept;
}

// Passes the notice to all stores in order; there is no answer to choose or compare.
void ASTee::requested(const FileVer& ver) {
    logTeeStoreOperation("requested");
    for (const CountedPointer<LocalStore>& store : snapshot())
        store->requested(ver);
}
