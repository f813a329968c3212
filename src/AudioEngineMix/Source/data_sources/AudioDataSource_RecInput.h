// QXAudio::IAudioDataSource_InputDevce, a source fed by the capture device, and AudioDataSource_RecInput, the
// source of microphone recordings: the capture callback writes into its mirrored ring, the channel that plays
// it takes whole requests out on the render thread. Assigning it to a channel starts the recording,
// unassigning it stops it; once stopped, what is left is handed out (the last short request padded with
// silence) and the source finishes.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "AudioEngineMix/Source/data_sources/IAudioDataSource.h"
#include "AudioEngineMix/Source/utils/ObjectTracker.h"
#include "AudioEngineMix/Source/utils/StreamingRingBuffer.h"

namespace QXAudio {

class IAudioDataSource_InputDevce : public IAudioDataSourceBuffered {
public:
    // Capture thread: takes what fits of `bytes` (zeros when `silence`); the bytes accepted.
    virtual unsigned AddAudioDataToBuffer(unsigned char* data, unsigned bytes, bool silence) = 0;
    virtual void RecordingStopped() = 0;
};

class AudioDataSource_RecInput : public IAudioDataSource_InputDevce,
                                 public ObjectTracker<AudioDataSource_RecInput> {
public:
    // A ring of `frames` frames of `format` (raised to a power of two and whole pages).
    AudioDataSource_RecInput(const std::string& name, const AudioFormat& format, unsigned frames);

    unsigned AddAudioDataToBuffer(unsigned char* data, unsigned bytes, bool silence) override;
    void RecordingStopped() override { m_recordingStopped.store(true, std::memory_order_release); }

    QXString<char> GetDebugName() const override { return m_name; }
    bool IsValid() override { return true; }
    bool IsStreaming() const override { return true; }
    DataSourceLocation GetBufferingType() const override { return kDataSourceLocationStreaming; }
    void SetBufferingType(DataSourceLocation) override {}
    bool CanModifyFormat() const override { return false; }
    bool SetAudioFormat(const AudioFormat&) override { return false; }
    const AudioFormat* GetAudioFormat() const override { return &m_format; }
    bool HasFinished() override { return m_hasFinished.load(std::memory_order_acquire); }
    void SetTimeRange(const AudioTimeRange&) override {}
    AudioTimeRange GetTimeRange() override;
    float GetDuration() override { return 0.0f; }
    float GetSourceDuration() override { return 0.0f; }
    unsigned GetTotalSizeInBytes() override { return 0; }
    void SetNumTimesToPlay(unsigned) override {}
    unsigned GetNumTimesToPlay() const override { return 1; }
    bool ResetToBeginning() override;
    // Clears the stop and starts the engine's recording into this source.
    void OnAssignedChannel(IAudioEngine* engine, IAudioChannel* channel) override;
    // Stops the engine's recording unless it has stopped already.
    void OnUnassignedChannel(IAudioEngine* engine, IAudioChannel* channel) override;
    void SeekToTime(float) override {}
    // Render thread: whole requests only (0 until enough is buffered); after the stop, the last short
    // request comes padded with silence.
    unsigned GetAudioSamples(AudioBuffer<float>& buffer) override;
    double GetTimePlayed() override;

    bool DoesBufferData() const override { return true; }
    bool AttachBuffer(RefCountedPtr<IDataIOBuffer>) override { return false; }
    RefCountedPtr<IDataIOBuffer> GetDataBuffer() override { return nullptr; }
    ProducerAccess* GetProducerBuffer() override { return m_ringBuffer.get(); }
    ConsumerAccess* GetConsumerBuffer() override { return m_ringBuffer.get(); }
    bool LoadInitialBuffer() override { return false; }
    unsigned GetBytesFetched() override { return m_bytesFetched.load(std::memory_order_acquire); }
    unsigned GetBytesPlayed() override { return m_bytesPlayed.load(std::memory_order_acquire); }
    unsigned WriteAudioSamples(unsigned char*, unsigned) override { return 0; }

    int GetRingBufferSize() const noexcept { return m_ringBuffer->GetSize(); }

private:
    QXString<char> m_name;
    AudioFormat m_sourceFormat;
    AudioFormat m_format;
    std::unique_ptr<StreamingRingBuffer> m_ringBuffer;
    std::atomic<bool> m_recordingStopped{false};
    std::atomic<bool> m_hasFinished{false};
    std::atomic<unsigned> m_bytesFetched{0};
    std::atomic<unsigned> m_bytesPlayed{0};
    unsigned m_bytesToCommit = 0;
    std::unique_ptr<float[]> m_padded; // the last short request, padded with silence
    unsigned m_paddedFrames = 0;
};

} // namespace QXAudio
