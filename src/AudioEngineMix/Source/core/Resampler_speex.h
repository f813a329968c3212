// QXAudio::Resampler_speex: a converter over the speexdsp resampler (interleaved float processing).
#pragma once

#include "AudioEngineMix/Source/core/Resampler.h"

struct SpeexResamplerState_;

namespace QXAudio {

class Resampler_speex : public Resampler {
public:
    // Quality 0 to 10 (the engine uses 4). A state speexdsp refuses is reported ("Resampler_speex error: "
    // and speexdsp's text, -1) and leaves a converter that produces nothing.
    Resampler_speex(int channels, unsigned inRate, unsigned outRate, int quality);
    ~Resampler_speex() override;

    Resampler_speex(const Resampler_speex&) = delete;
    Resampler_speex& operator=(const Resampler_speex&) = delete;

    void Resample(const AudioBuffer<float>& in, AudioBuffer<float>& out) override;
    void GetRate(int& in, int& out) override;
    // A pair speexdsp refuses is reported ("Resampler_speex SetRate error: " ...) and changes nothing.
    void SetRate(int in, int out) override;
    int GetNumChannels() const override { return m_numChannels; }
    QXString<char> GetName() override { return m_name; }
    void Reset() override;
    int GetInputSampleLatency() override;

private:
    QXString<char> m_name;
    int m_numChannels = 0;
    SpeexResamplerState_* m_state = nullptr;
};

} // namespace QXAudio
