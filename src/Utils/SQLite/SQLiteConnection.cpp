/*
 * Gives one client the use of a SQLite handle that SQLiteDB counts and may pool. open() counts the
 * use with markUsed(); prepare() looks in this connection's map, then among the statements parked
 * with the handle, and only then makes a new one; close() parks what it can and gives the use
 * back. m_db is set whenever m_handle is, which is why close() and prepare() use it without a
 * check of its own.
 */
#include "Utils/SQLite/SQLiteConnection.h"

#include <sqlite3.h>

#include "Utils/Files/LocalFailure.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/SQLite/SQLiteSystemErrors.h"
#include "Utils/Values/IException.h"

SQLiteConnection::SQLiteConnection() = default;

SQLiteConnection::SQLiteConnection(const QXString<char>& name, const FileNameMap& files,
                                   const FileNameMap& attachments, int32_t generation)
    : m_name(name), m_generation(generation) {
    auto it = files.find(name);
    if (it == files.end())
        throw IException(IException::kSQLiteNoDatabase,
                         "SQLiteConnection: Unknown DB name specified: " + name);
    if (open(it->second) != SQLITE_OK)
        throw IException(IException::kSQLiteNoDatabase, "SQLiteConnection::open failed for: " + it->second);
    for (const auto& [alias, file] : attachments)
        SQLiteDB::attachHelper(m_handle, alias, file);
}

// The handle arrives with this connection's use already counted by SQLiteDB::acquire(), so
// markUsed() must not be called again.
SQLiteConnection::SQLiteConnection(const SmartPointer<SQLiteDB>& db, sqlite3* handle, int32_t generation)
    : m_name(db->name()), m_handle(handle), m_generation(generation), m_db(db) {}

SQLiteConnection::~SQLiteConnection() {
    close();
}

const SmartPointer<SQLiteDB>& SQLiteConnection::database() {
    if (!m_db)
        m_db = SQLiteDB::getDB(m_name);
    return m_db;
}

int SQLiteConnection::open(const QXString<char>& file) {
    close();
    SQLiteSystemErrors::install();
    SQLiteSystemErrors::clear();
    sqlite3* handle = nullptr;
    // A database kept in memory is named by a URI (SQLiteDB::keepInMemory); a plain file name keeps its
    // meaning.
    const int uri = file.compare(0, 5, "file:") == 0 && file.find("vfs=memdb") != QXString<char>::npos
                        ? SQLITE_OPEN_URI
                        : 0;
    const int rc =
        sqlite3_open_v2(file.c_str(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | uri, nullptr);
    if (rc != SQLITE_OK) {
        // Never counted and never pooled.
        sqlite3_close_v2(handle);
        return rc;
    }
    database()->markUsed(handle, m_generation);
    m_handle = handle;
    return rc;
}

void SQLiteConnection::close() {
    if (!m_handle)
        return;
    sqlite3* handle = std::exchange(m_handle, nullptr);
    // Statements that nobody else holds stay prepared with the handle for its next user; the others keep
    // their own use of the handle until they are released.
    auto statements = std::move(m_statements);
    m_statements.clear();
    // Parking comes before release() because parkStatement() wants at least two users, this
    // connection and the statement itself. With two counted statements and no other users the
    // count is 3; parking both brings it to 1, and release() takes the last.
    for (auto& [sql, statement] : statements)
        if (statement->refCount() == 1)
            m_db->parkStatement(handle, sql, statement);
    statements.clear();
    m_db->release(handle, m_generation);
}

int SQLiteConnection::execute(const QXString<char>& sql) {
    if (!m_handle)
        return SQLITE_MISUSE;
    // lastFailure() prefers a noted system error to SQLite's own, so one left from an earlier call
    // must not remain.
    SQLiteSystemErrors::clear();
    return sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, nullptr);
}

int64_t SQLiteConnection::lastInsertedRowID() const {
    return m_handle ? sqlite3_last_insert_rowid(m_handle) : 0;
}

SmartPointer<SQLitePreparedStatement> SQLiteConnection::prepare(const QXString<char>& sql) {
    auto it = m_statements.find(sql);
    // Callers with the same text share one statement, its bindings and its position included.
    if (it != m_statements.end())
        return it->second;
    SmartPointer<SQLitePreparedStatement> statement;
    if (m_handle)
        statement = m_db->unparkStatement(m_handle, sql);
    if (!statement)
        statement = SmartPointer<SQLitePreparedStatement>(new SQLitePreparedStatement(*this, sql));
    m_statements.emplace(sql, statement);
    return statement;
}

int SQLiteConnection::beginTransaction() {
    return execute("begin immediate transaction;");
}

int SQLiteConnection::endTransaction() {
    return execute("end transaction;");
}

bool SQLiteConnection::inTransaction() const {
    // SQLite turns autocommit off at BEGIN and back on at the end, also when it rolls back by
    // itself after an error.
    return m_handle != nullptr && sqlite3_get_autocommit(m_handle) == 0;
}

LocalFailure SQLiteConnection::lastFailure() const {
    QXString<char> file;
    {
        // The path is the one registered now, which after a move to memory differs from the file
        // an older handle opened.
        QX::MutexLock registry(SQLiteDB::sm_dbMapMutex);
        auto it = SQLiteDB::sm_dbMap.find(m_name);
        if (it != SQLiteDB::sm_dbMap.end())
            file = it->second;
    }
    return SQLiteDB::failureOf(m_handle, file);
}
