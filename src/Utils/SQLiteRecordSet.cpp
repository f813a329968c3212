#include "Utils/SQLiteRecordSet.h"

#include "Utils/SQLiteConnection.h"
#include "Utils/SQLiteDB.h"
#include "Utils/SQLitePreparedStatement.h"

SQLiteRecordSet::SQLiteRecordSet(const QXString<char>& schema, const QXString<char>& sql)
    : m_schemaName(schema) {
    // The connection object goes at once; the statement keeps the handle in use.
    m_statement = SQLiteDB::getDB(schema)->connection(true)->prepare(sql);
}

SQLiteRecordSet::~SQLiteRecordSet() = default;
