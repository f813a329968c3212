/*
 * Lends resamplers to channels and takes them back, so that a converter is built only when no idle
 * one fits. A request tries the matching pool first, then the list of other returned converters,
 * and last constructs a new one. Each converter lent is reset and also recorded in m_onLoan, so
 * the cache holds its own reference until the return. Nothing here takes a lock, so calls must
 * come one at a time.
 */
#include "AudioEngineMix/Source/core/ResamplerCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "AudioEngineMix/Source/core/AudioLog.h"
#include "AudioEngineMix/Source/core/Resampler_speex.h"
#include "Utils/System/OS.h"

namespace QXAudio {

namespace {

constexpr int kResamplerCacheQuality = 4;

// Writes how long its scope took to the system log when it ends.
class ResamplerCreationTimer {
public:
    explicit ResamplerCreationTimer(const char* label)
        : m_label(label), m_start(std::chrono::steady_clock::now()) {}
    ~ResamplerCreationTimer() {
        // A steady clock is unaffected by changes to the system time. An elapsed 0.0025 s is
        // written as 2.500 ms.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        char text[160];
        snprintf(text, sizeof text, "%s %.3f ms\n", m_label, seconds * 1000.0);
        OS_OutputDebugString(text);
    }

    ResamplerCreationTimer(const ResamplerCreationTimer&) = delete;
    ResamplerCreationTimer& operator=(const ResamplerCreationTimer&) = delete;

private:
    // Only the pointer is kept, so the text must outlive the timer, as a string literal does.
    const char* m_label;
    std::chrono::steady_clock::time_point m_start;
};

// Builds mono converters only, which is why poolFor turns away any other channel count. A count of
// 0 or less leaves the pool empty.
void fillResamplerPool(std::vector<RefCountedPtr<Resampler>>& pool, int count, unsigned inputRate,
                       unsigned outputRate) {
    for (int i = 0; i < count; ++i)
        pool.emplace_back(new Resampler_speex(1, inputRate, outputRate, kResamplerCacheQuality));
}

} // namespace

ResamplerCache::ResamplerCache(int num11k, int num22k, int num44k, int outputRate, int)
    : m_outputRate(outputRate) {
    const auto out = static_cast<unsigned>(outputRate);
    fillResamplerPool(m_pool11k, num11k, 11025, out);
    fillResamplerPool(m_pool22k, num22k, 22050, out);
    fillResamplerPool(m_pool44k, num44k, 44100, out);
}

ResamplerCache::~ResamplerCache() = default;

// Null means the combination is not pooled and belongs in m_other. With an output rate of 48000,
// one channel at 22050 gives m_pool22k, while two channels at 22050 give null.
std::vector<RefCountedPtr<Resampler>>* ResamplerCache::poolFor(int numChannels, unsigned inputRate,
                                                               unsigned outputRate) {
    if (numChannels != 1 || outputRate != static_cast<unsigned>(m_outputRate))
        return nullptr;
    switch (inputRate) {
    case 11025:
        return &m_pool11k;
    case 22050:
        return &m_pool22k;
    case 44100:
        return &m_pool44k;
    default:
        return nullptr;
    }
}

size_t ResamplerCache::GetPoolSize(unsigned inputRate) const {
    switch (inputRate) {
    case 11025:
        return m_pool11k.size();
    case 22050:
        return m_pool22k.size();
    case 44100:
        return m_pool44k.size();
    default:
        return 0;
    }
}

RefCountedPtr<Resampler> ResamplerCache::GetResampler(int numChannels, unsigned inputRate,
                                                      unsigned outputRate) {
    RefCountedPtr<Resampler> resampler;
    if (auto* pool = poolFor(numChannels, inputRate, outputRate); pool && !pool->empty()) {
        // Taking the last element shifts no others.
        resampler = std::move(pool->back());
        pool->pop_back();
    }
    if (!resampler) {
        // Rates and channel count must all match exactly, because the converter is lent without
        // being reconfigured.
        const auto match =
            std::find_if(m_other.begin(), m_other.end(), [&](const RefCountedPtr<Resampler>& r) {
                int in = 0;
                int out = 0;
                r->GetRate(in, out);
                return static_cast<unsigned>(in) == inputRate && static_cast<unsigned>(out) == outputRate &&
                       r->GetNumChannels() == numChannels;
            });
        if (match != m_other.end()) {
            resampler = std::move(*match);
            m_other.erase(match);
        }
    }
    if (!resampler) {
        LOG_REL(0, "RecamplerCache creating new sampler.");
        // Declared inside this block so that the time is written right after the construction. A
        // converter built because its pool ran empty joins that pool when returned, so pools can
        // grow past their initial size.
        ResamplerCreationTimer timer("==> Time to create new Resampler:");
        resampler = new Resampler_speex(numChannels, inputRate, outputRate, kResamplerCacheQuality);
    }
    // A reused converter still holds filter memory from its last sound, which would otherwise leak
    // into the start of the next one.
    resampler->Reset();
    m_onLoan.push_back(resampler);
    return resampler;
}

void ResamplerCache::ReturnResampler(RefCountedPtr<Resampler> resampler) {
    if (!resampler)
        return;
    // Matched by address. A converter that is not on loan is still accepted and stored below.
    const auto loaned =
        std::find_if(m_onLoan.begin(), m_onLoan.end(),
                     [&](const RefCountedPtr<Resampler>& r) { return r.get() == resampler.get(); });
    if (loaned != m_onLoan.end())
        m_onLoan.erase(loaned);
    int in = 0;
    int out = 0;
    // The converter's current rates decide where it goes, not those it was requested with: one
    // switched from 22050 to 44100 during the loan lands in m_pool44k.
    resampler->GetRate(in, out);
    if (in > 0 && out > 0) {
        if (auto* pool =
                poolFor(resampler->GetNumChannels(), static_cast<unsigned>(in), static_cast<unsigned>(out))) {
            pool->push_back(std::move(resampler));
            return;
        }
    }
    m_other.push_back(std::move(resampler));
}

void ResamplerCache::DumpState() {
    LOG_REL(0, "Resampler Cache: 11k=%d 22k=%d 44k=%d other=%d onLoan=%d", static_cast<int>(m_pool11k.size()),
            static_cast<int>(m_pool22k.size()), static_cast<int>(m_pool44k.size()),
            static_cast<int>(m_other.size()), static_cast<int>(m_onLoan.size()));
    for (const auto& resampler : m_other)
        LOG_REL(0, "  Other: %s %s", resampler->GetNumChannels() == 1 ? "mono " : "stereo ",
                resampler->GetName().c_str());
}

} // namespace QXAudio
