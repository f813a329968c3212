// QXAudio::AudioDataSource_FileCB: the data source of sounds read from files. It owns a reader, decodes a
// time range of the sound into the buffer the engine gives it (the whole range into a memory buffer, or into
// a streaming ring that the background services keep filled) and hands the samples to its channel in place.
// It plays the range a given number of times (0: without end).
#pragma once

#include <atomic>
#include <memory>

#include "AudioEngineMix/Source/core/AudioBGServices.h"
#include "AudioEngineMix/Source/data_sources/IAudioDataIO.h"
#include "AudioEngineMix/Source/data_sources/IAudioDataSource.h"
#include "AudioEngineMix/Source/utils/ObjectTracker.h"

namespace QXAudio {

class AudioDataSource_FileCB : public IAudioDataSourceBuffered,
                               public IAudioBGServicesCallback,
                               public ObjectTracker<AudioDataSource_FileCB> {
public:
    // A refill pass whose read delivers nothing this many times in a row ends the source's data.
    static constexpr int kMaxFailedRefills = 3;

    // Takes ownership of `reader` and opens `name` with it. A failure is reported ("File open FAILED", code
    // 1) and leaves a source whose IsValid is false. `format` (may be null) asks for an output format; the
    // channel count stays the file's.
    AudioDataSource_FileCB(IAudioDataIO* reader, const QXString<char>& name, const AudioFormat* format,
                           unsigned numTimesToPlay);
    ~AudioDataSource_FileCB() override;

    AudioDataSource_FileCB(const AudioDataSource_FileCB&) = delete;
    AudioDataSource_FileCB& operator=(const AudioDataSource_FileCB&) = delete;

    QXString<char> GetDebugName() const override { return m_name; }
    bool IsValid() override;
    bool IsStreaming() const override;
    DataSourceLocation GetBufferingType() const override { return m_bufferingType; }
    void SetBufferingType(DataSourceLocation location) override { m_bufferingType = location; }
    bool CanModifyFormat() const override { return false; }
    bool SetAudioFormat(const AudioFormat&) override { return false; }
    const AudioFormat* GetAudioFormat() const override { return &m_format; }
    bool HasFinished() override { return m_hasFinished.load(); }
    // Orders start and end, cuts the end to the sound's duration and the start to [0, end].
    void SetTimeRange(const AudioTimeRange& range) override;
    AudioTimeRange GetTimeRange() override { return m_timeRange; }
    float GetDuration() override { return m_timeRange.end - m_timeRange.start; }
    float GetSourceDuration() override { return m_sourceDuration; }
    unsigned GetTotalSizeInBytes() override { return m_totalSizeInBytes; }
    void SetNumTimesToPlay(unsigned times) override { m_numTimesToPlay = times; }
    unsigned GetNumTimesToPlay() const override { return m_numTimesToPlay; }
    bool ResetToBeginning() override;
    void OnAssignedChannel(IAudioEngine* engine, IAudioChannel* channel) override;
    void OnUnassignedChannel(IAudioEngine* engine, IAudioChannel* channel) override;
    void SeekToTime(float seconds) override;
    unsigned GetAudioSamples(AudioBuffer<float>& buffer) override;
    double GetTimePlayed() override;

    bool DoesBufferData() const override { return true; }
    bool AttachBuffer(RefCountedPtr<IDataIOBuffer> buffer) override;
    RefCountedPtr<IDataIOBuffer> GetDataBuffer() override { return m_dataBuffer; }
    ProducerAccess* GetProducerBuffer() override;
    ConsumerAccess* GetConsumerBuffer() override;
    bool LoadInitialBuffer() override;
    unsigned GetBytesFetched() override { return m_bytesFetched.load(); }
    unsigned GetBytesPlayed() override { return m_bytesPlayed.load(); }
    unsigned WriteAudioSamples(unsigned char* dst, unsigned bytes) override;

    bool OnAudioBGServicesUpdate() override;
    void OnAudioBGServicesCompleted() override;

    // The samples of the whole sound, in frames of the delivered format.
    unsigned GetNumFrames() const noexcept { return m_numFrames; }

private:
    void open(const char* name, const AudioFormat* format);
    // Fetches what the buffer has room for; true when nothing more needs to be fetched.
    bool fillStreamingBuffer();
    unsigned bytesPerFrame() const;

    std::unique_ptr<IAudioDataIO> m_reader;
    RefCountedPtr<IDataIOBuffer> m_dataBuffer;
    QXString<char> m_name;
    AudioFormat m_sourceFormat;
    AudioFormat m_format;
    std::atomic<AudioBGServices*> m_bgServices{nullptr};
    DataSourceLocation m_bufferingType = kDataSourceLocationAuto;
    float m_sourceDuration = 0.0f;
    unsigned m_numFrames = 0;
    unsigned m_totalSizeInBytes = 0;
    unsigned m_numTimesToPlay;
    AudioTimeRange m_timeRange;
    std::atomic<unsigned> m_timesPlayed{0};
    std::atomic<bool> m_hasFinished{false};
    std::atomic<unsigned> m_bytesFetched{0};
    std::atomic<unsigned> m_bytesPlayed{0};
    unsigned m_bytesToCommit = 0;
    bool m_assigned = false;
    bool m_opened = false;
    // Refill passes in a row whose read delivered nothing; at kMaxFailedRefills the data has ended.
    int m_failedRefills = 0;
    std::atomic<bool> m_dataEnded{false};
};

} // namespace QXAudio
