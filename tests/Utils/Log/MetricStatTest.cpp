/*
 * Checks how durations in microseconds are totalled, sorted into buckets and counted by outcome,
 * first for a single record and then for a set of records kept by name. The tests feed recordStat,
 * let metrics write into a VDictionary, and turn that dictionary into a plain map of numbers to
 * compare with an expected map. Since whole maps are compared, an extra or absent key fails a test
 * just as a wrong number does.
 */
#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Utils/Log/MetricStat.h"
#include "Utils/Values/VDictionary.h"

namespace metricstattest {


using Counters = std::map<std::string, uint64_t>;

// The entries of a record's dictionary as numbers; every value must be a 64-bit integer.
Counters counters(const VDictionary& d) {
    Counters out;
    for (const auto& [key, value] : d) {
        // A value of another type fails the test without ending the loop, so the caller's
        // comparison still shows the other entries.
        EXPECT_EQ(value.type(), IVariant::kInt64) << "key " << key;
        out[key] = static_cast<uint64_t>(value.toInt64());
    }
    return out;
}

Counters counters(const MetricStatRecord& record) {
    VDictionary d;
    record.metrics(d);
    return counters(d);
}

// All twelve keys, zero except for the overrides.
Counters expected(std::initializer_list<std::pair<const std::string, uint64_t>> overrides) {
    // A record reports its zero counts too, so an expected map must name them. An override outside
    // these keys would be added to the map and make the comparison fail.
    Counters out{{"ms", 0},     {"Sec", 0}, {"Num", 0},  {"Exc", 0},   {"Unk", 0}, {"Throt", 0},
                 {"max_ms", 0}, {"Max", 0}, {"10ms", 0}, {"100ms", 0}, {"1s", 0},  {"Long", 0}};
    for (const auto& [key, value] : overrides)
        out[key] = value;
    return out;
}

// The record held as a dictionary under `key` of `d`.
Counters nested(const VDictionary& d, const char* key) {
    const auto found = d.find(QXString<char>(key));
    if (found == d.end()) {
        // The ASSERT macros of gtest return without a value and cannot be used in a function that
        // returns a map, hence a plain failure and an empty result.
        ADD_FAILURE() << "no entry " << key;
        return {};
    }
    EXPECT_EQ(found->second.type(), IVariant::kDictionary);
    return counters(*found->second.toVDictionary());
}

TEST(MetricStatRecord, EachDurationFallsInExactlyOneBucket) {
    // The pairs sit on both sides of each limit: 9'999 still counts as "10ms" and 10'000 already
    // as "100ms", so a limit belongs to the bucket above it. UINT64_MAX shows that "Long" has no
    // upper end.
    const struct {
        uint64_t duration;
        const char* bucket;
    } cases[] = {
        {0, "10ms"},     {9'999, "10ms"}, {10'000, "100ms"},   {99'999, "100ms"},
        {100'000, "1s"}, {999'999, "1s"}, {1'000'000, "Long"}, {UINT64_MAX, "Long"},
    };
    for (const auto& c : cases) {
        MetricStatRecord record;
        record.recordStat(c.duration, MetricStatRecord::StateNone);
        const Counters got = counters(record);
        for (const char* bucket : {"10ms", "100ms", "1s", "Long"})
            EXPECT_EQ(got.at(bucket), std::string(bucket) == c.bucket ? 1u : 0u)
                << c.duration << " µs, bucket " << bucket;
    }
}

TEST(MetricStatRecord, TotalsAndMaximumAreReportedInTruncatedUnits) {
    MetricStatRecord record;
    EXPECT_EQ(counters(record), expected({}));

    // The sum is truncated, not its parts: 1'500 + 2'600 = 4'100 µs gives 4 ms, where 1 + 2 would
    // give 3. The maximum of 2'600 µs gives 2 ms.
    record.recordStat(1'500, MetricStatRecord::StateNone);
    record.recordStat(2'600, MetricStatRecord::StateNone);
    EXPECT_EQ(counters(record), expected({{"ms", 4}, {"Num", 2}, {"max_ms", 2}, {"10ms", 2}}));

    // A shorter duration leaves the maximum; totals beyond 32 bits stay exact.
    record.recordStat(3'000'000'000'000, MetricStatRecord::StateNone);
    record.recordStat(1'999'999, MetricStatRecord::StateNone);
    // The total is 3'000'002'004'099 µs, so "ms" is 3'000'002'004 and "Sec" is 3'000'002. The last
    // duration is just under two seconds and so is the second one in "Long".
    const uint64_t total = 1'500 + 2'600 + 3'000'000'000'000 + 1'999'999;
    EXPECT_EQ(counters(record), expected({{"ms", total / 1'000},
                                          {"Sec", total / 1'000'000},
                                          {"Num", 4},
                                          {"max_ms", 3'000'000'000},
                                          {"Max", 3'000'000},
                                          {"10ms", 2},
                                          {"Long", 2}}));

    // The maximum has to be reset along with the sums and counts, or "max_ms" and "Max" would keep
    // the longest duration.
    record.clear();
    EXPECT_EQ(counters(record), expected({}));
}

TEST(MetricStatRecord, OutcomesAreCountedBesideTheDuration) {
    // The state is held as an int so that values without an outcome counter, such as 3 and 8, can
    // be passed as well. Their durations must still be counted.
    const struct {
        int state;
        const char* counter; // null: no outcome counter
    } cases[] = {
        {MetricStatRecord::StateNone, nullptr},
        {MetricStatRecord::StateException, "Exc"},
        {MetricStatRecord::StateUnknown, "Unk"},
        {MetricStatRecord::StateThrottled, "Throt"},
        {3, nullptr},
        {8, nullptr},
    };
    for (const auto& c : cases) {
        MetricStatRecord record;
        record.recordStat(250'000, static_cast<MetricStatRecord::ExceptionState>(c.state));
        Counters want = expected({{"ms", 250}, {"Num", 1}, {"max_ms", 250}, {"1s", 1}});
        if (c.counter != nullptr)
            want[c.counter] = 1;
        EXPECT_EQ(counters(record), want) << "state " << c.state;
    }
}

TEST(MetricStatRecord, MetricsOverwriteTheirKeysAndKeepOthers) {
    MetricStatRecord record;
    record.recordStat(42'000, MetricStatRecord::StateException);
    VDictionary d;
    // A leftover of another type under a key of the record must be replaced, not added to or kept.
    // The size below is the record's twelve keys plus "other".
    d["Num"] = IVariant("stale");
    d["other"] = IVariant(7);
    record.metrics(d);
    EXPECT_EQ(d.size(), 13u);
    EXPECT_EQ(d["other"], IVariant(7));
    // With the foreign key gone, the rest can be compared as a whole map.
    d.erase(QXString<char>("other"));
    EXPECT_EQ(counters(d), expected({{"ms", 42}, {"Num", 1}, {"Exc", 1}, {"max_ms", 42}, {"100ms", 1}}));
}

TEST(MetricStat, FreshStatisticsHoldOnlyTheOverallRecord) {
    MetricStat stat;
    VDictionary d;
    stat.metrics(d);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(nested(d, ""), expected({}));
}

TEST(MetricStat, RecordsGoToTheOverallRecordAndToTheirName) {
    MetricStat stat;
    // The durations add up to 1'230'000 µs overall, of which 1'225'000 belong to "getSchedule".
    // Each call counts once in the overall record and once under its name, so the overall "Num" of
    // 3 is 2 + 1.
    stat.recordStat("getSchedule", 25'000, MetricStatRecord::StateNone);
    stat.recordStat("beta", 5'000, MetricStatRecord::StateThrottled);
    stat.recordStat("getSchedule", 1'200'000, MetricStatRecord::StateUnknown);

    VDictionary d;
    d[""] = IVariant("replaced");
    d["kept"] = IVariant(1);
    stat.metrics(d);

    // The brackets keep neighbouring keys apart in the joined text.
    std::string keys;
    for (const auto& entry : d)
        keys += "[" + entry.first + "]";
    EXPECT_EQ(keys, "[][beta][getSchedule][kept]");
    EXPECT_EQ(nested(d, ""), expected({{"ms", 1'230},
                                       {"Sec", 1},
                                       {"Num", 3},
                                       {"Unk", 1},
                                       {"Throt", 1},
                                       {"max_ms", 1'200},
                                       {"Max", 1},
                                       {"10ms", 1},
                                       {"100ms", 1},
                                       {"Long", 1}}));
    EXPECT_EQ(nested(d, "beta"), expected({{"ms", 5}, {"Num", 1}, {"Throt", 1}, {"max_ms", 5}, {"10ms", 1}}));
    EXPECT_EQ(nested(d, "getSchedule"), expected({{"ms", 1'225},
                                                  {"Sec", 1},
                                                  {"Num", 2},
                                                  {"Unk", 1},
                                                  {"max_ms", 1'200},
                                                  {"Max", 1},
                                                  {"100ms", 1},
                                                  {"Long", 1}}));
    EXPECT_EQ(d["kept"], IVariant(1));
}


} // namespace metricstattest
