// Table wrappers: column descriptions, the SQL they generate (byte for byte, as SQLite received it), rows and
// records, the statements they keep with the thread's handle, the busy retries of inserts, and incremental
// blobs.
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport/SQLiteTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Log/AppLog.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLiteIncrementalBlob.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/SQLite/SQLiteRow.h"
#include "Utils/SQLite/SQLiteTable.h"
#include "Utils/Values/VDictionary.h"

namespace sqlitetabletest {

using sqlitetest::cli;
using sqlitetest::ScopedDatabase;
using sqlitetest::ScopedSQLiteState;
using sqlitetest::StatementTrace;


// Checks table wrappers against a real SQLite file, from the column descriptions and generated SQL
// to stored rows, blobs and waiting on locks. A small helper builds the dictionaries that serve as
// filters and as values to store. The fixture holds a connection for the test's thread, so table
// operations run on its handle and a trace on that handle records the statements. Tests about
// pooled handles or locking drop the trace and then the connection first. Some results are read
// back through a separate command-line session.
VDictionary dict(std::initializer_list<std::pair<const char*, IVariant>> entries) {
    VDictionary d;
    for (const auto& [key, value] : entries)
        d[key] = value;
    return d;
}

// A database with the test's tables, and a connection of the test's thread held open, so that every table
// operation on this thread runs on its handle, where a trace records the statements.
class SQLiteTableTest : public testing::Test {
protected:
    void SetUp() override {
        m_connection = m_db.db()->connection(true);
        for (const char* sql : {
                 "CREATE TABLE as_resource_blob ( oid       INTEGER PRIMARY KEY ,data      blob ); ",
                 "CREATE TABLE t (oid INTEGER PRIMARY KEY, name TEXT, a int, b TEXT, data blob);",
                 "CREATE TABLE nokey (type TEXT, name TEXT, data BLOB);",
             })
            ASSERT_EQ(m_connection->execute(sql), SQLITE_OK) << sql;
        // Attached after the tables are created, so their statements are not in the recorded
        // texts.
        m_trace = std::make_unique<StatementTrace>(m_connection->handle());
    }
    void TearDown() override {
        // The trace is attached to the connection's handle and has to go while the connection
        // still keeps that handle.
        m_trace.reset();
        m_connection = SmartPointer<SQLiteConnection>();
    }

    SmartPointer<SQLiteTable> table(const char* name) {
        return SmartPointer<SQLiteTable>(new SQLiteTable(m_db.name(), name));
    }

    ScopedSQLiteState m_state;
    ScopedDatabase m_db;
    SmartPointer<SQLiteConnection> m_connection;
    std::unique_ptr<StatementTrace> m_trace;
};


TEST_F(SQLiteTableTest, ColumnsAreDescribedFromTheTableInfo) {
    ASSERT_EQ(
        m_connection->execute("CREATE TABLE typed (oid INTEGER PRIMARY KEY, label TEXT NOT NULL DEFAULT 'y', "
                              "thumb blob, n int, made DATETIME, at Time, r REAL, off INTEGER DEFAULT 1);"),
        SQLITE_OK);
    SmartPointer<SQLiteTable> typed = table("typed");
    EXPECT_EQ(typed->className(), "typed");
    EXPECT_EQ(typed->tableName(), "typed");
    EXPECT_EQ(typed->schemaName(), m_db.name());
    EXPECT_EQ(typed->keyName(), "oid");

    // The map is ordered by column name, not by position, so the text built below starts with "at"
    // although that is the sixth column.
    const SQLiteTable::ColumnMap& columns = typed->describe();
    std::string shape;
    // Each column is written as name:type, then ! for NOT NULL, * for the primary key, @ with its
    // position, and + for a true default. "off:14@7+" is thus an integer at position 7 whose
    // DEFAULT 1 reads as true, and "label:6!@1" a NOT NULL text whose default reads as false.
    for (const auto& [name, c] : columns)
        shape += std::string(name) + ":" + std::to_string(c.type) + (c.notNull ? "!" : "") +
                 (c.primaryKey ? "*" : "") + "@" + std::to_string(c.index) +
                 (c.defaultValue.toBool() ? "+" : "") + " ";
    // "blob" in any case is a blob; "int" and "REAL" are of no particular type. A default is the truth value
    // of its SQL text ("'y'", quotes included, is false).
    EXPECT_EQ(shape, "at:7@5 label:6!@1 made:8@4 n:0@3 off:14@7+ oid:14*@0 r:0@6 thumb:10@2 ");
    EXPECT_EQ(columns.at("label").defaultValue.type(), IVariant::kBool);

    // Type names match in any case but only as a whole: "VARCHAR(10)" is not taken for text, even
    // though SQLite itself would give such a column text affinity.
    EXPECT_EQ(SQLiteColumnData::getIVariantType("integer"), IVariant::kInt64);
    EXPECT_EQ(SQLiteColumnData::getIVariantType("Text"), IVariant::kString);
    EXPECT_EQ(SQLiteColumnData::getIVariantType(""), IVariant::kNull);
    EXPECT_EQ(SQLiteColumnData::getIVariantType("VARCHAR(10)"), IVariant::kNull);
}

TEST_F(SQLiteTableTest, SelectListsLeaveBlobColumnsOutUnlessAsked) {
    SmartPointer<SQLiteTable> blobs = table("as_resource_blob");
    m_trace->clear();
    CountedPointer<VDictionary> properties;
    // No row with key 1 exists; the statement is run and recorded all the same, which is all this
    // test needs.
    blobs->query(1, properties, false);
    blobs->query(1, properties, true);
    EXPECT_EQ(m_trace->texts(), (std::vector<std::string>{
                                    "select \"oid\" from as_resource_blob where \"oid\" = ?;",
                                    "select \"data\", \"oid\" from as_resource_blob where \"oid\" = ?;",
                                }));
}

// Every statement the table builds, as SQLite received it and with its bound values written in.
TEST_F(SQLiteTableTest, GeneratedStatements) {
    SmartPointer<SQLiteTable> t = table("t");
    // Constructing the wrapper runs exactly this one statement.
    EXPECT_EQ(m_trace->texts(), std::vector<std::string>{"PRAGMA table_info(t);"});

    struct Case {
        std::function<void()> run;
        std::string text;
        std::string expanded;
    };
    // These outputs are shared by all cases and are not reset between them. Only the key is looked
    // at, after the loop.
    CountedPointer<VDictionary> properties;
    SQLiteTable::RowList rows;
    SQLiteTable::RecordList records;
    uint64_t key = 0;
    const Case cases[] = {
        {[&] { t->count(); }, "select count(*) from t;", "select count(*) from t;"},
        {[&] { t->query(5, properties, false); },
         "select \"a\", \"b\", \"name\", \"oid\" from t where \"oid\" = ?;",
         "select \"a\", \"b\", \"name\", \"oid\" from t where \"oid\" = 5;"},
        {[&] { t->query(5, properties, true); },
         "select \"a\", \"b\", \"data\", \"name\", \"oid\" from t where \"oid\" = ?;",
         "select \"a\", \"b\", \"data\", \"name\", \"oid\" from t where \"oid\" = 5;"},
        {[&] { t->query(VDictionary(), rows, false); }, "select \"oid\" from t", "select \"oid\" from t"},
        {[&] {
             // Filter columns come out in name order whatever order the caller wrote: name and a
             // become a = ? AND name = ?. Equal sets of columns therefore give equal text, which
             // is what statements are reused by.
             t->query(dict({{"name", "x"}, {"a", 1}}), rows, true);
         },
         "select \"a\", \"b\", \"name\", \"oid\" from t where \"a\" = ? AND \"name\" = ? ;",
         "select \"a\", \"b\", \"name\", \"oid\" from t where \"a\" = 1 AND \"name\" = 'x' ;"},
        {[&] {
             t->queryWithBlob(dict({{"name", "x"}}), rows, true);
         },
         "select \"a\", \"b\", \"data\", \"name\", \"oid\" from t where \"name\" = ? ;",
         "select \"a\", \"b\", \"data\", \"name\", \"oid\" from t where \"name\" = 'x' ;"},
        {[&] {
             // With false only the key column is selected, so the blob variant sends the same text
             // as the plain query would.
             t->queryWithBlob(dict({{"name", "x"}}), rows, false);
         },
         "select \"oid\" from t where \"name\" = ? ;", "select \"oid\" from t where \"name\" = 'x' ;"},
        {[&] {
             t->query(dict({{"oid", 3}}), records, false);
         },
         "select \"oid\" from t where \"oid\" = ? ;", "select \"oid\" from t where \"oid\" = 3 ;"},
        {[&] { t->remove(7); }, "delete from t where \"oid\" = ?1 ;", "delete from t where \"oid\" = 7 ;"},
        {[&] {
             // Filter values are bound, not written into the text; the 'x' appears only in the
             // expanded form.
             t->remove(dict({{"name", "x"}}));
         },
         "delete from t where \"name\" = ? ;", "delete from t where \"name\" = 'x' ;"},
        {[&] { t->removeAll(); }, "delete from t;", "delete from t;"},
        {[&] {
             // The key column is left out of the assignments, so an update cannot move a row: the
             // 9 is dropped and row 5 stays row 5. The row's key is written into the text itself,
             // so updates of different rows are different statements.
             t->update(5, dict({{"name", "n"}, {"oid", 9}}));
         },
         "update t set \"name\" = ? where \"oid\" = 5;", "update t set \"name\" = 'n' where \"oid\" = 5;"},
        {[&] {
             t->update(6, dict({{"b", "x"}, {"a", 2}}));
         },
         "update t set \"a\" = ? , \"b\" = ? where \"oid\" = 6;",
         "update t set \"a\" = 2 , \"b\" = 'x' where \"oid\" = 6;"},
        {[&] {
             // Column list and value list follow the same name order, so a goes with 1 and b with
             // 'two' although b was given first.
             t->create(dict({{"b", "two"}, {"a", 1}}), &key);
         },
         "insert into t ( \"a\", \"b\" )  VALUES (  ?,  ? ) ;",
         "insert into t ( \"a\", \"b\" )  VALUES (  1,  'two' ) ;"},
        {[&] {
             // An insert, unlike an update, keeps a given oid, so the new row gets the key 40.
             t->create(dict({{"oid", 40}, {"name", "k"}}), &key);
         },
         "insert into t ( \"name\", \"oid\" )  VALUES (  ?,  ? ) ;",
         "insert into t ( \"name\", \"oid\" )  VALUES (  'k',  40 ) ;"},
        {[&] { t->zeroBlobColumn("data", 40, 4); }, "update t  set  \"data\"=? where \"oid\"=?",
         "update t  set  \"data\"=zeroblob(4) where \"oid\"=40"},
    };
    for (const Case& c : cases) {
        // Cleared before every case, so the comparison with a one-element list also proves that
        // the operation sent nothing else.
        m_trace->clear();
        c.run();
        EXPECT_EQ(m_trace->texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(m_trace->expanded(), std::vector<std::string>{c.expanded});
    }
    // The second create was the last to write the key, and it reports the oid it was given.
    EXPECT_EQ(key, 40u);
}

TEST_F(SQLiteTableTest, StatementsThatCannotBeBuiltThrow2057) {
    SmartPointer<SQLiteTable> t = table("t");
    SQLiteTable::RowList rows;
    uint64_t key = 0;
    struct Case {
        std::function<void()> run;
        std::string message;
    };
    // The message ends with the rejected text, which lets the cases below check the generated SQL
    // even though it never ran.
    const std::string prefix = "SQLitePreparedStatement: Error creating prepared statement: ";
    // An empty dictionary is not taken to mean every row here: the WHERE clause stays empty and
    // the text does not compile. A remove with an empty filter thus throws and deletes nothing;
    // emptying the table takes removeAll.
    const Case cases[] = {
        {[&] { t->queryWithBlob(VDictionary(), rows, true); },
         prefix + "select \"a\", \"b\", \"data\", \"name\", \"oid\" from t where  ;"},
        {[&] { t->remove(VDictionary()); }, prefix + "delete from t where  ;"},
        {[&] {
             // The key column is dropped from the assignments, so nothing is left between set and
             // where.
             t->update(5, dict({{"oid", 1}}));
         },
         prefix + "update t set  where \"oid\" = 5;"},
        {[&] { t->create(VDictionary(), &key); }, prefix + "insert into t (  )  VALUES (  ) ;"},
        // Keys that name no column never reach SQL.
        {[&] {
             t->query(dict({{"nope", 1}}), rows, true);
         },
         "SQLiteTable: Unknown column specified: nope (table t)"},
        {[&] {
             // Names are compared with the table's described columns before any text is built, so
             // this one ends up in the exception message and not in a statement.
             t->create(dict({{"name\" ) VALUES (1); DROP TABLE t; --", 1}}), &key);
         },
         "SQLiteTable: Unknown column specified: name\" ) VALUES (1); DROP TABLE t; -- (table t)"},
        {[&] {
             t->update(1, dict({{"name = name; --", 1}}));
         },
         "SQLiteTable: Unknown column specified: name = name; -- (table t)"},
        {[&] { t->zeroBlobColumn("thumbnail", 1, 3); },
         "SQLiteTable: Unknown column specified: thumbnail (table t)"},
    };
    for (const Case& c : cases) {
        m_trace->clear();
        try {
            c.run();
            ADD_FAILURE() << "no exception: " << c.message;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 2057);
            EXPECT_EQ(e.message(), c.message);
        }
        // Both kinds of failure come before execution, so the trace has nothing to record.
        EXPECT_TRUE(m_trace->texts().empty());
    }
    // Also shows that the table still exists and that none of the failed creates left a row.
    EXPECT_EQ(t->count(), 0);
}

TEST_F(SQLiteTableTest, QuotedColumnNamesMayHoldAnyCharacter) {
    // In SQL a double quote inside a quoted name is written twice, so the column is really called
    // we"ird. The dictionaries below use that plain name, and the wrapper must do the quoting.
    ASSERT_EQ(m_connection->execute("CREATE TABLE odd (\"we\"\"ird\" TEXT, \"sp ace\" int);"), SQLITE_OK);
    SmartPointer<SQLiteTable> odd = table("odd");
    uint64_t key = 0;
    EXPECT_TRUE(odd->create(dict({{"we\"ird", "q"}, {"sp ace", 3}}), &key));
    SQLiteTable::RecordList records;
    EXPECT_TRUE(odd->query(dict({{"we\"ird", "q"}}), records, true));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ((*records.front())["sp ace"].toInt32(), 3);
    EXPECT_EQ((*records.front())["oid"].toInt64(), 0); // no such column selected: null, key 0
}

TEST_F(SQLiteTableTest, RowsAndRecords) {
    SmartPointer<SQLiteTable> t = table("t");
    ByteString bytes;
    bytes.assign(3, 0x5A);
    uint64_t first = 0;
    uint64_t second = 0;
    // Leaves b unset, so it is stored as NULL and must come back as a null entry, not as a missing
    // one.
    ASSERT_TRUE(t->create(dict({{"name", "one"}, {"a", 1}, {"data", IVariant(bytes)}}), &first));
    ASSERT_TRUE(t->create(dict({{"name", "two"}, {"a", 2}}), &second));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(t->count(), 2);

    // With true the properties are read at once. Blob columns are left out, so a row with large
    // data can be loaded cheaply; they must be asked for separately.
    SmartPointer<SQLiteRow> loaded = t->query(first, true);
    EXPECT_EQ(loaded->key(), first);
    EXPECT_EQ(loaded->properties()->size(), 4u); // a, b, name, oid: no blob
    EXPECT_EQ((*loaded->properties())["name"].toString(), "one");
    EXPECT_TRUE((*loaded->properties())["b"].isNull());

    CountedPointer<VDictionary> withBlob;
    // The pointer starts out null and the query supplies the dictionary. The last argument adds
    // the blob columns.
    t->query(first, withBlob, true);
    EXPECT_EQ((*withBlob)["data"].toBlobRef(), bytes);

    SmartPointer<SQLiteRow> lazy = t->query(second, false);
    EXPECT_TRUE(lazy->properties()); // read on first use
    EXPECT_EQ((*lazy->properties())["a"].toInt64(), 2);
    // An update through the row goes to the table. Reading the file with a separate session proves
    // that the change was stored and not just kept in the row's properties.
    EXPECT_TRUE(lazy->update(dict({{"b", "bee"}})));
    EXPECT_EQ(cli(m_db.path(), "SELECT b FROM t WHERE oid = 2;"), "bee\n");

    CountedPointer<VDictionary> missing;
    // A key without a row gives an empty dictionary, not a null pointer, so a caller has to test
    // for emptiness to notice a missing row.
    t->query(99, missing, false);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
    EXPECT_TRUE(t->query(99, true)->properties()->empty());

    SQLiteTable::RowList rows;
    // Makes only the object: 77 is never inserted into the table. Since queries append to the
    // list, this entry plus the two stored rows make three.
    rows.push_back(t->createRow(77, CountedPointer<VDictionary>()));
    EXPECT_TRUE(t->query(VDictionary(), rows, false));
    ASSERT_EQ(rows.size(), 3u); // what was there stays
    EXPECT_EQ(rows.back()->key(), second);

    SQLiteTable::RecordList records;
    EXPECT_TRUE(t->query(dict({{"a", 2}}), records, false));
    ASSERT_EQ(records.size(), 1u);
    // Only the key column was asked for, so the record has a single entry.
    EXPECT_EQ(records.front()->size(), 1u);
    EXPECT_EQ((*records.front())["oid"].toInt64(), 2);
    // The assignment empties the list before it is passed in. A query that finds nothing returns
    // false, whereas a remove that matches nothing returns true.
    EXPECT_FALSE(t->query(dict({{"a", 3}}), records = {}, true));

    EXPECT_TRUE(t->remove(99)); // nothing matched is no failure
    EXPECT_TRUE(t->remove(first));
    EXPECT_EQ(t->count(), 1);
    EXPECT_TRUE(t->removeAll());
    EXPECT_EQ(t->count(), 0);
}

TEST_F(SQLiteTableTest, RowsOfATableWithoutAKeyColumn) {
    SmartPointer<SQLiteTable> nokey = table("nokey");
    // The caller may pass null when it has no use for the new key.
    ASSERT_TRUE(nokey->create(dict({{"type", "a"}, {"name", "n"}}), nullptr));
    SQLiteTable::RowList rows;
    EXPECT_TRUE(nokey->query(VDictionary(), rows, true));
    ASSERT_EQ(rows.size(), 1u);
    // Without an oid column there is nothing to take the key from, and it is 0. Such a key does
    // not identify the row.
    EXPECT_EQ(rows.front()->key(), 0u);
    CountedPointer<VDictionary> properties = rows.front()->properties();
    // The presence check has to come first, because indexing would itself add a null entry and
    // make the next expectation pass regardless.
    ASSERT_EQ(properties->count("oid"), 1u);
    EXPECT_TRUE((*properties)["oid"].isNull());
    EXPECT_EQ((*properties)["type"].toString(), "a");
}

// Table operations run on the calling thread's handle, so they take part in its open transaction.
TEST_F(SQLiteTableTest, OperationsJoinTheThreadsTransaction) {
    SmartPointer<SQLiteTable> t = table("t");
    ASSERT_EQ(m_connection->beginTransaction(), SQLITE_OK);
    ASSERT_TRUE(t->create(dict({{"name", "gone"}}), nullptr));
    // The uncommitted row is counted because insert and count run on the handle that holds the
    // transaction.
    EXPECT_EQ(t->count(), 1);
    // If the insert had been committed on its own, the row would survive this rollback and the
    // count would stay 1.
    ASSERT_EQ(m_connection->execute("ROLLBACK;"), SQLITE_OK);
    EXPECT_EQ(t->count(), 0);
}


// Once armed, the first row it makes reads the whole table again, with the very statement text of the read
// that is making the rows: through the table, and through a connection of the same thread.
class RereadingTable : public SQLiteTable {
public:
    using SQLiteTable::SQLiteTable;

    SmartPointer<SQLiteRow> createRow(uint64_t key, const CountedPointer<VDictionary>& properties) override {
        if (armed) {
            // Disarmed before the nested read, because that read makes its rows through this same
            // method and would otherwise start another read for each of them.
            armed = false;
            RowList again;
            query(VDictionary(), again, false);
            for (const SmartPointer<SQLiteRow>& row : again)
                tableKeys.push_back(row->key());
            SmartPointer<SQLiteConnection> connection = SQLiteDB::getDB(schemaName())->connection(true);
            // Must match the generated text exactly, including the missing semicolon; any
            // difference would give a separate statement and the test would prove nothing.
            SmartPointer<SQLitePreparedStatement> statement = connection->prepare("select \"oid\" from t");
            while (statement->step() == SQLITE_ROW) {
                IVariant value;
                statement->column(0, value);
                connectionKeys.push_back(static_cast<uint64_t>(value.toInt64()));
            }
            // Leaves the statement ready for its next user and ends its read.
            statement->reset();
        }
        // The row itself is made as usual, so the outer query's list should look as if nothing had
        // happened in between.
        return SQLiteTable::createRow(key, properties);
    }

    bool armed = false;
    // Keys seen by the nested reads, the first through the table and the second through a
    // connection. Both must list every row although the outer read is still at its first.
    std::vector<uint64_t> tableKeys;
    std::vector<uint64_t> connectionKeys;
};

std::vector<uint64_t> keysOf(const SQLiteTable::RowList& rows) {
    std::vector<uint64_t> keys;
    for (const SmartPointer<SQLiteRow>& row : rows)
        keys.push_back(row->key());
    return keys;
}


// A statement that is stepping through its rows is nobody else's while it does: a read of the same text
// started meanwhile on the same thread gets a statement of its own and leaves the first one where it was.
TEST_F(SQLiteTableTest, AReadStartedWhileRowsAreMadeDoesNotDisturbIt) {
    SmartPointer<RereadingTable> t(new RereadingTable(m_db.name(), "t"));
    for (const char* name : {"one", "two", "three"})
        ASSERT_TRUE(t->create(dict({{"name", name}}), nullptr));
    // The table starts out empty, so the three inserts get the keys 1 to 3.
    const std::vector<uint64_t> all = {1, 2, 3};
    SQLiteTable::RowList rows;
    ASSERT_TRUE(t->query(VDictionary(), rows, false)); // the statement is now kept with the handle
    EXPECT_EQ(keysOf(rows), all);

    // Armed only after a first query has left its statement with the handle, because it is this
    // kept statement that the reads could end up sharing.
    t->armed = true;
    // Queries append, so the list has to be emptied before each comparison.
    rows.clear();
    ASSERT_TRUE(t->query(VDictionary(), rows, false));
    // A shared statement would have been stepped or reset by the nested reads, and the outer loop
    // could then miss or repeat rows.
    EXPECT_EQ(keysOf(rows), all);
    EXPECT_EQ(t->tableKeys, all);
    EXPECT_EQ(t->connectionKeys, all);

    rows.clear(); // and the statements are usable afterwards
    ASSERT_TRUE(t->query(VDictionary(), rows, false));
    EXPECT_EQ(keysOf(rows), all);
}

// A connection that prepares the text of a statement the table keeps with the handle takes that statement
// over; once it is gone, the table prepares the text anew.
TEST_F(SQLiteTableTest, AKeptStatementTakenOverByAConnection) {
    SmartPointer<SQLiteTable> t = table("t");
    ASSERT_TRUE(t->create(dict({{"name", "x"}}), nullptr));
    EXPECT_EQ(t->count(), 1); // prepares the count and keeps it with the handle
    EXPECT_EQ(t->count(), 1); // uses the kept one
    {
        SmartPointer<SQLiteConnection> connection = m_db.db()->connection(true);
        // The same text that count() generates, semicolon included, so the connection gets the
        // statement the table was keeping.
        SmartPointer<SQLitePreparedStatement> statement = connection->prepare("select count(*) from t;");
        connection = SmartPointer<SQLiteConnection>(); // held here, so not kept with the handle
        ASSERT_EQ(statement->step(), SQLITE_ROW);
        statement->reset();
    }
    // The statement left with its last holder and not with the handle, so this count has to
    // prepare its text again.
    EXPECT_EQ(t->count(), 1);
    ASSERT_TRUE(t->create(dict({{"name", "y"}}), nullptr));
    EXPECT_EQ(t->count(), 2);
}

// Without a connection of the thread's own, every operation gives the handle back to the pool when it ends,
// also one whose statement does not prepare.
TEST_F(SQLiteTableTest, OperationsGiveTheThreadsHandleBack) {
    SmartPointer<SQLiteTable> t = table("t");
    m_trace.reset();
    m_connection = SmartPointer<SQLiteConnection>();
    SmartPointer<SQLiteDB> database = m_db.db();
    // The baseline: with nothing in use, the one handle lies in the pool. An operation that failed
    // to return it would leave the count at 0.
    ASSERT_EQ(database->cachedHandleCount(), 1u);
    uint64_t key = 0;
    EXPECT_TRUE(t->create(dict({{"name", "x"}}), &key));
    EXPECT_EQ(key, 1u);
    EXPECT_EQ(database->cachedHandleCount(), 1u);
    // The empty filter makes preparation throw, which covers the path where the handle must be
    // given back while the exception passes through.
    EXPECT_THROW(t->remove(VDictionary()), IException);
    EXPECT_EQ(database->cachedHandleCount(), 1u);
    EXPECT_EQ(t->count(), 1);
    EXPECT_EQ(database->cachedHandleCount(), 1u);
}

TEST_F(SQLiteTableTest, IncrementalBlobs) {
    SmartPointer<SQLiteTable> blobs = table("as_resource_blob");
    uint64_t key = 0;
    ASSERT_TRUE(blobs->create(dict({{"oid", 12}}), &key));
    // SQLite's incremental access can overwrite bytes but never change a blob's size, so the
    // column first gets 8 zero bytes. The insert had left it NULL, which cannot be opened this
    // way.
    ASSERT_TRUE(blobs->zeroBlobColumn("data", key, 8));
    {
        SmartPointer<SQLiteIncrementalBlob> blob = blobs->getIncrementalBlob("data", key);
        ASSERT_TRUE(blob->isOpen());
        EXPECT_EQ(blob->openResult(), SQLITE_OK);
        EXPECT_EQ(blob->databaseName(), "main");
        EXPECT_EQ(blob->key(), 12u);
        EXPECT_EQ(sqlite3_blob_bytes(blob->handle()), 8);
        // Four bytes from offset 2 turn eight zeros into 00 00 57 58 59 5A 00 00, the hex text
        // expected below. The end of the block releases the blob before the file is read.
        EXPECT_EQ(sqlite3_blob_write(blob->handle(), "WXYZ", 4, 2), SQLITE_OK);
    }
    EXPECT_EQ(cli(m_db.path(), "SELECT hex(data) FROM as_resource_blob WHERE oid = 12;"),
              "00005758595A0000\n");

    testsupport::LogCapture log;
    // A blob that cannot be opened does not throw. The caller gets an object with a null handle
    // and the error code, and has to ask isOpen() before using it.
    SmartPointer<SQLiteIncrementalBlob> missingRow = blobs->getIncrementalBlob("data", 999);
    EXPECT_FALSE(missingRow->isOpen());
    EXPECT_EQ(missingRow->handle(), nullptr);
    EXPECT_EQ(missingRow->openResult(), SQLITE_ERROR);
    // An unknown column is reported in the same quiet way, whereas zeroBlobColumn throws for one.
    SmartPointer<SQLiteIncrementalBlob> missingColumn = blobs->getIncrementalBlob("thumb", key);
    EXPECT_FALSE(missingColumn->isOpen());
    const auto lines = log.matching("Unable to open blob");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, AppLog::kWarning);
    // Searching backwards from position 0 tests for a prefix. What follows the last colon is left
    // out of the comparison.
    EXPECT_EQ(lines[0].text.rfind("Download: From (SQLiteIncrementalBlob::SQLiteIncrementalBlob): "
                                  "Unable to open blob data of row 999 in table as_resource_blob: ",
                                  0),
              0u)
        << lines[0].text;
}

TEST_F(SQLiteTableTest, IncrementalBlobsOfAnAttachedDatabase) {
    const std::string extra = m_db.dir() / "extra.db";
    ASSERT_TRUE(cli(extra, "CREATE TABLE pictures (oid INTEGER PRIMARY KEY, image BLOB);"
                           "INSERT INTO pictures VALUES (3, zeroblob(5));")
                    .empty());
    // With no connection held by the test, the handle counts below depend on the blob alone.
    m_trace.reset();
    m_connection = SmartPointer<SQLiteConnection>();
    ASSERT_TRUE(m_db.db()->attachDatabase("extra", extra));
    // The table is named without its database; SQLite finds it in the attached file.
    SmartPointer<SQLiteTable> pictures = table("pictures");
    SmartPointer<SQLiteIncrementalBlob> blob = pictures->getIncrementalBlob("image", 3);
    ASSERT_TRUE(blob->isOpen());
    // Opening a blob in SQLite takes the database's name, so the wrapper has to find out that the
    // table lives in "extra" and not in "main".
    EXPECT_EQ(blob->databaseName(), "extra");
    EXPECT_EQ(sqlite3_blob_bytes(blob->handle()), 5);
    // The blob keeps its handle in use; it goes back to the pool with the blob.
    EXPECT_EQ(m_db.db()->cachedHandleCount(), 0u);
    blob = SmartPointer<SQLiteIncrementalBlob>();
    EXPECT_EQ(m_db.db()->cachedHandleCount(), 1u);
}

// Another process holds the database with BEGIN EXCLUSIVE; an insert waits through SQLite's busy time-out,
// logs, sleeps and tries again, and goes through once the other process lets go.
TEST_F(SQLiteTableTest, BusyInsertsAreRetried) {
    // Made before the other session takes its lock, because the constructor reads the column
    // information and would run into that lock.
    SmartPointer<SQLiteTable> t = table("t");
    m_trace.reset();
    m_connection =
        SmartPointer<SQLiteConnection>(); // the insert takes a pooled handle with the busy time-out
    auto capture = std::make_shared<Capture>();
    AppLog::addLogger(
        new CapturingLogger(capture, 0x1FF, LOG_FMT_CATEGORY | LOG_FMT_CLASS | LOG_FMT_FUNCTION), "");

    sqlitetest::CliSession other(m_db.path());
    other.send("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    // The session runs its statements in order, so this output means that BEGIN has already been
    // handled. Without the wait the insert could get in first and never be refused.
    ASSERT_TRUE(other.waitForOutput("locked"));
    std::thread releaser([&] {
        // Let go once the insert has been refused once.
        for (int i = 0; i < 30000 && capture->size() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Longer than the pause of 30 ms between attempts that the next test reckons with, so the
        // lock is normally let go while the second attempt is waiting for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.send("COMMIT;\n");
    });
    uint64_t key = 0;
    const bool inserted = t->create(dict({{"name", "late"}}), &key);
    // Joined before the session is finished, since the thread still uses it to send the COMMIT.
    releaser.join();
    EXPECT_TRUE(other.finish());
    std::vector<std::pair<int, std::string>> lines;
    {
        // The lines are copied under the capture's own mutex, and the comparison then works on the
        // copy.
        std::lock_guard<std::mutex> hold(capture->mutex);
        lines = capture->lines;
    }
    AppLog::clearLoggers(AppLog::ExtraLoggers, "");

    EXPECT_TRUE(inserted);
    EXPECT_EQ(key, 1u);
    // Exactly one busy line means the first attempt was refused and the second succeeded. The
    // closing line appears only after a retry, so the comparison also shows the order of events.
    EXPECT_EQ(lines,
              (std::vector<std::pair<int, std::string>>{
                  {AppLog::kInfo, "download: From (SQLiteTable::create): Busy on SQL insert\n"},
                  {AppLog::kInfo, "download: From (SQLiteTable::create): Finally able to insert a row into "
                                  "table: t\n"},
              }));
    EXPECT_EQ(cli(m_db.path(), "SELECT oid, name FROM t;"), "1|late\n");
}

TEST_F(SQLiteTableTest, InsertsGiveUpAfterTwoRetries) {
    SmartPointer<SQLiteTable> t = table("t");
    m_trace.reset();
    m_connection = SmartPointer<SQLiteConnection>();
    auto capture = std::make_shared<Capture>();
    AppLog::addLogger(
        new CapturingLogger(capture, 0x1FF, LOG_FMT_CATEGORY | LOG_FMT_CLASS | LOG_FMT_FUNCTION), "");

    // This session keeps its lock until create has returned, so every attempt must fail.
    sqlitetest::CliSession other(m_db.path());
    other.send("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    ASSERT_TRUE(other.waitForOutput("locked"));
    uint64_t key = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(t->create(dict({{"name", "never"}}), &key));
    const auto waited = std::chrono::steady_clock::now() - started;
    other.send("COMMIT;\n");
    EXPECT_TRUE(other.finish());
    const std::vector<std::string> lines = capture->texts();
    AppLog::clearLoggers(AppLog::ExtraLoggers, "");

    // A failed insert leaves the caller's key as it was.
    EXPECT_EQ(key, 0u);
    // Three attempts each wait out the busy time-out, with a 30 ms pause after the first and the
    // second. It is a lower bound only, as a loaded machine may take longer.
    EXPECT_GE(waited, std::chrono::milliseconds(3 * SQLiteDB::kBusyTimeoutMs + 2 * 30));
    // The first two refusals each log a busy line, and the third logs the final failure in its
    // place.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "download: From (SQLiteTable::create): Busy on SQL insert\n",
                         "download: From (SQLiteTable::create): Busy on SQL insert\n",
                         "download: From (SQLiteTable::create): Unable to insert a row into table ( will "
                         "retry shortly. ): t\n",
                     }));
    // Counted only after the other session has committed, since its exclusive lock would keep the
    // read out as well.
    EXPECT_EQ(t->count(), 0);
}

TEST_F(SQLiteTableTest, ATableOnAnUnregisteredDatabaseFailsToConstruct) {
    try {
        // The constructor needs the database to read the table's columns, so an unknown name fails
        // right here, with code 2050 and not the 2057 of a statement that does not prepare.
        SQLiteTable orphan("sqlitetest_not_registered", "t");
        ADD_FAILURE() << "constructed";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 2050);
    }
    SQLiteDB::unregisterDB("sqlitetest_not_registered");
}

} // namespace sqlitetabletest
