// SQLiteObject and SQLiteRow: a record of a table as a dictionary of its columns, loaded when first asked
// for.
#pragma once

#include <cstdint>

#include "Utils/Values/SmartBody.h"
#include "Utils/Values/VDictionary.h"

class SQLiteTable;

// Holds a record's properties (possibly none yet).
class SQLiteObject : public SmartBody {
public:
    SQLiteObject() = default;
    explicit SQLiteObject(const CountedPointer<VDictionary>& properties) : m_properties(properties) {}
    ~SQLiteObject() override;

protected:
    CountedPointer<VDictionary> m_properties;
};

// One row of a table, by its key. No lock: its calls go through the table's lock.
class SQLiteRow : public SQLiteObject {
public:
    SQLiteRow(const CountedPointer<VDictionary>& properties, uint64_t key,
              const SmartPointer<SQLiteTable>& table);
    ~SQLiteRow() override;

    virtual uint64_t key() const { return m_key; }
    // The table's update of this row's key.
    virtual bool update(const VDictionary& values);
    // The row's columns without blobs, read from the table on first use (an empty dictionary when the key has
    // no row).
    virtual CountedPointer<VDictionary>& properties();

    const SmartPointer<SQLiteTable>& table() const noexcept { return m_table; }

private:
    uint64_t m_key;
    SmartPointer<SQLiteTable> m_table;
};
