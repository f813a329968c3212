#include "Supervisor/Api/SupervisorCalls.h"

#include <mutex>

namespace supapi {

namespace {

std::mutex g_providerMutex;
SupervisorCalls::Provider g_provider;

} // namespace

EvaluatorCalls::~EvaluatorCalls() = default;
SupervisorCalls::~SupervisorCalls() = default;

std::shared_ptr<SupervisorCalls> SupervisorCalls::instance() {
    Provider provider;
    {
        std::lock_guard<std::mutex> hold(g_providerMutex);
        provider = g_provider;
    }
    if (provider)
        return provider();
    static const std::shared_ptr<SupervisorCalls> nullEngine = std::make_shared<SupervisorCalls>();
    return nullEngine;
}

void SupervisorCalls::install(Provider provider) {
    std::lock_guard<std::mutex> hold(g_providerMutex);
    g_provider = std::move(provider);
}

} // namespace supapi
