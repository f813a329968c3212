// QXAudio::AP_Tremolo: swings the gain around 1 with a low-frequency cosine.
#pragma once

#include "AudioEngineMix/Source/core/IAudioProcessor.h"

namespace QXAudio {

class AP_Tremolo : public AudioProcessor {
public:
    enum Parameter : int { kLfoRate = 0, kLfoDepth = 1 };

    QXString<char> GetName() override { return "Tremolo"; }
    bool IsStereoOut() override { return false; }
    // Computes the phase step for the rate in force (a later rate takes effect at the next Setup).
    int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) override;
    void DataSourceFinished(bool) override {}
    bool HasFinishedProcessing() override { return true; }
    void ProcessingFinished() override {}
    void OnRemoved() override {}
    bool HasDataOut() const override { return false; }
    int GetNumInputFramesToOutput(int frames) override { return frames; }
    // Mono: gain cos(phase) x depth x 0.25 + 1 per sample; otherwise stereo frames at depth 1.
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
    float m_lfoRate = 5.0f;
    float m_lfoDepth = 1.0f;
    float m_phaseIncrement = 0.0f;
    float m_phase = 0.0f;
};

} // namespace QXAudio
