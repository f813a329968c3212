/*
 * Keeps one process-wide pointer to the display source and forwards each query to it, giving fixed
 * defaults while none is installed.
 */
#include "Utils/System/ResolutionDataSource.h"

#include <atomic>

namespace {
std::atomic<ResolutionDataSource*> g_source{nullptr};
} // namespace

void ResolutionDataSource::install(ResolutionDataSource* source) {
    // Release pairs with the acquire in installed(): a thread that sees the pointer also sees what
    // was written to the source before.
    g_source.store(source, std::memory_order_release);
}

ResolutionDataSource* ResolutionDataSource::installed() {
    return g_source.load(std::memory_order_acquire);
}

void GetResolutionData(OS::MMInfo::Resolution& minRes, OS::MMInfo::Resolution& maxRes,
                       OS::MMInfo::Resolution& curRes, bool& has1024x768, bool& has1280x720) {
    minRes = {0xFFFF, 0xFFFF};
    maxRes = {0, 0};
    curRes = {0, 0};
    has1024x768 = false;
    has1280x720 = false;
    if (ResolutionDataSource* source = ResolutionDataSource::installed())
        source->getResolutionData(minRes, maxRes, curRes, has1024x768, has1280x720);
}
