// The download service's traffic statistics: every chunk served adds to a chunk and a byte counter; once a
// second the counters move into a ring of the last 900 seconds, from which the 1-, 5- and 15-minute averages
// are computed ("stats", and a log line about every five minutes).
#include <memory>

#include "Res/Download/Download_i.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/QXTimer.h"

namespace {

struct TrafficRing {
    QX::Mutex lock; // sm_lock: taken alone, for these short steps only
    uint32_t packetCount = 0;
    uint64_t byteCount = 0;
    uint32_t packetsPerSecond[Download_i::kTrafficSlots] = {};
    uint64_t bytesPerSecond[Download_i::kTrafficSlots] = {};
    uint32_t index = 0;
    uint32_t logCounter = 0;
};

TrafficRing& trafficRing() {
    static auto* ring = new TrafficRing;
    return *ring;
}

// The 1-second timer; touched only under the push pool's lock by the first and last service.
std::unique_ptr<QXTimer<ITime>>& trafficTimer() {
    static auto* timer = new std::unique_ptr<QXTimer<ITime>>;
    return *timer;
}

} // namespace

void Download_i::countChunk(uint64_t bytes) {
    TrafficRing& ring = trafficRing();
    QX::MutexLock hold(ring.lock);
    ++ring.packetCount;
    ring.byteCount += bytes;
}

void Download_i::measureTraffic() {
    TrafficRing& ring = trafficRing();
    bool logDue = false;
    {
        QX::MutexLock hold(ring.lock);
        ring.packetsPerSecond[ring.index] = ring.packetCount;
        ring.bytesPerSecond[ring.index] = ring.byteCount;
        ring.index = ring.index + 1 == kTrafficSlots ? 0 : ring.index + 1;
        ring.packetCount = 0;
        ring.byteCount = 0;
        if (ring.logCounter > sm_statLogPeriod) {
            ring.logCounter = 0;
            logDue = true;
        } else {
            ++ring.logCounter;
        }
    }
    if (!logDue)
        return;
    std::vector<uint64_t> bytes;
    std::vector<uint32_t> packets;
    computeStats(bytes, packets);
    QX_LOG(AppLog::kInfo, "Download", "Download_i", "measureTraffic",
           "Load kBytes: " << (bytes[0] >> 10) << " " << (bytes[1] >> 10) << " " << (bytes[2] >> 10)
                           << "  Packets: " << packets[0] << " " << packets[1] << " " << packets[2]);
}

void Download_i::computeStats(std::vector<uint64_t>& bytes, std::vector<uint32_t>& packets) {
    static constexpr uint32_t kWindows[3] = {60, 300, 900};
    bytes.assign(3, 0);
    packets.assign(3, 0);
    TrafficRing& ring = trafficRing();
    QX::MutexLock hold(ring.lock);
    uint64_t byteTotal = 0;
    uint64_t packetTotal = 0;
    uint32_t slot = ring.index;
    uint32_t walked = 0;
    for (int w = 0; w < 3; ++w) {
        for (; walked < kWindows[w]; ++walked) {
            slot = slot == 0 ? kTrafficSlots - 1 : slot - 1;
            byteTotal += ring.bytesPerSecond[slot];
            packetTotal += ring.packetsPerSecond[slot];
        }
        bytes[w] = byteTotal / kWindows[w];
        packets[w] = static_cast<uint32_t>(packetTotal / kWindows[w]);
    }
}

uint32_t Download_i::trafficIndex() {
    TrafficRing& ring = trafficRing();
    QX::MutexLock hold(ring.lock);
    return ring.index;
}

void Download_i::resetTraffic(uint32_t index) {
    TrafficRing& ring = trafficRing();
    QX::MutexLock hold(ring.lock);
    ring.packetCount = 0;
    ring.byteCount = 0;
    for (uint32_t i = 0; i < kTrafficSlots; ++i) {
        ring.packetsPerSecond[i] = 0;
        ring.bytesPerSecond[i] = 0;
    }
    ring.index = index % kTrafficSlots;
    ring.logCounter = 0;
}

void Download_i::startTrafficTimer() {
    if (!trafficTimer())
        trafficTimer() = std::make_unique<QXTimer<ITime>>(new FuncHandleG(&Download_i::measureTraffic), 1, 1);
}

void Download_i::stopTrafficTimer() {
    trafficTimer().reset();
}

void Download_i::trafficTimerRunning(bool run) {
    if (run)
        startTrafficTimer();
    else
        stopTrafficTimer();
}
