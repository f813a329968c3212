#include "Utils/SQLite/SQLiteDB.h"

#include <cctype>
#include <cerrno>
#include <set>
#include <string>
#include <string_view>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Utils/Config/AConfigFile.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Log/AppLog.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/SQLite/SQLiteSchema.h"
#include "Utils/SQLite/SQLiteSystemErrors.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace {

const char* const kDefaultName = "DEFAULT";

// The names of databases kept in memory for the run ("file:/orrindal-memory-<name>-<pid>?vfs=memdb": SQLite's
// memory file system, shared by every handle of the process that opens the same name).
const char kMemoryPrefix[] = "file:/orrindal-memory-";

bool isMemoryFile(const QXString<char>& file) {
    return file.compare(0, sizeof kMemoryPrefix - 1, kMemoryPrefix) == 0;
}

// The open flag that makes SQLite read a memory database's name as a URI; 0 for a plain file name, whose
// meaning must not change.
int uriFlagFor(const QXString<char>& file) {
    return isMemoryFile(file) ? SQLITE_OPEN_URI : 0;
}

// The databases moved to memory this run: name -> the memory database's name (guarded by sm_dbMapMutex), so
// that registering the name again keeps it there.
std::map<QXString<char>, QXString<char>>& databasesInMemory() {
    static auto* names = new std::map<QXString<char>, QXString<char>>;
    return *names;
}

bool sqlitePathExists(const QXString<char>& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Statements kept prepared per idle handle; texts beyond this are finalized instead.
constexpr size_t kParkedStatementLimit = 64;

// The PRAGMAs that configuration may set: settings of the connection and the file, nothing that reads or
// changes data or the schema, loads code or weakens integrity checks.
const std::set<std::string_view, std::less<>> kAllowedPragmas = {
    "auto_vacuum",  "automatic_index",    "busy_timeout",       "cache_size",   "cache_spill",
    "foreign_keys", "journal_mode",       "journal_size_limit", "locking_mode", "mmap_size",
    "page_size",    "recursive_triggers", "secure_delete",      "synchronous",  "temp_store",
    "threads",      "wal_autocheckpoint",
};

bool isIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A plain identifier: a letter or "_", then letters, digits and "_".
bool isPlainIdentifier(std::string_view text) {
    if (text.empty() || !isIdentifierStart(text[0]))
        return false;
    for (char c : text)
        if (!isIdentifierStart(c) && !isDigit(c))
            return false;
    return true;
}

// An optionally signed decimal integer.
bool isNumber(std::string_view text) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (char c : text)
        if (!isDigit(c))
            return false;
    return true;
}

class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}
    void skipBlanks() {
        while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
            ++m_pos;
    }
    bool take(char c) {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // The next run of characters that may form an identifier or a number.
    std::string_view word() {
        skipBlanks();
        const size_t start = m_pos;
        while (m_pos < m_text.size() && (isIdentifierStart(m_text[m_pos]) || isDigit(m_text[m_pos]) ||
                                         ((m_text[m_pos] == '-' || m_text[m_pos] == '+') && m_pos == start)))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }
    bool atEnd() {
        skipBlanks();
        return m_pos == m_text.size();
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

bool nameIsAllowed(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return kAllowedPragmas.count(lower) != 0;
}

// Runs one statement to its end; SQLite's result code of preparing or of the last step.
int runSingleStatement(sqlite3* handle, const QXString<char>& sql) {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
    if (rc != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        return rc == SQLITE_OK ? SQLITE_ERROR : rc;
    }
    do
        rc = sqlite3_step(statement);
    while (rc == SQLITE_ROW);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

SmartPointer<SQLiteConnectionInfo> makeDefaultInfo(const SQLiteConnectionInfo::PragmaList& pragmas) {
    SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
    info->name(kDefaultName);
    info->pragmas() = pragmas;
    return info;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// SQLiteConnectionInfo

SQLiteConnectionInfo::SQLiteConnectionInfo(const VDictionary* settings) {
    if (settings)
        initFromConfig(settings);
}

void SQLiteConnectionInfo::initFromConfig(const VDictionary* settings) {
    if (!settings)
        return;
    auto textOf = [settings](const char* key) {
        auto it = settings->find(QXString<char>(key));
        return it == settings->end() ? IVariant::null.toString() : it->second.toString();
    };
    m_name = textOf("name");
    m_fileName = textOf("filename");
    for (const auto& [key, value] : *settings) {
        if (key == "name" || key == "filename")
            continue;
        if (key.contains(QXString<char>("PRAG"), QXString<char>::kIgnoreCase))
            m_pragmas.push_back(value.toString());
    }
}

// ---------------------------------------------------------------------------------------------------------
// SQLiteDB: registries

QX::Mutex SQLiteDB::sm_dbMapMutex;
SQLiteDB::FileNameMap SQLiteDB::sm_dbMap;
std::map<QXString<char>, SmartPointer<SQLiteConnectionInfo>> SQLiteDB::sm_registeredDBMap;
std::map<QXString<char>, SmartPointer<SQLiteDB>> SQLiteDB::sm_configuredDBs;

// Every open handle this database knows: in use (users > 0) or idle in the pool.
struct SQLiteDB::HandleRecord {
    int32_t users = 0;
    int32_t generation = -1;
    bool bound = false; // the handle in use of `thread`
    pthread_t thread{};
    std::map<QXString<char>, SmartPointer<SQLitePreparedStatement>> parked;
    // The kept statement that a lease took last (one of `parked`, or null): a table mostly runs one text
    // after the other, so it is looked at before the map.
    SQLitePreparedStatement* lastLent = nullptr;
};

struct SQLiteDB::Handles {
    using Record = HandleRecord;
    std::map<sqlite3*, Record> records;
    std::set<sqlite3*> cached;               // idle, ordered by address
    std::map<pthread_t, sqlite3*> threadUse; // each thread's handle in use

    void unbind(sqlite3* handle, Record& record) {
        if (record.bound) {
            auto it = threadUse.find(record.thread);
            if (it != threadUse.end() && it->second == handle)
                threadUse.erase(it);
            record.bound = false;
        }
    }
    // The handle `thread` has in use, counted with one more user; null when it has none.
    sqlite3* addThreadUser(pthread_t thread, Record*& record) {
        auto inUse = threadUse.find(thread);
        if (inUse == threadUse.end())
            return nullptr;
        record = &records[inUse->second];
        ++record->users;
        return inUse->second;
    }
    void bind(sqlite3* handle, Record& record, pthread_t thread) {
        auto it = threadUse.find(thread);
        if (it != threadUse.end() && it->second != handle) {
            auto other = records.find(it->second);
            if (other != records.end())
                other->second.bound = false;
        }
        threadUse[thread] = handle;
        record.bound = true;
        record.thread = thread;
    }
};

SQLiteDB::SQLiteDB(const QXString<char>& name) : m_name(name), m_handles(std::make_unique<Handles>()) {}

SQLiteDB::~SQLiteDB() {
    QX::MutexLock hold(m_lock);
    closeIdleHandles();
    if (m_memoryKeeper)
        sqlite3_close_v2(m_memoryKeeper);
}

void SQLiteDB::init(const AConfigFile& config) {
    const VDictionary* section = config.findSection("sqlite");
    if (!section)
        return;
    SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
    info->name(kDefaultName);
    for (const auto& [key, value] : *section)
        if (key.contains(QXString<char>("PRAG"), QXString<char>::kIgnoreCase))
            info->pragmas().push_back(value.toString());
    QX::MutexLock hold(sm_dbMapMutex);
    sm_registeredDBMap[info->name()] = info;
}

void SQLiteDB::registerDB(const SmartPointer<SQLiteConnectionInfo>& info) {
    if (!info)
        return;
    QX::MutexLock hold(sm_dbMapMutex);
    // A database moved to memory this run stays there: its file could not be used.
    const auto memory = databasesInMemory().find(info->name());
    sm_dbMap[info->name()] = memory != databasesInMemory().end() ? memory->second : info->fileName();
    sm_registeredDBMap[info->name()] = info;
}

void SQLiteDB::unregisterDB(const QXString<char>& name) {
    SmartPointer<SQLiteDB> db;
    {
        QX::MutexLock hold(sm_dbMapMutex);
        sm_dbMap.erase(name);
        sm_registeredDBMap.erase(name);
        databasesInMemory().erase(name);
        auto it = sm_configuredDBs.find(name);
        if (it != sm_configuredDBs.end()) {
            db = it->second;
            sm_configuredDBs.erase(it);
        }
    }
    if (db)
        db->purgeCache();
}

SmartPointer<SQLiteDB> SQLiteDB::getDB(const QXString<char>& name) {
    SQLiteSystemErrors::install();
    QX::MutexLock hold(sm_dbMapMutex);
    SmartPointer<SQLiteDB>& db = sm_configuredDBs[name];
    if (!db)
        db = SmartPointer<SQLiteDB>(new SQLiteDB(name));
    return db;
}

void SQLiteDB::shutdown() {
    SQLiteSchema::purgeCache();
    // The databases are purged outside the registry lock: purging takes each database's lock, which comes
    // before the registry lock.
    std::vector<SmartPointer<SQLiteDB>> databases;
    {
        QX::MutexLock hold(sm_dbMapMutex);
        for (const auto& [name, db] : sm_configuredDBs)
            databases.push_back(db);
    }
    for (const SmartPointer<SQLiteDB>& db : databases)
        db->purgeCache();
}

// ---------------------------------------------------------------------------------------------------------
// SQLiteDB: connections and the pool

SmartPointer<SQLiteConnection> SQLiteDB::connection(bool pooled) {
    QX::MutexLock hold(m_lock);
    int32_t generation = -1;
    if (pooled) {
        generation = m_generation;
        if (sqlite3* handle = acquire(generation))
            return SmartPointer<SQLiteConnection>(
                new SQLiteConnection(SmartPointer<SQLiteDB>(this), handle, generation));
    }
    // Only this name's entry is copied, so that an unknown name is never added to the registry.
    FileNameMap files;
    {
        QX::MutexLock registry(sm_dbMapMutex);
        auto it = sm_dbMap.find(m_name);
        if (it != sm_dbMap.end())
            files.insert(*it);
    }
    SmartPointer<SQLiteConnection> connection(new SQLiteConnection(m_name, files, m_attached, generation));
    // A pooled request that had to open (and perhaps create) the file outside the pool gets the busy
    // time-out and PRAGMAs of every pooled handle, since its handle joins the pool afterwards.
    if (pooled)
        setUpCreatedHandle(connection->handle());
    return connection;
}

sqlite3* SQLiteDB::acquire(int32_t generation) {
    QX::MutexLock hold(m_lock);
    if (generation != m_generation)
        return nullptr;
    const pthread_t thread = QX::Thread::currentThreadID();
    Handles& handles = *m_handles;

    Handles::Record* inUse = nullptr;
    if (sqlite3* handle = handles.addThreadUser(thread, inUse))
        return handle;
    if (!handles.cached.empty()) {
        sqlite3* handle = *handles.cached.begin();
        handles.cached.erase(handles.cached.begin());
        Handles::Record& record = handles.records[handle];
        record.users = 1;
        handles.bind(handle, record, thread);
        return handle;
    }

    QXString<char> file;
    {
        QX::MutexLock registry(sm_dbMapMutex);
        auto it = sm_dbMap.find(m_name);
        if (it == sm_dbMap.end())
            return nullptr;
        file = it->second;
    }
    sqlite3* handle = nullptr;
    if (openSQLiteDB(file, handle, SQLITE_OPEN_READWRITE) != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return nullptr;
    }
    Handles::Record& record = handles.records[handle];
    record.users = 1;
    record.generation = generation;
    handles.bind(handle, record, thread);
    for (const auto& [alias, attachedFile] : m_attached)
        attachHelper(handle, alias, attachedFile);
    return handle;
}

int SQLiteDB::openSQLiteDB(const QXString<char>& file, sqlite3*& handle, int flags) {
    const int rc =
        sqlite3_open_v2(file.c_str(), &handle, flags | SQLITE_OPEN_FULLMUTEX | uriFlagFor(file), nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // SQLite retries a locked database for half a second; set before the PRAGMAs, so that a database
    // registered with a busy_timeout of its own keeps it (set after them, it silently cut every such wait to
    // 500 ms).
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    const PragmaList pragmas = pragmaList();
    QX_LOG(AppLog::kDebug, "Download", "SQLiteDB", "openSQLiteDB", "Setting PRAGMA s for " << m_name);
    applyPragmasToNativeConnection(handle, pragmas);
    return SQLITE_OK;
}

SQLiteDB::PragmaList SQLiteDB::pragmaList() {
    QX::MutexLock registry(sm_dbMapMutex);
    auto own = sm_registeredDBMap.find(m_name);
    if (own != sm_registeredDBMap.end() && own->second && !own->second->pragmas().empty())
        return own->second->pragmas();
    SmartPointer<SQLiteConnectionInfo>& fallback = sm_registeredDBMap[kDefaultName];
    if (!fallback) {
        PragmaList builtIn;
        initDefaultPragmaList(builtIn);
        fallback = makeDefaultInfo(builtIn);
    }
    return fallback->pragmas();
}

void SQLiteDB::setUpCreatedHandle(sqlite3* handle) {
    if (!handle)
        return;
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    const PragmaList pragmas = pragmaList();
    QX_LOG(AppLog::kDebug, "Download", "SQLiteDB", "openSQLiteDB", "Setting PRAGMA s for " << m_name);
    applyPragmasToNativeConnection(handle, pragmas);
}

void SQLiteDB::markUsed(sqlite3* handle, int32_t generation) {
    if (!handle)
        return;
    QX::MutexLock hold(m_lock);
    Handles& handles = *m_handles;
    auto [it, added] = handles.records.try_emplace(handle);
    Handles::Record& record = it->second;
    if (added)
        record.generation = generation;
    else
        handles.cached.erase(handle); // an idle handle taken back into use
    ++record.users;
    if (generation == m_generation && record.generation == m_generation)
        handles.bind(handle, record, QX::Thread::currentThreadID());
}

bool SQLiteDB::returnToCache(sqlite3* handle, int32_t generation) {
    if (!handle)
        return false;
    QX::MutexLock hold(m_lock);
    Handles& handles = *m_handles;
    auto it = handles.records.find(handle);
    if (it == handles.records.end()) {
        // A handle this pool never counted: taken in as it is when there is room.
        if (generation == m_generation && handles.cached.size() <= static_cast<size_t>(m_cacheLimit)) {
            handles.records[handle].generation = generation;
            handles.cached.insert(handle);
            return true;
        }
        return false;
    }
    Handles::Record& record = it->second;
    if (handles.cached.count(handle))
        return true; // already idle
    if (--record.users > 0)
        return true;
    handles.unbind(handle, record);
    if (record.generation == m_generation && generation == m_generation &&
        handles.cached.size() <= static_cast<size_t>(m_cacheLimit)) {
        handles.cached.insert(handle);
        return true;
    }
    // Refused: the statements kept with it are finalized before the caller closes it.
    auto parked = std::move(record.parked);
    handles.records.erase(it);
    parked.clear();
    return false;
}

void SQLiteDB::release(sqlite3* handle, int32_t generation) {
    if (handle && !returnToCache(handle, generation))
        sqlite3_close_v2(handle);
}

void SQLiteDB::addUser(sqlite3* handle) {
    QX::MutexLock hold(m_lock);
    auto it = m_handles->records.find(handle);
    if (it != m_handles->records.end())
        ++it->second.users;
}

bool SQLiteDB::parkStatement(sqlite3* handle, const QXString<char>& sql,
                             const SmartPointer<SQLitePreparedStatement>& statement) {
    QX::MutexLock hold(m_lock);
    auto it = m_handles->records.find(handle);
    if (it == m_handles->records.end() || !statement || !statement->m_counted || !statement->m_statement)
        return false;
    Handles::Record& record = it->second;
    // The connection that parks still counts as a user, so the count cannot reach 0 here.
    if (record.users < 2 || record.parked.size() >= kParkedStatementLimit || record.parked.count(sql))
        return false;
    sqlite3_reset(statement->m_statement);
    sqlite3_clear_bindings(statement->m_statement);
    // Nor does a kept statement hold this object: the pool owns it, and a reference back would keep the
    // database alive for ever.
    statement->m_counted = false;
    statement->m_db = SmartPointer<SQLiteDB>();
    --record.users;
    record.parked.emplace(sql, statement);
    return true;
}

SmartPointer<SQLitePreparedStatement> SQLiteDB::unparkStatement(sqlite3* handle, const QXString<char>& sql) {
    QX::MutexLock hold(m_lock);
    auto it = m_handles->records.find(handle);
    if (it == m_handles->records.end())
        return {};
    Handles::Record& record = it->second;
    auto parked = record.parked.find(sql);
    if (parked == record.parked.end() || parked->second->m_lent)
        return {};
    SmartPointer<SQLitePreparedStatement> statement = parked->second;
    if (record.lastLent == statement.get())
        record.lastLent = nullptr;
    record.parked.erase(parked);
    statement->m_counted = true;
    statement->m_db = SmartPointer<SQLiteDB>(this);
    ++record.users;
    return statement;
}

SQLiteDB::StatementLease::StatementLease(SQLiteDB& db, const QXString<char>& sql) : m_db(db) {
    {
        QX::MutexLock hold(db.m_lock);
        m_generation = db.m_generation;
        Handles& handles = *db.m_handles;
        // Mostly the thread has its handle in use already (a transaction of its own, a connection it keeps).
        Handles::Record* record = nullptr;
        m_handle = handles.addThreadUser(QX::Thread::currentThreadID(), record);
        if (!m_handle) {
            m_handle = db.acquire(m_generation);
            if (!m_handle)
                return;
            record = &handles.records[m_handle];
        }
        m_record = record;
        SQLitePreparedStatement* kept = record->lastLent;
        if (!kept || kept->m_sql != sql) {
            auto parked = record->parked.find(sql);
            kept = parked == record->parked.end() ? nullptr : parked->second.get();
        }
        if (kept && !kept->m_lent) {
            m_lent = kept;
            m_lent->m_lent = true;
            record->lastLent = kept;
            return;
        }
    }
    // Nothing kept for this text (or it is lent already): prepared here, outside the pool's lock.
    try {
        m_prepared = SmartPointer<SQLitePreparedStatement>(
            new SQLitePreparedStatement(SmartPointer<SQLiteDB>(&db), m_handle, m_generation, sql));
    } catch (...) {
        db.release(m_handle, m_generation);
        throw;
    }
    m_lent = m_prepared.get();
}

SQLiteDB::StatementLease::~StatementLease() {
    if (!m_handle)
        return;
    if (m_prepared) {
        // Kept with the handle when there is room, as a connection's statement is when the connection closes;
        // otherwise finalized here, which drops its own use of the handle.
        m_db.parkStatement(m_handle, m_prepared->sql(), m_prepared);
        m_prepared = SmartPointer<SQLitePreparedStatement>();
        m_db.release(m_handle, m_generation);
        return;
    }
    bool open = false;
    {
        QX::MutexLock hold(m_db.m_lock);
        m_lent->m_lent = false;
        // While others still use the handle, only the count changes (returnToCache would do no more). The
        // record is still there: the lease's use kept the handle from going idle or being closed.
        if (m_record->users > 1) {
            --m_record->users;
            return;
        }
        open = m_db.returnToCache(m_handle, m_generation);
    }
    if (!open)
        sqlite3_close_v2(m_handle);
}

void SQLiteDB::closeIdleHandles() {
    Handles& handles = *m_handles;
    for (sqlite3* handle : handles.cached) {
        auto it = handles.records.find(handle);
        if (it != handles.records.end()) {
            auto parked = std::move(it->second.parked);
            handles.records.erase(it);
            parked.clear();
        }
        sqlite3_close_v2(handle);
    }
    handles.cached.clear();
}

void SQLiteDB::purgeCache() {
    QX::MutexLock hold(m_lock);
    closeIdleHandles();
    ++m_generation;
}

void SQLiteDB::releaseDBCache() {
    QX::MutexLock hold(m_lock);
    for (sqlite3* handle : m_handles->cached)
        sqlite3_db_release_memory(handle);
}

int32_t SQLiteDB::generation() const {
    QX::MutexLock hold(m_lock);
    return m_generation;
}

size_t SQLiteDB::cachedHandleCount() const {
    QX::MutexLock hold(m_lock);
    return m_handles->cached.size();
}

// ---------------------------------------------------------------------------------------------------------
// SQLiteDB: the file's health, and the database in memory when the file cannot be used

QXString<char> SQLiteDB::fileName() const {
    QX::MutexLock registry(sm_dbMapMutex);
    auto it = sm_dbMap.find(m_name);
    return it == sm_dbMap.end() ? QXString<char>() : it->second;
}

bool SQLiteDB::inMemory() const {
    QX::MutexLock hold(m_lock);
    return m_memoryKeeper != nullptr;
}

LocalFailure SQLiteDB::failureOf(sqlite3* handle, const QXString<char>& path) {
    if (!handle)
        return LocalFailure::refused(path, "the database is not open");
    const int code = sqlite3_extended_errcode(handle);
    // The number noted where the file operation failed; SQLite's own is what errno held at the statement's
    // end.
    const int noted = SQLiteSystemErrors::last();
    const int system = noted != 0 ? noted : sqlite3_system_errno(handle);
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return LocalFailure(system == ENOSPC || system == EDQUOT || system == EFBIG ? system : ENOSPC, path);
    case SQLITE_READONLY:
        return LocalFailure(system == EROFS || system == EACCES || system == EPERM ? system : EROFS, path);
    case SQLITE_IOERR:
        return LocalFailure(system != 0 ? system : EIO, path);
    case SQLITE_CANTOPEN:
        return LocalFailure(system != 0 ? system : ENOENT, path);
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return LocalFailure(EACCES, path);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return LocalFailure::damaged(path, sqlite3_errstr(code));
    default:
        return LocalFailure::refused(path, sqlite3_errmsg(handle));
    }
}

bool SQLiteDB::setAside(const QXString<char>& file, QXString<char>& movedTo) {
    QXString<char> target;
    if (!IFile::setAside(file, target))
        return false;
    // The journal and the write-ahead log belong to the damaged file: left here, SQLite would apply them to
    // the new one.
    for (const char* suffix : {"-journal", "-wal"}) {
        const QXString<char> from = file + suffix;
        if (sqlitePathExists(from) && ::rename(from.c_str(), (target + suffix).c_str()) != 0)
            ::unlink(from.c_str());
    }
    ::unlink((file + "-shm").c_str());
    movedTo = target;
    return true;
}

bool SQLiteDB::checkFile() {
    const QXString<char> file = fileName();
    if (file.empty() || isMemoryFile(file) || file == ":memory:" || file.compare(0, 5, "file:") == 0)
        return true;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true; // made with the first handle
        return keepInMemory(LocalFailure::last(file));
    }
    if (info.st_size == 0)
        return true; // an empty file is an empty database
    sqlite3* probe = nullptr;
    LocalFailure found;
    SQLiteSystemErrors::clear();
    if (sqlite3_open_v2(file.c_str(), &probe, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        found = failureOf(probe, file);
    } else {
        sqlite3_busy_timeout(probe, kBusyTimeoutMs);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(probe, "PRAGMA quick_check;", -1, &statement, nullptr) != SQLITE_OK) {
            found = failureOf(probe, file);
        } else {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW) {
                const unsigned char* said = sqlite3_column_text(statement, 0);
                const QXString<char> text(said ? reinterpret_cast<const char*>(said) : "");
                if (text != "ok")
                    found = LocalFailure::damaged(file, text);
            } else if (rc != SQLITE_DONE) {
                found = failureOf(probe, file);
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(probe);
    if (!found.failed())
        return true;
    if (found.kind() != LocalFailure::Kind::kDamaged) {
        if (found.lasts())
            return keepInMemory(found);
        // A database another program holds (busy) is not damaged: it is left as it is.
        QX_LOG(AppLog::kWarning, "Database", "SQLiteDB", "checkFile",
               "Cannot check the database " << m_name << ": " << found.text());
        return true;
    }
    QXString<char> movedTo;
    if (!setAside(file, movedTo)) {
        const LocalFailure why = LocalFailure::last(file);
        QX_LOG(AppLog::kError, "Database", "SQLiteDB", "checkFile",
               "The database " << m_name << " is damaged (" << found.reason()
                               << ") and cannot be set aside: " << why.text());
        return keepInMemory(why);
    }
    QX_LOG(AppLog::kWarning, "Database", "SQLiteDB", "checkFile",
           "The database " << m_name << " is damaged: " << found.text() << ". It is set aside as " << movedTo
                           << " and made afresh.");
    return true;
}

bool SQLiteDB::keepInMemory(const LocalFailure& why) {
    QX::MutexLock hold(m_lock);
    if (m_memoryKeeper)
        return true;
    const QXString<char> file = fileName();
    // The name goes into a URI: only letters, digits, "-" and "_" of it.
    std::string safe;
    for (char c : m_name)
        safe.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_');
    const QXString<char> memory(
        (kMemoryPrefix + safe + "-" + std::to_string(::getpid()) + "?vfs=memdb").c_str());
    auto openMemory = [&memory](sqlite3*& handle) {
        const int rc = sqlite3_open_v2(
            memory.c_str(), &handle,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc == SQLITE_OK)
            return true;
        sqlite3_close_v2(handle);
        handle = nullptr;
        return false;
    };
    sqlite3* keeper = nullptr;
    if (!openMemory(keeper)) {
        QX_LOG(AppLog::kError, "Database", "SQLiteDB", "keepInMemory",
               "The database " << m_name << " cannot be used (" << why.text()
                               << "), and no database in memory can be made");
        return false;
    }
    // What the file still holds is carried over; a file that does not read leaves the database empty. The
    // copy is a fresh database (VACUUM INTO), not a page copy: a file in write-ahead-log mode would carry
    // that mode, which a database in memory cannot open.
    sqlite3* source = nullptr;
    if (!isMemoryFile(file) &&
        sqlite3_open_v2(file.c_str(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX,
                        nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(source, kBusyTimeoutMs);
        sqlite3_stmt* copy = nullptr;
        int rc = sqlite3_prepare_v2(source, "VACUUM INTO ?;", -1, &copy, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(copy, 1, memory.c_str(), -1, SQLITE_TRANSIENT);
            rc = sqlite3_step(copy);
        }
        sqlite3_finalize(copy);
        if (rc != SQLITE_DONE) {
            QX_LOG(AppLog::kWarning, "Database", "SQLiteDB", "keepInMemory",
                   "What the database " << m_name << " held cannot be read: "
                                        << failureOf(source, file).text() << "; it starts empty in memory");
            sqlite3_close_v2(keeper);
            keeper = nullptr;
            if (!openMemory(keeper))
                return false;
        }
    }
    sqlite3_close_v2(source);
    {
        QX::MutexLock registry(sm_dbMapMutex);
        sm_dbMap[m_name] = memory;
        databasesInMemory()[m_name] = memory;
    }
    m_memoryKeeper = keeper;
    closeIdleHandles();
    ++m_generation;
    QX_LOG(AppLog::kWarning, "Database", "SQLiteDB", "keepInMemory",
           "The database " << m_name << " cannot be used: " << why.text()
                           << ". This run keeps it in memory.");
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// SQLiteDB: attachments and PRAGMAs

bool SQLiteDB::attachDatabase(const QXString<char>& alias, const QXString<char>& file) {
    if (!isPlainIdentifier(alias))
        return false;
    QX::MutexLock hold(m_lock);
    m_attached[alias] = file;
    purgeCache();
    return true;
}

int SQLiteDB::attachHelper(sqlite3* handle, const QXString<char>& alias, const QXString<char>& file) {
    if (!handle || !isPlainIdentifier(alias))
        return SQLITE_ERROR;
    // The alias is a plain identifier (checked above) written as a quoted identifier; the file name is a
    // bound value, so no text of it can change the statement.
    const QXString<char> sql = "ATTACH DATABASE ? AS \"" + alias + "\";";
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return rc;
    }
    sqlite3_bind_text64(statement, 1, file.data(), file.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

bool SQLiteDB::isAllowedPragma(const QXString<char>& body) {
    Cursor cursor(body);
    if (!nameIsAllowed(cursor.word()))
        return false;
    if (cursor.take('=')) {
        const std::string_view value = cursor.word();
        if (!isNumber(value) && !isPlainIdentifier(value))
            return false;
    } else if (cursor.take('(')) {
        const std::string_view value = cursor.word();
        if ((!isNumber(value) && !isPlainIdentifier(value)) || !cursor.take(')'))
            return false;
    }
    cursor.take(';');
    return cursor.atEnd();
}

bool SQLiteDB::applyPragmasToNativeConnection(sqlite3* handle, const PragmaList& pragmas) {
    for (const QXString<char>& body : pragmas) {
        const QXString<char> sql = "PRAGMA " + body;
        if (!isAllowedPragma(body)) {
            QX_LOG(AppLog::kWarning, "Download", "SQLiteDB", "setPragmaHelper", "Refused " << sql);
            continue;
        }
        runSingleStatement(handle, sql); // a failing setting is not an error
        QX_LOG(AppLog::kDebug, "Download", "SQLiteDB", "setPragmaHelper", sql);
    }
    return true;
}

void SQLiteDB::initDefaultPragmaList(PragmaList& list) {
    list.push_back("journal_mode = WAL;");
    list.push_back("synchronous = NORMAL;");
    list.push_back("page_size = 8196;");
    list.push_back("cache_size = 2000;");
    list.push_back("temp_store = 2;");
}
