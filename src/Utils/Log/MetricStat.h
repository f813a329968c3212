// MetricStatRecord and MetricStat: durations of repeated operations (total, count, maximum, a coarse
// histogram, outcomes), overall and per metric name, reported as dictionaries of unsigned 64-bit numbers.
#pragma once

#include <cstdint>
#include <map>

#include "Utils/Text/QXString.h"

class VDictionary;

// The statistics of one kind of operation. Durations are in microseconds (or any tick of that size). Not
// locked: callers that record from several threads serialise the calls themselves.
class MetricStatRecord {
public:
    // How one operation ended.
    enum ExceptionState : int32_t {
        StateNone = 0,      // completed
        StateException = 1, // ended with an IException
        StateUnknown = 2,   // ended with any other exception
        StateThrottled = 4, // refused or delayed by throttling
    };

    MetricStatRecord() = default;

    // Adds one operation: its duration goes into the total, the maximum and exactly one histogram bucket;
    // states 1, 2 and 4 are counted as well (every other state only in the count).
    void recordStat(uint64_t duration, ExceptionState state);

    // Every counter back to 0.
    void clear() noexcept { *this = MetricStatRecord(); }

    // Sets these keys in `out`, all unsigned 64-bit, leaving its other keys alone: "ms" and "Sec" (total in
    // milliseconds and seconds), "Num", "Exc", "Unk", "Throt", "max_ms" and "Max" (maximum in milliseconds
    // and seconds), and the buckets "10ms" (up to 9,999), "100ms" (10,000 to 99,999), "1s" (100,000 to
    // 999,999) and "Long" (1,000,000 and more). Divisions truncate.
    void metrics(VDictionary& out) const;

private:
    uint64_t m_total = 0;
    uint64_t m_count = 0;
    uint64_t m_exceptions = 0;
    uint64_t m_unknown = 0;
    uint64_t m_throttled = 0;
    uint64_t m_maximum = 0;
    uint64_t m_under10ms = 0;
    uint64_t m_under100ms = 0;
    uint64_t m_under1s = 0;
    uint64_t m_long = 0;
};

// One overall record plus one record per metric name. Not locked, like the records.
class MetricStat {
public:
    // Records into the overall record and into the record of `name`, which starts at zero on first use.
    void recordStat(const QXString<char>& name, uint64_t duration, MetricStatRecord::ExceptionState state);

    // Stores the overall record as a dictionary under the empty key "", and each name's record as a
    // dictionary under the name (replacing what those keys held; other keys stay).
    void metrics(VDictionary& out) const;

private:
    std::map<QXString<char>, MetricStatRecord> m_records;
    MetricStatRecord m_overall;
};
