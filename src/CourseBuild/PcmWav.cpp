/*
 * Takes the samples out of a WAV file by walking its chunks: the format chunk fills local values,
 * and the first data chunk checks them and ends the walk. Because the checks sit at the data
 * chunk, the format must come first. The result is filled in only after every check has passed, so
 * a refused file leaves the caller's sound as it was.
 */
#include "CourseBuild/PcmWav.h"

namespace coursebuild {

namespace {

// The detour through uint8_t keeps a byte of 0x80 or more from being sign-extended where char is
// signed. The caller makes sure that four bytes remain.
uint32_t wavLe32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t wavLe16(std::string_view b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveExtensible = 0xFFFE;

} // namespace

uint32_t PcmWav::lengthMs() const {
    if (rate == 0)
        return 0;
    // Adding rate - 1 before dividing rounds up: 44101 samples at 44100 Hz give 1001 ms, not 1000.
    // The product is taken in 64 bits, since a sample count times 1000 can pass 32.
    return uint32_t((uint64_t(sampleCount()) * 1000 + rate - 1) / rate);
}

bool PcmWav::read(std::string_view file, PcmWav& out, std::string& error) {
    if (file.size() < 12 || file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "WAVE") {
        error = "not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0;
    // The RIFF size is not trusted: the chunks are walked to the end of the file.
    size_t at = 12;
    // The subtraction is unsigned, so at must not pass the file's size; the check at the loop's
    // end keeps that true.
    while (file.size() - at >= 8) {
        const std::string_view id = file.substr(at, 4);
        const uint32_t size = wavLe32(file, at + 4);
        at += 8;
        if (size > file.size() - at) {
            error = "the chunk \"" + std::string(id) + "\" runs past the end of the file";
            return false;
        }
        const std::string_view body = file.substr(at, size);
        if (id == "fmt ") {
            if (size < 16) {
                error = "the format chunk is too short";
                return false;
            }
            format = wavLe16(body, 0);
            channels = wavLe16(body, 2);
            rate = wavLe32(body, 4);
            blockAlign = wavLe16(body, 12);
            bits = wavLe16(body, 14);
            // An extensible format names its kind in the first two bytes of its sub-format.
            if (format == kWaveExtensible) {
                if (size < 40) {
                    error = "the extensible format chunk is too short";
                    return false;
                }
                format = wavLe16(body, 24);
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                error = "the data chunk comes before the format chunk";
                return false;
            }
            if (format != kWavePcm) {
                error = "not PCM (format " + std::to_string(format) + ")";
                return false;
            }
            // A frame must hold exactly two bytes per channel, so padded sample layouts are
            // refused too.
            if (bits != 16 || blockAlign != 2 * channels) {
                error = std::to_string(bits) + "-bit samples: only 16-bit PCM is taken";
                return false;
            }
            if (channels != 1) {
                error = std::to_string(channels) + " channels: only mono is taken";
                return false;
            }
            if (rate < 1 || rate > kMaxRate) {
                error = "sample rate " + std::to_string(rate) + " Hz out of range";
                return false;
            }
            if (size % 2 != 0) {
                error = "the data is not a whole number of samples";
                return false;
            }
            if (size == 0) {
                error = "the sound is empty";
                return false;
            }
            out.rate = rate;
            out.samples.assign(body);
            return true;
        }
        // Chunks are padded to an even size.
        at += size + (size & 1);
        // An odd last chunk whose padding byte is absent puts at one past the end.
        if (at > file.size())
            break;
    }
    error = haveFormat ? "no data chunk" : "no format chunk";
    return false;
}

} // namespace coursebuild
