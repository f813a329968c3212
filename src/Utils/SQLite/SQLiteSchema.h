// SQLiteSchema: the table wrappers of one database, kept alive, with the schema itself, in a class-wide
// registry until shutdown.
#pragma once

#include <map>

#include "Utils/Threads/Mutex.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class SQLiteRecordSet;
class SQLiteTable;

class SQLiteSchema : public SmartBody {
public:
    // A schema of the database `name` (as registered with SQLiteDB::registerDB), without tables.
    explicit SQLiteSchema(const QXString<char>& name);
    ~SQLiteSchema() override;

    // Hooks for a schema that creates or upgrades its tables itself; 0 here.
    virtual int create();
    virtual int upgrade();
    // The table registered under `name`; otherwise, with `create`, a new wrapper of that table (which reads
    // its columns at once), registered and returned; otherwise none.
    virtual SmartPointer<SQLiteTable> getTable(const QXString<char>& name, bool create);
    // A new record set of `sql` on this schema's database (not cached).
    virtual SmartPointer<SQLiteRecordSet> getRecordSet(const QXString<char>& sql);

    // Registers the table under its class name, replacing any table of that name. Null is ignored.
    void registerTable(SQLiteTable* table);

    // Registers the schema under its name, replacing any schema of that name.
    static void registerSchema(const SmartPointer<SQLiteSchema>& schema);
    // Empties the registry; schemas and tables that nobody else holds are destroyed.
    static void purgeCache();

    const QXString<char>& name() const noexcept { return m_name; }

    // Guards the registry and every schema's tables.
    static QX::Mutex sm_mutex;
    static std::map<QXString<char>, SmartPointer<SQLiteSchema>> sm_registeredSchemas;

private:
    QXString<char> m_name;
    std::map<QXString<char>, SmartPointer<SQLiteTable>> m_tables;
};
