// QXAudio::AP_Resampler: converts a block's rate in place. The converter's output beyond the frames asked for
// waits for the next call, so every call hands out exactly the frames asked for.
#pragma once

#include <memory>

#include "AudioEngineMix/Source/core/IAudioProcessor.h"
#include "AudioEngineMix/Source/core/Resampler.h"

namespace QXAudio {

class AP_Resampler : public AudioProcessor {
public:
    explicit AP_Resampler(std::unique_ptr<Resampler> resampler);

    QXString<char> GetName() override { return "Resampler"; }
    bool IsStereoOut() override { return false; }
    // Switches the converter to the stream's rate (throws AudioException when it cannot), and sizes the two
    // buffers for a block plus 32 frames at the output rate.
    int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) override;
    void DataSourceFinished(bool) override {}
    bool HasFinishedProcessing() override { return true; }
    void ProcessingFinished() override {}
    void OnRemoved() override {}
    bool HasDataOut() const override { return false; }
    // Remembers `frames`; the input frames needed beyond the output still waiting.
    int GetNumInputFramesToOutput(int frames) override;
    // The block holds the input and leaves with the frames asked for (its capacity must hold them).
    int Process(AudioProcessData& data) override;
    void EnableProcessing(bool enable) override { m_enabled = enable; }
    bool IsEnabled() override { return m_enabled; }

    // Output frames converted and not yet handed out.
    int GetWaitingFrames() const noexcept;

private:
    std::unique_ptr<Resampler> m_resampler;
    std::unique_ptr<AudioBuffer<float>> m_buffers[2];
    double m_inRate = 0;
    double m_outRate = 0;
    int m_current = 0;
    int m_other = 1;
    int m_readPos = 0;
    int m_channels = 1;
    int m_requested = 0;
    bool m_enabled = true;
};

} // namespace QXAudio
