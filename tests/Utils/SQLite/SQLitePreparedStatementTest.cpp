// Binding IVariant values, reading columns back, preparation errors and the statement cache.
#include <gtest/gtest.h>

#include "TestSupport/SQLiteTestSupport.h"
#include "Utils/System/IDate.h"
#include "Utils/Values/IException.h"
#include "Utils/System/ITime.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/VDictionary.h"

namespace sqlitepreparedstatementtest {

using sqlitetest::ScopedDatabase;
using sqlitetest::ScopedSQLiteState;


// Checks how prepared statements bind values, hand back columns, fail and get reused, all against
// a real database. A connection is taken for each test and released in TearDown, before the scoped
// database goes. Tests prepare text on that connection, bind, step and compare what SQLite
// reports. Most of the binding checks go through one shared helper, which leaves the statement
// cleared and reset for the next case. The later tests follow a statement's lifetime: by its text,
// across closing and reopening, and with a pooled handle.
class SQLitePreparedStatementTest : public testing::Test {
protected:
    void SetUp() override { m_connection = m_db.db()->connection(true); }
    void TearDown() override { m_connection = SmartPointer<SQLiteConnection>(); }

    // "typeof|value" of parameter 1 after the statement's step.
    static std::string typeAndValue(SQLitePreparedStatement& statement) {
        // Stays empty when the step gives no row, so a failed step shows up as a mismatch with the
        // expected text.
        std::string out;
        if (statement.step() == SQLITE_ROW) {
            std::vector<IVariant> row;
            statement.columns(row);
            out = row[0].toString() + "|" + row[1].toString();
        }
        // Clearing as well as resetting matters to the callers: a reset alone keeps bindings in
        // SQLite, and a refused bind would then show the previous case's value instead of NULL.
        statement.clear_bindings();
        statement.reset();
        return out;
    }

    ScopedSQLiteState m_state;
    ScopedDatabase m_db;
    SmartPointer<SQLiteConnection> m_connection;
};


TEST_F(SQLitePreparedStatementTest, BindsByTheValuesType) {
    // quote() writes the value as an SQL literal, which makes text and blobs comparable as plain
    // strings: it's becomes 'it''s', and the bytes 00 AB become X'00AB'.
    SmartPointer<SQLitePreparedStatement> statement = m_connection->prepare("SELECT typeof(?1), quote(?1);");
    ByteString bytes;
    bytes.push_back(0x00);
    bytes.push_back(0xAB);
    struct Case {
        IVariant value;
        int result;
        std::string expected;
    };
    // The refused types expect null|NULL because the parameter was cleared after the case before
    // them, not because a refusal binds NULL. Widths are covered as well: 1 shifted by 40 is
    // 1099511627776, which does not fit in 32 bits.
    const Case cases[] = {
        {IVariant(), SQLITE_OK, "null|NULL"},
        {IVariant(true), SQLITE_OK, "integer|1"},
        {IVariant(short(-7)), SQLITE_OK, "integer|-7"},
        {IVariant(123456), SQLITE_OK, "integer|123456"},
        {IVariant(0.5), SQLITE_OK, "real|0.5"},
        {IVariant(2.5f), SQLITE_OK, "real|2.5"},
        {IVariant("it's"), SQLITE_OK, "text|'it''s'"},
        {IVariant(int64_t(1) << 40), SQLITE_OK, "integer|1099511627776"},
        {IVariant(ITime(1700000000)), SQLITE_OK, "integer|1700000000"},
        {IVariant(bytes), SQLITE_OK, "blob|X'00AB'"},
        {IVariant('c'), SQLITE_ERROR, "null|NULL"},
        {IVariant(UniqueString::Get("interned")), SQLITE_ERROR, "null|NULL"},
        {IVariant(VDictionary()), SQLITE_ERROR, "null|NULL"},
        {IVariant(IVariant::VArray{IVariant(1)}), SQLITE_ERROR, "null|NULL"},
        {IVariant(static_cast<IPtr>(nullptr)), SQLITE_ERROR, "null|NULL"},
    };
    for (const Case& c : cases) {
        // The table is const, so each bind works on a copy of its own.
        IVariant value = c.value;
        EXPECT_EQ(statement->bind(1, value), c.result) << c.expected;
        EXPECT_EQ(typeAndValue(*statement), c.expected);
    }

    IVariant date(IDate(2020, 5, 17, 12, 0, 0)); // a date binds as its serial-day number
    EXPECT_EQ(statement->bind(1, date), SQLITE_OK);
    // Only the storage class is compared, the first five characters, so the test does not depend
    // on how the day number is printed.
    EXPECT_EQ(typeAndValue(*statement).substr(0, 5), "real|");

    // A value that cannot be bound leaves what was bound before.
    IVariant number(5);
    IVariant character('x');
    // The helper is not called between the two binds, since it would clear the 5 that the refused
    // character must leave in place.
    statement->bind(1, number);
    EXPECT_EQ(statement->bind(1, character), SQLITE_ERROR);
    EXPECT_EQ(typeAndValue(*statement), "integer|5");
}

TEST_F(SQLitePreparedStatementTest, BindFormsByTypeNameArrayAndUnsigned) {
    SmartPointer<SQLitePreparedStatement> statement = m_connection->prepare("SELECT typeof(:a), :a;");
    IVariant text("42");
    // The type argument converts the value before it is bound, so SQLite sees the integer 42;
    // without it the string would come back as text.
    EXPECT_EQ(statement->bind(1, text, IVariant::kInt64), SQLITE_OK);
    EXPECT_EQ(text.type(), IVariant::kInt64); // converted in place
    EXPECT_EQ(typeAndValue(*statement), "integer|42");

    IVariant value(7);
    // The name is passed with its colon, as it is written in the SQL. A name the statement does
    // not contain is an error and binds nothing.
    EXPECT_EQ(statement->bind(QXString<char>(":a"), value), SQLITE_OK);
    EXPECT_EQ(typeAndValue(*statement), "integer|7");
    EXPECT_EQ(statement->bind(QXString<char>(":missing"), value), SQLITE_ERROR);

    // SQLite integers are signed 64-bit, so an unsigned value keeps its bits but not its meaning
    // above the signed maximum: all 64 bits set read back as -1.
    EXPECT_EQ(statement->bind(1, uint64_t(0xFFFFFFFFFFFFFFFFull)), SQLITE_OK);
    EXPECT_EQ(typeAndValue(*statement), "integer|-1");

    SmartPointer<SQLitePreparedStatement> three = m_connection->prepare("SELECT ?1 || ?2 || ?3;");
    std::vector<IVariant> values = {IVariant("a"), IVariant(2), IVariant('c')};
    // Elements go to parameters 1, 2 and 3 in order. The result is SQLITE_OK although the third
    // element is of a type that a single bind refuses, so a caller cannot detect a skipped element
    // from the result.
    EXPECT_EQ(three->bind(values), SQLITE_OK);
    ASSERT_EQ(three->step(), SQLITE_ROW);
    IVariant joined;
    three->column(0, joined);
    EXPECT_TRUE(joined.isNull()); // the character binds nothing, and NULL absorbs the text
    three->reset();
}

TEST_F(SQLitePreparedStatementTest, ZeroBlobsOfAGivenSize) {
    SmartPointer<SQLitePreparedStatement> statement = m_connection->prepare("SELECT typeof(?1), length(?1);");
    EXPECT_EQ(statement->setBlobSize(1, 100000), SQLITE_OK);
    EXPECT_EQ(typeAndValue(*statement), "blob|100000");
    // Sizes are refused at both ends with different codes: a negative one is out of range, and 2
    // to the power 40 bytes is more than SQLite can hold in one blob.
    EXPECT_EQ(statement->setBlobSize(1, -1), SQLITE_RANGE);
    EXPECT_EQ(statement->setBlobSize(1, int64_t(1) << 40), SQLITE_TOOBIG);
}

TEST_F(SQLitePreparedStatementTest, ColumnsByStorageClass) {
    // One column for each storage class. The integer needs more than 32 bits, and the text has a
    // zero byte in the middle, so reading it up to a terminator would return only "a".
    SmartPointer<SQLitePreparedStatement> statement = m_connection->prepare(
        "SELECT 9000000000 AS i, 2.25 AS f, 'a' || char(0) || 'b' AS t, x'00ff10' AS b, NULL AS n;");
    ASSERT_EQ(statement->step(), SQLITE_ROW);
    EXPECT_EQ(statement->data_count(), 5);
    VDictionary row;
    row["n"] = IVariant(3); // replaced
    statement->columns(row);
    // The dictionary already held "n", so five columns make five entries, not six: the old 3 is
    // overwritten by NULL.
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row["i"].type(), IVariant::kInt64);
    EXPECT_EQ(row["i"].toInt64(), 9000000000);
    EXPECT_EQ(row["f"].type(), IVariant::kDouble);
    EXPECT_EQ(row["f"].toDouble(), 2.25);
    EXPECT_EQ(row["t"].type(), IVariant::kString);
    // The length 3 is given explicitly because a string built from the literal alone would end at
    // the zero byte.
    EXPECT_EQ(row["t"].toStringRef(), std::string("a\0b", 3));
    EXPECT_EQ(row["b"].type(), IVariant::kBlob);
    EXPECT_EQ(row["b"].toBlobRef(), ByteString(std::basic_string<unsigned char>{0x00, 0xff, 0x10}));
    EXPECT_TRUE(row["n"].isNull());

    std::vector<IVariant> values;
    statement->columns(values);
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[3].toBlobRef().size(), 3u);
    EXPECT_EQ(statement->step(), SQLITE_DONE);
    statement->reset();

    // From here on the wrapper has no statement. Calls that return a status answer SQLITE_MISUSE
    // and counts are 0. A single column read leaves its output alone, while reading all columns
    // empties the vector, which still held five values.
    statement->finalize();
    IVariant untouched(1);
    EXPECT_EQ(statement->column(0, untouched), 0);
    EXPECT_EQ(untouched.toInt32(), 1);
    EXPECT_EQ(statement->step(), SQLITE_MISUSE);
    EXPECT_EQ(statement->reset(), SQLITE_MISUSE);
    EXPECT_EQ(statement->clear_bindings(), SQLITE_MISUSE);
    EXPECT_EQ(statement->data_count(), 0);
    EXPECT_EQ(statement->bind(1, untouched), SQLITE_MISUSE);
    EXPECT_EQ(statement->setBlobSize(1, 4), SQLITE_MISUSE);
    EXPECT_EQ(statement->columns(values), 0);
    EXPECT_TRUE(values.empty());
}

TEST_F(SQLitePreparedStatementTest, TextThatDoesNotPrepareThrows2057) {
    // Preparing compiles the text, so the syntax error and the missing table are both reported
    // here, before any step.
    for (const char* sql : {"SELEC 1;", "SELECT * FROM no_such_table;", ""}) {
        try {
            m_connection->prepare(sql);
            ADD_FAILURE() << "prepared: " << sql;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 2057);
            EXPECT_EQ(e.message(),
                      std::string("SQLitePreparedStatement: Error creating prepared statement: ") + sql);
        }
    }
    EXPECT_EQ(m_connection->execute("CREATE TABLE t (a);"), SQLITE_OK); // the connection is unaffected

    SQLiteConnection closed;
    EXPECT_THROW(SQLitePreparedStatement(closed, "SELECT 1;"), IException);
}

TEST_F(SQLitePreparedStatementTest, StatementsAreCachedByTheirText) {
    SmartPointer<SQLitePreparedStatement> a = m_connection->prepare("SELECT 1;");
    EXPECT_EQ(m_connection->prepare("SELECT 1;").get(), a.get());
    // The cache key is the exact text; one trailing space is enough to get a separate statement.
    EXPECT_NE(m_connection->prepare("SELECT 1; ").get(), a.get());

    testsupport::ScopedTempDir dir;
    SQLiteConnection direct;
    ASSERT_EQ(direct.open(dir / "d.db"), SQLITE_OK);
    // A raw pointer holds no reference, so the test does not keep the statement alive across the
    // close. It is only compared before that.
    SQLitePreparedStatement* first = direct.prepare("SELECT 2;").get();
    EXPECT_EQ(direct.prepare("SELECT 2;").get(), first);
    direct.close();
    ASSERT_EQ(direct.open(dir / "d.db"), SQLITE_OK);
    SmartPointer<SQLitePreparedStatement> second = direct.prepare("SELECT 2;");
    // The reopened connection is checked by stepping, not by comparing addresses, since a freed
    // address can be used again. A statement compiled on the closed handle could not serve the new
    // one.
    EXPECT_EQ(second->step(), SQLITE_ROW);
    second->reset();
    direct.close();
    SQLiteDB::unregisterDB("");
}

// A statement that only its connection held stays prepared with the pooled handle and serves the next
// connection on that handle; its bindings are gone.
TEST_F(SQLitePreparedStatementTest, PooledHandlesKeepTheirStatements) {
    SQLitePreparedStatement* kept = nullptr;
    // The fixture's connection must go first; while it lives, the thread's handle stays in use and
    // would not return to the pool at the end of the block.
    m_connection = SmartPointer<SQLiteConnection>();
    {
        SmartPointer<SQLiteConnection> connection = m_db.db()->connection(true);
        SmartPointer<SQLitePreparedStatement> statement = connection->prepare("SELECT ?1;");
        IVariant value(5);
        statement->bind(1, value);
        // At the end of the block the statement pointer is destroyed before the connection, as it
        // was declared later, so the connection is the last holder when it goes.
        kept = statement.get();
    }
    SmartPointer<SQLiteConnection> connection = m_db.db()->connection(true);
    SmartPointer<SQLitePreparedStatement> again = connection->prepare("SELECT ?1;");
    EXPECT_EQ(again.get(), kept);
    ASSERT_EQ(again->step(), SQLITE_ROW);
    // Starts as 1 so that the NULL found below must have been written by the column read.
    IVariant value(1);
    again->column(0, value);
    EXPECT_TRUE(value.isNull());
    again->reset();
}

} // namespace sqlitepreparedstatementtest
