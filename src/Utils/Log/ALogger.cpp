/*
 * Turns level names into masks and screens lines by the logger's mask before the derived logMsg
 * gets them.
 */
#include "Utils/Log/ALogger.h"

void ALogger::rotate() {}

bool ALogger::logMsgCopy(int32_t level, QXString<char> line) {
    return logMsg(level, line);
}

int32_t ALogger::getLogLevel(const QXString<char>& name, bool single) {
    static const char* const names[9] = {"emerg", "alert", "crit",  "error", "warn",
                                         "note",  "info",  "debug", "trace"};
    int32_t level = 7;
    for (int32_t i = 0; i < 9; ++i) {
        if (name == names[i]) {
            level = i;
            break;
        }
    }
    // "error" is level 3: 8 alone, or (2 << 3) - 1 = 15, bits 0 to 3.
    return single ? (int32_t(1) << level) : ((int32_t(2) << level) - 1);
}

int32_t ALogger::getMaxLevelSupported(int32_t current) const {
    const int32_t mask = levelMask();
    // Scanning downward makes the first set bit the highest.
    for (int32_t level = 8; level >= 0; --level) {
        if (mask & (int32_t(1) << level))
            return level > current ? level : current;
    }
    return current;
}

bool ALogger::write(const QXString<char>& line, int32_t level) {
    // A skipped line reports success, since false would get the logger removed.
    if (!takesLevel(level))
        return true;
    return logMsg(level, line);
}
