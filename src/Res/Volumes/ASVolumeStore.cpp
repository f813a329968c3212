/*
 * Packs downloaded files into volume files and keeps an index file that tells which volume and
 * offset hold each name and revision. The index is read into two registries, m_files and
 * m_volumes, and lookups are answered from these. done turns a batch of in-memory handles into
 * records, writing the volumes first and the index last. Failures are met by reading the index
 * again or by emptying the store, and a lasting drive failure ends writing for the run.
 * m_storeLock guards this shared state: helpers such as purgeLocked and resetFromFile run with it
 * held.
 */
#include "Res/Volumes/ASVolumeStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <unistd.h>

#include "Res/Integrity/ContentDigests.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Manager/AssetStoreReport.h"
#include "Res/Stores/AssetGroup.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Files/IPath.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

using VolumeStoreClock = std::chrono::steady_clock;

// The time since `start` in the unit that suits it ("850 us", "12.5 ms", "3.25 s").
QXString<char> volumeStoreElapsed(VolumeStoreClock::time_point start) {
    // Counted in microseconds: 12500 takes the middle branch and prints as "12.5 ms", since %.3g
    // keeps three significant digits.
    const double us = std::chrono::duration<double, std::micro>(VolumeStoreClock::now() - start).count();
    char text[48];
    if (us < 1000.0)
        std::snprintf(text, sizeof text, "%.0f us", us);
    else if (us < 1000000.0)
        std::snprintf(text, sizeof text, "%.3g ms", us / 1000.0);
    else
        std::snprintf(text, sizeof text, "%.3g s", us / 1000000.0);
    return QXString<char>(text);
}

// Reads exactly `length` bytes or throws IException 0x1002 (with the system's reason when the read failed).
void readVolumeBytes(IFileUnix& file, unsigned char* into, uint64_t length) {
    // One read may return fewer bytes than asked for, so the loop goes on until the length is used
    // up; a result of 0 means the file ended too soon.
    while (length > 0) {
        const int64_t got = file.read(into, length);
        if (got < 0)
            throw IException(IException::kFileHeader,
                             "Cannot read the volume file " + LocalFailure::last(file.filename()).text());
        if (got == 0)
            throw IException(IException::kFileHeader, "Short read in volume file");
        into += got;
        length -= uint64_t(got);
    }
}

// Stores the least significant byte first whatever the machine's own order, the layout
// volumeWordAt reads back: 0x01020304 becomes 04 03 02 01.
void putVolumeStoreWord(unsigned char* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

// The inverse of putVolumeStoreWord. Each byte is widened to unsigned before its shift, so a top
// byte of 0x80 or more does not pass through a signed int.
uint32_t volumeWordAt(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

QXString<char> volumeSetting(const VDictionary& settings, const char* key) {
    auto found = settings.find(QXString<char>(key));
    return found == settings.end() ? QXString<char>() : found->second.toString();
}

// A missing or null setting gives the fallback, while a stated 0 stays 0; for MaxSizeThreshold
// that means no garbage collection.
unsigned volumeSettingNumber(const VDictionary& settings, const char* key, unsigned fallback) {
    auto found = settings.find(QXString<char>(key));
    if (found == settings.end() || found->second.isNull())
        return fallback;
    const long long value = found->second.toInt64();
    // Clamped instead of merely cast: -1 becomes 0 and 5000000000 becomes 4294967295.
    return value < 0 ? 0u : static_cast<unsigned>(std::min<long long>(value, 0xFFFFFFFFll));
}

} // namespace

ASVolumeStore::ASVolumeStore(const QXString<char>& path, unsigned volumeSizeThreshold,
                             unsigned maxSizeThreshold) {
    m_directory = IDir::absolutePath(path);
    // Paths are built by plain joining, so the directory must end in a slash.
    if (m_directory.empty() || m_directory.back() != '/')
        m_directory += "/";
    // A directory that cannot be made does not fail the constructor. If the failure is a lasting
    // one, done turns batches away from the start.
    if (!IDir::makeDir(m_directory))
        refuseWrites(LocalFailure::last(m_directory));
    m_indexPath = m_directory + "vindex" + ".bin";
    // The thresholds come in MiB: 10 becomes 10485760 bytes. They are widened before the shift
    // because 4096 MiB no longer fits 32 bits.
    m_volumeThreshold = uint64_t(volumeSizeThreshold) << 20;
    m_maxThreshold = uint64_t(maxSizeThreshold) << 20;
    // With 10 MiB volumes the limits become volume number 409 and offset 104857600. A threshold of
    // 0 must skip this block, which divides by it, and leaves the members' initial values.
    if (m_volumeThreshold != 0) {
        // Plausibility limits for index records: the volumes of 4 GiB in all, at offsets within ten volume
        // sizes (and 32 bits).
        m_maxVolumeIndex = std::max<uint32_t>(1, static_cast<uint32_t>(0xFFFFFFFFull / m_volumeThreshold));
        m_maxVolumeOffset = static_cast<uint32_t>(std::min<uint64_t>(m_volumeThreshold * 10, 0xFFFFFFFFull));
    }
    // The smallest nonzero threshold, 1 MiB, gives 4095, so this cap matters only when the
    // threshold is 0 and the initial value stands.
    m_maxVolumeIndex = std::min<uint32_t>(m_maxVolumeIndex, 0xFFFF);
    QX::MutexLock hold(m_storeLock);
    syncWithFileSystem();
}

ASVolumeStore::~ASVolumeStore() = default;

void ASVolumeStore::registerStoreKind() {
    AssetStoreMgr::registerStoreKind("volume", [](const AssetStoreMgr::StoreKindArgs& args) -> AssetStore* {
        return new ASVolumeStore(volumeSetting(args.settings, "Path"),
                                 volumeSettingNumber(args.settings, "VolumeSizeThreshold", 10),
                                 volumeSettingNumber(args.settings, "MaxSizeThreshold", 0));
    });
}

bool ASVolumeStore::isWriteable() const {
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Synchronisation with the directory

void ASVolumeStore::syncWithFileSystem() {
    // Starting from empty registries is also what undoes a failed batch: entries that done had
    // planned vanish unless their records reached the index. The caller holds m_storeLock.
    m_files.clear();
    m_volumes.clear();
    m_indexEnd = 0;
    QX_LOG(AppLog::kInfo, "Download", "ASVolumeStore", "syncWithFileSystem", "Reading cache index file...");
    auto start = VolumeStoreClock::now();
    bool indexRead = false;
    bool hasInvalidated = false;
    readIndexFromFile(indexRead, hasInvalidated, m_indexEnd);
    QX_LOG(AppLog::kInfo, "Download", "ASVolumeStore", "syncWithFileSystem",
           "--> Time reading cache index file = " << volumeStoreElapsed(start));
    // An index that could not be read is replaced by a new one; writes are refused only if that
    // fails as well, for a lasting reason.
    if (!indexRead) {
        if (!writeNewIndexToFile(m_indexPath, m_indexEnd)) {
            const LocalFailure why = LocalFailure::last(m_indexPath);
            QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "syncWithFileSystem",
                   "Could not read or write cache index file. Won't be able to create local cache: "
                       << why.text());
            refuseWrites(why);
        }
        return;
    }
    // Records marked invalid by remove or by garbage collection stay in the index file until this
    // rewrite leaves them out. A failed prune keeps the old index and merely skips the size
    // message.
    if (hasInvalidated && !pruneIndex())
        return;
    QX_LOG(AppLog::kInfo, "Download", "ASVolumeStore", "syncWithFileSystem",
           "--> Cache size estimated at = " << m_volumes.totalHighWater() << " bytes, across "
                                            << m_volumes.volumes().size() << " volumes.");
}

// Writes the live entries to a temporary index and renames it over the old one. Each false return
// comes before the registries are cleared, so the store goes on with the old index and its old
// positions.
bool ASVolumeStore::pruneIndex() {
    QX_LOG(AppLog::kInfo, "Download", "ASVolumeStore", "syncWithFileSystem", "Pruning cache index file...");
    const auto start = VolumeStoreClock::now();
    const QXString<char> temporary = m_indexPath + ".temp";
    // Kept apart from m_indexEnd, which must go on describing the old index if pruning fails.
    uint32_t temporaryEnd = 0;
    if (!writeNewIndexToFile(temporary, temporaryEnd)) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "syncWithFileSystem",
               "Recoverable error - could not create temp cache index file for pruning: "
                   << LocalFailure::last(temporary).text());
        IFile::remove(temporary);
        return false;
    }
    // Keyed by index position, so the surviving records keep their order in the new file.
    std::map<uint32_t, FileRegistry::Entry*> all;
    m_files.GatherAllEntries(all);
    MemStorage blob(true);
    blob.m_compactInts = false;
    for (const auto& [position, entry] : all)
        writeIndexRecord(blob, *entry);
    if (!appendIndexBlobToFile(blob, temporary)) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "syncWithFileSystem",
               "Recoverable error - could not append entry blob to index file for pruning: "
                   << LocalFailure::last(temporary).text());
        IFile::remove(temporary);
        return false;
    }
    // The rename replaces the old index in one step, so that no moment leaves the store without one.
    if (!IFile::rename(temporary, m_indexPath)) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "syncWithFileSystem",
               "Recoverable error - could not rename temp index file during pruning: "
                   << LocalFailure::last(temporary).text());
        IFile::remove(temporary);
        return false;
    }
    // Dropping records moves those behind them, and remove marks a record by its indexPosition.
    // Everything is therefore read back from the new file, so that the positions in memory match
    // it.
    m_files.clear();
    m_volumes.clear();
    m_indexEnd = 0;
    bool indexRead = false;
    bool hasInvalidated = false;
    readIndexFromFile(indexRead, hasInvalidated, m_indexEnd);
    if (!indexRead && !writeNewIndexToFile(m_indexPath, m_indexEnd)) {
        const LocalFailure why = LocalFailure::last(m_indexPath);
        QX_LOG(
            AppLog::kError, "Download", "ASVolumeStore", "syncWithFileSystem",
            "Could not read or write cache index file. Won't be able to create local cache: " << why.text());
        refuseWrites(why);
    }
    QX_LOG(AppLog::kInfo, "Download", "ASVolumeStore", "syncWithFileSystem",
           "--> Time pruning cache index file = " << volumeStoreElapsed(start));
    return true;
}

void ASVolumeStore::resetFromFile() {
    syncWithFileSystem();
}

// Needs m_storeLock held. It destroys the registries' contents, so pointers obtained from m_files
// or m_volumes must not be used after it.
void ASVolumeStore::purgeLocked() {
    for (auto& [number, entry] : m_volumes.volumes()) {
        // Closed before removal, because on Unix a deleted file keeps its disk space while it is
        // still open.
        entry.file->close();
        IFile::remove(entry.path);
    }
    m_files.clear();
    m_volumes.clear();
    m_indexEnd = 0;
    // The emptied index has to be on disk before the sync, which would otherwise read the old
    // records back.
    writeNewIndexToFile(m_indexPath, m_indexEnd);
    syncWithFileSystem();
}

void ASVolumeStore::Purge() {
    QX::MutexLock hold(m_storeLock);
    purgeLocked();
}

// ---------------------------------------------------------------------------------------------------------
// Reading

const FileRegistry::Entry* ASVolumeStore::currentCopy(const QXString<char>& name, uint32_t atLeast) const {
    // The pointer returned leads into m_files: it holds only under the lock and until the registry
    // changes.
    const std::vector<FileRegistry::Entry>* entries = m_files.find(name);
    if (entries == nullptr)
        return nullptr;
    // This relies on entries standing in rising order of revision: the first published one from
    // the back decides. With 3, 5 and 7 held and 7 not published, a request for 4 gets 5, and a
    // request for 6 gets null.
    for (auto copy = entries->rbegin(); copy != entries->rend(); ++copy)
        if (ContentDigests::published(copy->name, copy->revision))
            return copy->revision >= atLeast ? &*copy : nullptr;
    return nullptr;
}

CountedPointer<AssetFileHandle> ASVolumeStore::open(const FileVer& ver, bool) {
    // The whole file is read into the handle's own buffer under this lock, so later reads of the
    // handle need neither the volume nor the lock. The flag for partial copies goes unused, as a
    // record holds a whole file.
    QX::MutexLock hold(m_storeLock);
    const FileRegistry::Entry* entry = currentCopy(ver.name, ver.revision);
    if (entry == nullptr)
        return nullptr;
    VolumeRegistry::Entry* volume = m_volumes.find(entry->volume);
    if (volume == nullptr)
        return nullptr;
    auto* file = new ASVolumeStoreFile(entry->name, entry->revision, entry->size);
    CountedPointer<AssetFileHandle> handle(file); // takes the creation reference
    try {
        // A volume marked in use is passed over by garbageCollectSingleVolume.
        volume->inUse = true;
        volume->openVolumeIfNeeded(false);
        // The offset leads to a record made of a 4-byte length, the contents and a 4-byte trailer,
        // so a 1000-byte file takes 1008 bytes.
        if (!volume->file->seek(entry->offset, IFile::SeekStart))
            throw IException(IException::kFileHeader, "Could not seek in volume file");
        unsigned char word[4];
        readVolumeBytes(*volume->file, word, 4);
        // The record's length is the index's size for every record the store wrote; anything else is
        // damage, and would otherwise size an allocation from the file.
        if (volumeWordAt(word) != entry->size)
            throw IException(IException::kFileHeader, "Invalid size in volume entry");
        // The record and its trailer must lie within the volume file: a damaged index and record could
        // otherwise agree on gigabytes and size the allocation below.
        const int64_t here = volume->file->tell();
        if (here < 0 || !volume->file->seek(0, IFile::SeekEnd))
            throw IException(IException::kFileHeader, "Could not seek in volume file");
        const int64_t end = volume->file->tell();
        // The length word is already behind us, so 1000 bytes of contents need at least 1004 more,
        // the last 4 for the trailer.
        if (end < here || uint64_t(end - here) < uint64_t(entry->size) + 4)
            throw IException(IException::kFileHeader, "Volume entry runs past the end of its volume file");
        // Finding the end moved the file position, so it is put back to the first byte of the
        // contents.
        if (!volume->file->seek(here, IFile::SeekStart))
            throw IException(IException::kFileHeader, "Could not seek in volume file");
        ByteString& bytes = file->buffer();
        bytes.resize(entry->size);
        readVolumeBytes(*volume->file, bytes.data(), bytes.size());
        readVolumeBytes(*volume->file, word, 4);
        // A wrong trailer means that the record was not written to its end or that the offset does
        // not lead to a record.
        if (volumeWordAt(word) != volumeRecordTrailer)
            throw IException(IException::kFileHeader, "Invalid magic number in volume entry");
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "open", "Exception reading file entry: " << e);
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "open",
               "Found errors reading from local cache (volume store). Resetting from file.");
        // Noted before the purge, which destroys the entry that volume points to.
        AssetStoreReport::noteDamaged(volume->path, "the cache of downloaded lessons");
        // One unreadable record costs the whole cache: the registered volumes are deleted, and the
        // caller gets null as if the file had not been held.
        purgeLocked();
        return nullptr;
    }
    // Reached only after the length, contents and trailer were all read and matched.
    file->setComplete();
    return handle;
}

// Collection runs before the wanted list is examined, so an entry is struck off only for a copy
// that survived it.
void ASVolumeStore::preLoad(AssetStoreChain& chain, AssetGroup& group) {
    bool collected = false;
    bool failed = false;
    do {
        // Takes the lock itself and drops at most one volume a round. The rounds end when the
        // total is within the limit, when no unused volume is left, or on a failure.
        garbageCollectSingleVolume(collected, failed);
    } while (collected && !failed);
    // After a failed marking the index file may differ from the registries, so they are read from
    // it again.
    if (failed) {
        QX::MutexLock hold(m_storeLock);
        resetFromFile();
    }
    // A validating group needs the bytes themselves, so the base class opens each file. This must
    // come before the lock below, because open and remove take it on their own. For other groups
    // the registry answers without reading a volume.
    if (group.validate()) {
        LocalStore::preLoad(chain, group);
        return;
    }
    QX::MutexLock hold(m_storeLock);
    std::list<FileVer>& wanted = group.wanted();
    for (auto it = wanted.begin(); it != wanted.end();) {
        if (!group.continueWorking())
            break;
        const FileRegistry::Entry* entry = currentCopy(it->name, it->revision);
        if (entry == nullptr) {
            ++it;
            continue;
        }
        // The mark keeps the volume from being collected between this answer and the time the file
        // is opened.
        if (VolumeRegistry::Entry* volume = m_volumes.find(entry->volume))
            volume->inUse = true;
        it = wanted.erase(it);
    }
}

bool ASVolumeStore::files(const QXString<char>& dir, std::vector<QXString<char>>& out) {
    // dir is compared as a plain prefix: "snd/" matches both "snd/a.wav" and "snd/old/b.wav", and
    // an empty dir matches every name. The answer is true even when nothing matches.
    QX::MutexLock hold(m_storeLock);
    // The registry's names are in byte order, one key per name.
    for (const auto& [name, entries] : m_files.names())
        if (name.compare(0, dir.size(), dir) == 0)
            out.push_back(IPath::fileName(name));
    return true;
}

bool ASVolumeStore::allFiles(FileVerRegistry& out) {
    // Emptied first, so the result reflects this store alone; false then means that the store
    // holds nothing.
    out.clear();
    QX::MutexLock hold(m_storeLock);
    for (const auto& [name, entries] : m_files.names())
        for (const FileRegistry::Entry& entry : entries)
            out.addOrUpdateEntry(entry);
    return !out.empty();
}

// ---------------------------------------------------------------------------------------------------------
// Writing

CountedPointer<AssetFileHandle> ASVolumeStore::create(const FileVer& ver) {
    // Null for a revision already registered keeps a held file from being stored a second time.
    // Another revision of the name gets a new handle, whose bytes stay in memory until done writes
    // them.
    QX::MutexLock hold(m_storeLock);
    if (const std::vector<FileRegistry::Entry>* entries = m_files.find(ver.name))
        for (const FileRegistry::Entry& entry : *entries)
            if (entry.revision == ver.revision)
                return nullptr;
    return CountedPointer<AssetFileHandle>(new ASVolumeStoreFile(ver.name, ver.revision, ver.size));
}

// Gives the reason against storing a handle, or null when there is none. The type test comes first
// because done casts the handle without a check of its own afterwards.
const char* ASVolumeStore::refusal(const AssetFileHandle& handle) const {
    const auto* file = dynamic_cast<const ASVolumeStoreFile*>(&handle);
    if (file == nullptr)
        return "not a handle of this store";
    // done copies as many bytes as the declared size from the buffer, so a shorter buffer would be
    // read past its end.
    if (file->buffer().size() != file->size())
        return "its bytes differ in length from its declared size";
    const QXString<char>& name = file->filename();
    if (name.empty() || name.size() > 255)
        return "its name does not have 1 to 255 bytes";
    return nullptr;
}

// Plans the whole batch in memory, then writes it in three steps. Planning already changes both
// registries, which is why each failed step has to read them again or purge.
bool ASVolumeStore::done(const std::vector<CountedPointer<AssetFileHandle>>& handles) {
    QX::MutexLock hold(m_storeLock);
    // A drive that refused this store's writes refuses the next batch too: it is not tried again this run.
    if (m_refused.failed())
        return false;
    bool kept = true;
    int64_t currentVolume = -1;
    uint32_t indexEnd = m_indexEnd;
    std::vector<VolumeCreateWork> creates;
    std::map<QXString<char>, VolumeWriteWork> writes;
    IndexWork indexWork;
    indexWork.start = m_indexEnd;
    indexWork.block.m_compactInts = false;
    for (const CountedPointer<AssetFileHandle>& handle : handles) {
        // Null handles, empty files and the handles refused below are passed over without clearing
        // kept, so they do not make the batch count as lost.
        if (!handle || handle->size() == 0)
            continue;
        if (const char* why = refusal(*handle)) {
            QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "done",
                   "Not storing " << handle->filename() << " revision " << handle->revision() << ": " << why);
            continue;
        }
        const auto& file = static_cast<const ASVolumeStoreFile&>(*handle);
        const uint32_t size = file.size();
        const QXString<char> name = file.filename();
        uint32_t volumeNumber = 0;
        uint32_t offset = 0;
        // The 8 extra bytes are the length word and the trailer around the contents.
        m_volumes.CalcNewFileVolumeLocation(m_volumeThreshold, currentVolume, volumeNumber, offset,
                                            uint64_t(size) + 8);
        // An index record takes the name's length plus 16 bytes: a 20-byte name at index end 100
        // ends at 136. The 64-bit sum lets the next test see an end beyond 32 bits.
        const uint64_t recordEnd = uint64_t(indexEnd) + name.size() + 16;
        // These are the limits the constructor sets for plausible index records, so no record is
        // written that they would rule out.
        if (volumeNumber > m_maxVolumeIndex || offset > m_maxVolumeOffset || recordEnd > 0xFFFFFFFFull) {
            QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "done",
                   "Not storing " << name << " revision " << file.revision()
                                  << ": the cache has no room in volume " << volumeNumber << " at "
                                  << offset);
            currentVolume = -1;
            // The rest of the batch is still tried; the false result tells the caller that not
            // everything was kept.
            kept = false;
            continue;
        }
        bool created = false;
        bool exists = false;
        VolumeRegistry::Entry* volume =
            m_volumes.FindOrCreateEntry(m_directory, volumeNumber, created, exists);
        // The new volume's file is only queued here, so nothing touches the disk until the whole
        // batch is planned.
        if (created) {
            volume->inUse = true;
            creates.push_back(VolumeCreateWork{volume->path});
        }
        const FileRegistry::Entry entry(FileVer(name, file.revision(), size), indexEnd, volumeNumber, offset);
        m_files.AddUniqueEntry(entry);
        // Raised at once, so the registry already counts this file when the next one is placed:
        // 1000 bytes at offset 5000 lift the mark to 6008.
        volume->highWater = std::max<uint64_t>(volume->highWater, uint64_t(offset) + size + 8);
        // Each volume gets one run of bytes, starting at the offset of its first file in this
        // batch. This relies on further files for that volume being placed directly behind one
        // another.
        auto [work, added] = writes.try_emplace(volume->path);
        if (added) {
            work->second.volume = volume;
            work->second.start = offset;
            work->second.block.m_compactInts = false;
        }
        VolumeWriteWork& write = work->second;
        unsigned char word[4];
        putVolumeStoreWord(word, size);
        write.append(word, 4, false);
        // Contents above kCopyLimit are not copied but read from the handle's buffer at write
        // time; the caller's handles keep that buffer alive until then.
        write.append(file.buffer().data(), size, size > VolumeWriteWork::kCopyLimit);
        putVolumeStoreWord(word, volumeRecordTrailer);
        write.append(word, 4, false);
        // Records are added in the order in which indexEnd counts them, so each lands at its
        // entry's indexPosition.
        writeIndexRecord(indexWork.block, entry);
        indexEnd = static_cast<uint32_t>(recordEnd);
    }
    if (writes.empty())
        return kept;
    m_indexEnd = indexEnd;
    LocalFailure why;
    // The index comes last on purpose: a stop before it leaves bytes that no record points to,
    // instead of records that point to missing bytes.
    if (!processWorkVolumeCreate(creates, why)) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "done",
               "Found errors writing new volume to local cache (" << why.reason()
                                                                  << "). Resetting from file.");
        // The planned entries never reached the index, so reading it again drops them from the
        // registries.
        resetFromFile();
        refuseWrites(why);
        return false;
    }
    if (!processWorkVolumeWrite(writes, why)) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "done",
               "Found errors writing data to existing volume to local cache (" << why.reason()
                                                                               << "). Resetting from file.");
        resetFromFile();
        refuseWrites(why);
        return false;
    }
    if (!processWorkIndexWrite(indexWork, why)) {
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "done",
               "Found errors writing to index for local cache (volume store) (" << why.reason()
                                                                                << "). Purging cache.");
        // The index itself may now be partly written, so it is not read back as after the earlier
        // failures: volumes and index go together.
        purgeLocked();
        refuseWrites(why);
        return false;
    }
    // Files written whole again: what was noted damaged in this cache is mended as far as it is fetched anew.
    AssetStoreReport::mended(m_indexPath);
    for (const auto& [number, entry] : m_volumes.volumes())
        AssetStoreReport::mended(entry.path);
    return kept;
}

LocalFailure ASVolumeStore::refusal() const {
    QX::MutexLock hold(m_storeLock);
    return m_refused;
}

void ASVolumeStore::refuseWrites(const LocalFailure& why) {
    // A passing failure leaves the store open to the next batch. Only the first lasting one is
    // recorded, so the notice about the drive is given once.
    if (!why.lasts() || m_refused.failed())
        return;
    m_refused = why;
    why.noteDrive("cache", "This run keeps what it downloads in memory.");
}

// Lists the bytes to write in file order, as segments that are either copied into block or
// borrowed from the caller. Borrowed memory must stay valid until processWorkVolumeWrite has run.
void ASVolumeStore::VolumeWriteWork::append(const unsigned char* data, uint64_t length, bool borrow) {
    if (length == 0)
        return;
    if (borrow) {
        segments.push_back(Segment{data, 0, length});
        return;
    }
    // A copied segment is remembered by its offset in the block, since the buffer may move as it
    // grows.
    const uint64_t begin = block.m_buffer.size();
    block.WriteRaw(data, static_cast<unsigned int>(length));
    // Neighbouring copies merge: between two borrowed contents, the trailer of one file and the
    // length word of the next become a single 8-byte write.
    if (!segments.empty() && segments.back().external == nullptr &&
        segments.back().begin + segments.back().length == begin)
        segments.back().length += length;
    else
        segments.push_back(Segment{nullptr, begin, length});
}

bool ASVolumeStore::processWorkVolumeCreate(std::vector<VolumeCreateWork>& work, LocalFailure& why) {
    for (const VolumeCreateWork& create : work) {
        // Only the file's existence is settled here; processWorkVolumeWrite writes the data
        // through the volume's own file object.
        IFileUnix file(create.path, IFile::WriteOnly, IFile::CreateAlways, IFile::SeekStart);
        if (!file.isOpen()) {
            why = LocalFailure::last(create.path);
            QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "processWorkVolumeCreate",
                   "Caught exception creating file: " << why.text());
            return false;
        }
    }
    return true;
}

bool ASVolumeStore::processWorkVolumeWrite(std::map<QXString<char>, VolumeWriteWork>& work,
                                           LocalFailure& why) {
    for (auto& [path, write] : work) {
        try {
            write.volume->openVolumeIfNeeded(true);
        } catch (const IException& e) {
            why = LocalFailure::last(path);
            QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "processWorkVolumeWrite",
                   "Exception writing to volume file: " << e << ": " << why.text());
            return false;
        }
        // The file object belongs to the volume's registry entry, which open also reads through,
        // so the position has to be set before writing.
        IFileUnix& file = *write.volume->file;
        if (!file.seek(write.start, IFile::SeekStart)) {
            why = LocalFailure::last(path);
            QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "processWorkVolumeWrite",
                   "Could not seek in volume file: " << why.text());
            return false;
        }
        for (const VolumeWriteWork::Segment& segment : write.segments) {
            const unsigned char* bytes =
                segment.external != nullptr ? segment.external : write.block.m_buffer.data() + segment.begin;
            if (file.write(bytes, segment.length) != int64_t(segment.length)) {
                // The reason is taken before the logging and the truncation, which could change
                // the system's last error.
                why = LocalFailure::last(path);
                QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "processWorkVolumeWrite",
                       "Could not write all bytes to volume: " << why.text());
                // What did get written past the old end is no record: the volume is cut back to it.
                (void)::truncate(path.c_str(), static_cast<off_t>(write.start));
                return false;
            }
        }
        // Flushed here so that a failure to pass the bytes on shows before the index is written.
        if (!file.flush()) {
            why = LocalFailure::last(path);
            QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "processWorkVolumeWrite",
                   "Could not flush volume file: " << why.text());
            return false;
        }
    }
    return true;
}

bool ASVolumeStore::processWorkIndexWrite(IndexWork& work, LocalFailure& why) {
    // The index must already exist, as syncWithFileSystem makes one. If it has vanished this
    // fails, and done then purges the store.
    IFileUnix file(m_indexPath, IFile::WriteOnly, IFile::OpenExisting, IFile::SeekStart);
    if (!file.isOpen()) {
        why = LocalFailure::last(m_indexPath);
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "processWorkIndexWrite",
               "Could not open invalid index file: " << why.text());
        return false;
    }
    const ByteString& bytes = work.block.m_buffer;
    // The batch's records go out in one write at the old end of the index, the position from which
    // their indexPosition values were counted.
    if (!file.seek(work.start, IFile::SeekStart) ||
        file.write(bytes.data(), bytes.size()) != int64_t(bytes.size())) {
        why = LocalFailure::last(m_indexPath);
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "processWorkIndexWrite",
               "Exception writing index file: " << why.text());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Removal and garbage collection

bool ASVolumeStore::remove(const FileVer& ver) {
    // Only the exact revision is removed. Its index record is marked invalid, while its bytes stay
    // in the volume until that volume is collected or purged.
    QX::MutexLock hold(m_storeLock);
    const std::vector<FileRegistry::Entry>* entries = m_files.find(ver.name);
    if (entries == nullptr)
        return false;
    for (const FileRegistry::Entry& entry : *entries) {
        if (entry.revision != ver.revision)
            continue;
        // Copied because RemoveEntry changes the list that entry refers to; for the same reason
        // the loop is left right after it.
        const FileRegistry::Entry copy = entry;
        // The file is marked first: if that fails, the entry also stays in memory.
        if (!markInvalidatedIndexEntriesToFile({{copy.indexPosition, &copy}}))
            return false;
        m_files.RemoveEntry(copy);
        return true;
    }
    return false;
}

// Drops at most one volume, and only when the high-water marks add up to more than the limit. Both
// flags stay false when there is nothing to do or when every volume is in use, so the store can
// remain above its limit.
void ASVolumeStore::garbageCollectSingleVolume(bool& collected, bool& failed) {
    collected = false;
    failed = false;
    QX::MutexLock hold(m_storeLock);
    if (m_maxThreshold == 0 || m_volumes.empty() || m_volumes.totalHighWater() <= m_maxThreshold)
        return;
    VolumeRegistry::Entry* victim = nullptr;
    // The first unused volume in the registry's order is taken; neither its size nor its last use
    // is weighed.
    for (auto& [number, entry] : m_volumes.volumes()) {
        if (!entry.inUse) {
            victim = &entry;
            break;
        }
    }
    if (victim == nullptr)
        return;
    const auto start = VolumeStoreClock::now();
    victim->file->close();
    std::map<uint32_t, const FileRegistry::Entry*> gathered;
    m_files.GatherEntriesByVolume(victim->volume, gathered);
    // Records are invalidated before the volume is deleted; the other order could leave valid
    // records for a file that is gone.
    if (!markInvalidatedIndexEntriesToFile(gathered)) {
        failed = true;
        return;
    }
    // gathered points into m_files, and removing entries changes those lists, so the entries are
    // copied out before the first removal.
    std::vector<FileRegistry::Entry> removed;
    removed.reserve(gathered.size());
    for (const auto& [position, entry] : gathered)
        removed.push_back(*entry);
    for (const FileRegistry::Entry& entry : removed)
        m_files.RemoveEntry(entry);
    // Copied because the erase below destroys the entry that victim points to.
    const QXString<char> path = victim->path;
    m_volumes.erase(victim->volume);
    // A failed deletion costs disk space only: no entry leads to the file any more, and the round
    // still counts as collected.
    if (!IFile::remove(path))
        QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "garbageCollectSingleVolume",
               "Recoverable error removing volume file: " << LocalFailure::last(path).text());
    QX_LOG(AppLog::kInfo, "Download", "ASVolumeStore", "garbageCollectSingleVolume",
           "--> Removed old cache volume. Time Spent = " << volumeStoreElapsed(start));
    collected = true;
}

// ---------------------------------------------------------------------------------------------------------
// State for tests and tools

uint32_t ASVolumeStore::indexEnd() {
    QX::MutexLock hold(m_storeLock);
    return m_indexEnd;
}

// The marks are copied under the lock, so the result is a snapshot that later batches do not
// change.
std::map<uint32_t, uint64_t> ASVolumeStore::highWaterMarks() {
    QX::MutexLock hold(m_storeLock);
    std::map<uint32_t, uint64_t> out;
    for (const auto& [number, entry] : m_volumes.volumes())
        out[number] = entry.highWater;
    return out;
}

std::map<uint32_t, bool> ASVolumeStore::volumesInUse() {
    QX::MutexLock hold(m_storeLock);
    std::map<uint32_t, bool> out;
    for (const auto& [number, entry] : m_volumes.volumes())
        out[number] = entry.inUse;
    return out;
}

std::vector<FileRegistry::Entry> ASVolumeStore::entriesOf(const QXString<char>& name) {
    QX::MutexLock hold(m_storeLock);
    const std::vector<FileRegistry::Entry>* entries = m_files.find(name);
    // Returned by value, because the pointer from find may be used only while the lock is held; an
    // unknown name gives an empty list.
    return entries == nullptr ? std::vector<FileRegistry::Entry>() : *entries;
}
