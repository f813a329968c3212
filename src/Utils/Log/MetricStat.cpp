/*
 * Adds up durations and outcomes and writes them out as nested dictionaries. MetricStat passes
 * each operation to two records, the overall one and that of its name, so the overall counters
 * equal the sum over the names, apart from the maximum, which is the largest of theirs.
 */
#include "Utils/Log/MetricStat.h"

#include "Utils/Values/VDictionary.h"

void MetricStatRecord::recordStat(uint64_t duration, ExceptionState state) {
    m_total += duration;
    ++m_count;
    switch (state) {
    case StateThrottled:
        ++m_throttled;
        break;
    case StateUnknown:
        ++m_unknown;
        break;
    case StateException:
        ++m_exceptions;
        break;
    default:
        break;
    }
    // Each limit is the last value of its bucket: 9,999 counts in m_under10ms, 10,000 in
    // m_under100ms. The four buckets together add up to m_count.
    if (duration <= 9'999)
        ++m_under10ms;
    else if (duration <= 99'999)
        ++m_under100ms;
    else if (duration <= 999'999)
        ++m_under1s;
    else
        ++m_long;
    if (duration > m_maximum)
        m_maximum = duration;
}

void MetricStatRecord::metrics(VDictionary& out) const {
    // A total of 1,999,999 gives 1,999 for "ms" but 1 for "Sec".
    out["ms"] = IVariant(m_total / 1'000);
    out["max_ms"] = IVariant(m_maximum / 1'000);
    out["Sec"] = IVariant(m_total / 1'000'000);
    out["Num"] = IVariant(m_count);
    out["Exc"] = IVariant(m_exceptions);
    out["Unk"] = IVariant(m_unknown);
    out["Throt"] = IVariant(m_throttled);
    out["10ms"] = IVariant(m_under10ms);
    out["100ms"] = IVariant(m_under100ms);
    out["1s"] = IVariant(m_under1s);
    out["Long"] = IVariant(m_long);
    out["Max"] = IVariant(m_maximum / 1'000'000);
}

void MetricStat::recordStat(const QXString<char>& name, uint64_t duration,
                            MetricStatRecord::ExceptionState state) {
    m_overall.recordStat(duration, state);
    m_records[name].recordStat(duration, state);
}

void MetricStat::metrics(VDictionary& out) const {
    const auto store = [&out](const QXString<char>& key, const MetricStatRecord& record) {
        CountedPointer<VDictionary> values(new VDictionary);
        record.metrics(*values);
        out[key] = IVariant(values);
    };
    store(QXString<char>(), m_overall);
    for (const auto& [name, record] : m_records)
        store(name, record);
}
