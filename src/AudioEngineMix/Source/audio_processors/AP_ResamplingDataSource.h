// QXAudio::AP_ResamplingDataSource: the first stage of a channel. It pulls samples from the channel's data
// source and, where the source's rate differs from the channel's, converts them with a converter borrowed
// from the engine's cache. Every block leaves with the frames asked for (silence where nothing came); at the
// end of the source the converter's delayed tail is delivered before the source counts as finished.
#pragma once

#include <memory>

#include "AudioEngineMix/Source/core/IAudioProcessor.h"
#include "AudioEngineMix/Source/core/Resampler.h"
#include "AudioEngineMix/Source/data_sources/IAudioDataSource.h"

namespace QXAudio {

class DspCommunicator;

class AP_ResamplingDataSource : public IAudioProcessor {
public:
    AP_ResamplingDataSource(DspCommunicator* communicator, IResamplerCache* cache, float pitch);

    void UseDataSource(RefCountedPtr<IAudioDataSource> source, double startTime);

    QXString<char> GetName() override { return "PitchResampler"; }
    bool IsStereoOut() override { return false; }
    // Borrows a converter when the rates differ and sizes the store for ten blocks plus 32 frames.
    int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) override;
    void DataSourceFinished(bool) override {}
    bool HasFinishedProcessing() override { return true; }
    void ProcessingFinished() override {}
    // Returns the converter to the cache and lets go of the source.
    void OnRemoved() override;
    bool HasDataOut() const override { return false; }
    int GetNumInputFramesToOutput(int frames) override { return frames; }
    // Fills the block's frames from the source; sets the block's source-finished flag.
    int Process(AudioProcessData& data) override;
    void EnableProcessing(bool enable) override { m_enabled = enable; }
    bool IsEnabled() override { return m_enabled; }

    bool HoldsResampler() const noexcept { return static_cast<bool>(m_resampler); }
    double GetRatio() const noexcept { return m_ratio; }

private:
    // The frames delivered into the start of `view` (its frame count says how many are wanted).
    int getConvertedAudioSamples(AudioBuffer<float>& view);
    int resampleAudioSource(AudioBuffer<float>& view);
    // Asks the source for `frames` and copies what it gives into `target`; the frames copied.
    int pullFromSource(float* target, int targetChannels, int frames);

    RefCountedPtr<IAudioDataSource> m_dataSource;
    RefCountedPtr<Resampler> m_resampler;
    std::unique_ptr<AudioBuffer<float>> m_store;
    int m_readPos = 0;
    double m_ratio = 1.0;
    int m_latencyFrames = 0;
    bool m_enabled = true;
    IResamplerCache* m_resamplerCache;
    int m_sourceChannels = 1;
};

} // namespace QXAudio
