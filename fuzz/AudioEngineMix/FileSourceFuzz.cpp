// Fuzz target for the file data source over a reader that delivers whatever the input says: the format, the
// frame count, the data, short, long and failed reads. Whatever a reader claims, the source must hand out
// only bytes it fetched, never more frames than asked, never past its buffer, and end or go on without a
// crash, a sanitizer report or an exception.
//
// Input: a 32-byte header, then the sample data the reader delivers (cycled).
//   0-3 sample rate, 4-7 bytes per sample, 8-11 channels (little-endian int32), 12 flags (bit 0 float,
//   bit 1 interleaved, bit 2 streaming buffer, bit 3 reset half way), 13-16 frame count (uint32),
//   17-20 and 21-24 time range start and end (float), 25 loops (0-3), 26-27 ring size / 64,
//   28 read behaviour (bit 0 claim more frames than asked, bit 1 fail every third read, bit 2 deliver
//   half), 29-31 seed of the consumer's block sizes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "AudioEngineMix/Source/data_sources/AudioDataSource_FileCB.h"
#include "AudioEngineMix/Source/utils/AudioDataIOBuffer.h"

using namespace QXAudio;

namespace {

class FuzzReader : public IAudioDataIO {
public:
    FuzzReader(AudioFormat format, unsigned frames, unsigned behaviour, const uint8_t* data, size_t size)
        : m_format(format), m_frames(frames), m_behaviour(behaviour), m_data(data), m_size(size) {}

    bool OpenForReading(const char*) override { return m_open = true; }
    void Close() override { m_open = false; }
    bool Read(unsigned* frames, AudioBuffer<float>* out) override {
        ++m_reads;
        if ((m_behaviour & 2) && m_reads % 3 == 0)
            return false;
        unsigned give = *frames;
        if (m_behaviour & 4)
            give /= 2;
        // Fill exactly the frames asked for (the buffer's storage), from the input's data.
        const size_t bytes = static_cast<size_t>(*frames) * out->numChannels * sizeof(float);
        auto* target = reinterpret_cast<unsigned char*>(out->data);
        for (size_t i = 0; i < bytes; ++i)
            target[i] = m_size ? m_data[(m_position + i) % m_size] : 0;
        m_position += bytes;
        *frames = (m_behaviour & 1) ? give + 1000 : give; // a reader that lies about what it delivered
        return true;
    }
    bool Seek(unsigned frame) override {
        m_position = frame;
        return true;
    }
    unsigned GetNumberOfFrames() override { return m_frames; }
    bool IsValid() override { return m_open; }
    bool GetAudioFormat(AudioFormat& format) override {
        format = m_format;
        return true;
    }
    bool SetOutputFormat(const AudioFormat& format) override { return format == m_format; }

private:
    AudioFormat m_format;
    unsigned m_frames;
    unsigned m_behaviour;
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    unsigned m_reads = 0;
    bool m_open = false;
};

// Buffers as the engine makes them, without background services: the target refills on its own thread.
class FuzzEngine : public IAudioEngine {
public:
    FuzzEngine(bool streaming, unsigned ringBytes) : m_streaming(streaming), m_ringBytes(ringBytes) {}
    RefCountedPtr<IDataIOBuffer> CreateAudioDataBuffer(DataSourceLocation, unsigned size) override {
        return AudioDataIOBuffer::Create(m_streaming, size);
    }
    RefCountedPtr<IDataIOBuffer> CreateAudioDataBuffer(const RefCountedPtr<IAudioDataSource>& source,
                                                       DataSourceLocation, unsigned) override {
        const unsigned size = m_streaming ? m_ringBytes : source->GetTotalSizeInBytes();
        if (size > (1u << 20))
            return nullptr; // the engine refuses buffers that large too
        return AudioDataIOBuffer::Create(m_streaming, size);
    }
    AudioBGServices* GetBGServices() override { return nullptr; }
    int GetMaxFramesPerBufferRequest() override { return 512; }
    bool startRecording(RefCountedPtr<IAudioDataSource_InputDevce>) override { return true; }
    void stopRecording(RefCountedPtr<IAudioDataSource_InputDevce>) override {}

private:
    bool m_streaming;
    unsigned m_ringBytes;
};

template <class T> T take(const uint8_t* at) {
    T value;
    memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 32)
        return 0;
    AudioFormat format;
    format.sampleRate = take<int32_t>(data);
    format.bytesPerSample = take<int32_t>(data + 4);
    format.numChannels = take<int32_t>(data + 8);
    format.floatSamples = data[12] & 1;
    format.interleaved = data[12] & 2;
    const bool streaming = data[12] & 4;
    const bool resetHalfWay = data[12] & 8;
    const unsigned frames = take<uint32_t>(data + 13);
    const AudioTimeRange range{take<float>(data + 17), take<float>(data + 21)};
    const unsigned loops = data[25] & 3;
    const unsigned ringBytes = (take<uint16_t>(data + 26) & 0x3FF) * 64u;
    std::mt19937 random(take<uint32_t>(data + 28) >> 8);

    RefCountedPtr<AudioDataSource_FileCB> source(new AudioDataSource_FileCB(
        new FuzzReader(format, frames, data[28], data + 32, size - 32), "fuzz\\sound", nullptr, loops));
    source->SetTimeRange(range);
    FuzzEngine engine(streaming, ringBytes);
    source->OnAssignedChannel(&engine, nullptr);

    const AudioFormat* delivered = source->GetAudioFormat();
    const long long frameBytes = BytesPerFrame(*delivered);
    unsigned checksum = 0;
    for (int step = 0; step < 200 && !source->HasFinished(); ++step) {
        if (step % 3 == 0)
            source->OnAudioBGServicesUpdate();
        if (resetHalfWay && step == 100)
            source->ResetToBeginning();
        AudioBuffer<float> block;
        const int asked = static_cast<int>(random() % 2000);
        block.numFrames = asked;
        const unsigned got = source->GetAudioSamples(block);
        if (got > static_cast<unsigned>(asked) || (got > 0 && block.numFrames != static_cast<int>(got)))
            __builtin_trap();
        const auto* bytes = reinterpret_cast<const unsigned char*>(block.data);
        for (long long i = 0; i < got * frameBytes; ++i)
            checksum += bytes[i]; // every byte handed out must be readable
        if (source->GetBytesPlayed() > source->GetTotalSizeInBytes())
            __builtin_trap();
    }
    source->OnUnassignedChannel(&engine, nullptr);
    return static_cast<int>(checksum & 0);
}
