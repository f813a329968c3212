// What network start-up and shutdown ask of the curriculum engine: its clean-up, the routing cache's set-up
// and release with the time budgets it gives peers, the learner event log's creation and the inactivity
// thresholds. The engine installs its own services; until then the null services keep the thresholds and the
// peer budgets as plain values and do nothing else.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"

class AConfigFile;

namespace supapi {

struct InactivityParams {
    int32_t ignoreThreshold = 0;
    int32_t logoutTimeout = 0;
    int32_t shutdownTimeout = 0;
};

class SupervisorServices {
public:
    virtual ~SupervisorServices();

    // Shuts down every learner's engine, the event log and the caches.
    virtual void cleanupSupervisors() {}
    // The routing cache: marked initialised from the configuration, then released.
    virtual void initSuperCache(const AConfigFile& /*config*/) {}
    virtual void cleanupSuperCache() {}
    // Creates the learner event-log singleton.
    virtual void createSuperLog() {}
    // Stops the learner event log's background uploads for good, waiting for one that runs: called before the
    // network's clients are taken down. Set once by the engine that made the log and kept for the process, as
    // the log is (whichever services are installed at the time).
    static inline void (*sm_stopLogUploads)() = nullptr;
    virtual InactivityParams getInactivityParams();
    virtual void setInactivityParams(const InactivityParams& params);
    // An idle time in seconds (`resumed`: input arrived after it); the engine logs it and logs the learner
    // off or shuts down after its limits. Nothing here.
    virtual void HandleInactivity(int32_t /*seconds*/, bool /*resumed*/) {}
    // The current activity path as text (the current activity list described); empty here.
    virtual QXString<char> BuildCurrentActivityString() { return QXString<char>(); }

    // The routing cache's time budgets in seconds for one peer connection and for all peers, guarded by
    // sm_peerMutex (the routing cache's lock).
    static QX::Mutex sm_peerMutex;
    static int32_t sm_secondsPerPeerConn;
    static int32_t sm_secondsPeerTotal;

    // The installed services (not owned), or the null ones; null puts the null ones back.
    static void install(SupervisorServices* services);
    static SupervisorServices& installed();

private:
    InactivityParams m_inactivity;
};

} // namespace supapi
