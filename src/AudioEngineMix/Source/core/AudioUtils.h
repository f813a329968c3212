// QXAudio::AudioUtils: diagnostics the engine calls at set-up.
#pragma once

#include "AudioEngineMix/Source/core/AudioFormat.h"

namespace QXAudio {

class AudioUtils {
public:
    // Pi in single precision (3.1415927410125732 widened to double).
    static constexpr float kPIf = 3.14159265358979323846f;

    // Called with the labels "Audio Input Format", "Audio Output Format", "Output Format" and "Receiving
    // audio in format:"; the release build writes nothing.
    static void DumpAudioFormat(const char* label, const AudioFormat& format, bool verbose) {}
};

} // namespace QXAudio
