// ASFileSystem: a local store that keeps each file as an ordinary file under a root folder (root/<name>). An
// unfinished download has a sidecar "_#_<leaf>" beside it holding the revision and full size it is heading
// for; a file whose content carries no revision has it recorded in its folder's index file "idx". A bounded
// in-memory cache of revisions sits in front of the index files, and the store knows what its folders hold
// (ASFileSystemNames): a name it does not hold is answered without the disk, a complete file is opened
// without looking for a sidecar, and the first bytes of a file that has not changed are not read again. Names
// become paths through IPath::assetNameToPath ("\" and "/" separate folders): a name that could reach outside
// the root is refused.
//
// Sidecar: revision, size (compact unsigned numbers, little-endian). "idx": count, then per file its store
// name (compact length and bytes) and revision (compact), names in ascending byte order.
#pragma once

#include <list>
#include <map>
#include <utility>
#include <vector>

#include "Res/Files/ASFileSystemNames.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Threads/Mutex.h"

class ASFileSystemFile;

class ASFileSystem : public LocalStore {
public:
    static constexpr const char* s_tempFilePrefix = ASFileSystemNames::kSidecarPrefix;
    static constexpr const char* s_idxFile = "idx";

    // Creates the root with its parents; the store is writeable when the root is there, readable and
    // writable. `capacity`: how many names the revision cache holds.
    ASFileSystem(const QXString<char>& path, uint32_t capacity);
    ~ASFileSystem() override;

    // The complete file (`writable` false) or the complete or unfinished file for writing (`writable` true)
    // of ver's name at ver's revision or newer; null otherwise.
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool writable) override;
    bool isFileStore() const override;
    // 0x1 empties the revision cache and forgets what the folders were known to hold.
    void flushCache(unsigned flags) override;
    QXString<char> whereText() const override { return "the folder " + m_root; }
    // A handle into which ver's content is to be written: an unfinished download of that revision resumes;
    // anything else under the name is replaced. Null for a refused name or a file that cannot be made.
    CountedPointer<AssetFileHandle> create(const FileVer& ver) override;
    // create(ver), except that a new file written whole waits for done() to be completed: done() records
    // the revisions of the batch's files in their folders' indexes, one write per folder, and only then
    // deletes their sidecars (until then the files read as unfinished).
    CountedPointer<AssetFileHandle> createForBatch(const FileVer& ver) override;
    bool done(const std::vector<CountedPointer<AssetFileHandle>>& handles) override;
    bool isWriteable() const override;
    // Deletes the sidecar and the file; true when the file was deleted.
    bool remove(const FileVer& ver) override;
    // Why the store's drive refuses its writes for the rest of the run (a file or sidecar that could not be
    // made: full, read-only, failing, forbidden); no failure otherwise.
    LocalFailure refusal() const override;
    // Appends the names of the regular files of root/<dir> (index and sidecars included); true when there
    // were any.
    bool files(const QXString<char>& dir, std::vector<QXString<char>>& out) override;
    bool allFiles(FileVerRegistry& out) override;
    // Deletes the files below the root's "QX" folder (any letter case) and the folder itself.
    void Purge() override;

    // The revision recorded for the handle's name (cache, then the folder's index); 0 when unknown.
    uint32_t version(const AssetFileHandle& handle);
    // Records (`add`) or forgets a name's revision in its folder's index and the cache.
    void index(const QXString<char>& name, bool add, uint32_t revision);
    // Records the revisions of names of one folder in its index and the cache, with one write; false when
    // the index could not be written (logged with the reason).
    bool indexAll(const std::vector<std::pair<QXString<char>, uint32_t>>& added);
    void traverseAllFiles(const QXString<char>& dir, FileVerRegistry& out);
    void purgeFiles(const QXString<char>& dir);

    // The store name of an asset name ("/" between folders), or an empty text for a refused name.
    static QXString<char> storeName(const QXString<char>& name);
    QXString<char> fullPath(const QXString<char>& name) const { return m_root + "/" + name; }
    QXString<char> fullTempPath(const QXString<char>& name) const;
    QXString<char> indexPath(const QXString<char>& name) const;
    QXString<char> getShortPath(const QXString<char>& path) const;
    const QXString<char>& root() const noexcept { return m_root; }
    size_t cachedRevisions() const;
    // Folders whose names the store knows without the disk (tests).
    size_t listedFolders() const;

private:
    friend class ASFileSystemFile;
    // Logs a file of this store that could not be made; a lasting failure is kept (refusal) and said once.
    void refuse(const LocalFailure& why);

    // Removes the registration of `name` when it is `handle`'s.
    bool unregister(const QXString<char>& name, const ASFileSystemFile* handle);
    CountedPointer<AssetFileHandle> createHandle(const FileVer& ver, bool batch);
    CountedPointer<ASFileSystemFile> makeHandle(const QXString<char>& name, bool readOnly,
                                                ASFileSystemNames::Held held);
    void readIndex(const QXString<char>& name, std::map<QXString<char>, uint32_t>& entries);
    // The first bytes of `name` kept from the file `status` describes (ASFileSystemNames::head); -1 when
    // none.
    int32_t keptHead(const QXString<char>& name, const struct stat& status, unsigned char* out);
    void keepHead(const QXString<char>& name, const struct stat& status, const unsigned char* bytes,
                  int32_t length);
    void forgetHead(const QXString<char>& name);
    void mergeIndex(const std::map<QXString<char>, uint32_t>& entries);
    bool writeSidecar(const QXString<char>& name, uint32_t revision, uint32_t size);

    QXString<char> m_root;
    bool m_writeable;
    mutable QX::Mutex m_lock;
    LocalFailure m_refused; // the drive's lasting refusal of this store's writes
    std::map<QXString<char>, ASFileSystemFile*> m_open;
    uint32_t m_capacity;
    std::map<QXString<char>, uint32_t> m_cache;
    std::list<QXString<char>> m_cacheOrder;
    // What the folders hold (guarded by m_lock).
    ASFileSystemNames m_names;
};

class ASFileSystemFile : public AssetFileHandle {
public:
    // Opens root/<name> (read-only or read-write); a missing file gives bytes written 0xFFFFFFFF and an
    // invalid handle. The sidecar, when present, gives the revision and size of the unfinished file; `held`
    // is what the store knows of it (kComplete: no sidecar to look for), kUnknown when it does not know.
    ASFileSystemFile(const QXString<char>& name, ASFileSystem* store, bool readOnly,
                     ASFileSystemNames::Held held = ASFileSystemNames::Held::kUnknown);
    ~ASFileSystemFile() override;

    // Writes at `offset`; the write that brings the file to its size completes it (sidecar deleted, revision
    // recorded). Returns the count written; 0 when the seek fails or the handle cannot write.
    int32_t FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) override;
    // The buffers in one system call (a few for very many), with the outcome of FileSeekWrite for each in
    // turn; 0 when the write fails. Buffers that run past an unfinished file's size are written one by one,
    // so that the file completes where it would have.
    int32_t FileSeekWriteGather(const WriteBuffer* buffers, size_t count, int32_t offset) override;
    void MarkEOF() override;
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override;

    bool readOnly() const noexcept { return m_readOnly; }
    bool unfinished() const noexcept { return m_unfinished; }
    bool missing() const noexcept { return bytesWritten() == kInvalidRevision; }

private:
    friend class ASFileSystem;

    // The descriptor file, with the gathered write.
    class Descriptor : public IFileUnix {
    public:
        // Writes the buffers with writev until every byte is written; the total, or 0 when a call fails
        // (IFileUnix::write's rule).
        int64_t writeGather(const WriteBuffer* buffers, size_t count);
        // Reads at `offset` with pread, leaving the descriptor's position where it is; the system call's
        // result (repeated when a signal interrupts it).
        int64_t readAt(void* buffer, uint64_t length, int64_t offset);
        // The file's status (fstat); false when closed or unknown.
        bool status(struct stat& out);
    };

    // The handle of a file create() has just made empty for ver (its sidecar, when ver's size is not 0,
    // already written): the file is made (truncated) here, and the handle's numbers are ver's, without
    // reading back what was just written. A file that cannot be made gives an invalid handle, as above.
    ASFileSystemFile(const QXString<char>& name, ASFileSystem* store, const FileVer& ver);

    // The revision the content carries (bytes 8 to 11, most significant first, of a known type); 0 when none.
    uint32_t contentRevision();
    // The sidecar is gone: the size becomes the length and the revision is recorded where the content lacks
    // it.
    void finish();
    // Before a write at `offset` (lock not held): the store forgets the file's start it kept when the write
    // reaches it.
    void forgetHeadBefore(int64_t offset);
    // After `written` of `requested` bytes went to `offset` (lock held): the position and the bytes written
    // follow, then completeIfWhole.
    void afterWrite(int64_t offset, int64_t requested, int64_t written);
    // After a write: a file that has reached its size is finished, or, written in a batch, waits for the
    // store's done().
    void completeIfWhole();
    // done()'s last step for a file of the batch: the sidecar goes (its revision is in the index already).
    void finishBatched();

    QX::Mutex m_lock;
    CountedPointer<ASFileSystem> m_store; // held: a handle may outlive the store's other owners
    Descriptor m_file;
    // Where the descriptor stands after this handle's last read or write; -1 when unknown.
    int64_t m_position = -1;
    bool m_readOnly;
    bool m_unfinished = false;
    // The file's first bytes, kept by a read-only handle of a complete file at its first small read from the
    // start: the type check, the carried revision and a stream's header all read them, with one system call.
    static constexpr int32_t kHeadBytes = ASFileSystemNames::kHeadBytes;
    unsigned char m_head[kHeadBytes] = {};
    int32_t m_headLength = -1; // -1: not read yet
    // Made by createForBatch: completion waits for done().
    bool m_batch = false;
    // Written whole in a batch; done() completes it.
    bool m_completePending = false;
};
