// QXAudio::AP_Fuzz: hard clipping at a threshold, then a makeup gain.
#pragma once

#include "AudioEngineMix/Source/core/IAudioProcessor.h"

namespace QXAudio {

class AP_Fuzz : public AudioProcessor {
public:
    enum Parameter : int { kThreshold = 0, kMakeupGain = 1 };

    QXString<char> GetName() override { return "Fuzz"; }
    bool IsStereoOut() override { return false; }
    int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) override {
        out = AudioProcessorOutputConfig{setup.numChannels, setup.sampleRate, 1, 1};
        return 0;
    }
    void DataSourceFinished(bool) override {}
    bool HasFinishedProcessing() override { return true; }
    void ProcessingFinished() override {}
    void OnRemoved() override {}
    bool HasDataOut() const override { return false; }
    int GetNumInputFramesToOutput(int frames) override { return frames; }
    // Every sample limited to [-t, t] (t: the threshold's absolute value), then multiplied by the gain.
    int Process(AudioProcessData& data) override;

    using IAudioProcessor::SetParameter;
    int GetNumberOfParameters() const override { return 2; }
    const AudioParameterDefinition* GetParameterDefinition(int index) const override;
    float GetParameter(int index) override;
    void SetParameter(int index, float value) override;
    void EnableProcessing(bool enable) override { m_enabled = enable; }
    bool IsEnabled() override { return m_enabled; }

private:
    bool m_enabled = true;
    float m_threshold = 0.005f;
    float m_makeupGain = 5.0f;
};

} // namespace QXAudio
