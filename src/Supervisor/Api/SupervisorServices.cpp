/*
 * Falls back to a local static object while no services are installed, so installed() can return a
 * reference either way; an installed object has to outlive the callers using it.
 */
#include "Supervisor/Api/SupervisorServices.h"

#include <atomic>

namespace supapi {

QX::Mutex SupervisorServices::sm_peerMutex;
int32_t SupervisorServices::sm_secondsPerPeerConn = 0;
int32_t SupervisorServices::sm_secondsPeerTotal = 0;

namespace {

SupervisorServices& nullServices() {
    static SupervisorServices services;
    return services;
}

std::atomic<SupervisorServices*> g_installed{nullptr};

} // namespace

SupervisorServices::~SupervisorServices() = default;

InactivityParams SupervisorServices::getInactivityParams() {
    return m_inactivity;
}

void SupervisorServices::setInactivityParams(const InactivityParams& params) {
    m_inactivity = params;
}

void SupervisorServices::install(SupervisorServices* services) {
    // Pairs with the acquire load in installed(): a thread that sees the pointer also sees the
    // object as built before.
    g_installed.store(services, std::memory_order_release);
}

SupervisorServices& SupervisorServices::installed() {
    SupervisorServices* services = g_installed.load(std::memory_order_acquire);
    return services ? *services : nullServices();
}

} // namespace supapi
