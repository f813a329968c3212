#include "Utils/SQLite/SQLiteRecordSet.h"

#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"

SQLiteRecordSet::SQLiteRecordSet(const QXString<char>& schema, const QXString<char>& sql)
    : m_schemaName(schema) {
    // The connection object goes at once; the statement keeps the handle in use.
    m_statement = SQLiteDB::getDB(schema)->connection(true)->prepare(sql);
}

SQLiteRecordSet::~SQLiteRecordSet() = default;
