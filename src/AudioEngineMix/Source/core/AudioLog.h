// LOG_REL: the release log of the audio engine. Formats printf-style and writes one line through the
// process's log manager (Logger) on its release channel, 14, at the given level.
#pragma once

namespace QXAudio {

constexpr int kReleaseLogChannel = 14;

void LOG_REL(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace QXAudio
