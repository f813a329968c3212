// ASSQLite: a writable local store that keeps asset files in one SQLite database: a table of directories, a
// table of files with revision and download state, and a table of blobs with each file's bytes. A file gets
// its row and a zero-filled blob of its declared size when created, is written in place through incremental
// blob writes, and becomes complete when a write reaches its declared size. A download that stopped half-way
// leaves a resumable row: creating the same name and revision again gives a handle over it.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/SQLite/SQLiteTable.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/VDictionary.h"

class SQLiteConnection;
class SQLiteConnectionInfo;
class ASSQLite;

class ASResourceBlobTable : public SQLiteTable {
public:
    explicit ASResourceBlobTable(const QXString<char>& database);
    // Inserts the blob row `oid` of `size` zero bytes; retries a busy database up to 10 times, 100 ms apart.
    bool createBlobRow(uint64_t oid, int64_t size);
};

class ASFileTable : public SQLiteTable {
public:
    using Record = CountedPointer<VDictionary>;

    ASFileTable(const QXString<char>& database, const SmartPointer<SQLiteTable>& dirs,
                const SmartPointer<ASResourceBlobTable>& blobs);

    // The newest row of ver's name with a revision at least ver's (of the given status when `status` >= 0).
    Record getFile(const FileVer& ver, int status = -1);
    // Inserts or updates the row of `name` at the revision in `values` (revision, size, status,
    // bytes_written); a new row gets its zero blob.
    bool saveFile(const Record& values, const QXString<char>& name);
    // Deletes every revision of `name` with its blob rows, in one transaction.
    bool removeFile(const QXString<char>& name);
    bool getFilesInDirectory(const QXString<char>& dir, std::vector<QXString<char>>& out);
    bool getFileCatalog(FileVerRegistry& out);
    bool updateStatus(uint64_t oid, unsigned status, uint32_t bytesWritten, int64_t greatestPos);

    // The directory part of a stored name ("\" as "/", up to and with its last "/"; the whole name when it
    // has none) and the file-name part (after the last separator; empty without one).
    static QXString<char> getDirPart(const QXString<char>& name);
    static QXString<char> getFileName(const QXString<char>& name);

private:
    // The oid of the directory row of `path`; false unless exactly one row is found (or, with `create`, one
    // was inserted).
    bool directoryOid(const QXString<char>& path, bool create, uint64_t& oid);

    SmartPointer<SQLiteTable> m_dirs;
    SmartPointer<ASResourceBlobTable> m_blobs;
};

class ASSQLiteFile : public AssetFileHandle {
public:
    static constexpr int32_t kWindowCapacity = 4096;

    // Over a row of as_file (null: not valid, bytes written 0xFFFFFFFF).
    ASSQLiteFile(ASSQLite* store, const ASFileTable::Record& row);
    ~ASSQLiteFile() override;

    int32_t FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) override;
    void MarkEOF() override;
    // Served from a read-ahead window of 4096 bytes; larger reads go to the blob directly.
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override;
    // n bytes at `pos` straight from the blob: n, or 0 on any failure.
    int32_t db_read(unsigned char*& dst, int32_t n, int32_t pos);

    uint64_t oid() const;

private:
    bool fillWindow(int32_t pos);
    void dropWindow();

    CountedPointer<ASSQLite> m_store; // the store outlives its handles
    ASFileTable::Record m_row;
    QX::Mutex m_handleLock;
    std::vector<unsigned char> m_window;
    int32_t m_windowStart = 0;
    bool m_hasWindow = false;
};

class ASSQLite : public LocalStore {
public:
    explicit ASSQLite(const SmartPointer<SQLiteConnectionInfo>& info);
    ~ASSQLite() override;

    // Registers the maker of the "sqlite" store type with the store factory.
    static void registerStoreKind();

    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) override;
    bool isSQLite() const override;
    // Bit 0: the database releases its cached memory.
    void flushCache(unsigned flags) override;
    CountedPointer<AssetFileHandle> create(const FileVer& ver) override;
    bool isWriteable() const override;
    bool remove(const FileVer& ver) override;
    bool files(const QXString<char>& dir, std::vector<QXString<char>>& out) override;
    bool allFiles(FileVerRegistry& out) override;
    void Purge() override;

    const QXString<char>& databaseName() const noexcept { return m_databaseName; }
    const QXString<char>& databaseFile() const noexcept { return m_databaseFile; }
    ASFileTable* fileTable() const { return m_files.get(); }
    QX::Mutex& storeLock() { return m_storeLock; }

private:
    CountedPointer<AssetFileHandle> openLocked(const FileVer& ver, bool acceptPartial);

    SmartPointer<ASFileTable> m_files;
    SmartPointer<SQLiteTable> m_dirs;
    SmartPointer<ASResourceBlobTable> m_blobs;
    QXString<char> m_databaseName;
    QXString<char> m_databaseFile;
    bool m_writeable = true;
    QX::Mutex m_storeLock;
};
