// ASContainer: a writable local store that keeps all its files in one data file (<base>.qxc) as records
// appended back to back, and describes them in an index file (<base>.qxi). The data file alone is
// authoritative: the index is deleted on the first change after it was written, written again when the store
// is flushed or destroyed, and rebuilt from the data file whenever it is missing, stale or damaged; a damaged
// tail of the data file is cut off, keeping every record before it.
//
// Data file: header (compact magic 0x01234567, compact version 1), then records: the name (4-byte length and
// bytes), a 28-byte header of fixed little-endian numbers (revision, bytes written, size, capacity, state,
// header offset, data offset) and a data area of `capacity` bytes.
//
// Locks: the index lock guards the tree, the pending and deprecated handles, the counters and the index file;
// the data lock guards the data file. The index lock is always taken first.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "Res/Container/ASContainerFile.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Threads/Mutex.h"

class MemStorage;
class Storage;
template <class T> class QXTimer;
class ITime;

class ASContainer : public LocalStore {
public:
    static constexpr uint32_t kDataMagic = 0x01234567;
    static constexpr uint32_t kIndexMagic = 0xFEDCBA97;
    static constexpr uint32_t kVersion = 1;
    // Longest name (and directory name) the files hold.
    static constexpr uint32_t kMaxName = 8192;
    // The record header: seven 4-byte numbers.
    static constexpr uint32_t kRecordHeader = 28;
    // Seconds between runs of the deprecation callback, and before the first.
    static constexpr uint32_t kDeprecationPeriod = 300;

    // A directory of the tree: subdirectories by component name, files by leaf name. Destroying it marks its
    // files invalid.
    class DirEntry {
    public:
        DirEntry();
        virtual ~DirEntry();
        DirEntry(const DirEntry&) = delete;
        DirEntry& operator=(const DirEntry&) = delete;
        // Marks every file of the tree invalid and frees it, leaving an empty directory.
        void clear();

        // Transparent comparison: lookups take pieces of a name without copying them.
        std::map<QXString<char>, std::unique_ptr<DirEntry>, std::less<>> m_dirs;
        std::map<QXString<char>, CountedPointer<ASContainerFile>, std::less<>> m_files;
    };

    // Opens (creating when it can) the data file of `path` (with or without ".qxc"), loads or rebuilds the
    // index and starts the deprecation timer. A data file that cannot be opened for writing makes a read-only
    // store; one with a bad header throws IException 4098.
    explicit ASContainer(const QXString<char>& path);
    ~ASContainer() override;

    void preLoad(AssetStoreChain& chain, AssetGroup& group) override;
    // The live file of ver's name at ver's revision or newer; failing that, with `includePending`, the first
    // pending file of the name at ver's revision or newer.
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool includePending) override;
    bool isContainer() const override;
    // 0x8: write the index when it is dirty and the store writable; 0x4: the same, then flush the data file.
    void flushCache(unsigned flags) override;
    // A new record for ver (or the pending one of the same name and revision); null when the store is not
    // writable, holds the name at that revision or newer, or cannot store the record.
    CountedPointer<AssetFileHandle> create(const FileVer& ver) override;
    bool isWriteable() const override;
    // Removes the pending files of ver's name up to ver's revision and the live one at ver's revision (any
    // revision when ver's is 0); true when something was removed.
    bool remove(const FileVer& ver) override;
    // Appends the leaf names (removed files included) of the directory `dir`, ascending; false when there is
    // no such directory (the root has no name).
    bool files(const QXString<char>& dir, std::vector<QXString<char>>& out) override;
    // Adds every file of the tree as "/" + components + leaf; true when `out` is not empty afterwards.
    bool allFiles(FileVerRegistry& out) override;
    // Empties the store: a data file of its header only.
    void Purge() override;

    // Copies the live complete files into a fresh container and puts it in place of this one's files.
    virtual void prune();
    // (Re)opens the data file and, with `withIndex`, loads or rebuilds the index.
    virtual void initialize(bool withIndex);
    // Marks one record removed in the data file; false when the record on disk is not the handle's.
    virtual bool remove(ASContainerFile& file);

    // The byte transfer behind the handles. Both return byte counts.
    int32_t write(ASContainerFile& file, const unsigned char* data, int32_t len, int32_t offset);
    int32_t read(ASContainerFile& file, unsigned char* data, int32_t len, int32_t offset);

    // Makes an empty data file (header only) for the store path `path`, emptying an existing one.
    static bool createFile(const QXString<char>& path);
    // The absolute form of `path` without a trailing ".qxc".
    static QXString<char> basePathOf(const QXString<char>& path);

    // Releases every deprecated handle that only the store still holds (the timer runs this).
    void timerCallback();

    const QXString<char>& basePath() const noexcept { return m_basePath; }
    QXString<char> dataPath() const { return m_basePath + ".qxc"; }
    QXString<char> indexPath() const { return m_basePath + ".qxi"; }
    uint32_t totalBytes() const;
    uint32_t unusedBytes() const;
    size_t deprecatedCount() const;
    bool hasDeprecationTimer() const;

private:
    using HandleMap = std::multimap<QXString<char>, CountedPointer<ASContainerFile>>;

    // The components of a name split at "/" and "\", empty ones left out.
    static std::vector<std::string_view> components(std::string_view name);
    // The slot of a name in the tree (creating the directories with `create`), or null.
    CountedPointer<ASContainerFile>* slotOf(const QXString<char>& name, bool create);
    // A completed write made the file whole: it takes its place in the tree.
    bool complete(ASContainerFile& file);
    // Adds a removed or replaced handle that someone else still holds to the deprecated handles.
    void deprecate(const CountedPointer<ASContainerFile>& file);

    // Index file and rebuild (ASContainerIndex.cpp).
    bool loadIndex();
    void buildIndex();
    void writeIndex();
    void markIndexDirty();
    void clearIndex();
    void readBlock(Storage& s, uint32_t indexLength);
    // False when the entry's record does not lie within the data file; IException when its numbers disagree
    // with any record the data file can hold. Sets the data offset.
    bool entryFits(ASContainerFile& entry) const;
    void writeBlock(Storage& s, const DirEntry& dir) const;
    // Reads a header from `bytes` (magic, then version), recording the version; returns the header's length.
    // IException 4098 when the magic or the version is wrong.
    uint32_t checkHeader(const ByteString& bytes, uint32_t magic);
    // The data file's header (closing the file and throwing when it is wrong); its length.
    uint32_t checkDataHeader();
    void logStats();

    // Data file transfers, under the data lock.
    uint32_t dataFileLength();
    void readAt(uint32_t offset, void* buffer, uint32_t length, const char* failure);
    void writeAt(uint32_t offset, const void* data, uint32_t length, const char* failure);
    void writeRecordHeader(const ASContainerFile& file);
    void stopTimer();

    QXString<char> m_basePath;
    mutable QX::Mutex m_indexLock;
    mutable QX::Mutex m_dataLock;
    DirEntry m_root;
    HandleMap m_pending;
    HandleMap m_deprecated;
    std::unique_ptr<QXTimer<ITime>> m_timer;
    // Set under the data lock (every change of the data file marks it first), read under both.
    std::atomic<bool> m_indexDirty{false}; // set under the data lock, read under the index lock
    bool m_readOnly = false;
    // The data file, with reads at an offset that leave its position alone.
    class DataFile : public IFileUnix {
    public:
        // Up to `length` bytes at `offset` (fewer at the end of the file); -1 on error, 0 when closed.
        int64_t readAt(void* buffer, uint64_t length, int64_t offset);
    };
    DataFile m_dataFile;
    uint32_t m_version = kVersion;
    uint32_t m_totalBytes = 0;
    uint32_t m_unusedBytes = 0;
    uint32_t m_dataLength = 0;
};
