// QXAudio::ResamplerCache: the resamplers the channels borrow. The common mono ones (11025, 22050 and
// 44100 Hz to the output rate) are built once and pooled; any other returned resampler waits in a list
// until a channel asks for the same rates and channel count again.
#pragma once

#include <vector>

#include "AudioEngineMix/Source/core/Resampler.h"

namespace QXAudio {

class ResamplerCache : public IResamplerCache {
public:
    // The fifth argument is not used.
    ResamplerCache(int num11k, int num22k, int num44k, int outputRate, int unused = 0);
    ~ResamplerCache() override;

    ResamplerCache(const ResamplerCache&) = delete;
    ResamplerCache& operator=(const ResamplerCache&) = delete;

    RefCountedPtr<Resampler> GetResampler(int numChannels, unsigned inputRate, unsigned outputRate) override;
    void ReturnResampler(RefCountedPtr<Resampler> resampler) override;
    void DumpState() override;

    size_t GetPoolSize(unsigned inputRate) const;
    size_t GetOtherCount() const noexcept { return m_other.size(); }
    size_t GetOnLoanCount() const noexcept { return m_onLoan.size(); }

private:
    std::vector<RefCountedPtr<Resampler>>* poolFor(int numChannels, unsigned inputRate, unsigned outputRate);

    std::vector<RefCountedPtr<Resampler>> m_pool11k;
    std::vector<RefCountedPtr<Resampler>> m_pool22k;
    std::vector<RefCountedPtr<Resampler>> m_pool44k;
    std::vector<RefCountedPtr<Resampler>> m_other;
    std::vector<RefCountedPtr<Resampler>> m_onLoan;
    int m_outputRate;
};

} // namespace QXAudio
