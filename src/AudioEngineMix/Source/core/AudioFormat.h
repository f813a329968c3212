// QXAudio::AudioFormat, the description of a sample format that the engine's stages pass by value, and
// DataSourceLocation, where a data source keeps its samples.
#pragma once

namespace QXAudio {

struct AudioFormat {
    int sampleRate = 22050; // frames per second
    int bytesPerSample = 2; // bytes of one sample of one channel
    int numChannels = 1;    // channels per frame
    bool floatSamples = false;
    bool interleaved = false; // a frame's bytes are bytesPerSample x numChannels when set

    bool operator==(const AudioFormat&) const = default;
};

// Bytes of one frame: every channel's sample when interleaved, one sample otherwise. 64 bits, so that
// formats read from outside data cannot overflow it.
inline long long BytesPerFrame(const AudioFormat& format) {
    return format.interleaved ? static_cast<long long>(format.bytesPerSample) * format.numChannels
                              : static_cast<long long>(format.bytesPerSample);
}

enum DataSourceLocation : int {
    kDataSourceLocationAuto = 0,      // the engine decides
    kDataSourceLocationMemory = 1,    // the whole sound in memory
    kDataSourceLocationStreaming = 2, // a ring buffer refilled in the background
    kDataSourceLocationGenerated = 3, // the source writes its samples itself
};

} // namespace QXAudio
