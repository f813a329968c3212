/*
 * Turns dictionaries into SQL text and bound values, and result rows back into dictionaries. The
 * column map read at construction decides which names may appear in a text, and the values go in
 * as parameters, except for the key in update(). Most operations build or reuse a text under
 * m_lock and pass it to withStatement(), which finds the prepared statement, runs a lambda on it
 * and leaves it cleared. A text and its bindings come from two walks over the same dictionary, so
 * both walks must visit and skip the same entries. Some public methods call others with the lock
 * held, so m_lock has to be re-entrant.
 */
#include "Utils/SQLite/SQLiteTable.h"

#include <sqlite3.h>

#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLiteIncrementalBlob.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/SQLite/SQLiteRow.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/Thread.h"
#include "Utils/Values/VDictionary.h"

namespace {

// How often create() steps again after a busy answer, and how long it sleeps before each retry.
constexpr int kInsertRetries = 2;
constexpr unsigned long kInsertRetrySleepMs = 30;

// Clears the bindings and resets the statement when the scope ends, also when an exception leaves it.
class StatementUse {
public:
    // Holds only a reference, so the statement must be declared before this object and outlive it.
    explicit StatementUse(SQLitePreparedStatement& statement) : m_statement(statement) {}
    ~StatementUse() {
        // sqlite3_reset keeps the bindings, so both calls are needed: one drops the values, the
        // other ends the execution and with it any read lock a half-read select still holds.
        m_statement.clear_bindings();
        m_statement.reset();
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    SQLitePreparedStatement& m_statement;
};

// The key as plain digits, for the one statement text that carries its key inline (see update()).
QXString<char> decimal(uint64_t value) {
    StringStream text;
    text << static_cast<unsigned long long>(value);
    return text.str();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// SQLiteColumnData

std::map<QXString<char>, IVariant::IVariantType> SQLiteColumnData::sm_columnTypeMap;
// Guards the filling of sm_columnTypeMap and the lookups in it, since tables may be built on
// several threads at once.
QX::Mutex SQLiteColumnData::sm_classStaticDataMutex;

// Only the whole declared text matches: "integer" becomes "INTEGER" and gives kInt64, while "INT"
// or "VARCHAR(20)" is not in the map and gives kNull.
IVariant::IVariantType SQLiteColumnData::getIVariantType(const QXString<char>& declared) {
    QXString<char> upper(declared);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // Taken before the emptiness test, so that no thread can see a half-filled map.
    QX::MutexLock hold(sm_classStaticDataMutex);
    if (sm_columnTypeMap.empty()) {
        sm_columnTypeMap["TEXT"] = IVariant::kString;
        sm_columnTypeMap["DATETIME"] = IVariant::kDate;
        sm_columnTypeMap["TIME"] = IVariant::kTime;
        sm_columnTypeMap["INTEGER"] = IVariant::kInt64;
        sm_columnTypeMap["BLOB"] = IVariant::kBlob;
    }
    auto it = sm_columnTypeMap.find(upper);
    return it == sm_columnTypeMap.end() ? IVariant::kNull : it->second;
}

// ---------------------------------------------------------------------------------------------------------
// SQLiteTable

SQLiteTable::SQLiteTable(const QXString<char>& schema, const QXString<char>& table)
    : m_tableName(table), m_className(table), m_schemaName(schema), m_keyName("oid"),
      m_database(SQLiteDB::getDB(schema)) {
    loadMetaData();
}

// Defined here because the header only declares SQLiteDB, while releasing m_database may need the
// complete type.
SQLiteTable::~SQLiteTable() = default;

SmartPointer<SQLiteConnection> SQLiteTable::connection() const {
    return m_database->connection(true);
}

// Runs `use` once, on whichever of the two ways yields a statement, and returns its result. The
// handle passed along is the one the statement belongs to, which create() relies on.
template <class Use> auto SQLiteTable::withStatement(const QXString<char>& sql, Use&& use) {
    // The usual road: one visit to the pool for the thread's handle and the statement kept with it, and one
    // to give them back, without a connection object in between.
    SQLiteDB::StatementLease lease(*m_database, sql);
    if (SQLitePreparedStatement* statement = lease.statement()) {
        // Declared after the lease and so destroyed before it: the statement is clean again by the
        // time it goes back to the pool.
        StatementUse clear(*statement);
        return use(*statement, lease.handle());
    }
    // The pool had no handle to give without creating the file: a connection opens (or creates) it, or
    // throws for a database that is not registered.
    SmartPointer<SQLiteConnection> db = connection();
    SmartPointer<SQLitePreparedStatement> statement = db->prepare(sql);
    // Destroyed before `statement` and `db`, so the reset still finds both alive.
    StatementUse clear(*statement);
    return use(*statement, db->handle());
}

QXString<char> SQLiteTable::quoteIdentifier(const QXString<char>& name) {
    QXString<char> quoted;
    quoted.reserve(name.size() + 2);
    quoted.push_back('"');
    for (char c : name) {
        // An inner quote is doubled, otherwise it would end the identifier and the rest of the
        // name would be read as SQL.
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// SQLite by default takes a double-quoted name that matches no column for a string literal, so a
// misspelt criterion could compare text with text instead of failing to prepare. This check turns
// it into an exception. It reads m_columns, so callers hold m_lock.
void SQLiteTable::checkColumn(const QXString<char>& name) const {
    if (name == m_keyName || m_columns.count(name))
        return;
    throw IException(IException::kSQLitePrepare,
                     "SQLiteTable: Unknown column specified: " + name + " (table " + m_tableName + ")");
}

// Only columns in m_columns are listed; the key column is not added when the table does not
// declare it.
QXString<char> SQLiteTable::selectList(bool withBlobs) const {
    QXString<char> list;
    for (const auto& [name, column] : m_columns) {
        if (column.type == IVariant::kBlob && !withBlobs)
            continue;
        if (!list.empty())
            list += ", ";
        list += quoteIdentifier(name);
    }
    return list;
}

// For the entries a and b the result is "a" = ? AND "b" = ?, with the parameters in the order in
// which queryRows() and runToDone() bind them. An entry bound as NULL matches no row, because =
// NULL is never true in SQL. Empty criteria give an empty text, which the caller has to deal with.
QXString<char> SQLiteTable::whereClause(const VDictionary& criteria) const {
    QXString<char> clause;
    for (const auto& [name, value] : criteria) {
        checkColumn(name);
        if (!clause.empty())
            clause += " AND ";
        clause += quoteIdentifier(name) + " = ?";
    }
    return clause;
}

void SQLiteTable::loadMetaData() {
    ColumnMap read;
    {
        SmartPointer<SQLiteConnection> db = connection();
        SmartPointer<SQLitePreparedStatement> statement =
            db->prepare("PRAGMA table_info(" + m_tableName + ");");
        StatementUse use(*statement);
        while (statement->step() == SQLITE_ROW) {
            VDictionary row;
            statement->columns(row);
            const QXString<char> name = row["name"].toString();
            SQLiteColumnData& column = read[name];
            column.type = SQLiteColumnData::getIVariantType(row["type"].toString());
            column.notNull = row["notnull"].toBool();
            // "pk" is the column's place within the primary key, counted from 1, and 0 outside it.
            // The second column of a composite key has 2, hence the test against 0.
            column.primaryKey = row["pk"].toInt64() != 0;
            column.defaultValue = IVariant(row["dflt_value"].toBool());
            column.index = row["cid"].toInt32();
            column.name = name;
        }
    }
    QX::MutexLock hold(m_lock);
    // Merges rather than replaces: a column that the table no longer has keeps its entry.
    for (auto& [name, column] : read)
        m_columns[name] = std::move(column);
}

const SQLiteTable::ColumnMap& SQLiteTable::describe() {
    QX::MutexLock hold(m_lock);
    // loadMetaData() takes m_lock a second time here. While the table has no columns to show, each
    // call asks the database again.
    if (m_columns.empty())
        loadMetaData();
    return m_columns;
}

// The row receives a smart pointer to this table, along with the key and whatever properties the
// caller has; a null `properties` makes a row that knows only its key.
SmartPointer<SQLiteRow> SQLiteTable::createRow(uint64_t key, const CountedPointer<VDictionary>& properties) {
    return SmartPointer<SQLiteRow>(new SQLiteRow(properties, key, SmartPointer<SQLiteTable>(this)));
}

int32_t SQLiteTable::count() {
    QX::MutexLock hold(m_lock);
    return withStatement("select count(*) from " + m_tableName + ";",
                         [](SQLitePreparedStatement& statement, sqlite3*) -> int32_t {
                             // An aggregate without "group by" yields one row even for an empty
                             // table, so anything else means that the step failed.
                             if (statement.step() != SQLITE_ROW)
                                 return -1;
                             IVariant value;
                             statement.column(0, value);
                             return value.toInt32();
                         });
}

void SQLiteTable::query(uint64_t key, CountedPointer<VDictionary>& properties, bool withBlobs) {
    QX::MutexLock hold(m_lock);
    // Two texts are kept because the column lists differ. Each is built at its first use from the
    // columns known then, and a later loadMetaData() does not rebuild it.
    QXString<char>& text = withBlobs ? m_queryTextWithBlobs : m_queryText;
    if (text.empty())
        text = "select " + selectList(withBlobs) + " from " + m_tableName + " where " +
               quoteIdentifier(m_keyName) + " = ?;";
    withStatement(text, [&](SQLitePreparedStatement& statement, sqlite3*) {
        statement.bind(1, key);
        statement.step();
        properties = CountedPointer<VDictionary>(new VDictionary);
        // data_count() is above 0 only when the step produced a row; otherwise the new dictionary
        // stays empty.
        if (statement.data_count() > 0)
            statement.columns(*properties);
    });
}

SmartPointer<SQLiteRow> SQLiteTable::query(uint64_t key, bool load) {
    QX::MutexLock hold(m_lock);
    CountedPointer<VDictionary> properties;
    // Without `load` nothing is read, and the row gets null properties rather than an empty
    // dictionary.
    if (load)
        query(key, properties, false);
    return createRow(key, properties);
}

// Exactly one of `rows` and `records` is expected to be non-null. The caller holds m_lock and has
// built `sql` from the same `criteria`, so that the parameters line up.
bool SQLiteTable::queryRows(const QXString<char>& sql, const VDictionary& criteria, bool load, RowList* rows,
                            RecordList* records) {
    withStatement(sql, [&](SQLitePreparedStatement& statement, sqlite3*) {
        // SQLite counts parameters from 1.
        int index = 1;
        for (const auto& [name, value] : criteria)
            statement.bind(index++, value);
        while (statement.step() == SQLITE_ROW) {
            CountedPointer<VDictionary> record(new VDictionary);
            statement.columns(*record);
            uint64_t key = 0;
            auto it = record->find(m_keyName);
            // When the result has no column named like the key, the record gets an empty entry
            // under that name and the row gets key 0.
            if (it == record->end())
                (*record)[m_keyName] = IVariant();
            else
                key = static_cast<uint64_t>(it->second.toInt64());
            if (rows)
                rows->push_back(createRow(key, load ? record : CountedPointer<VDictionary>()));
            if (records)
                records->push_back(record); // without `load` the select list holds only the key
        }
    });
    // Tells whether the list holds anything now, so entries it had before the call count too.
    return rows ? !rows->empty() : !records->empty();
}

// The values are bound and not written into the text, so queries over the same columns share one
// text and can reuse the statement kept for it.
bool SQLiteTable::query(const VDictionary& criteria, RowList& rows, bool load) {
    QX::MutexLock hold(m_lock);
    QXString<char> sql =
        "select " + (load ? selectList(false) : quoteIdentifier(m_keyName)) + " from " + m_tableName;
    if (!criteria.empty())
        sql += " where " + whereClause(criteria) + " ;";
    return queryRows(sql, criteria, load, &rows, nullptr);
}

bool SQLiteTable::queryWithBlob(const VDictionary& criteria, RowList& rows, bool load) {
    QX::MutexLock hold(m_lock);
    const QXString<char> sql = "select " + (load ? selectList(true) : quoteIdentifier(m_keyName)) + " from " +
                               m_tableName + " where " + whereClause(criteria) + " ;";
    return queryRows(sql, criteria, load, &rows, nullptr);
}

// Builds the same text as the row overload does for equal arguments; only the target list differs.
bool SQLiteTable::query(const VDictionary& criteria, RecordList& records, bool load) {
    QX::MutexLock hold(m_lock);
    QXString<char> sql =
        "select " + (load ? selectList(false) : quoteIdentifier(m_keyName)) + " from " + m_tableName;
    if (!criteria.empty())
        sql += " where " + whereClause(criteria) + " ;";
    return queryRows(sql, criteria, load, nullptr, &records);
}

bool SQLiteTable::runToDone(const QXString<char>& sql, const VDictionary* values) {
    return withStatement(sql, [values](SQLitePreparedStatement& statement, sqlite3*) {
        // `values` is null for a text without parameters, as in removeAll().
        if (values) {
            int index = 1;
            for (const auto& [name, value] : *values)
                statement.bind(index++, value);
        }
        // A busy database or a violated constraint ends in another code and so gives false.
        return statement.step() == SQLITE_DONE;
    });
}

bool SQLiteTable::remove(uint64_t key) {
    QX::MutexLock hold(m_lock);
    if (m_deleteText.empty())
        m_deleteText = "delete from " + m_tableName + " where " + quoteIdentifier(m_keyName) + " = ?1 ;";
    return withStatement(m_deleteText, [key](SQLitePreparedStatement& statement, sqlite3*) {
        // SQLite row ids are signed 64-bit numbers, so a key above the signed maximum turns
        // negative: 18446744073709551615 becomes -1.
        IVariant value(static_cast<int64_t>(key));
        // Binding by name works because the text says ?1; a plain ? has no name in SQLite.
        statement.bind(QXString<char>("?1"), value);
        return statement.step() == SQLITE_DONE;
    });
}

// Empty criteria end in an exception instead of emptying the table; removeAll() does that.
bool SQLiteTable::remove(const VDictionary& criteria) {
    QX::MutexLock hold(m_lock);
    return runToDone("delete from " + m_tableName + " where " + whereClause(criteria) + " ;", &criteria);
}

bool SQLiteTable::removeAll() {
    QX::MutexLock hold(m_lock);
    if (m_deleteAllText.empty())
        m_deleteAllText = "delete from " + m_tableName + ";";
    return runToDone(m_deleteAllText, nullptr);
}

bool SQLiteTable::update(uint64_t key, const VDictionary& values) {
    QX::MutexLock hold(m_lock);
    QXString<char> assignments;
    for (const auto& [name, value] : values) {
        // The binding loop below must skip the same entry. For a, the key column and b, the text
        // has two parameters and b is bound to the second; a skip in only one loop would shift the
        // values. If nothing but the key is given, the set list is empty and the text does not
        // prepare.
        if (name == m_keyName)
            continue;
        checkColumn(name);
        if (!assignments.empty())
            assignments += " , ";
        assignments += quoteIdentifier(name) + " = ?";
    }
    const QXString<char> sql = "update " + m_tableName + " set " + assignments + " where " +
                               quoteIdentifier(m_keyName) + " = " + decimal(key) + ";";
    // Each key gives its own text, so the statement is not kept: a cache of them would grow with every key.
    SmartPointer<SQLiteConnection> db = connection();
    SmartPointer<SQLitePreparedStatement> statement(new SQLitePreparedStatement(*db, sql));
    StatementUse use(*statement);
    int index = 1;
    for (const auto& [name, value] : values)
        if (name != m_keyName)
            statement->bind(index++, value);
    // Also true when no row has this key, since an update that matches nothing still runs to its
    // end.
    return statement->step() == SQLITE_DONE;
}

bool SQLiteTable::create(const VDictionary& values, uint64_t* newKey) {
    QX::MutexLock hold(m_lock);
    // Rows are mostly inserted with the same columns one after the other: the text of the last column list is
    // kept.
    bool sameColumns = !m_insertText.empty() && values.size() == m_insertColumns.size();
    // The sizes are equal at this point, so `kept` cannot run past the end of m_insertColumns.
    // Columns a, b after a, c differ at the second name and lead to a new text.
    if (sameColumns) {
        auto kept = m_insertColumns.begin();
        for (auto it = values.begin(); sameColumns && it != values.end(); ++it, ++kept)
            sameColumns = it->first == *kept;
    }
    if (!sameColumns) {
        // Built in locals, so an unknown column throws before the kept text and column list are
        // touched, and the two still belong together.
        QXString<char> names;
        QXString<char> parameters;
        for (const auto& [name, value] : values) {
            checkColumn(name);
            if (!names.empty()) {
                names += ", ";
                parameters += ", ";
            }
            names += quoteIdentifier(name);
            parameters += " ?";
        }
        m_insertText =
            "insert into " + m_tableName + " ( " + names + " ) " + " VALUES ( " + parameters + " ) ;";
        m_insertColumns.clear();
        for (const auto& [name, value] : values)
            m_insertColumns.push_back(name);
    }
    return withStatement(m_insertText, [&](SQLitePreparedStatement& statement, sqlite3* handle) {
        int index = 1;
        for (const auto& [name, value] : values)
            statement.bind(index++, value);

        int rc = statement.step();
        // With two retries the insert is stepped three times at most, with up to 60 ms of sleep.
        // The bindings stay in place between the steps, so each one tries the same row.
        for (int retry = 0; rc == SQLITE_BUSY && retry < kInsertRetries; ++retry) {
            QX_LOG(AppLog::kInfo, "download", "SQLiteTable", "create", "Busy on SQL insert");
            QX::Thread::msleep(kInsertRetrySleepMs);
            rc = statement.step();
            if (rc == SQLITE_DONE)
                QX_LOG(AppLog::kInfo, "download", "SQLiteTable", "create",
                       "Finally able to insert a row into table: " << m_tableName);
        }
        // The loop is over by now; another attempt is up to the caller, who sees false.
        if (rc == SQLITE_BUSY)
            QX_LOG(AppLog::kInfo, "download", "SQLiteTable", "create",
                   "Unable to insert a row into table ( will retry shortly. ): " << m_tableName);
        if (rc != SQLITE_DONE)
            return false;
        // The last row id is kept per connection, so it is read from the handle that ran the
        // insert, before that handle goes back to the pool. On failure *newKey is left as it was.
        if (newKey)
            *newKey = static_cast<uint64_t>(sqlite3_last_insert_rowid(handle));
        return true;
    });
}

bool SQLiteTable::zeroBlobColumn(const QXString<char>& column, uint64_t key, int size) {
    QX::MutexLock hold(m_lock);
    checkColumn(column);
    const QXString<char> sql = "update " + tableName() + "  set  " + quoteIdentifier(column) + "=? where " +
                               quoteIdentifier(m_keyName) + "=?";
    return withStatement(sql, [size, key](SQLitePreparedStatement& statement, sqlite3*) {
        // An incremental blob can overwrite bytes but not change a blob's length, so the final
        // size has to be set here, before writing starts.
        statement.setBlobSize(1, size);
        statement.bind(2, key);
        return statement.step() == SQLITE_DONE;
    });
}

SmartPointer<SQLiteIncrementalBlob> SQLiteTable::getIncrementalBlob(const QXString<char>& column,
                                                                    uint64_t key) {
    QX::MutexLock hold(m_lock);
    // The blob object is given this connection and a pointer to the table. m_lock covers only its
    // construction, not the later use of the blob.
    SmartPointer<SQLiteConnection> db = connection();
    return SmartPointer<SQLiteIncrementalBlob>(
        new SQLiteIncrementalBlob(SmartPointer<SQLiteTable>(this), db, column, key));
}
