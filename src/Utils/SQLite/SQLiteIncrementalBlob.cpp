/*
 * Opens one table cell as an incremental blob and forwards reads and writes to it. The constructor
 * does the work that can fail: it finds which database holds the table and column, opens the blob
 * there, and reports a failed open through the result code and the log instead of an exception.
 * From then on m_blob alone decides whether read and write reach SQLite or return SQLITE_MISUSE.
 */
#include "Utils/SQLite/SQLiteIncrementalBlob.h"

#include <vector>

#include <sqlite3.h>

#include "Utils/Log/AppLog.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteTable.h"

namespace {

// The database that an unqualified name of the table means: "temp" first, then "main", then the attached
// databases in the order they were attached (SQLite's own search order). Empty when none of them has that
// table with that column.
QXString<char> databaseHolding(sqlite3* handle, const QXString<char>& table, const QXString<char>& column) {
    std::vector<QXString<char>> names;
    sqlite3_stmt* list = nullptr;
    // A failed prepare leaves the list null and the names empty, so the function ends by returning
    // an empty name; finalizing null does nothing.
    if (sqlite3_prepare_v2(handle, "PRAGMA database_list;", -1, &list, nullptr) == SQLITE_OK) {
        while (sqlite3_step(list) == SQLITE_ROW) {
            const unsigned char* name = sqlite3_column_text(list, 1);
            if (name)
                names.emplace_back(reinterpret_cast<const char*>(name));
        }
    }
    sqlite3_finalize(list);
    std::vector<QXString<char>> order;
    // With main, temp, a and b listed, the order becomes temp, main, a, b. A name that is not
    // listed is skipped.
    for (const char* first : {"temp", "main"})
        for (const QXString<char>& name : names)
            if (name == first)
                order.push_back(name);
    for (const QXString<char>& name : names)
        if (name != "temp" && name != "main")
            order.push_back(name);
    // sqlite3_blob_open wants one explicit database name and does no search, so the first database
    // that knows the column is picked here.
    for (const QXString<char>& name : order)
        if (sqlite3_table_column_metadata(handle, name.c_str(), table.c_str(), column.c_str(), nullptr,
                                          nullptr, nullptr, nullptr, nullptr) == SQLITE_OK)
            return name;
    return {};
}

} // namespace

SQLiteIncrementalBlob::SQLiteIncrementalBlob(const SmartPointer<SQLiteTable>& table,
                                             const SmartPointer<SQLiteConnection>& connection,
                                             const QXString<char>& column, uint64_t key)
    : m_connection(connection), m_table(table), m_column(column), m_key(key) {
    sqlite3* handle = m_connection ? m_connection->handle() : nullptr;
    const QXString<char> tableName = m_table ? m_table->tableName() : QXString<char>();
    QXString<char> reason;
    if (!handle) {
        m_openResult = SQLITE_MISUSE;
        reason = "no open connection";
    } else {
        m_databaseName = databaseHolding(handle, tableName, m_column);
        if (m_databaseName.empty()) {
            m_openResult = SQLITE_ERROR;
            reason = "no database holds that table and column";
        } else {
            // The key keeps its 64 bits in the cast, so one above 2^63 - 1 addresses a negative
            // rowid. The 1 asks for write access.
            m_openResult = sqlite3_blob_open(handle, m_databaseName.c_str(), tableName.c_str(),
                                             m_column.c_str(), static_cast<sqlite3_int64>(key), 1, &m_blob);
            if (m_openResult != SQLITE_OK)
                reason = sqlite3_errmsg(handle);
        }
    }
    if (m_openResult != SQLITE_OK) {
        m_blob = nullptr;
        QX_LOG(AppLog::kWarning, "Download", "SQLiteIncrementalBlob", "SQLiteIncrementalBlob",
               "Unable to open blob " << m_column << " of row " << static_cast<unsigned long long>(key)
                                      << " in table " << tableName << ": " << reason << " (" << m_openResult
                                      << ")");
    }
}

SQLiteIncrementalBlob::~SQLiteIncrementalBlob() {
    // Runs before the members are destroyed, so the connection is still held while the blob
    // closes.
    if (m_blob)
        sqlite3_blob_close(m_blob);
}

int SQLiteIncrementalBlob::read(void* into, int n, int offset) {
    return m_blob ? sqlite3_blob_read(m_blob, into, n, offset) : SQLITE_MISUSE;
}

int SQLiteIncrementalBlob::write(const void* from, int n, int offset) {
    // Cannot change the blob's length: the range must fit the size the cell already has.
    return m_blob ? sqlite3_blob_write(m_blob, from, n, offset) : SQLITE_MISUSE;
}
