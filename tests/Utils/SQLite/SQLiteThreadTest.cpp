// The pool and the tables used from several threads at once (also run under ThreadSanitizer).
#include <array>
#include <barrier>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/SQLiteTestSupport.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/SQLite/SQLiteTable.h"
#include "Utils/Values/VDictionary.h"

namespace sqlitethreadtest {

using sqlitetest::ScopedDatabase;
using sqlitetest::ScopedSQLiteState;


class SQLiteThreadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_db.db()->connection(true)->execute(
                      "CREATE TABLE a (oid INTEGER PRIMARY KEY, who TEXT, n int);"
                      "CREATE TABLE b (oid INTEGER PRIMARY KEY, who TEXT, n int);"),
                  SQLITE_OK);
    }

    // The `who` and `n` columns of every row of `table`, by row id.
    std::map<uint64_t, std::pair<std::string, int>> rows(const char* table) {
        std::map<uint64_t, std::pair<std::string, int>> out;
        SmartPointer<SQLiteConnection> connection = m_db.db()->connection(true);
        SmartPointer<SQLitePreparedStatement> statement =
            connection->prepare(std::string("SELECT oid, who, n FROM ") + table + ";");
        while (statement->step() == SQLITE_ROW) {
            std::vector<IVariant> row;
            statement->columns(row);
            out[static_cast<uint64_t>(row[0].toInt64())] = {row[1].toString(), row[2].toInt32()};
        }
        statement->reset();
        return out;
    }

    static constexpr int kRows = 100;

    // Two threads, started together, each insert kRows rows: thread t through tables[t], with `who` set to
    // who[t] and `n` counting from 0. Returns each thread's row ids in the order of its inserts.
    std::array<std::vector<uint64_t>, 2> insertFromTwoThreads(const std::array<SQLiteTable*, 2>& tables,
                                                              const std::array<const char*, 2>& who) {
        std::array<std::vector<uint64_t>, 2> keys;
        std::barrier start(2);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < kRows; ++i) {
                    VDictionary values;
                    values["who"] = IVariant(who[t]);
                    values["n"] = IVariant(i);
                    uint64_t key = 0;
                    EXPECT_TRUE(tables[t]->create(values, &key));
                    keys[t].push_back(key);
                }
            });
        for (std::thread& t : threads)
            t.join();
        return keys;
    }

    ScopedSQLiteState m_state;
    ScopedDatabase m_db;
};


TEST_F(SQLiteThreadTest, EachThreadHasAHandleOfItsOwn) {
    constexpr int kThreads = 4;
    std::barrier allHold(kThreads);
    std::mutex mutex;
    std::set<sqlite3*> handles;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            SmartPointer<SQLiteConnection> first = m_db.db()->connection(true);
            SmartPointer<SQLiteConnection> second = m_db.db()->connection(true);
            EXPECT_EQ(first->handle(), second->handle());
            {
                std::lock_guard<std::mutex> hold(mutex);
                handles.insert(first->handle());
            }
            allHold.arrive_and_wait();
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(handles.size(), static_cast<size_t>(kThreads));
}

// Two threads insert through one table at the same time; each gets the row ids of its own rows.
TEST_F(SQLiteThreadTest, ConcurrentInsertsThroughOneTableGetTheirOwnRowIds) {
    SmartPointer<SQLiteTable> table(new SQLiteTable(m_db.name(), "a"));
    const auto keys = insertFromTwoThreads({table.get(), table.get()}, {"first", "second"});
    const auto stored = rows("a");
    ASSERT_EQ(stored.size(), 2u * kRows);
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < kRows; ++i) {
            auto it = stored.find(keys[t][static_cast<size_t>(i)]);
            ASSERT_NE(it, stored.end());
            EXPECT_EQ(it->second, std::make_pair(std::string(t == 0 ? "first" : "second"), i));
        }
}

// Two tables of one database, each with its own lock, written from two threads at once: each thread's
// inserts run on its own handle, so the row id it reads back is its own insert's.
TEST_F(SQLiteThreadTest, ConcurrentInsertsThroughTwoTablesGetTheirOwnRowIds) {
    SmartPointer<SQLiteTable> tables[2] = {SmartPointer<SQLiteTable>(new SQLiteTable(m_db.name(), "a")),
                                           SmartPointer<SQLiteTable>(new SQLiteTable(m_db.name(), "b"))};
    const auto keys = insertFromTwoThreads({tables[0].get(), tables[1].get()}, {"x", "x"});
    for (int t = 0; t < 2; ++t) {
        const auto stored = rows(t == 0 ? "a" : "b");
        ASSERT_EQ(stored.size(), static_cast<size_t>(kRows));
        for (int i = 0; i < kRows; ++i)
            EXPECT_EQ(stored.at(keys[t][static_cast<size_t>(i)]).second, i);
    }
}

TEST_F(SQLiteThreadTest, ManyThreadsTakingAndReturningHandles) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                SmartPointer<SQLiteConnection> connection = m_db.db()->connection(true);
                SmartPointer<SQLitePreparedStatement> statement =
                    connection->prepare("SELECT count(*) FROM a;");
                EXPECT_EQ(statement->step(), SQLITE_ROW);
                statement->reset();
                if (i % 10 == 9)
                    m_db.db()->purgeCache();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_LE(m_db.db()->cachedHandleCount(), 6u);
}

} // namespace sqlitethreadtest
