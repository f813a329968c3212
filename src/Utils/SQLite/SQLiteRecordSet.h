// SQLiteRecordSet: a query prepared on a pooled connection of a schema's database.
#pragma once

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class SQLitePreparedStatement;

// The statement keeps its handle (and the preparing thread's use of it) while the record set lives.
class SQLiteRecordSet : public SmartBody {
public:
    // Prepares `sql` on a pooled connection of the database `schema`; throws IException 2050 or 2057 as the
    // connection and the statement do.
    SQLiteRecordSet(const QXString<char>& schema, const QXString<char>& sql);
    ~SQLiteRecordSet() override;

    const QXString<char>& schemaName() const noexcept { return m_schemaName; }
    const SmartPointer<SQLitePreparedStatement>& statement() const noexcept { return m_statement; }

private:
    QXString<char> m_schemaName;
    SmartPointer<SQLitePreparedStatement> m_statement;
};
