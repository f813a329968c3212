/*
 * Turns a printf-style call into an argument list and hands it to the process's log manager.
 */
#include "AudioEngineMix/Source/core/AudioLog.h"

#include <cstdarg>

#include "Utils/Log/ILogMgr.h"

namespace QXAudio {

void LOG_REL(int level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Logger.OutputMsgV(level, kReleaseLogChannel, format, arguments);
    va_end(arguments);
}

} // namespace QXAudio
