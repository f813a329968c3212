/*
 * Holds one process-wide maker, which install replaces and create calls to build a check.
 */
#include "AppFramework/Communication/Api/AppUpdateCheck.h"

#include <mutex>

namespace {

std::mutex g_makerMutex;
AppUpdateCheck::Maker g_maker;

} // namespace

AppUpdateCheck::~AppUpdateCheck() = default;

std::unique_ptr<AppUpdateCheck> AppUpdateCheck::create(QX::ConfigChain* config) {
    // The maker is copied out and runs unlocked, so one that calls install or create does not
    // deadlock.
    Maker maker;
    {
        std::lock_guard<std::mutex> hold(g_makerMutex);
        maker = g_maker;
    }
    std::unique_ptr<AppUpdateCheck> made = maker ? maker(config) : nullptr;
    return made ? std::move(made) : std::make_unique<AppUpdateCheck>();
}

void AppUpdateCheck::install(Maker maker) {
    std::lock_guard<std::mutex> hold(g_makerMutex);
    g_maker = std::move(maker);
}
