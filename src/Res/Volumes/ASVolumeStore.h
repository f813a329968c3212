// ASVolumeStore: a writable local store that caches asset files in a few large volume files
// ("vol_00000.bin", ...) listed by one index file ("vindex.bin"). A batch of files is stored by one done
// call: each file's bytes are appended as a record (length, bytes, trailer 0x01234567) at a volume's
// high-water mark, then their index records (size, name, revision, volume, offset, 0x0E) are appended to
// the index. Removal overwrites a record's size with zeros; such records are dropped when the index is
// pruned at the next synchronisation. Above a maximum total size, whole volumes are deleted, lowest numbers
// first, before a download group starts. A damaged index or volume is recovered from by rereading the index
// or, as a last resort, by emptying the store.
//
// Every integer of both files is little-endian, fixed-width. Thresholds are kept in 64 bits, so that limits
// of 4096 MB and more are what they say.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Res/Stores/LocalStore.h"
#include "Res/Volumes/ASVolumeStoreFile.h"
#include "Res/Volumes/VolumeRegistries.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/Mutex.h"

class ASVolumeStore : public LocalStore {
public:
    static constexpr uint32_t indexHeaderMagic = 0xFEDCBA97;
    static constexpr uint32_t indexFormatVersion = 2;
    static constexpr uint8_t indexEntryMagic = 0x0E;
    static constexpr uint32_t volumeRecordTrailer = 0x01234567;
    static constexpr uint32_t indexHeaderSize = 8;

    // Thresholds in megabytes: a new file goes into a volume only while the volume is smaller than
    // `volumeSizeThreshold` (0: no limit); above `maxSizeThreshold` in total (0: never) whole volumes are
    // collected. Makes the directory and synchronises with it.
    ASVolumeStore(const QXString<char>& path, unsigned volumeSizeThreshold, unsigned maxSizeThreshold);
    ~ASVolumeStore() override;

    // Registers the maker of the "volume" store type with the store factory ("Path", "VolumeSizeThreshold",
    // "MaxSizeThreshold").
    static void registerStoreKind();

    // Collects volumes while the store is above its maximum, then takes from the group's wanted list every
    // file held here at the wanted revision or a later one (validating groups open each file instead).
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override;
    // The current copy of ver's name read whole, when its revision is at least ver's; a damaged record
    // empties the store and gives null. The current copy is the most recently stored one the publisher
    // made: a copy at a revision the publisher's digests do not list (of a name they list) is passed over,
    // here and in preLoad, so that the cache neither shows nor serves to peers a revision that was never
    // published.
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) override;
    // A new, empty handle to fill and pass to done; null when that name and revision is stored already.
    CountedPointer<AssetFileHandle> create(const FileVer& ver) override;
    bool isWriteable() const override;
    bool remove(const FileVer& ver) override;
    bool files(const QXString<char>& dir, std::vector<QXString<char>>& out) override;
    bool allFiles(FileVerRegistry& out) override;
    void Purge() override;
    // Stores every non-empty handle of the batch (handles from this store's create holding exactly their
    // declared size; others are refused and logged). False when the batch is not kept: the drive refused a
    // write (logged with the reason; a full, read-only or failing drive is not written again this run, and
    // the log says so once), or a file found no room.
    bool done(const std::vector<CountedPointer<AssetFileHandle>>& handles) override;

    LocalFailure refusal() const override;

    // One garbage-collection pass: deletes the lowest volume not in use when the store is above its maximum.
    void garbageCollectSingleVolume(bool& collected, bool& failed);

    const QXString<char>& storeDirectory() const noexcept { return m_directory; }
    QXString<char> whereText() const override { return "this computer's cache in " + m_directory; }
    const QXString<char>& indexPath() const noexcept { return m_indexPath; }
    uint64_t volumeSizeThreshold() const noexcept { return m_volumeThreshold; }
    uint64_t maxSizeThreshold() const noexcept { return m_maxThreshold; }
    uint32_t maxVolumeIndex() const noexcept { return m_maxVolumeIndex; }
    uint32_t maxVolumeOffset() const noexcept { return m_maxVolumeOffset; }
    // Copies of the registries' state, taken under the lock (for tests and tools).
    uint32_t indexEnd();
    std::map<uint32_t, uint64_t> highWaterMarks();
    std::map<uint32_t, bool> volumesInUse();
    std::vector<FileRegistry::Entry> entriesOf(const QXString<char>& name);

    // Index file operations (the store lock is held by the callers that need it).
    void readIndexFromFile(bool& indexRead, bool& hasInvalidated, uint32_t& indexEnd);
    bool writeNewIndexToFile(const QXString<char>& path, uint32_t& indexEnd);
    bool appendIndexBlobToFile(MemStorage& blob, const QXString<char>& path);
    bool
    markInvalidatedIndexEntriesToFile(const std::map<uint32_t, const FileRegistry::Entry*>& entries) const;
    // Appends one index record to `out`.
    static void writeIndexRecord(Storage& out, const FileRegistry::Entry& entry);

    struct VolumeCreateWork {
        QXString<char> path;
    };
    // The batch's records for one volume, written back to back from `start`. Small files and the records'
    // length and trailer words are copied into `block`; the bytes of large files are written from their
    // handles (which the batch holds), so that a large batch is not copied once more in memory.
    struct VolumeWriteWork {
        static constexpr uint32_t kCopyLimit = 64 * 1024;
        struct Segment {
            const unsigned char* external = nullptr; // null: block bytes from `begin`
            uint64_t begin = 0;
            uint64_t length = 0;
        };
        VolumeRegistry::Entry* volume = nullptr;
        uint32_t start = 0;
        MemStorage block{true};
        std::vector<Segment> segments;
        // Appends bytes: copied into the block, or (`borrow`) referred to where they are.
        void append(const unsigned char* data, uint64_t length, bool borrow);
    };
    struct IndexWork {
        uint32_t start = 0;
        MemStorage block{true};
    };

private:
    // The copy open and preLoad serve for `atLeast` (the store lock held): the most recently stored copy of
    // the name that the publisher's digests admit, when its revision is at least `atLeast`; else null.
    const FileRegistry::Entry* currentCopy(const QXString<char>& name, uint32_t atLeast) const;
    // Rebuilds the registries from the index: a new index when it is unusable, a pruned one when it holds
    // invalidated records.
    void syncWithFileSystem();
    bool pruneIndex();
    void resetFromFile();
    void purgeLocked();
    bool processWorkVolumeCreate(std::vector<VolumeCreateWork>& work, LocalFailure& why);
    bool processWorkVolumeWrite(std::map<QXString<char>, VolumeWriteWork>& work, LocalFailure& why);
    bool processWorkIndexWrite(IndexWork& work, LocalFailure& why);
    // Stops writing to a drive that refuses writes for good (full, read-only, failing; other failures are
    // tried again with the next batch) and says once in the log that this run keeps downloads in memory.
    void refuseWrites(const LocalFailure& why);
    // Why a handle of a batch cannot be stored, or null.
    const char* refusal(const AssetFileHandle& handle) const;

    mutable QX::Mutex m_storeLock;
    QXString<char> m_directory;
    QXString<char> m_indexPath;
    uint32_t m_indexEnd = 0;
    uint64_t m_volumeThreshold = 0;
    uint64_t m_maxThreshold = 0;
    uint32_t m_maxVolumeIndex = 1;
    uint32_t m_maxVolumeOffset = 0xFFFFFFFF;
    FileRegistry m_files;
    VolumeRegistry m_volumes;
    LocalFailure m_refused; // why the drive refuses this store's writes for the rest of the run
};
