// A data source over interleaved float samples in memory, for the tests of channels, mixers and rate conversion.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "AudioEngineMix/Source/data_sources/IAudioDataSource.h"

namespace audiotest {

// Interleaved float samples handed out in place; finished once every frame was handed out. It records the frame
// counts it was asked for. An optional time
// range makes GetDuration differ from GetSourceDuration, as a ranged file source does.
class VectorSource : public QXAudio::IAudioDataSource {
public:
    VectorSource(std::vector<float> samples, int channels, int rate)
        : m_samples(std::move(samples)), m_format{rate, 4, channels, true, true} {}

    void SetRange(float start, float end) {
        m_range = {start, end};
        m_ranged = true;
    }
    size_t FramesHandedOut() const { return m_position; }

    QXString<char> GetDebugName() const override { return "VectorSource"; }
    bool IsValid() override { return true; }
    bool IsSharable() const override { return false; }
    QXAudio::DataSourceLocation GetBufferingType() const override {
        return QXAudio::kDataSourceLocationMemory;
    }
    void SetBufferingType(QXAudio::DataSourceLocation) override {}
    bool CanModifyFormat() const override { return false; }
    bool SetAudioFormat(const QXAudio::AudioFormat&) override { return false; }
    const QXAudio::AudioFormat* GetAudioFormat() const override { return &m_format; }
    bool HasFinished() override { return m_position >= totalFrames(); }
    void SetTimeRange(const QXAudio::AudioTimeRange& range) override { m_range = range; }
    QXAudio::AudioTimeRange GetTimeRange() override { return m_range; }
    float GetDuration() override { return m_ranged ? m_range.end - m_range.start : GetSourceDuration(); }
    float GetSourceDuration() override { return static_cast<float>(totalFrames()) / m_format.sampleRate; }
    unsigned GetTotalSizeInBytes() override { return static_cast<unsigned>(m_samples.size() * 4); }
    void SetNumTimesToPlay(unsigned) override {}
    unsigned GetNumTimesToPlay() const override { return 1; }
    bool ResetToBeginning() override {
        m_position = 0;
        return true;
    }
    void OnAssignedChannel(QXAudio::IAudioEngine*, QXAudio::IAudioChannel*) override { ++assigned; }
    void OnUnassignedChannel(QXAudio::IAudioEngine*, QXAudio::IAudioChannel*) override { ++unassigned; }
    void SeekToTime(float) override {}
    unsigned GetAudioSamples(QXAudio::AudioBuffer<float>& buffer) override {
        requests.push_back(buffer.numFrames);
        const size_t frames =
            std::min<size_t>(static_cast<size_t>(std::max(buffer.numFrames, 0)), totalFrames() - m_position);
        buffer.data = m_samples.data() + m_position * m_format.numChannels;
        buffer.numChannels = m_format.numChannels;
        buffer.numFrames = static_cast<int>(frames);
        m_position += frames;
        return static_cast<unsigned>(frames);
    }
    double GetTimePlayed() override { return static_cast<double>(m_position) / m_format.sampleRate; }

    int frames() const { return static_cast<int>(totalFrames()); }

    int assigned = 0;
    int unassigned = 0;
    std::vector<int> requests; // the frame counts asked for, in order (touched only by the thread that reads)

private:
    size_t totalFrames() const { return m_samples.size() / m_format.numChannels; }

    std::vector<float> m_samples;
    QXAudio::AudioFormat m_format;
    QXAudio::AudioTimeRange m_range;
    bool m_ranged = false;
    std::atomic<size_t> m_position{0}; // advanced on the render thread, read by the test
};

} // namespace audiotest
