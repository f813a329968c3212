// QXAudio::AP_PitchChanger: changes playback speed and pitch together (varispeed) by reading the input at a
// fractional step with linear interpolation. Every channel has one as its pitch stage; the mixer has one for
// the master pitch.
#pragma once

#include <vector>

#include "AudioEngineMix/Source/core/IAudioProcessor.h"

namespace QXAudio {

class AP_PitchChanger : public AudioProcessor {
public:
    enum Parameter : int { kFrequencyScale = 0, kMaxFrequencyScale = 1 };

    QXString<char> GetName() override { return "PitchChanger"; }
    bool IsStereoOut() override { return false; }
    // Sizes the input history for ten blocks (never smaller than that) and primes it with two zero samples.
    int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) override;
    void DataSourceFinished(bool) override {}
    bool HasFinishedProcessing() override { return true; }
    void ProcessingFinished() override {}
    void OnRemoved() override {}
    bool HasDataOut() const override { return false; }
    // Input frames to append so that the next Process can output `frames`; remembers `frames`.
    int GetNumInputFramesToOutput(int frames) override;
    // In place: the block's frames go into the history and the frames asked for come out.
    int Process(AudioProcessData& data) override;
    // The same from `in.buffer` into `out` (the mixer's master pitch).
    int Process(const AudioProcessData& in, AudioBuffer<float>& out);

    using IAudioProcessor::SetParameter;
    int GetNumberOfParameters() const override { return 2; }
    const AudioParameterDefinition* GetParameterDefinition(int index) const override;
    float GetParameter(int index) override;
    // 0: the scale, at least 0.1 and at most the maximum; 1: the maximum.
    void SetParameter(int index, float value) override;
    void EnableProcessing(bool enable) override { m_enabled = enable; }
    bool IsEnabled() override { return m_enabled; }

private:
    bool passesThrough() const { return !m_enabled || m_frequencyScale == 1.0; }
    void append(const AudioBuffer<float>& block);
    // Writes up to `frames` output frames to `target` (at most `capacity` frames); the frames written.
    int produce(float* target, int frames, int capacity);

    double m_maxFrequencyScale = 8.0;
    struct Ring {
        std::vector<float> samples;
        int write = 0;
        int read = 0;
        int count = 0;
        int capacity = 0;
    } m_ring;
    int m_numChannels = 1;
    bool m_enabled = true;
    double m_frequencyScale = 1.0;
    double m_position = 0.0;
    int m_framesRequested = 0;
};

} // namespace QXAudio
