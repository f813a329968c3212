/*
 * Answers questions about the machine by passing them to the OS services, adding only the memory
 * load and the search for an existing folder. Callers go through installed(), which picks the
 * replacement or the real object.
 */
#include "AppFramework/Communication/MachineFacts.h"

#include <algorithm>
#include <atomic>
#include <string>

#include <unistd.h>

namespace {

std::atomic<MachineFacts*> g_installedMachineFacts{nullptr};

} // namespace

void MachineFacts::platform(OS::ePlatform& platform, OS::eSystem& system) {
    OS::GetInfo(platform, system);
}

QXString<char> MachineFacts::name(OS::ePlatform platform, OS::eSystem system) {
    QXString<char> out;
    return OS::MapInfo(platform, system, out);
}

OS::ServicePackInfo MachineFacts::servicePack() {
    return OS::GetServicePackInfo();
}

QXString<char> MachineFacts::patchLevel() {
    return OS::GetPatchLevel();
}

bool MachineFacts::cpu(OS::CPUInfo& info) {
    return OS::GetCPUInformation(info);
}

void MachineFacts::memory(OS::MemInfoEx& info) {
    // With 16000 bytes in total and 4000 available the load is 12000 * 100 / 16000 = 75. The test
    // prevents a division by zero and a negative difference.
    OS::GetMemoryInfo(info);
    // The foundation leaves the load to the caller: used physical memory over the total.
    if (info.totalPhysical > 0 && info.availablePhysical <= info.totalPhysical)
        info.memoryLoad =
            static_cast<uint32_t>((info.totalPhysical - info.availablePhysical) * 100 / info.totalPhysical);
}

bool MachineFacts::disk(const QXString<char>& folder, uint64_t& free, uint64_t& total, uint64_t& available) {
    QXString<char> error;
    std::string existing(folder.c_str(), folder.size());
    // For "/data/new/x" with only "/data" there, this tries "/data/new", then "/data". The minimum
    // length of 1 keeps the root "/" when the last slash is the first character.
    while (existing.size() > 1 && ::access(existing.c_str(), F_OK) != 0)
        existing = existing.substr(0, std::max<size_t>(1, existing.find_last_of('/')));
    return OS::GetDiskInfo(existing.empty() ? "." : existing.c_str(), free, total, available, error);
}

void MachineFacts::install(MachineFacts* facts) {
    g_installedMachineFacts.store(facts);
}

MachineFacts& MachineFacts::installed() {
    static MachineFacts s_real;
    MachineFacts* facts = g_installedMachineFacts.load();
    return facts != nullptr ? *facts : s_real;
}
