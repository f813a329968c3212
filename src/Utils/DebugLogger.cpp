/*
 * Passes each line to OS_OutputDebugString, ignores the number and returns true.
 */
#include "Utils/DebugLogger.h"

#include "Utils/OS.h"

bool DebugLogger::logMsg(int32_t, const QXString<char>& line) {
    OS_OutputDebugString(line.c_str());
    return true;
}
