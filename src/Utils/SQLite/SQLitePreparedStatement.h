// SQLitePreparedStatement: one compiled SQLite statement, with binding of IVariant values and reading of
// result columns as IVariant values.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Values/IVariant.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

struct sqlite3;
struct sqlite3_stmt;
class SQLiteConnection;
class SQLiteDB;
class VDictionary;

// A statement counts as a user of its connection's handle for as long as it is prepared, so the handle stays
// open (and with the preparing thread) even after the connection object is gone.
//
// Texts and blobs are bound without a copy: the bound IVariant must stay unchanged until the statement has
// been stepped and its bindings cleared or reset.
class SQLitePreparedStatement : public SmartBody {
public:
    // sqlite3_prepare_v2 on the connection's handle. Throws IException 2057 "SQLitePreparedStatement: Error
    // creating prepared statement: " + sql when it does not prepare (also on a closed connection).
    SQLitePreparedStatement(const SQLiteConnection& connection, const QXString<char>& sql);
    // finalize().
    ~SQLitePreparedStatement() override;

    SQLitePreparedStatement(const SQLitePreparedStatement&) = delete;
    SQLitePreparedStatement& operator=(const SQLitePreparedStatement&) = delete;

    // Finalizes the statement and lets go of the handle.
    void finalize();

    // SQLite's functions of the same names (step: 100 while rows remain, 101 at the end). Once finalized,
    // these and the bind forms return 21 (SQLITE_MISUSE) and data_count 0.
    int step();
    int reset();
    int clear_bindings();
    int data_count();

    // Binds by the value's type: null; boolean, 16- and 32-bit integers as int; double, date and float as
    // double; string as text; time and 64-bit integers as int64; blob as blob. Any other type binds nothing
    // and returns 1 (SQLITE_ERROR).
    int bind(int index, IVariant& value);
    // Converts the caller's value in place to `type` first when its type differs.
    int bind(int index, IVariant& value, IVariant::IVariantType type);
    // By the value's own type (never converts).
    int bind(int index, const IVariant& value);
    // The parameter of that name; 1 without binding when the statement has none of that name.
    int bind(const QXString<char>& name, IVariant& value);
    // Element i to parameter i + 1, each by its own type; returns 0.
    int bind(std::vector<IVariant>& values);
    int bind(int index, uint64_t value);
    // A zero-filled blob of `size` bytes, to be written later through an incremental blob handle. 25
    // (SQLITE_RANGE) for a negative size, 18 (SQLITE_TOOBIG) for one SQLite cannot hold.
    int setBlobSize(int index, int64_t size);

    // Column i of the current row: integer -> 64-bit integer, float -> double, text -> string and blob ->
    // blob of exactly the column's bytes, null -> null. Returns 0; does nothing once finalized.
    int column(int i, IVariant& out);
    // Every column under its name (or the decimal text of its position when SQLite gives no name).
    int columns(VDictionary& out);
    // Every column, element i from column i.
    int columns(std::vector<IVariant>& out);

    sqlite3_stmt* handle() const noexcept { return m_statement; }
    const QXString<char>& sql() const noexcept { return m_sql; }

private:
    friend class SQLiteDB;

    // Prepared on `handle` of `db`, taken under `generation` by a user that the statement joins.
    SQLitePreparedStatement(const SmartPointer<SQLiteDB>& db, sqlite3* handle, int32_t generation,
                            const QXString<char>& sql);
    // sqlite3_prepare_v2 of m_sql on m_handle; throws IException 2057 when it does not prepare.
    void prepareText();

    sqlite3_stmt* m_statement = nullptr;
    sqlite3* m_handle = nullptr;
    int32_t m_generation = -1;
    // True while this statement counts as a user of m_handle (false while it waits, prepared, in the pool).
    bool m_counted = false;
    // True while a kept statement is lent out for one operation (SQLiteDB::StatementLease).
    bool m_lent = false;
    SmartPointer<SQLiteDB> m_db;
    QXString<char> m_sql;
};
