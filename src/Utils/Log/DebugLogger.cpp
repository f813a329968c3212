/*
 * Passes lines to the system log, whatever their level.
 */
#include "Utils/Log/DebugLogger.h"

#include "Utils/System/OS.h"

bool DebugLogger::logMsg(int32_t, const QXString<char>& line) {
    OS_OutputDebugString(line.c_str());
    return true;
}
