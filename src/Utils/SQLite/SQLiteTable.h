// SQLiteTable: one SQLite table as dictionary-shaped records (count, query by key or by column values,
// insert, update, delete); SQLiteColumnData, the description of one of its columns.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "Utils/Values/IVariant.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Text/QXString.h"
#include "Utils/SQLite/SQLiteRow.h"
#include "Utils/Values/SmartBody.h"

class SQLiteConnection;
class SQLiteDB;
class SQLiteIncrementalBlob;
class VDictionary;

// One column as "PRAGMA table_info" describes it.
struct SQLiteColumnData {
    IVariant::IVariantType type = IVariant::kNull; // from the declared type (getIVariantType)
    bool notNull = false;
    bool primaryKey = false;
    IVariant defaultValue; // a boolean: the truth value of the declared default
    int32_t index = 0;     // the column's position
    QXString<char> name;

    // The type of a declared column type, compared after upper-casing: "TEXT" string, "DATETIME" date,
    // "TIME" time, "INTEGER" 64-bit integer, "BLOB" blob; anything else null.
    static IVariant::IVariantType getIVariantType(const QXString<char>& declared);

    static std::map<QXString<char>, IVariant::IVariantType> sm_columnTypeMap;
    static QX::Mutex sm_classStaticDataMutex;
};

// Every operation runs under the table's lock on the calling thread's pooled connection of the table's
// database (SQLiteDB::getDB(schemaName())), so it joins a transaction that thread has open on that database.
// Column names in the generated SQL are always columns of the table (or the key column) and are written as
// quoted identifiers; a dictionary key that names no column throws IException 2057, as does a statement that
// does not prepare.
class SQLiteTable : public SmartBody {
public:
    using ColumnMap = std::map<QXString<char>, SQLiteColumnData>;
    using RowList = std::list<SmartPointer<SQLiteRow>>;
    using RecordList = std::list<CountedPointer<VDictionary>>;

    // The wrapper of table `table` of the registered database `schema`; reads the column list at once.
    // Throws IException 2050 when `schema` is not registered.
    SQLiteTable(const QXString<char>& schema, const QXString<char>& table);
    ~SQLiteTable() override;

    // Reads the columns ("PRAGMA table_info(" T ");") into the column map, overwriting entries of equal name.
    void loadMetaData();

    virtual SmartPointer<SQLiteRow> createRow(uint64_t key, const CountedPointer<VDictionary>& properties);
    virtual const QXString<char>& className() const { return m_className; }
    virtual const QXString<char>& tableName() const { return m_tableName; }
    virtual const QXString<char>& schemaName() const { return m_schemaName; }
    virtual const QXString<char>& keyName() const { return m_keyName; }
    // The number of rows; -1 when the count yields no row.
    virtual int32_t count();
    // A row of that key (whether or not it exists), its properties loaded when `load`.
    virtual SmartPointer<SQLiteRow> query(uint64_t key, bool load);
    // `properties` becomes a new dictionary of the row's columns (blob columns only `withBlobs`); empty when
    // the key has no row.
    virtual void query(uint64_t key, CountedPointer<VDictionary>& properties, bool withBlobs);
    // Appends a row per record matching every entry of `criteria` (column = value); with `load` the rows
    // carry their columns (blobs included here). True when `rows` is not empty afterwards. Empty criteria do
    // not prepare.
    virtual bool queryWithBlob(const VDictionary& criteria, RowList& rows, bool load);
    // The same without blobs; empty criteria select every row.
    virtual bool query(const VDictionary& criteria, RowList& rows, bool load);
    // Appends the matching records as dictionaries: every column but blobs with `load`, else only the key.
    virtual bool query(const VDictionary& criteria, RecordList& records, bool load);
    // Deletions; true when the statement ran to its end (also when nothing matched). Empty criteria do not
    // prepare.
    virtual bool remove(uint64_t key);
    virtual bool remove(const VDictionary& criteria);
    virtual bool removeAll();
    // Sets the columns of `values` (an entry named by the key column is left out) on the row `key`.
    virtual bool update(uint64_t key, const VDictionary& values);
    // Inserts a row of `values`; `newKey`, when not null, receives its row id. A busy database is retried
    // twice, 30 ms apart, with the table's lock held.
    virtual bool create(const VDictionary& values, uint64_t* newKey);
    // Sets `column` of the row `key` to `size` zero bytes, to be written through an incremental blob.
    virtual bool zeroBlobColumn(const QXString<char>& column, uint64_t key, int size);
    // The column map, read first when it is empty.
    virtual const ColumnMap& describe();
    // An incremental blob on `column` of the row `key` (see SQLiteIncrementalBlob).
    virtual SmartPointer<SQLiteIncrementalBlob> getIncrementalBlob(const QXString<char>& column,
                                                                   uint64_t key);

    // `name` as a quoted SQL identifier ("a""b" for a"b).
    static QXString<char> quoteIdentifier(const QXString<char>& name);

protected:
    // The calling thread's pooled connection of this table's database.
    SmartPointer<SQLiteConnection> connection() const;
    // Throws IException 2057 unless `name` is a column of the table or the key column.
    void checkColumn(const QXString<char>& name) const;
    // The quoted column names, in name order, without blob columns unless `withBlobs`, joined with ", ".
    QXString<char> selectList(bool withBlobs) const;
    // Each criteria key quoted and followed by " = ?", joined with " AND ".
    QXString<char> whereClause(const VDictionary& criteria) const;
    // The shared body of the criteria queries: fills `rows` or `records`.
    bool queryRows(const QXString<char>& sql, const VDictionary& criteria, bool load, RowList* rows,
                   RecordList* records);
    // Binds, steps, clears and resets a statement that returns no rows; true on SQLITE_DONE.
    bool runToDone(const QXString<char>& sql, const VDictionary* values);

private:
    // use(statement, handle) on the statement of `sql`, prepared on the calling thread's pooled handle of
    // the table's database (kept with that handle from one use to the next), then clears the statement's
    // bindings and resets it. Throws as connection() and prepare() do.
    template <class Use> auto withStatement(const QXString<char>& sql, Use&& use);

protected:
    mutable QX::Mutex m_lock;
    QXString<char> m_tableName;
    QXString<char> m_className;
    QXString<char> m_schemaName;
    QXString<char> m_keyName;
    QXString<char> m_queryText;
    QXString<char> m_queryTextWithBlobs;
    QXString<char> m_deleteText;
    QXString<char> m_deleteAllText;
    // The insert text of the last column list create() was given.
    QXString<char> m_insertText;
    std::vector<QXString<char>> m_insertColumns;
    ColumnMap m_columns;
    // SQLiteDB::getDB(m_schemaName), looked up once: a name's database object never changes while it is
    // registered.
    SmartPointer<SQLiteDB> m_database;
};
