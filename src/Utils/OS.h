// OS: facts about the operating system and the machine.
#pragma once

#include <cstdint>

class OS {
public:
    // The number of processors online, cached after the first success; 0 (and a note in the system log)
    // when the system cannot say.
    static uint32_t GetNumProcessors();

    OS() = delete;
};
