// The schema registry: tables of one database kept together, record sets, and release at shutdown.
#include <gtest/gtest.h>

#include "TestSupport/SQLiteTestSupport.h"
#include "Utils/Values/IException.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/SQLite/SQLiteRecordSet.h"
#include "Utils/SQLite/SQLiteSchema.h"
#include "Utils/SQLite/SQLiteTable.h"

namespace sqliteschematest {

using sqlitetest::ScopedDatabase;
using sqlitetest::ScopedSQLiteState;


// Checks the schema object that groups the table wrappers of one database, and the static registry
// that keeps schemas by name. Each test starts from a fresh database with two tables, of which
// files holds two rows. Tables are looked up, made on request or registered by class name, and
// reference counts show who still holds what. The registry tests read its map under its mutex and
// follow schemas through replacement and shutdown. The last test prepares record sets on the
// schema's database.
class SQLiteSchemaTest : public testing::Test {
protected:
    void SetUp() override {
        SmartPointer<SQLiteConnection> connection = m_db.db()->connection(true);
        ASSERT_EQ(connection->execute("CREATE TABLE files (oid INTEGER PRIMARY KEY, name TEXT);"
                                      "CREATE TABLE dirs (oid INTEGER PRIMARY KEY, path TEXT);"
                                      "INSERT INTO files (name) VALUES ('a'), ('b');"),
                  SQLITE_OK);
    }

    ScopedSQLiteState m_state;
    ScopedDatabase m_db;
};

// A table wrapper under its own class name, as the stores derive them.
class NamedTable : public SQLiteTable {
public:
    NamedTable(const QXString<char>& schema, const QXString<char>& table, const QXString<char>& className)
        : SQLiteTable(schema, table) {
        // Set after the base constructor has run, and it is this name that registration goes by.
        // Two wrappers of different tables can therefore compete for one entry.
        m_className = className;
    }
};


TEST_F(SQLiteSchemaTest, TablesAreFoundMadeOrNot) {
    SmartPointer<SQLiteSchema> schema(new SQLiteSchema(m_db.name()));
    EXPECT_EQ(schema->name(), m_db.name());
    EXPECT_EQ(schema->create(), 0);
    EXPECT_EQ(schema->upgrade(), 0);
    // With false this is a pure lookup and gives a null pointer for an unknown table; with true
    // the wrapper is made and kept, so later calls of either kind return the same object.
    EXPECT_FALSE(schema->getTable("files", false));
    EXPECT_FALSE(schema->getTable("files", false)); // the failed lookup added nothing

    SmartPointer<SQLiteTable> files = schema->getTable("files", true);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->schemaName(), m_db.name());
    EXPECT_EQ(files->count(), 2);
    EXPECT_EQ(schema->getTable("files", false).get(), files.get());
    EXPECT_EQ(schema->getTable("files", true).get(), files.get());
}

TEST_F(SQLiteSchemaTest, RegisteringUnderAClassNameKeepsTheLast) {
    SmartPointer<SQLiteSchema> schema(new SQLiteSchema(m_db.name()));
    SmartPointer<SQLiteTable> first(new NamedTable(m_db.name(), "files", "store"));
    SmartPointer<SQLiteTable> second(new NamedTable(m_db.name(), "dirs", "store"));
    schema->registerTable(first);
    schema->registerTable(second);
    // Registering null is ignored: the entry for "store" is still the second table afterwards.
    schema->registerTable(nullptr);
    EXPECT_EQ(schema->getTable("store", false).get(), second.get());
    EXPECT_EQ(first->refCount(), 1); // the schema let go of the first
    // One reference is the local pointer and the other the schema's. The first table, replaced
    // under the same class name, is down to its local pointer.
    EXPECT_EQ(second->refCount(), 2);

    // A table nobody else holds lives on in the schema.
    schema->registerTable(new SQLiteTable(m_db.name(), "files"));
    ASSERT_TRUE(schema->getTable("files", false));
    // The count of 2 is made up of the schema's reference and the temporary pointer this call
    // returns.
    EXPECT_EQ(schema->getTable("files", false)->refCount(), 2);
}

TEST_F(SQLiteSchemaTest, RegistryKeepsSchemasUntilPurged) {
    SmartPointer<SQLiteSchema> held(new SQLiteSchema(m_db.name()));
    SmartPointer<SQLiteTable> files = held->getTable("files", true);
    SQLiteSchema::registerSchema(held);
    {
        // Only the registry holds this one.
        SmartPointer<SQLiteSchema> other(new SQLiteSchema("sqlitetest_other"));
        SQLiteSchema::registerSchema(other);
    }
    {
        // The lock lives only in this block, so it is gone before the calls below change the
        // registry.
        QX::MutexLock hold(SQLiteSchema::sm_mutex);
        ASSERT_EQ(SQLiteSchema::sm_registeredSchemas.size(), 2u);
        // Indexing would add an entry for a missing name, so the size is checked first.
        EXPECT_EQ(SQLiteSchema::sm_registeredSchemas[m_db.name()].get(), held.get());
    }
    SmartPointer<SQLiteSchema> replacement(new SQLiteSchema(m_db.name()));
    SQLiteSchema::registerSchema(replacement);
    // The replacement has the same name and took the entry over, which leaves held with only its
    // local pointer.
    EXPECT_EQ(held->refCount(), 1);

    SQLiteDB::shutdown(); // releases the registry
    {
        QX::MutexLock hold(SQLiteSchema::sm_mutex);
        EXPECT_TRUE(SQLiteSchema::sm_registeredSchemas.empty());
    }
    EXPECT_EQ(replacement->refCount(), 1);
    // Whoever still holds a schema and its tables keeps using them.
    EXPECT_EQ(held->getTable("files", false)->count(), 2);
    // Shutdown empties the registry but does not close it: a schema that outlived it can be
    // registered again.
    SQLiteSchema::registerSchema(held);
    // Declared after the schema pointers, so at the end of the test the mutex is released before
    // they are.
    QX::MutexLock hold(SQLiteSchema::sm_mutex);
    EXPECT_EQ(SQLiteSchema::sm_registeredSchemas[m_db.name()].get(), held.get());
}

TEST_F(SQLiteSchemaTest, RecordSetsPrepareOnTheSchemasDatabase) {
    SmartPointer<SQLiteSchema> schema(new SQLiteSchema(m_db.name()));
    SmartPointer<SQLiteRecordSet> names = schema->getRecordSet("SELECT name FROM files ORDER BY oid;");
    EXPECT_EQ(names->schemaName(), m_db.name());
    // Unlike statements on a connection, record sets are not shared by text. The first is still
    // alive during the comparison, so different addresses do mean different objects.
    EXPECT_NE(schema->getRecordSet("SELECT name FROM files ORDER BY oid;").get(), names.get());
    std::string seen;
    // Two rows in oid order append "a" and then "b"; any result other than a row ends the loop.
    while (names->statement()->step() == SQLITE_ROW) {
        IVariant value;
        names->statement()->column(0, value);
        seen += value.toString();
    }
    EXPECT_EQ(seen, "ab");
    try {
        // The text is compiled when the record set is made, so a bad query throws here and not at
        // the first step.
        schema->getRecordSet("SELECT nothing FROM nowhere;");
        ADD_FAILURE() << "prepared";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 2057);
    }
}

} // namespace sqliteschematest
