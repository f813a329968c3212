// PcmWav: the sound of a course's WAV file (sounds/<stem>.wav) as the course builder takes it: a RIFF WAVE
// file of 16-bit integer PCM, one channel, 1 to 192000 Hz (the own sound container's reader plays exactly
// that). A file of another kind is refused with the reason, never converted: `sox in.wav -b 16 -c 1 out.wav`
// makes one that is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace coursebuild {

struct PcmWav {
    static constexpr uint32_t kMaxRate = 192000;

    uint32_t rate = 0;
    // Little-endian signed 16-bit samples, as the file holds them.
    std::string samples;

    uint32_t sampleCount() const { return uint32_t(samples.size() / 2); }
    // The sound's length in ms, rounded up: a word may end where the last sample ends.
    uint32_t lengthMs() const;

    // Reads a whole WAV file; false with the reason in `error` (the file is not taken). Every chunk size is
    // checked against the bytes that remain before it is used.
    static bool read(std::string_view file, PcmWav& out, std::string& error);
};

} // namespace coursebuild
