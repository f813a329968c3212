// Closing and storing a learner log record of 50 entries (done on the main thread when an activity changes),
// against enciphering the same clear bytes in memory, and as a fraction of the 16.7 ms frame budget of a
// 60 Hz frame (target: below 0.1). The flushed write to the disk runs on the log's writer thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Supervisor/Log/SuperLog.h"
#include "Support/BenchRatios.h"

namespace {

constexpr double kFrameBudgetNs = 16.7e6;

class BenchHost : public superengine::SuperLogHost {
public:
    explicit BenchHost(const std::string& dir) : m_dir(dir) {}
    bool loggedIn() override { return true; }
    bool supervisorLoaded() override { return true; }
    bool currentActivity(superengine::SuperLogActivity& out, bool& scored) override {
        out.name = name;
        out.category = "Teach";
        scored = true;
        return true;
    }
    QXString<char> activityPath() override { return "Reading.Unit1.Cats"; }
    bool inTransaction() override { return false; }
    void runtimeContext(VDictionary&) override {}
    uint64_t serverTime() override { return 1700000000; }
    bool session(AuthToken& token, QXString<char>& id) override {
        token = AuthToken(42, "token");
        id = "0f8fad5b-d9cb-469f-a165-70867728950e";
        return true;
    }
    bool networkReady() override { return false; }
    QXString<char> folder() override { return m_dir.c_str(); }

    std::string m_dir;
    QXString<char> name = "Reading.Cats";
};

// Under $TMPDIR when set (a tmpfs shows the cost without the disk's flush).
std::string benchFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/superlog_bench_XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string("/tmp");
}

void fill(superengine::SuperLog& log, BenchHost& host, int round) {
    host.name = (round % 2) ? "Reading.Cats" : "Reading.Dogs";
    for (int i = 0; i < 49; ++i)
        log.logEvent("Answer", 19, IVariant(i));
}

// The main thread's share: the record is closed, enciphered and queued; the log's writer thread puts it on
// the disk. Records close seconds apart, so the writer is idle when the next one comes: it is drained outside
// the timed part.
void BM_SuperLogCloseAndStore(benchmark::State& state) {
    const std::string dir = benchFolder();
    BenchHost host(dir);
    {
        superengine::SuperLog log(&host);
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            log.flushStores();
            fill(log, host, round++);
            state.ResumeTiming();
            log.processQueue();
        }
    }
    std::filesystem::remove_all(dir);
}

// The whole store, the writer thread's flushed write included (off the main thread; shown for scale).
void BM_SuperLogStoreToDisk(benchmark::State& state) {
    const std::string dir = benchFolder();
    BenchHost host(dir);
    {
        superengine::SuperLog log(&host);
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            fill(log, host, round++);
            state.ResumeTiming();
            log.processQueue();
            log.flushStores();
        }
    }
    std::filesystem::remove_all(dir);
}

void BM_SuperLogEncipherInMemory(benchmark::State& state) {
    const std::string dir = benchFolder();
    BenchHost host(dir);
    superengine::SuperLog log(&host);
    fill(log, host, 0);
    ISuperLogRecord record;
    log.currentRecord(record);
    for (auto _ : state)
        benchmark::DoNotOptimize(superengine::SuperLogFiles::encipher(
            superengine::SuperLogFiles::encode(42, record, "0f8fad5b-d9cb-469f-a165-70867728950e")));
    std::filesystem::remove_all(dir);
}

void printStoreBudget(const benchratio::Times& times) {
    auto it = times.find("BM_SuperLogCloseAndStore");
    if (it != times.end())
        std::printf("BM_SuperLogCloseAndStore: %.4g ns per record, %.4f of the 16.7 ms frame budget (target: "
                    "below 0.1)\n",
                    it->second, it->second / kFrameBudgetNs);
}

BENCHMARK(BM_SuperLogCloseAndStore);
BENCHMARK(BM_SuperLogStoreToDisk);
BENCHMARK(BM_SuperLogEncipherInMemory);
const benchratio::Pair storePair("BM_SuperLogCloseAndStore", "BM_SuperLogEncipherInMemory");
const benchratio::Report storeReport(&printStoreBudget);

} // namespace
