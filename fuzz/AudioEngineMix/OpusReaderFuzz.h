// What the two Opus container fuzz targets share: open the input as one container kind, then read, seek and
// read again, checking that no read hands out more frames than asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioEngineMix/Source/data_sources/OpusAudioIO.h"
#include "FuzzSoundStore.h"
#include "Utils/Values/IException.h"

namespace opusreaderfuzz {

inline void readSome(QXAudio::OpusAudioIO& reader, int channels, unsigned total) {
    std::vector<float> block(size_t(1500) * channels);
    unsigned done = 0;
    while (done < total) {
        QXAudio::AudioBuffer<float> buffer(block.data(), 1500, channels);
        unsigned frames = 1500;
        if (!reader.Read(&frames, &buffer) || frames == 0)
            return;
        if (frames > 1500)
            __builtin_trap();
        done += frames;
    }
}

inline void exercise(QXAudio::OpusAudioIO& reader, const uint8_t* data, size_t size) {
    fuzzsoundstore::soundStore().put("fuzz.opus", data, size, 1);
    try {
        if (!reader.OpenForReading("fuzz.opus") || !reader.IsValid())
            return;
        QXAudio::AudioFormat format;
        reader.GetAudioFormat(format);
        const unsigned frames = reader.GetNumberOfFrames();
        const unsigned limit = frames < 100000 ? frames : 100000;
        readSome(reader, format.numChannels, limit);
        reader.Seek(limit / 2);
        readSome(reader, format.numChannels, 5000);
        reader.Seek(0);
        readSome(reader, format.numChannels, 5000);
    } catch (const IException&) {
    }
}

} // namespace opusreaderfuzz
