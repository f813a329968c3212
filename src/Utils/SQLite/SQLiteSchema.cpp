/*
 * Keeps tables by name inside each schema and schemas by name in a static registry, with one
 * class-wide mutex over both. Objects pushed out of a map are held in a local until the lock is
 * gone, so their destructors run without it.
 */
#include "Utils/SQLite/SQLiteSchema.h"

#include "Utils/SQLite/SQLiteRecordSet.h"
#include "Utils/SQLite/SQLiteTable.h"

QX::Mutex SQLiteSchema::sm_mutex;
std::map<QXString<char>, SmartPointer<SQLiteSchema>> SQLiteSchema::sm_registeredSchemas;

SQLiteSchema::SQLiteSchema(const QXString<char>& name) : m_name(name) {}

SQLiteSchema::~SQLiteSchema() = default;

int SQLiteSchema::create() {
    return 0;
}

int SQLiteSchema::upgrade() {
    return 0;
}

SmartPointer<SQLiteTable> SQLiteSchema::getTable(const QXString<char>& name, bool create) {
    // Held across lookup and insertion, so two threads asking for one name cannot create two
    // wrappers. The table's constructor therefore runs under the lock too.
    QX::MutexLock hold(sm_mutex);
    auto it = m_tables.find(name);
    if (it != m_tables.end())
        return it->second;
    if (!create)
        return {};
    SmartPointer<SQLiteTable> table(new SQLiteTable(m_name, name));
    m_tables[name] = table;
    return table;
}

SmartPointer<SQLiteRecordSet> SQLiteSchema::getRecordSet(const QXString<char>& sql) {
    return SmartPointer<SQLiteRecordSet>(new SQLiteRecordSet(m_name, sql));
}

void SQLiteSchema::registerTable(SQLiteTable* table) {
    if (!table)
        return;
    SmartPointer<SQLiteTable> held(table);
    SmartPointer<SQLiteTable> replaced;
    {
        QX::MutexLock hold(sm_mutex);
        SmartPointer<SQLiteTable>& slot = m_tables[table->className()];
        replaced = slot;
        slot = held;
    }
    // A replaced table that nobody else holds goes here, outside the lock.
}

void SQLiteSchema::registerSchema(const SmartPointer<SQLiteSchema>& schema) {
    if (!schema)
        return;
    // Declared before the lock, so it is destroyed after the lock is released, and a replaced
    // schema goes outside it.
    SmartPointer<SQLiteSchema> replaced;
    QX::MutexLock hold(sm_mutex);
    SmartPointer<SQLiteSchema>& slot = sm_registeredSchemas[schema->name()];
    replaced = slot;
    slot = schema;
}

void SQLiteSchema::purgeCache() {
    // Taken out under the lock, released after it: a schema that goes destroys its tables.
    std::map<QXString<char>, SmartPointer<SQLiteSchema>> released;
    {
        QX::MutexLock hold(sm_mutex);
        released.swap(sm_registeredSchemas);
    }
    released.clear();
}
