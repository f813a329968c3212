// QXAudio::Resampler, a sample-rate converter, and IResamplerCache, the engine's pool from which channels
// borrow converters.
#pragma once

#include "AudioEngineMix/Source/core/AudioBuffer.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"
#include "Utils/Text/QXString.h"

namespace QXAudio {

class Resampler : public MReferenceCounted {
public:
    // Converts the input's interleaved frames into at most the output's capacity; the output's frame count
    // becomes the frames produced.
    virtual void Resample(const AudioBuffer<float>& in, AudioBuffer<float>& out) = 0;
    virtual void GetRate(int& in, int& out) = 0;
    virtual void SetRate(int in, int out) = 0;
    virtual int GetNumChannels() const = 0;
    virtual QXString<char> GetName() = 0;
    // Clears the filter memory.
    virtual void Reset() = 0;
    // The converter's delay, in input frames.
    virtual int GetInputSampleLatency() = 0;
};

class IResamplerCache {
public:
    virtual ~IResamplerCache() = default;
    virtual RefCountedPtr<Resampler> GetResampler(int numChannels, unsigned inputRate,
                                                  unsigned outputRate) = 0;
    virtual void ReturnResampler(RefCountedPtr<Resampler> resampler) = 0;
    virtual void DumpState() = 0;
};

} // namespace QXAudio
