/*
 * Counts a failed check as a warning even when warnings are not logged, then throws; a null text
 * is treated as empty.
 */
#include "Utils/Values/qx_debug.h"

#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

void qxdebug_check_throw(const char* text) {
    AppLog::recordEvent(AppLog::kWarning);
    if (AppLog::loggingOk(AppLog::kWarning))
        AppLog::printMessageString("", "CHECK", QXString<char>(text ? text : ""), "", AppLog::kWarning,
                                   "Utils/qx_debug", "14");
    throw IException(IException::kInvalidArgument, text ? text : "");
}
