// Platform::SystemLog: entries of the system log (syslog, facility user, priority debug), under the
// program's name.
#pragma once

namespace Platform {

// Writes `text` as one entry. The text is never read as a format.
void writeSystemLog(const char* text);

// Tests catch the entries with a function of their own; null sends them to syslog again.
using SystemLogSink = void (*)(const char* text);
void setSystemLogSink(SystemLogSink sink);

} // namespace Platform
