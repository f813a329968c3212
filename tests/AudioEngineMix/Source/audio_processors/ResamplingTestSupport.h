// For the tests of rate conversion: a resampler cache that lends speexdsp converters and counts them.
#pragma once

#include <vector>

#include "AudioEngineMix/Source/core/Resampler_speex.h"
#include "AudioEngineMix/Source/VectorSource.h"

namespace audiotest {

class CountingCache : public QXAudio::IResamplerCache {
public:
    QXAudio::RefCountedPtr<QXAudio::Resampler> GetResampler(int channels, unsigned in,
                                                            unsigned out) override {
        ++borrowed;
        return QXAudio::RefCountedPtr<QXAudio::Resampler>(new QXAudio::Resampler_speex(channels, in, out, 4));
    }
    void ReturnResampler(QXAudio::RefCountedPtr<QXAudio::Resampler>) override { ++returned; }
    void DumpState() override {}

    int borrowed = 0;
    int returned = 0;
};

} // namespace audiotest
