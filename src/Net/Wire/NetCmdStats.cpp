/*
 * Collects request timings under one mutex and renders them as nested dictionaries. recordStat()
 * adds to four stores at once, and metrics() and clear() take the same lock, so a report never
 * shows a request counted in only some of them.
 */
#include "Net/Wire/NetCmdStats.h"

#include "Utils/Values/IVariant.h"
#include "Utils/Values/VDictionary.h"

void NetCmdStats::recordStat(const QXString<char>& interfaceName, const QXString<char>& command,
                             unsigned long duration, unsigned long queued,
                             MetricStatRecord::ExceptionState state) {
    QX::MutexLock hold(m_mutex);
    m_overall.recordStat(duration, state);
    m_queue.recordStat(queued, state);
    // The first request of an interface creates its entry, so a name appears in the report only
    // after it was used.
    m_interfaces[interfaceName].recordStat(command, duration, state);
    m_interfaceQueues[interfaceName].recordStat(queued, state);
}

void NetCmdStats::metrics(VDictionary& out) {
    QX::MutexLock hold(m_mutex);
    CountedPointer<VDictionary> overall(new VDictionary);
    m_overall.metrics(*overall);
    out[""] = IVariant(overall);
    for (const auto& [name, stat] : m_interfaces) {
        CountedPointer<VDictionary> perInterface(new VDictionary);
        stat.metrics(*perInterface);
        out[name] = IVariant(perInterface);
    }
    CountedPointer<VDictionary> queue(new VDictionary);
    m_queue.metrics(*queue);
    for (const auto& [name, record] : m_interfaceQueues) {
        CountedPointer<VDictionary> perInterface(new VDictionary);
        record.metrics(*perInterface);
        (*queue)[name] = IVariant(perInterface);
    }
    out["*Queue"] = IVariant(queue);
}

void NetCmdStats::clear() {
    QX::MutexLock hold(m_mutex);
    m_overall.clear();
    m_queue.clear();
    // Erasing the maps also drops the interface names from later reports.
    m_interfaces.clear();
    m_interfaceQueues.clear();
}
