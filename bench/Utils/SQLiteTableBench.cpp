// 100,000 row inserts through the table wrapper (SQLiteTable::create with a dictionary of values) against the
// reference, a raw loop over one prepared SQLite statement, in the same run and under the same conditions: a
// pooled handle of the same database with the same PRAGMAs, the same values, and either all rows in one
// transaction (argument 1) or every insert its own transaction (argument 0). Both loops take their values
// ready-made, each in the form it consumes (the raw loop a text and an integer per row, the wrapper a
// dictionary per row, built before the timing starts), so that only the insert paths are timed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include "Support/BenchRatios.h"

#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/SQLite/SQLiteTable.h"
#include "Utils/Values/VDictionary.h"

namespace {

constexpr int kRows = 100000;

const std::vector<std::string>& names() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        out.reserve(kRows);
        for (int i = 0; i < kRows; ++i)
            out.push_back("sounds/voice_" + std::to_string(i) + ".opus");
        return out;
    }();
    return list;
}

// The same values as dictionaries, the wrapper's input: "name" a string, "size" a 64-bit integer.
const std::vector<VDictionary>& rows() {
    static const std::vector<VDictionary> list = [] {
        std::vector<VDictionary> out(kRows);
        for (int i = 0; i < kRows; ++i) {
            VDictionary& row = out[static_cast<size_t>(i)];
            row["name"] = IVariant(QXString<char>(names()[static_cast<size_t>(i)]));
            row["size"] = IVariant(static_cast<int64_t>(i));
        }
        return out;
    }();
    return list;
}

// A database of its own in a fresh temporary folder, with the table "items"; removed afterwards.
class BenchDatabase {
public:
    BenchDatabase() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orr_sqlite_bench_XXXXXX";
        if (mkdtemp(pattern.data()))
            m_dir = pattern;
        m_name = "bench_" + std::to_string(getpid()) + "_" + std::to_string(++s_count);
        SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
        info->name(m_name);
        info->fileName(m_dir + "/bench.db");
        SQLiteDB::registerDB(info);
        m_connection = SQLiteDB::getDB(m_name)->connection(true);
        m_connection->execute("CREATE TABLE items (oid INTEGER PRIMARY KEY, name TEXT, size INTEGER);");
    }
    ~BenchDatabase() {
        m_connection = SmartPointer<SQLiteConnection>();
        SQLiteDB::unregisterDB(m_name);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Empties the table and the write-ahead log between runs (not timed).
    void reset() {
        m_connection->execute("DELETE FROM items;");
        m_connection->execute("PRAGMA wal_checkpoint(TRUNCATE);");
    }

    const QXString<char>& name() const { return m_name; }
    SQLiteConnection& connection() { return *m_connection; }

private:
    static inline int s_count = 0;
    std::string m_dir;
    QXString<char> m_name;
    SmartPointer<SQLiteConnection> m_connection; // keeps the thread's handle, on which both loops run
};

void BM_SQLiteInsertRaw(benchmark::State& state) {
    const bool oneTransaction = state.range(0) != 0;
    const std::vector<std::string>& values = names();
    BenchDatabase db;
    sqlite3* handle = db.connection().handle();
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(handle, "insert into items ( name, size ) VALUES ( ?, ? ) ;", -1, &insert,
                           nullptr) != SQLITE_OK) {
        state.SkipWithError("prepare failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
        if (oneTransaction)
            db.connection().beginTransaction();
        for (int i = 0; i < kRows; ++i) {
            const std::string& name = values[static_cast<size_t>(i)];
            sqlite3_bind_text64(insert, 1, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8);
            sqlite3_bind_int64(insert, 2, i);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            benchmark::DoNotOptimize(sqlite3_last_insert_rowid(handle));
            sqlite3_clear_bindings(insert);
            sqlite3_reset(insert);
        }
        if (oneTransaction)
            db.connection().endTransaction();
    }
    sqlite3_finalize(insert);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SQLiteInsertRaw)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SQLiteInsertTable(benchmark::State& state) {
    const bool oneTransaction = state.range(0) != 0;
    const std::vector<VDictionary>& values = rows();
    BenchDatabase db;
    SmartPointer<SQLiteTable> table(new SQLiteTable(db.name(), "items"));
    for (auto _ : state) {
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
        if (oneTransaction)
            db.connection().beginTransaction();
        for (int i = 0; i < kRows; ++i) {
            uint64_t key = 0;
            if (!table->create(values[static_cast<size_t>(i)], &key))
                state.SkipWithError("insert failed");
            benchmark::DoNotOptimize(key);
        }
        if (oneTransaction)
            db.connection().endTransaction();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SQLiteInsertTable)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

const benchratio::Pair inTransactionPair("BM_SQLiteInsertTable/1", "BM_SQLiteInsertRaw/1");
const benchratio::Pair autocommitPair("BM_SQLiteInsertTable/0", "BM_SQLiteInsertRaw/0");

} // namespace
