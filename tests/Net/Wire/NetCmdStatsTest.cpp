// NetCmdStats: totals, per interface and per command, the queue records, clearing, and recording from several
// threads at once.
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/Wire/NetCmdStats.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/VDictionary.h"

namespace netcmdstatstest {

using Flat = std::map<std::string, uint64_t>;

// Every number of a metrics dictionary by its path ("Supervisor/getSchedule/Num"); a value of another kind
// than a dictionary or an unsigned 64-bit number fails the test.
void flatten(const VDictionary& d, const std::string& prefix, Flat& out) {
    for (const auto& [key, value] : d) {
        // Nested keys are joined with "/", so an empty key leaves a bare slash: "" then "Num"
        // gives "/Num", and "Supervisor", "", "Num" gives "Supervisor//Num".
        const std::string path = prefix + key;
        if (value.type() == IVariant::kDictionary)
            flatten(*value.toVDictionary(), path + "/", out);
        else if (value.type() == IVariant::kInt64)
            out[path] = static_cast<uint64_t>(value.toInt64());
        else
            ADD_FAILURE() << path << " is of type " << value.type();
    }
}

Flat metricsOf(NetCmdStats& stats) {
    VDictionary d;
    stats.metrics(d);
    Flat out;
    flatten(d, "", out);
    return out;
}

// The twelve entries of one record under `prefix`, zero unless given.
void addRecord(Flat& out, const std::string& prefix, const Flat& values) {
    // Zeros go in first and the given values overwrite them, so an expected record lists only its
    // non-zero entries. A misspelt key in `values` would become an extra entry and fail the
    // comparison.
    for (const char* key :
         {"ms", "max_ms", "Sec", "Num", "Exc", "Unk", "Throt", "10ms", "100ms", "1s", "Long", "Max"})
        out[prefix + key] = 0;
    for (const auto& [key, value] : values)
        out[prefix + key] = value;
}

TEST(NetCmdStats, OneRequestAppearsOverallPerInterfacePerCommandAndInTheQueue) {
    NetCmdStats stats;
    // The times are in microseconds: 25000 is reported as 25 ms in the "100ms" bucket, the queue
    // time 3000 as 3 ms in the "10ms" bucket.
    stats.recordStat("Supervisor", "getSchedule", 25000, 3000, MetricStatRecord::StateNone);
    const Flat processing = {{"Num", 1}, {"ms", 25}, {"max_ms", 25}, {"100ms", 1}};
    const Flat queued = {{"Num", 1}, {"ms", 3}, {"max_ms", 3}, {"10ms", 1}};
    Flat expected;
    addRecord(expected, "/", processing);
    addRecord(expected, "Supervisor//", processing);
    addRecord(expected, "Supervisor/getSchedule/", processing);
    addRecord(expected, "*Queue/", queued);
    addRecord(expected, "*Queue/Supervisor/", queued);
    // The maps are compared whole, so an unexpected extra record fails as surely as a missing one.
    EXPECT_EQ(metricsOf(stats), expected);
}

TEST(NetCmdStats, BucketsStatesAndMaxima) {
    NetCmdStats stats;
    // The four times sit on the bucket edges: 9999 is still "10ms" while 10000 is already "100ms",
    // and 999999 is "1s" while 1000000 is "Long".
    stats.recordStat("A", "x", 9999, 0, MetricStatRecord::StateNone);
    stats.recordStat("A", "x", 10000, 0, MetricStatRecord::StateException);
    stats.recordStat("A", "y", 999999, 0, MetricStatRecord::StateUnknown);
    stats.recordStat("B", "x", 1000000, 2500000, MetricStatRecord::StateThrottled);
    const Flat m = metricsOf(stats);
    Flat overall;
    // Only the overall record has paths that begin with "/"; "A//Num" starts with its interface
    // and is passed over.
    for (const auto& [path, value] : m)
        if (path.rfind("/", 0) == 0)
            overall[path.substr(1)] = value;
    // The sum is 2019998 microseconds, cut to 2019 ms and 2 s. Cutting each time to milliseconds
    // before adding would give 9 + 10 + 999 + 1000 = 2018.
    const Flat expected = {{"ms", 2019}, {"max_ms", 1000}, {"Sec", 2},   {"Num", 4}, {"Exc", 1},  {"Unk", 1},
                           {"Throt", 1}, {"10ms", 1},      {"100ms", 1}, {"1s", 1},  {"Long", 1}, {"Max", 1}};
    EXPECT_EQ(overall, expected);
    EXPECT_EQ(m.at("A/x/Num"), 2u);
    EXPECT_EQ(m.at("A/x/Exc"), 1u);
    EXPECT_EQ(m.at("A//Num"), 3u);
    EXPECT_EQ(m.at("A/y/1s"), 1u);
    EXPECT_EQ(m.at("B//Long"), 1u);
    // The queue records count the outcome too.
    EXPECT_EQ(m.at("*Queue/Num"), 4u);
    EXPECT_EQ(m.at("*Queue/Throt"), 1u);
    // The longest queue time, 2500000, is cut to 2 whole seconds; the three zero times land in the
    // lowest bucket.
    EXPECT_EQ(m.at("*Queue/Max"), 2u);
    EXPECT_EQ(m.at("*Queue/10ms"), 3u);
    EXPECT_EQ(m.at("*Queue/B/Long"), 1u);
    EXPECT_EQ(m.at("*Queue/A/Num"), 3u);
}

TEST(NetCmdStats, ClearLeavesZeroRecordsAndNoInterfaces) {
    NetCmdStats stats;
    stats.recordStat("Supervisor", "getSchedule", 25000, 3000, MetricStatRecord::StateException);
    stats.clear();
    // The overall and queue totals survive a clear as zero records, while the entries below them
    // for Supervisor disappear.
    Flat expected;
    addRecord(expected, "/", {});
    addRecord(expected, "*Queue/", {});
    EXPECT_EQ(metricsOf(stats), expected);
}

TEST(NetCmdStats, RecordsFromSeveralThreadsAddUp) {
    NetCmdStats stats;
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&stats, t] {
            for (int i = 0; i < kEach; ++i) {
                stats.recordStat(t % 2 ? "Odd" : "Even", i % 2 ? "a" : "b", 10, 1,
                                 MetricStatRecord::StateNone);
                // Each thread also reads the metrics at i = 0, 500, 1000 and 1500, so reads
                // overlap with the other threads' recording.
                if (i % 500 == 0) {
                    VDictionary d;
                    stats.metrics(d);
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    const Flat m = metricsOf(stats);
    EXPECT_EQ(m.at("/Num"), uint64_t(kThreads) * kEach);
    // 8000 records of 10 microseconds make 80 ms; a single one is below 1 ms, so rounding per
    // record would leave 0.
    EXPECT_EQ(m.at("/ms"), uint64_t(kThreads) * kEach * 10 / 1000);
    EXPECT_EQ(m.at("Odd//Num"), uint64_t(kThreads / 2) * kEach);
    // Threads 0 and 2 record under "Even", and half of their 4000 records are for "a": 2000.
    EXPECT_EQ(m.at("Even/a/Num"), uint64_t(kThreads / 2) * kEach / 2);
    EXPECT_EQ(m.at("*Queue/Even/Num"), uint64_t(kThreads / 2) * kEach);
}

} // namespace netcmdstatstest
