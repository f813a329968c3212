// ASPackWriter: the local store into which downloaded pack files, pack manifests and routing files are
// written below the pack-cache folder. Every file is written to "<path>.tmp" beside its place and renamed
// over it only when its download batch is done, so that a half-downloaded pack never looks complete. Names
// become paths through IPath::assetNameToPath: a name that could reach outside the folder is refused.
#pragma once

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Files/IFileUnix.h"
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
    // Moves every handle's temporary file over its final path (MarkEOF), in order.
    void done(const std::vector<CountedPointer<AssetFileHandle>>& handles) override;

    // The full path of a name, or an empty text for a name that is refused.
    QXString<char> fullPath(const QXString<char>& name) const;
    // A full path below the base made relative to it.
    QXString<char> getShortPath(const QXString<char>& path) const;
    void traverseAllFiles(const QXString<char>& dir, FileVerRegistry& out);
    void purgeFiles(const QXString<char>& dir);

    const QXString<char>& baseDirectory() const noexcept { return m_base; }

private:
    QXString<char> m_base;
    bool m_writeable;
    QX::Mutex m_lock;
};

class ASPackWriterHandle : public AssetFileHandle {
public:
    // Opens path + ".tmp" for writing, new or emptied; bytes written is 0xFFFFFFFF and the handle invalid
    // when it cannot be opened.
    explicit ASPackWriterHandle(const QXString<char>& path);
    ~ASPackWriterHandle() override;

    // All `n` bytes at `offset`, or 0 and nothing changed: bytes written becomes offset + n, size at least
    // that.
    int32_t FileSeekWrite(const unsigned char* data, int32_t n, int32_t offset) override;
    // Closes the temporary file and renames it over the final path (once).
    void MarkEOF() override;
    // Nothing is read back: 0.
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override;

    const QXString<char>& temporaryPath() const noexcept { return m_temporary; }

private:
    QX::Mutex m_lock;
    IFileUnix m_file;
    QXString<char> m_path;
    QXString<char> m_temporary;
};
