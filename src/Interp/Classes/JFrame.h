// JFrame: one activation record of the interpreter; every member is zero at construction.
#pragma once

#include <cstdint>

class JClass;
class JMethod;

struct JFrame {
    JFrame* m_prev = nullptr;
    JClass* m_class = nullptr;
    JMethod* m_method = nullptr;
    uint32_t m_maxStack = 0;
    uint32_t m_top = 0;
    uint32_t m_base = 0;
    const uint8_t* m_code = nullptr;
    const uint8_t* m_pc = nullptr;
    // The result slots the caller expects back (0, 1 or 2).
    uint32_t m_resultSlots = 0;
};
