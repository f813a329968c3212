/*
 * Reaches one row through its table by key, reading its columns once and keeping them.
 */
#include "Utils/SQLite/SQLiteRow.h"

#include "Utils/SQLite/SQLiteTable.h"

SQLiteObject::~SQLiteObject() = default;

SQLiteRow::SQLiteRow(const CountedPointer<VDictionary>& properties, uint64_t key,
                     const SmartPointer<SQLiteTable>& table)
    : SQLiteObject(properties), m_key(key), m_table(table) {}

SQLiteRow::~SQLiteRow() = default;

bool SQLiteRow::update(const VDictionary& values) {
    return m_table->update(m_key, values);
}

CountedPointer<VDictionary>& SQLiteRow::properties() {
    // A null pointer marks the row as not loaded; after the query fills it, later calls skip the
    // table.
    if (!m_properties)
        m_table->query(m_key, m_properties, false);
    return m_properties;
}
