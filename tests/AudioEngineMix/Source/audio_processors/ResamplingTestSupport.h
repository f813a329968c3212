// For the tests of rate conversion: a data source that hands out samples of its own in place and records
// what it was asked for, and a resampler cache that lends speexdsp converters and counts them.
#pragma once

#include <vector>

#include "AudioEngineMix/Source/core/Resampler_speex.h"
#include "AudioEngineMix/Source/data_sources/IAudioDataSource.h"

namespace audiotest {

class SampleSource : public QXAudio::IAudioDataSource {
public:
    SampleSource(int rate, int channels, std::vector<float> samples)
        : m_format{rate, 4, channels, true, true}, m_samples(std::move(samples)) {}

    QXString<char> GetDebugName() const override { return "samples"; }
    bool IsValid() override { return true; }
    bool IsSharable() const override { return false; }
    QXAudio::DataSourceLocation GetBufferingType() const override {
        return QXAudio::kDataSourceLocationMemory;
    }
    void SetBufferingType(QXAudio::DataSourceLocation) override {}
    bool CanModifyFormat() const override { return false; }
    bool SetAudioFormat(const QXAudio::AudioFormat&) override { return false; }
    const QXAudio::AudioFormat* GetAudioFormat() const override { return &m_format; }
    bool HasFinished() override { return m_position >= frames(); }
    void SetTimeRange(const QXAudio::AudioTimeRange&) override {}
    QXAudio::AudioTimeRange GetTimeRange() override { return {}; }
    float GetDuration() override { return 0; }
    float GetSourceDuration() override { return 0; }
    unsigned GetTotalSizeInBytes() override { return static_cast<unsigned>(m_samples.size() * 4); }
    void SetNumTimesToPlay(unsigned) override {}
    unsigned GetNumTimesToPlay() const override { return 1; }
    bool ResetToBeginning() override {
        m_position = 0;
        return true;
    }
    void OnAssignedChannel(QXAudio::IAudioEngine*, QXAudio::IAudioChannel*) override {}
    void OnUnassignedChannel(QXAudio::IAudioEngine*, QXAudio::IAudioChannel*) override {}
    void SeekToTime(float) override {}
    unsigned GetAudioSamples(QXAudio::AudioBuffer<float>& buffer) override {
        requests.push_back(buffer.numFrames);
        const int n = std::max(0, std::min(buffer.numFrames, frames() - m_position));
        buffer.WrapData(m_samples.data() + static_cast<size_t>(m_position) * m_format.numChannels, n,
                        m_format.numChannels);
        m_position += n;
        return static_cast<unsigned>(n);
    }
    double GetTimePlayed() override { return 0; }

    int frames() const { return static_cast<int>(m_samples.size()) / m_format.numChannels; }

    std::vector<int> requests;

private:
    QXAudio::AudioFormat m_format;
    std::vector<float> m_samples;
    int m_position = 0;
};

class CountingCache : public QXAudio::IResamplerCache {
public:
    QXAudio::RefCountedPtr<QXAudio::Resampler> GetResampler(int channels, unsigned in,
                                                            unsigned out) override {
        ++borrowed;
        return QXAudio::RefCountedPtr<QXAudio::Resampler>(new QXAudio::Resampler_speex(channels, in, out, 4));
    }
    void ReturnResampler(QXAudio::RefCountedPtr<QXAudio::Resampler>) override { ++returned; }
    void DumpState() override {}

    int borrowed = 0;
    int returned = 0;
};

} // namespace audiotest
