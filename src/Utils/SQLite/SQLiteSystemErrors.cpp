/*
 * Wraps SQLite's default VFS to remember, for each thread, the errno behind a failed file
 * operation. Once install() has made the wrapper the default, files of databases opened without a
 * named VFS pass through vfsOpen, which pairs a small header with the real file. The file methods
 * forward to that real file, and some pass their result through noted(), which stores errno for
 * last(). Connections opened before install() keep the VFS they started with.
 */
#include "Utils/SQLite/SQLiteSystemErrors.h"

#include <cerrno>
#include <mutex>

#include <sqlite3.h>

namespace {

// Ask for it on the thread that made the SQLite call. Success does not reset it, so clear() must
// come before the operation whose error is wanted.
thread_local int t_lastError = 0;

sqlite3_vfs* g_real = nullptr;
// SQLite keeps a pointer to this object once it is registered, so it must have static lifetime.
sqlite3_vfs g_noting{};

// Notes errno after a file operation that failed (a read past the end of a file is no failure: SQLite reads
// beyond the end on purpose).
int noted(int rc) {
    // Extended codes carry the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
    // & 0xFF is 5, SQLITE_BUSY. The short read is compared whole, because its low byte is the
    // general I/O error that must be noted.
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ && (rc & 0xFF) != SQLITE_BUSY &&
        (rc & 0xFF) != SQLITE_LOCKED && errno != 0)
        t_lastError = errno;
    return rc;
}

// A file of the noting system: its own header, then the real file SQLite's system opened.
struct NotingFile {
    // Must stay the first member: SQLite handles the file as a sqlite3_file pointer, and realOf()
    // casts that back.
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* file) {
    return reinterpret_cast<NotingFile*>(file)->real;
}

int fileClose(sqlite3_file* file) {
    // Closes the real file but frees nothing, as both parts lie in memory that SQLite owns.
    return realOf(file)->pMethods->xClose(realOf(file));
}
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return noted(realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset));
}
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    return noted(realOf(file)->pMethods->xWrite(realOf(file), buffer, amount, offset));
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    return noted(realOf(file)->pMethods->xTruncate(realOf(file), size));
}
int fileSync(sqlite3_file* file, int flags) {
    return noted(realOf(file)->pMethods->xSync(realOf(file), flags));
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return noted(realOf(file)->pMethods->xFileSize(realOf(file), size));
}
int fileLock(sqlite3_file* file, int level) {
    // Lock results pass unnoted, so waiting for another connection leaves the remembered error
    // alone.
    return realOf(file)->pMethods->xLock(realOf(file), level);
}
int fileUnlock(sqlite3_file* file, int level) {
    return realOf(file)->pMethods->xUnlock(realOf(file), level);
}
int fileCheckReservedLock(sqlite3_file* file, int* out) {
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) {
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}
int fileDeviceCharacteristics(sqlite3_file* file) {
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}
int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return noted(realOf(file)->pMethods->xShmMap(realOf(file), region, size, extend, out));
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* file) {
    realOf(file)->pMethods->xShmBarrier(realOf(file));
}
int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
    return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return realOf(file)->pMethods->xFetch(realOf(file), offset, amount, out);
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    // The page came from the real file's xFetch and must go back to that same file.
    return realOf(file)->pMethods->xUnfetch(realOf(file), offset, page);
}

// The method tables, by the version of the real file's methods (a table offers no more than the real one
// has).
sqlite3_io_methods makeMethods(int version) {
    // Zeroed first, so entries beyond the given version stay null. SQLite looks at iVersion before
    // using the shared-memory (2) and fetch (3) entries, so the number must match what is filled
    // in.
    sqlite3_io_methods methods{};
    methods.iVersion = version;
    methods.xClose = fileClose;
    methods.xRead = fileRead;
    methods.xWrite = fileWrite;
    methods.xTruncate = fileTruncate;
    methods.xSync = fileSync;
    methods.xFileSize = fileSize;
    methods.xLock = fileLock;
    methods.xUnlock = fileUnlock;
    methods.xCheckReservedLock = fileCheckReservedLock;
    methods.xFileControl = fileControl;
    methods.xSectorSize = fileSectorSize;
    methods.xDeviceCharacteristics = fileDeviceCharacteristics;
    if (version >= 2) {
        methods.xShmMap = fileShmMap;
        methods.xShmLock = fileShmLock;
        methods.xShmBarrier = fileShmBarrier;
        methods.xShmUnmap = fileShmUnmap;
    }
    if (version >= 3) {
        methods.xFetch = fileFetch;
        methods.xUnfetch = fileUnfetch;
    }
    return methods;
}
const sqlite3_io_methods g_methods[3] = {makeMethods(1), makeMethods(2), makeMethods(3)};

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* noting = reinterpret_cast<NotingFile*>(file);
    // The real file starts right behind the header, in the extra room that install() adds to
    // szOsFile. With 8-byte pointers the header takes 16 bytes, so the real file sits at offset
    // 16.
    noting->real = reinterpret_cast<sqlite3_file*>(noting + 1);
    noting->real->pMethods = nullptr;
    file->pMethods = nullptr;
    // The real VFS gets itself as its first argument, not the wrapper, since its functions may
    // read their own data from it. The other vfs functions do the same.
    const int rc = g_real->xOpen(g_real, name, noting->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // Noted before the close below, which could change errno.
        noted(rc);
        // A VFS may set methods even when its open fails, and then expects a close. SQLite sees
        // null methods in the outer file and will not close it, so that happens here.
        if (noting->real->pMethods != nullptr)
            noting->real->pMethods->xClose(noting->real);
        return rc;
    }
    if (noting->real->pMethods != nullptr) {
        const int version = noting->real->pMethods->iVersion;
        // Clamps the version to 1..3 and turns it into an index: 0 gives g_methods[0], 3 and 4
        // give g_methods[2].
        file->pMethods = &g_methods[(version < 1 ? 1 : version > 3 ? 3 : version) - 1];
    }
    return rc;
}
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return g_real->xDelete(g_real, name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_real->xAccess(g_real, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_real->xFullPathname(g_real, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) {
    return g_real->xDlOpen(g_real, name);
}
void vfsDlError(sqlite3_vfs*, int size, char* out) {
    g_real->xDlError(g_real, size, out);
}
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_real->xDlSym(g_real, handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle) {
    g_real->xDlClose(g_real, handle);
}
int vfsRandomness(sqlite3_vfs*, int size, char* out) {
    return g_real->xRandomness(g_real, size, out);
}
int vfsSleep(sqlite3_vfs*, int microseconds) {
    return g_real->xSleep(g_real, microseconds);
}
int vfsCurrentTime(sqlite3_vfs*, double* out) {
    return g_real->xCurrentTime(g_real, out);
}
int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return g_real->xGetLastError(g_real, size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    // This entry exists from VFS version 2 on, which is why install() refuses an older one.
    return g_real->xCurrentTimeInt64(g_real, out);
}

} // namespace

namespace SQLiteSystemErrors {

void install() {
    static std::once_flag once;
    // Once only: after registration a null name finds the wrapper itself, and a second run would
    // make it forward to itself without end.
    std::call_once(once, [] {
        sqlite3_initialize();
        g_real = sqlite3_vfs_find(nullptr);
        // The default VFS then stays in place and last() remains 0.
        if (g_real == nullptr || g_real->iVersion < 2)
            return;
        g_noting.iVersion = 2;
        // SQLite allocates this many bytes per file, so it must cover both parts: a 16-byte header
        // and a real file of 120 bytes give 136.
        g_noting.szOsFile = static_cast<int>(sizeof(NotingFile)) + g_real->szOsFile;
        g_noting.mxPathname = g_real->mxPathname;
        g_noting.zName = "orrindal-noting";
        g_noting.xOpen = vfsOpen;
        g_noting.xDelete = vfsDelete;
        g_noting.xAccess = vfsAccess;
        g_noting.xFullPathname = vfsFullPathname;
        g_noting.xDlOpen = vfsDlOpen;
        g_noting.xDlError = vfsDlError;
        g_noting.xDlSym = vfsDlSym;
        g_noting.xDlClose = vfsDlClose;
        g_noting.xRandomness = vfsRandomness;
        g_noting.xSleep = vfsSleep;
        g_noting.xCurrentTime = vfsCurrentTime;
        g_noting.xGetLastError = vfsGetLastError;
        g_noting.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        // The 1 makes it the default, so callers need not name it when opening a database.
        sqlite3_vfs_register(&g_noting, 1);
    });
}

int last() {
    return t_lastError;
}

void clear() {
    t_lastError = 0;
}

} // namespace SQLiteSystemErrors
