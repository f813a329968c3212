// SQLiteConnection: one client's use of one SQLite handle of a named database, with the statements prepared
// through it cached by their exact text.
#pragma once

#include <cstdint>
#include <map>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

struct sqlite3;
class LocalFailure;
class SQLiteDB;
class SQLitePreparedStatement;

// Not locked: one thread uses a connection at a time (the tables hold their own lock around every use).
class SQLiteConnection : public SmartBody {
public:
    using FileNameMap = std::map<QXString<char>, QXString<char>>;

    // Closed, no database name, generation -1. open(file) then opens a file directly; such a handle never
    // joins a pool and is closed when its users are done.
    SQLiteConnection();
    // Opens the file registered for `name` in `files` (creating it when missing) and attaches every entry
    // of `attachments` (alias -> file). Throws IException 2050 "SQLiteConnection: Unknown DB name specified:
    // "
    // + name when `files` has no entry, and "SQLiteConnection::open failed for: " + file when the open fails.
    SQLiteConnection(const QXString<char>& name, const FileNameMap& files, const FileNameMap& attachments,
                     int32_t generation);
    // close().
    ~SQLiteConnection() override;

    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // Opens `file` read-write, creating it when missing (closing first what this connection had open). No
    // busy time-out, PRAGMAs or attachments are applied here. SQLite's result code; on failure the
    // connection stays closed.
    int open(const QXString<char>& file);
    // Drops the cached statements and lets go of the handle (back to the pool, or closed).
    void close();

    // sqlite3_exec of the text; SQLite's result code (21, SQLITE_MISUSE, when closed).
    int execute(const QXString<char>& sql);
    // The row id of the last insert on this handle.
    int64_t lastInsertedRowID() const;
    // The statement cached under this exact text, else a new one (kept with the handle's prepared statements
    // when one is there). Throws IException 2057 when the text does not prepare.
    SmartPointer<SQLitePreparedStatement> prepare(const QXString<char>& sql);
    // "begin immediate transaction;" and "end transaction;".
    int beginTransaction();
    int endTransaction();
    // Whether a transaction is open on the handle (false when closed).
    bool inTransaction() const;
    // The failure of the last call on the handle, in words (SQLiteDB::failureOf with the database's file).
    LocalFailure lastFailure() const;

    // The SQLite handle, null when closed (for SQLite calls the wrappers do not offer, such as blob access).
    sqlite3* handle() const noexcept { return m_handle; }
    bool isOpen() const noexcept { return m_handle != nullptr; }
    const QXString<char>& databaseName() const noexcept { return m_name; }
    int32_t generation() const noexcept { return m_generation; }

private:
    friend class SQLiteDB;
    friend class SQLitePreparedStatement;

    // Over a pooled handle whose user this connection already is.
    SQLiteConnection(const SmartPointer<SQLiteDB>& db, sqlite3* handle, int32_t generation);

    const SmartPointer<SQLiteDB>& database();

    QXString<char> m_name;
    sqlite3* m_handle = nullptr;
    std::map<QXString<char>, SmartPointer<SQLitePreparedStatement>> m_statements;
    int32_t m_generation = -1;
    SmartPointer<SQLiteDB> m_db;
};
