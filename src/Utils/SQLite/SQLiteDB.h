// SQLiteDB: a database known by name, with its small pool of open SQLite handles; SQLiteConnectionInfo, the
// settings under which a name is registered (file and PRAGMA statements).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

struct sqlite3;
class AConfigFile;
class LocalFailure;
class SQLiteConnection;
class SQLitePreparedStatement;
class VDictionary;

// The settings of one named database: its name, the path of its file (handed to SQLite unchanged) and the
// PRAGMA bodies ("journal_mode = WAL;") run on every handle the pool opens.
class SQLiteConnectionInfo : public SmartBody {
public:
    using PragmaList = std::vector<QXString<char>>;

    SQLiteConnectionInfo() = default;
    // Empty, then initFromConfig(settings) when `settings` is not null.
    explicit SQLiteConnectionInfo(const VDictionary* settings);
    ~SQLiteConnectionInfo() override = default;

    // name = the text of the entry "name", file name = the text of "filename"; every other entry whose key
    // contains "PRAG" (any case), in key order, appends the text of its value to the PRAGMA bodies.
    void initFromConfig(const VDictionary* settings);

    const QXString<char>& name() const noexcept { return m_name; }
    void name(const QXString<char>& name) { m_name = name; }
    const QXString<char>& fileName() const noexcept { return m_fileName; }
    void fileName(const QXString<char>& fileName) { m_fileName = fileName; }
    PragmaList& pragmas() noexcept { return m_pragmas; }
    const PragmaList& pragmas() const noexcept { return m_pragmas; }

private:
    QXString<char> m_name;
    QXString<char> m_fileName;
    PragmaList m_pragmas;
};

// One named database and its pool of SQLite handles. Everything that works on a database asks for it by name
// (getDB) and takes a connection from it; the database's file and settings come from registerDB.
//
// Pool rules: a thread that asks for a pooled connection while it already uses a handle of this database gets
// that same handle, so a thread's connections (and the statements prepared through them) see its own
// transactions; no handle is ever given to a second thread while any connection, statement or blob still uses
// it. Every connection and every statement counts as one user of its handle; only when the last user lets go
// does the handle go back to the idle pool (at most six idle handles, and only handles of the current
// generation) or get closed. purgeCache closes the idle handles and starts a new generation; handles still in
// use are closed when their last user lets go.
//
// Lock order: a table's or the schema registry's lock, then a database's lock, then sm_dbMapMutex.
class SQLiteDB : public SmartBody {
public:
    using PragmaList = SQLiteConnectionInfo::PragmaList;
    using FileNameMap = std::map<QXString<char>, QXString<char>>;

    explicit SQLiteDB(const QXString<char>& name);
    // Closes the idle handles. Handles still in use keep this object alive through their users.
    ~SQLiteDB() override;

    // Reads the section "sqlite": when it exists, a "DEFAULT" entry whose PRAGMAs are the values of the
    // section's keys that contain "PRAG" (any case), in key order, replaces any registered "DEFAULT".
    static void init(const AConfigFile& config);
    // Registers the settings under their name (file name and settings), replacing earlier entries. Databases
    // already handed out keep their pools.
    static void registerDB(const SmartPointer<SQLiteConnectionInfo>& info);
    // Removes the registration of `name` and its database object (after closing its idle handles). For
    // tests and stores that go away; connections still open keep working on their handles.
    static void unregisterDB(const QXString<char>& name);
    // The one database object of `name`, created on first request.
    static SmartPointer<SQLiteDB> getDB(const QXString<char>& name);
    // Releases the schema registry, then purges the pool of every database. Registrations stay.
    static void shutdown();

    // Makes sure the registered file can serve before the first handle is opened on it. A file SQLite cannot
    // read as a database (damaged, cut short, not a database at all) is set aside under a new name
    // (setAside) and a new one is made in its place; a file that cannot be read or moved, or a folder where
    // no new one can be made, leaves the database in memory for this run (keepInMemory). What was found is
    // logged with its reason. False only when the database is usable neither from its file nor in memory.
    bool checkFile();
    // Moves the database to memory for the rest of the run: what its file holds (what can still be read) is
    // copied into a database in memory that every handle opened from now on uses; handles in use keep the
    // file until their users let go. `why` is the failure that makes the file unusable, logged with the
    // database's name. True once the database is in memory.
    bool keepInMemory(const LocalFailure& why);
    bool inMemory() const;
    // The registered file (or the memory database's name once in memory).
    QXString<char> fileName() const;
    // Sets a damaged database file aside (IFile::setAside: "<file>.damaged", or "<file>.damaged.<n>"), its
    // journal and write-ahead log with it, so that it is kept but no longer used; its shared-memory file is
    // removed. False, errno set, when the file cannot be moved.
    static bool setAside(const QXString<char>& file, QXString<char>& movedTo);
    // The failure of the last call on `handle` in words: SQLite's result, with the system error number it
    // met (a full disk as "No space left on device", a damaged file as "the file is damaged (...)"); `path`
    // is the database's file.
    static LocalFailure failureOf(sqlite3* handle, const QXString<char>& path);

    // A connection to this database. Pooled: the calling thread's handle, else an idle one, else a newly
    // opened one that joins the pool when its users are done. Unpooled: a handle of its own, closed when the
    // connection closes. Throws IException 2050 for a name that was never registered or a file that cannot
    // be opened.
    SmartPointer<SQLiteConnection> connection(bool pooled);

    // Pool operations. acquire gives the calling thread's handle (or an idle or newly opened one) with one
    // user counted; null when `generation` is not current or when no handle can be opened without creating
    // the file.
    sqlite3* acquire(int32_t generation);
    // Opens `file` with `flags` (serialized threading mode added) and runs this database's PRAGMAs (its own,
    // else "DEFAULT", else the built-in list, which then becomes "DEFAULT"). SQLite's result code; on failure
    // `handle` may still hold a handle that the caller closes.
    int openSQLiteDB(const QXString<char>& file, sqlite3*& handle, int flags);
    // Counts one user of a handle opened outside acquire; under the current generation it becomes the calling
    // thread's handle.
    void markUsed(sqlite3* handle, int32_t generation);
    // Drops one user of `handle`. True when the handle stays open: still in use, or taken into the idle pool
    // (its generation current and at most five idle handles before it). False when the caller must close it.
    bool returnToCache(sqlite3* handle, int32_t generation);
    // Closes every idle handle and starts a new generation.
    void purgeCache();
    // Asks SQLite to free what memory it can on every idle handle.
    void releaseDBCache();

    // Attaches `file` as `alias` (a plain identifier: letters, digits, "_") to every handle opened from now
    // on; the idle handles are closed so that later connections all have it. False for an unusable alias.
    bool attachDatabase(const QXString<char>& alias, const QXString<char>& file);
    // "ATTACH DATABASE ? AS alias;" with the file name bound as a value. 1 for a null handle or an alias that
    // is not a plain identifier; otherwise SQLite's result code.
    static int attachHelper(sqlite3* handle, const QXString<char>& alias, const QXString<char>& file);

    // Runs "PRAGMA " + body for every body in order, each as one prepared statement, and logs it. Bodies that
    // are not of the form `name`, `name = value` or `name(value)` (an optional ";" at the end) with a name
    // from the list of settings below and a value that is a number or a plain identifier are not run; they
    // are logged as refused. Always true.
    static bool applyPragmasToNativeConnection(sqlite3* handle, const PragmaList& pragmas);
    // Whether applyPragmasToNativeConnection runs `body`.
    static bool isAllowedPragma(const QXString<char>& body);
    // Appends the built-in PRAGMAs in order.
    static void initDefaultPragmaList(PragmaList& list);

    const QXString<char>& name() const noexcept { return m_name; }
    int32_t generation() const;
    // Idle handles in the pool.
    size_t cachedHandleCount() const;

    static constexpr int32_t kBusyTimeoutMs = 500;

    // Class-wide registries, guarded by sm_dbMapMutex.
    static QX::Mutex sm_dbMapMutex;
    static FileNameMap sm_dbMap; // name -> file name
    static std::map<QXString<char>, SmartPointer<SQLiteConnectionInfo>> sm_registeredDBMap;
    static std::map<QXString<char>, SmartPointer<SQLiteDB>> sm_configuredDBs;

private:
    friend class SQLiteConnection;
    friend class SQLitePreparedStatement;
    friend class SQLiteTable;
    struct HandleRecord;
    struct Handles;

    // One operation's use of the calling thread's pooled handle and of a prepared statement of one text on
    // it, without a connection object: the pool's rules are those of connection(true) followed by
    // prepare(sql), and the statement stays kept with the handle afterwards as a connection's would. While
    // the lease lasts it counts as one user of the handle, and the statement it lent is given to nobody else.
    // The caller clears the statement's bindings and resets it before the lease ends.
    class StatementLease {
    public:
        // Lends the statement kept with the handle for `sql`, else prepares one (IException 2057 when it does
        // not prepare, nothing then stays counted). Leaves the lease empty when the pool has no handle to
        // give without creating the file (or the name is not registered): the caller then goes through
        // connection(true), which opens the file or throws.
        StatementLease(SQLiteDB& db, const QXString<char>& sql);
        // Gives the statement back to the handle and drops the lease's use of the handle.
        ~StatementLease();

        StatementLease(const StatementLease&) = delete;
        StatementLease& operator=(const StatementLease&) = delete;

        // Null for an empty lease.
        SQLitePreparedStatement* statement() const noexcept { return m_lent; }
        sqlite3* handle() const noexcept { return m_handle; }

    private:
        SQLiteDB& m_db;
        sqlite3* m_handle = nullptr;
        HandleRecord* m_record = nullptr; // the pool's record of m_handle, there while the lease counts
        int32_t m_generation = -1;
        // Lent from the handle's kept statements, or prepared for this lease when none was kept.
        SQLitePreparedStatement* m_lent = nullptr;
        SmartPointer<SQLitePreparedStatement> m_prepared;
    };

    // Drops one user; closes the handle when the pool does not keep it.
    void release(sqlite3* handle, int32_t generation);
    // One more user of a handle that already has one (a statement prepared through a connection).
    void addUser(sqlite3* handle);
    // A statement that only its connection held, kept prepared with the handle for the next connection that
    // prepares the same text; gives up the statement's use of the handle. False when it is not kept.
    bool parkStatement(sqlite3* handle, const QXString<char>& sql,
                       const SmartPointer<SQLitePreparedStatement>& statement);
    // The statement kept for `sql` on `handle`, now counted as a user again; null when there is none.
    SmartPointer<SQLitePreparedStatement> unparkStatement(sqlite3* handle, const QXString<char>& sql);
    // The busy time-out and the PRAGMAs for a handle that a pooled request had to open (and create) outside
    // the pool.
    void setUpCreatedHandle(sqlite3* handle);
    // The PRAGMA list in force for this database; registers the built-in "DEFAULT" when none is registered.
    PragmaList pragmaList();
    // Closes the idle handles. Callers hold m_lock.
    void closeIdleHandles();

    QXString<char> m_name;
    int32_t m_generation = 0;
    const int32_t m_cacheLimit = 5;
    // Holds the memory database open once the database lives in memory (it ends with its last handle).
    sqlite3* m_memoryKeeper = nullptr;
    mutable QX::Mutex m_lock;
    FileNameMap m_attached; // alias -> file
    std::unique_ptr<Handles> m_handles;
};
