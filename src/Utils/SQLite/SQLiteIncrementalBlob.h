// SQLiteIncrementalBlob: an open SQLite incremental-blob handle on one cell of a table.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

struct sqlite3_blob;
class SQLiteConnection;
class SQLiteTable;

// Opened read-write on the database (main, temp or an attached one) that holds the table, on the connection's
// handle, which it keeps in use while it lives. Reading and writing go through SQLite's incremental-blob
// functions on handle(); a handle that could not be opened is null, with SQLite's result code in
// openResult() and a warning in the log.
class SQLiteIncrementalBlob : public SmartBody {
public:
    SQLiteIncrementalBlob(const SmartPointer<SQLiteTable>& table,
                          const SmartPointer<SQLiteConnection>& connection, const QXString<char>& column,
                          uint64_t key);
    // Closes the blob handle, then lets go of the connection.
    ~SQLiteIncrementalBlob() override;

    sqlite3_blob* handle() const noexcept { return m_blob; }
    bool isOpen() const noexcept { return m_blob != nullptr; }
    int openResult() const noexcept { return m_openResult; }
    // sqlite3_blob_read / sqlite3_blob_write of `n` bytes at `offset`; SQLite's result code (21,
    // SQLITE_MISUSE, when the blob is not open).
    int read(void* into, int n, int offset);
    int write(const void* from, int n, int offset);
    // The database the blob was looked for in ("main", "temp" or an alias); empty when no database holds the
    // table and column.
    const QXString<char>& databaseName() const noexcept { return m_databaseName; }
    const QXString<char>& columnName() const noexcept { return m_column; }
    uint64_t key() const noexcept { return m_key; }

private:
    sqlite3_blob* m_blob = nullptr;
    SmartPointer<SQLiteConnection> m_connection;
    SmartPointer<SQLiteTable> m_table;
    QXString<char> m_column;
    QXString<char> m_databaseName;
    uint64_t m_key;
    int m_openResult = 0;
};
