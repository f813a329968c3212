// NetCmdStats: statistics of the requests the server side dispatches: how long each took, how long it waited
// in a queue and how it ended, in totals, per interface and per command. Safe to use from several threads.
#pragma once

#include <map>

#include "Utils/Log/MetricStat.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"

class VDictionary;

class NetCmdStats {
public:
    NetCmdStats() = default;
    NetCmdStats(const NetCmdStats&) = delete;
    NetCmdStats& operator=(const NetCmdStats&) = delete;

    // Adds one request: `duration` and `queued` (ticks of the process clock, microseconds) with its outcome
    // to the overall records, to the interface's record and its command's, and to the interface's queue
    // record.
    void recordStat(const QXString<char>& interfaceName, const QXString<char>& command,
                    unsigned long duration, unsigned long queued, MetricStatRecord::ExceptionState state);

    // Sets in `out`: under "" the overall record; under each interface name a dictionary with the interface's
    // record under "" and each command's record under the command name; under "*Queue" the overall queue
    // record's entries, plus each interface's queue record under its name. Records are dictionaries of
    // unsigned 64-bit values (MetricStatRecord::metrics).
    void metrics(VDictionary& out);

    // Back to no requests.
    void clear();

private:
    std::map<QXString<char>, MetricStat> m_interfaces;
    MetricStatRecord m_overall;
    MetricStatRecord m_queue;
    std::map<QXString<char>, MetricStatRecord> m_interfaceQueues;
    QX::Mutex m_mutex;
};
