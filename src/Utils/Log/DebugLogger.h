// DebugLogger: the logger that writes every line to the platform's debug log (the system log).
#pragma once

#include <cstdint>

#include "Utils/Log/ALogger.h"

class DebugLogger : public ALogger {
public:
    DebugLogger(int32_t levelMask, int32_t formatFlags) : ALogger(levelMask, formatFlags) {}
    ~DebugLogger() override = default;

    // Writes the line as one entry of the system log (OS_OutputDebugString); always true.
    bool logMsg(int32_t level, const QXString<char>& line) override;
};
