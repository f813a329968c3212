// ASPackWriter: the local store into which downloaded pack files, pack manifests and routing files are
// written below the pack-cache folder. Every file is written to "<path>.tmp" beside its place and renamed
// over it only when its download batch is done, so that a half-downloaded pack never looks complete. Names
// become paths through IPath::assetNameToPath: a name that could reach outside the folder is refused.
// When the folder's drive refuses the writes (full, read-only, failing), the store takes refuge in a
// temporary folder of this run: later files are written there and read from there (refugePath), and the
// folder is removed with the store.
#pragma once

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Threads/Mutex.h"

class ASPackWriter : public LocalStore {
public:
    // Creates the folder when it is missing; isWriteable tells whether it is there, readable and writable.
    explicit ASPackWriter(const QXString<char>& path);
    ~ASPackWriter() override;

    // A new, empty temporary file for ver's name (its folders created); null for a refused name or a file
    // that cannot be opened. Nothing is ever read back through this store.
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) override;
    void flushCache(unsigned flags) override;
    CountedPointer<AssetFileHandle> create(const FileVer& ver) override;
    bool isWriteable() const override;
    bool remove(const FileVer& ver) override;
    // Appends the names of the files in the folder `dir` (relative to the base); true when there were any.
    bool files(const QXString<char>& dir, std::vector<QXString<char>>& out) override;
    // Every file in a subfolder of the base, at any depth, with revision 1 and its size.
    bool allFiles(FileVerRegistry& out) override;
    // Deletes every file in the subfolders of the base; folders and files directly in the base stay.
    void Purge() override;
    // Moves every handle's temporary file over its final path (MarkEOF), in order; false when one of them
    // could not be written or moved.
    bool done(const std::vector<CountedPointer<AssetFileHandle>>& handles) override;
    // After writes the drive refused for good: later files go to a new temporary folder of this run (once;
    // false when the failure was of another kind, when a refuge is already taken, or none can be made).
    bool takeRefuge() override;
    LocalFailure refusal() const override;
    // A write of a handle of this store failed: remembered for takeRefuge, logged by the handle.
    void noteFailure(const LocalFailure& why);

    // The full path where a name is written (in the refuge once one is taken), or an empty text for a name
    // that is refused.
    QXString<char> fullPath(const QXString<char>& name) const;
    // The path of a name in the refuge when one is taken; empty otherwise or for a refused name.
    QXString<char> refugePath(const QXString<char>& name) const;
    // A full path below the base made relative to it.
    QXString<char> getShortPath(const QXString<char>& path) const;
    void traverseAllFiles(const QXString<char>& dir, FileVerRegistry& out);
    void purgeFiles(const QXString<char>& dir);

    const QXString<char>& baseDirectory() const noexcept { return m_base; }

private:
    QXString<char> m_base;
    bool m_writeable;
    mutable QX::Mutex m_lock;
    QXString<char> m_refuge;    // the temporary folder of this run, once taken
    LocalFailure m_lastFailure; // the last write of a handle that failed
};

class ASPackWriterHandle : public AssetFileHandle {
public:
    // Opens path + ".tmp" for writing, new or emptied; bytes written is 0xFFFFFFFF and the handle invalid
    // when it cannot be opened. Failures are told to `writer` (null: to nobody), which outlives the handle.
    explicit ASPackWriterHandle(const QXString<char>& path, ASPackWriter* writer = nullptr);
    ~ASPackWriterHandle() override;

    // All `n` bytes at `offset`, or 0 and nothing changed: bytes written becomes offset + n, size at least
    // that.
    int32_t FileSeekWrite(const unsigned char* data, int32_t n, int32_t offset) override;
    // Closes the temporary file and renames it over the final path (once).
    void MarkEOF() override;
    // Nothing is read back: 0.
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override;

    const QXString<char>& temporaryPath() const noexcept { return m_temporary; }
    // Whether the file reached its final path whole (after MarkEOF).
    bool kept() const;

private:
    // Logs the failure of the last call on `path` and tells the writer.
    void fail(const char* function, const char* what, const QXString<char>& path);

    ASPackWriter* m_writer;
    bool m_failed = false;
    bool m_kept = false;
    mutable QX::Mutex m_lock;
    IFileUnix m_file;
    QXString<char> m_path;
    QXString<char> m_temporary;
};
