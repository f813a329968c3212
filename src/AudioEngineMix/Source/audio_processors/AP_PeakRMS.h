// QXAudio::AP_PeakRMS: measures level over windows of a set duration and appends, per finished window, the
// RMS level and the peak in decibels (both 10 x log10) to the block's result slot.
#pragma once

#include "AudioEngineMix/Source/core/IAudioProcessor.h"

namespace QXAudio {

class AP_PeakRMS : public AudioProcessor {
public:
    enum Parameter : int { kFrameDurationSecs = 0 };

    QXString<char> GetName() override { return "PeakRMS"; }
    bool IsStereoOut() override { return false; }
    // Takes the rate and starts a new window (the peaks are kept).
    int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) override;
    void DataSourceFinished(bool) override {}
    bool HasFinishedProcessing() override { return true; }
    void ProcessingFinished() override {}
    void OnRemoved() override {}
    bool HasDataOut() const override { return true; }
    int GetNumInputFramesToOutput(int frames) override { return frames; }
    int Process(AudioProcessData& data) override;

    using IAudioProcessor::SetParameter;
    int GetNumberOfParameters() const override { return 1; }
    const AudioParameterDefinition* GetParameterDefinition(int index) const override;
    float GetParameter(int index) override {
        return index == kFrameDurationSecs ? m_frameDurationSecs : 0.0f;
    }
    // The window's duration in seconds; a window below one frame counts as one frame.
    void SetParameter(int index, float value) override;
    void EnableProcessing(bool enable) override { m_enabled = enable; }
    bool IsEnabled() override { return m_enabled; }

    int GetFramesPerWindow() const noexcept { return m_framesPerWindow; }

private:
    void computeWindow();

    bool m_enabled = true;
    int m_sampleRate = 0;
    int m_windowFrames = 0;
    float m_sumSquares = 0.0f;
    float m_peakLeft = 0.0f;
    float m_peakRight = 0.0f;
    float m_frameDurationSecs = 0.05f;
    int m_framesPerWindow = 1;
};

} // namespace QXAudio
