// MachineFacts: the figures of the machine report (operating system, processor, memory, disk), asked of the
// foundation's OS services. Tests install a replacement that fails or answers fixed figures; with none
// installed the report asks the real services.
#pragma once

#include <cstdint>

#include "Utils/System/OS.h"
#include "Utils/Text/QXString.h"

class MachineFacts {
public:
    virtual ~MachineFacts() = default;

    virtual void platform(OS::ePlatform& platform, OS::eSystem& system);
    // The display name of the platform and release ("Linux").
    virtual QXString<char> name(OS::ePlatform platform, OS::eSystem system);
    virtual OS::ServicePackInfo servicePack();
    virtual QXString<char> patchLevel();
    // False when the processor figures are unavailable.
    virtual bool cpu(OS::CPUInfo& info);
    // Byte counts; the memory load is the share of physical memory in use, in whole percent (what the
    // system does not report is 0).
    virtual void memory(OS::MemInfoEx& info);
    // The file system of `folder` (of the nearest folder above it that is there); false when it cannot be
    // asked.
    virtual bool disk(const QXString<char>& folder, uint64_t& free, uint64_t& total, uint64_t& available);

    // The installed facts (not owned; null puts the real ones back) and the ones in use.
    static void install(MachineFacts* facts);
    static MachineFacts& installed();
};
