/*
 * Publishes the installed engine through an atomic pointer, with a do-nothing base object as the
 * fallback.
 */
#include "Supervisor/Api/LoginSupervisor.h"

#include <atomic>

namespace supapi {

namespace {
std::atomic<LoginSupervisor*> g_loginSupervisor{nullptr};
} // namespace

LearnerSupervisor::~LearnerSupervisor() = default;
LoginSupervisor::~LoginSupervisor() = default;

std::shared_ptr<LearnerSupervisor> LoginSupervisor::instance() {
    // Each call makes a new learner object, so nothing carries over between calls.
    return std::make_shared<LearnerSupervisor>();
}

void LoginSupervisor::install(LoginSupervisor* engine) {
    g_loginSupervisor.store(engine, std::memory_order_release);
}

LoginSupervisor& LoginSupervisor::installed() {
    static LoginSupervisor nullEngine;
    // Acquire pairs with the release in install(), making the engine's prior setup visible here.
    LoginSupervisor* engine = g_loginSupervisor.load(std::memory_order_acquire);
    return engine != nullptr ? *engine : nullEngine;
}

} // namespace supapi
