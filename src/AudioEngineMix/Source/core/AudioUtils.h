// QXAudio::AudioUtils: diagnostics the engine calls at set-up.
#pragma once

#include "AudioEngineMix/Source/core/AudioFormat.h"

namespace QXAudio {

class AudioUtils {
public:
    // Called with the labels "Audio Input Format", "Audio Output Format", "Output Format" and "Receiving
    // audio in format:"; the release build writes nothing.
    static void DumpAudioFormat(const char* label, const AudioFormat& format, bool verbose) {}
};

} // namespace QXAudio
