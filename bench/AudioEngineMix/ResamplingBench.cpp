// A channel's first stage converting 60 s of mono audio from 22050 to 48000 Hz in blocks of 512 output
// frames, against a bare speexdsp loop converting the same frames in blocks of the same input size, in the
// same run.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>

#include "Support/BenchRatios.h"

#include "AudioEngineMix/Source/audio_processors/AP_ResamplingDataSource.h"
#include "AudioEngineMix/Source/core/Resampler_speex.h"

namespace {

constexpr int kInRate = 22050;
constexpr int kOutRate = 48000;
// Counted in output frames; both benchmarks derive their input from it or ask for it directly.
constexpr int kBlock = 512;
// Input frames: 60 × 22050 = 1,323,000, which corresponds to 2,880,000 output frames, or 5625
// blocks of 512.
constexpr int kFrames = 60 * kInRate;

// Builds a half-scale 440 Hz sine on the first call and shares it afterwards; both benchmarks call
// it before their loops so that the sine is not timed.
const std::vector<float>& input() {
    static const std::vector<float> samples = [] {
        std::vector<float> s(kFrames);
        for (int i = 0; i < kFrames; ++i)
            s[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * i / kInRate));
        return s;
    }();
    return samples;
}

// Hands out the samples in place, as a memory-buffered file source does.
class Samples : public QXAudio::IAudioDataSource {
public:
    QXString<char> GetDebugName() const override { return "bench"; }
    bool IsValid() override { return true; }
    bool IsSharable() const override { return false; }
    QXAudio::DataSourceLocation GetBufferingType() const override {
        return QXAudio::kDataSourceLocationMemory;
    }
    void SetBufferingType(QXAudio::DataSourceLocation) override {}
    bool CanModifyFormat() const override { return false; }
    bool SetAudioFormat(const QXAudio::AudioFormat&) override { return false; }
    const QXAudio::AudioFormat* GetAudioFormat() const override { return &m_format; }
    // Turns true as soon as the last sample has been handed out, not on the following empty
    // request.
    bool HasFinished() override { return m_position >= kFrames; }
    void SetTimeRange(const QXAudio::AudioTimeRange&) override {}
    QXAudio::AudioTimeRange GetTimeRange() override { return {}; }
    float GetDuration() override { return 60; }
    float GetSourceDuration() override { return 60; }
    unsigned GetTotalSizeInBytes() override { return kFrames * 4; }
    void SetNumTimesToPlay(unsigned) override {}
    unsigned GetNumTimesToPlay() const override { return 1; }
    bool ResetToBeginning() override { return true; }
    void OnAssignedChannel(QXAudio::IAudioEngine*, QXAudio::IAudioChannel*) override {}
    void OnUnassignedChannel(QXAudio::IAudioEngine*, QXAudio::IAudioChannel*) override {}
    void SeekToTime(float) override {}
    unsigned GetAudioSamples(QXAudio::AudioBuffer<float>& buffer) override {
        // Clamps the request to what is left: with 100 samples remaining, a request for 236 yields
        // 100, and later ones yield 0.
        const int n = std::max(0, std::min(buffer.numFrames, kFrames - m_position));
        // The buffer points into the shared static samples, and the cast only satisfies WrapData's
        // non-const parameter. A consumer writing through it would change the input of both
        // benchmarks.
        buffer.WrapData(const_cast<float*>(input().data()) + m_position, n, 1);
        m_position += n;
        return static_cast<unsigned>(n);
    }
    double GetTimePlayed() override { return 0; }

private:
    QXAudio::AudioFormat m_format{kInRate, 4, 1, true, true};
    int m_position = 0;
};

// Creates a resampler per request and keeps none that are returned, so no filter state passes from
// one iteration to the next. The final 4 equals the quality given to speexdsp in BM_SpeexLoop;
// change both together or the comparison is skewed.
class Cache : public QXAudio::IResamplerCache {
public:
    QXAudio::RefCountedPtr<QXAudio::Resampler> GetResampler(int channels, unsigned in,
                                                            unsigned out) override {
        return QXAudio::RefCountedPtr<QXAudio::Resampler>(new QXAudio::Resampler_speex(channels, in, out, 4));
    }
    void ReturnResampler(QXAudio::RefCountedPtr<QXAudio::Resampler>) override {}
    void DumpState() override {}
};

void BM_ResamplingDataSource(benchmark::State& state) {
    input();
    for (auto _ : state) {
        Cache cache;
        QXAudio::AP_ResamplingDataSource stage(nullptr, &cache, 1.0f);
        // A new Samples is needed for each iteration, since its ResetToBeginning and SeekToTime
        // leave the position unchanged. The source is attached before Setup, and Setup runs before
        // the first Process.
        stage.UseDataSource(QXAudio::RefCountedPtr<QXAudio::IAudioDataSource>(new Samples), 0.0);
        QXAudio::AudioProcessorOutputConfig out;
        stage.Setup(QXAudio::AudioProcessorSetupData{1, kOutRate, kBlock}, out);
        QXAudio::AudioBuffer<float> block(kBlock, 1);
        for (;;) {
            // Restores the full request before each call, so a shorter count left in the block
            // cannot carry over.
            block.numFrames = kBlock;
            QXAudio::AudioProcessData data{&block, false, nullptr};
            stage.Process(data);
            benchmark::DoNotOptimize(block.data);
            // Checked after processing, so the block that reports the end is still converted and
            // counted in the time.
            if (data.dataSourceFinished)
                break;
        }
        stage.OnRemoved();
    }
}

void BM_SpeexLoop(benchmark::State& state) {
    const std::vector<float>& samples = input();
    // Input needed for one output block, rounded up: 512 × 22050 / 48000 = 235.2, so 236.
    const int inBlock = static_cast<int>(std::ceil(kBlock * static_cast<double>(kInRate) / kOutRate));
    // Twice the block size, because 236 input frames produce about 514 output frames, slightly
    // more than kBlock.
    std::vector<float> output(kBlock * 2);
    for (auto _ : state) {
        int error = 0;
        // Created and destroyed inside the timed loop, as the stage and its resampler are in the
        // other benchmark.
        SpeexResamplerState* resampler =
            speex_resampler_init_frac(1, kInRate, kOutRate, kInRate, kOutRate, 4, &error);
        // Advances by the block size rather than by the consumed count written to in, which relies
        // on the output having room for the whole input block. The last of the 5606 blocks holds
        // 220 frames.
        for (int at = 0; at < kFrames; at += inBlock) {
            spx_uint32_t in = static_cast<spx_uint32_t>(std::min(inBlock, kFrames - at));
            // Holds the capacity going in and the frames written coming out, so it is reset for
            // each call.
            spx_uint32_t out = static_cast<spx_uint32_t>(output.size());
            speex_resampler_process_interleaved_float(resampler, samples.data() + at, &in, output.data(),
                                                      &out);
            benchmark::DoNotOptimize(output.data());
        }
        speex_resampler_destroy(resampler);
    }
}

} // namespace

BENCHMARK(BM_ResamplingDataSource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeexLoop)->Unit(benchmark::kMillisecond);
const benchratio::Pair resamplingPair("BM_ResamplingDataSource", "BM_SpeexLoop");
