// Rate conversion: quality against the analytic sine (numpy), the frames a channel's source is asked for, the
// converter's tail, the master resampler's accounting and surplus, and converters that cannot be switched.
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/audio_processors/AP_Resampler.h"
#include "AudioEngineMix/Source/audio_processors/AP_ResamplingDataSource.h"
#include "AudioEngineMix/Source/audio_processors/ResamplingTestSupport.h"
#include "AudioEngineMix/Source/core/AudioException.h"
#include "TestSupport/RunProgram.h"

namespace resamplingtest {

using namespace QXAudio;
using audiotest::CountingCache;
using audiotest::VectorSource;


// Sample i is amplitude * sin(2π * frequency * i / rate) with phase zero at frame 0, so an
// expected value can be worked out again from the frame index alone.
std::vector<float> sine(int rate, double frequency, double amplitude, int frames) {
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / rate));
    return samples;
}

// Runs a channel's first stage until its source is finished; the blocks' samples, and the blocks processed.
std::vector<float> playThrough(AP_ResamplingDataSource& stage, int rate, int block, int* blocks = nullptr) {
    AudioProcessorOutputConfig out;
    stage.Setup(AudioProcessorSetupData{1, rate, block}, out);
    std::vector<float> result;
    AudioBuffer<float> buffer(block, 1);
    // The bound ends the loop even if the source never reports that it has finished.
    for (int i = 0; i < 100000; ++i) {
        // numFrames is reset for each block because the stage is handed the buffer itself and
        // could have changed the count.
        buffer.numFrames = block;
        AudioProcessData data{&buffer, false, nullptr};
        stage.Process(data);
        EXPECT_EQ(buffer.numFrames, block); // always the frames asked for
        result.insert(result.end(), buffer.data, buffer.data + block);
        if (blocks)
            ++*blocks;
        // Checked only after the block was appended, so the last, partly filled block is kept and
        // the result's length is a multiple of `block`.
        if (data.dataSourceFinished)
            break;
    }
    return result;
}

TEST(AP_ResamplingDataSourceTest, SineReachesSixtyDecibelsAgainstTheAnalyticSine) {
    CountingCache cache;
    RefCountedPtr<VectorSource> source(new VectorSource(sine(22050, 1000.0, 0.5, 22050), 1, 22050));
    AP_ResamplingDataSource stage(nullptr, &cache, 1.0f);
    stage.UseDataSource(source, 0.0);
    const std::vector<float> output = playThrough(stage, 48000, 512);
    ASSERT_EQ(cache.borrowed, 1);
    // The probe has the same channel count, rates and quality (4) as the converter CountingCache
    // lends, so its latency stands for the one inside the stage.
    Resampler_speex probe(1, 22050, 48000, 4);
    // The latency is counted in input frames; multiplying by 48000 / 22050 gives the delay in
    // output frames, which the comparison with the ideal sine has to allow for.
    const double delay = probe.GetInputSampleLatency() * 48000.0 / 22050.0;
    std::string bytes(reinterpret_cast<const char*>(output.data()), output.size() * sizeof(float));
    const std::string path = testsupport::writeTempFile(bytes);
    const double snr = std::stod(
        testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("AudioEngineMix/resample_snr.py"),
                                 path, "48000", "1000", "0.5", std::to_string(delay), "500", "47000"}));
    std::remove(path.c_str());
    EXPECT_GE(snr, 60.0) << "delay " << delay;
    // Removal hands the borrowed converter back to the cache, and the stage must not hold on to it
    // afterwards.
    stage.OnRemoved();
    EXPECT_EQ(cache.returned, 1);
    EXPECT_FALSE(stage.HoldsResampler());
}

TEST(AP_ResamplingDataSourceTest, HalfRateSourceIsAskedForHalfAndTheTailComesLast) {
    CountingCache cache;
    const int frames = 22050 / 2;
    RefCountedPtr<VectorSource> source(new VectorSource(sine(22050, 1000.0, 0.5, frames), 1, 22050));
    AP_ResamplingDataSource stage(nullptr, &cache, 1.0f);
    stage.UseDataSource(source, 0.0);
    int blocks = 0;
    const std::vector<float> output = playThrough(stage, 44100, 512, &blocks);
    ASSERT_GT(source->requests.size(), 10u);
    // While the source has frames, every block asks for ceil(512 / 2) of them.
    const size_t whole = static_cast<size_t>(frames / 256);
    // 11025 / 256 gives 43 whole requests (11008 frames, 17 left over). The loop stops one short
    // and checks 42 of them, keeping clear of the requests around the source's end.
    for (size_t i = 0; i + 1 < whole; ++i)
        ASSERT_EQ(source->requests[i], 256) << i;
    // The converter's delayed tail follows the source's last frames: the signal goes on beyond the point
    // where the frames that went in would otherwise end.
    Resampler_speex probe(1, 22050, 44100, 4);
    // Input frames times 2, since each input frame becomes two output frames here.
    const int delay = probe.GetInputSampleLatency() * 2;
    int lastSound = 0;
    // The sine peaks at 0.5, so a threshold of 1e-3 tells signal from the near-silence that fills
    // up the last blocks.
    for (int i = 0; i < static_cast<int>(output.size()); ++i)
        if (std::fabs(output[i]) > 1e-3f)
            lastSound = i;
    // The 11025 source frames make 22050 output frames. A converter that was never flushed would
    // hold back the last `delay` of them and fall silent near 22050 - delay; the tail has to carry
    // the sound past that point, but no further than 22050 + delay.
    EXPECT_GT(lastSound, 2 * frames - delay + 8);
    EXPECT_LE(lastSound, 2 * frames + delay);
    EXPECT_TRUE(source->HasFinished());
}

TEST(AP_ResamplingDataSourceTest, SameRateBorrowsNothingAndCopiesExactly) {
    CountingCache cache;
    const std::vector<float> samples = sine(48000, 440.0, 0.7, 3000);
    RefCountedPtr<VectorSource> source(new VectorSource(samples, 1, 48000));
    AP_ResamplingDataSource stage(nullptr, &cache, 1.0f);
    stage.UseDataSource(source, 0.0);
    const std::vector<float> output = playThrough(stage, 48000, 512);
    EXPECT_EQ(cache.borrowed, 0);
    EXPECT_FALSE(stage.HoldsResampler());
    // 3000 frames fill five blocks of 512 (2560) and 440 frames of a sixth; the remaining 72
    // frames must be zeros.
    ASSERT_EQ(output.size(), 512u * 6);
    // Exact equality is fair here because no converter touches the samples.
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), output.begin()));
    EXPECT_TRUE(std::all_of(output.begin() + 3000, output.end(), [](float v) { return v == 0.0f; }));
    stage.OnRemoved();
    EXPECT_EQ(cache.returned, 0);
}

TEST(AP_ResamplerTest, AsksForTheInputBeyondTheWaitingSurplus) {
    AP_Resampler resampler(std::make_unique<Resampler_speex>(1, 16000, 48000, 4));
    AudioProcessorOutputConfig out;
    resampler.Setup(AudioProcessorSetupData{1, 16000, 171}, out);
    EXPECT_EQ(out.sampleRate, 48000);
    // 48000 / 16000 is 3, and 512 / 3 = 170.67 rounds up to 171; rounding down would leave the
    // output two frames short.
    EXPECT_EQ(resampler.GetNumInputFramesToOutput(512), 171);
    // Input and output share this buffer, so it is sized for the 512 frames that come out and not
    // for the 171 that go in.
    AudioBuffer<float> block(512, 1);
    block.numFrames = 171;
    std::fill_n(block.data, 171, 0.25f);
    AudioProcessData data{&block, false, nullptr};
    resampler.Process(data);
    EXPECT_EQ(block.numFrames, 512);
    const int waiting = resampler.GetWaitingFrames();
    EXPECT_GT(waiting, 0); // 171 frames make 513
    // Frames already waiting are subtracted before dividing: with 1 waiting, 511 / 3 still rounds
    // up to 171; with 2, 510 / 3 needs just 170.
    EXPECT_EQ(resampler.GetNumInputFramesToOutput(512), static_cast<int>(std::ceil((512 - waiting) / 3.0)));
}

TEST(AP_ResamplerTest, ShortRequestsKeepTheSurplusForTheNextCall) {
    // The same input converted once in one piece and once through blocks of random sizes gives the same
    // frames.
    const std::vector<float> input = sine(22050, 700.0, 0.6, 30000);
    Resampler_speex whole(1, 22050, 48000, 4);
    // AudioBuffer wraps a mutable pointer, hence the cast. The same vector feeds the second
    // converter below, so the comparison relies on its samples staying as they are.
    AudioBuffer<float> all(const_cast<float*>(input.data()), static_cast<int>(input.size()), 1);
    // 30000 input frames make about 65306 at 48000 Hz, so 70000 has room for the whole result.
    AudioBuffer<float> reference(70000, 1);
    whole.Resample(all, reference);

    AP_Resampler resampler(std::make_unique<Resampler_speex>(1, 22050, 48000, 4));
    AudioProcessorOutputConfig out;
    resampler.Setup(AudioProcessorSetupData{1, 22050, 2000}, out);
    // The fixed seed gives the same block sizes on every run, so a failure can be repeated.
    std::mt19937 random(3);
    std::vector<float> produced;
    size_t used = 0;
    // The 2000 input frames announced to Setup would grow to about 4354 output frames, which still
    // fit.
    AudioBuffer<float> block(4400, 1);
    // 40000 output frames use up roughly 18400 input frames, so the loop ends well before the
    // 30000 run out.
    while (produced.size() < 40000) {
        const int n = 1 + static_cast<int>(random() % 2000);
        const int need = resampler.GetNumInputFramesToOutput(n);
        ASSERT_LE(used + need, input.size());
        block.numFrames = need;
        std::copy_n(input.begin() + static_cast<long>(used), need, block.data);
        used += static_cast<size_t>(need);
        AudioProcessData data{&block, false, nullptr};
        resampler.Process(data);
        ASSERT_EQ(block.numFrames, n);
        produced.insert(produced.end(), block.data, block.data + n);
    }
    // A frame lost or repeated at any block border would shift everything after it, so the first
    // index that differs points to the block at fault.
    for (size_t i = 0; i < produced.size(); ++i)
        ASSERT_EQ(produced[i], reference.data[i]) << i;
}

TEST(AP_ResamplerTest, RateTheConverterCannotTakeThrows) {
    audiotest::ReportCapture reports;
    AP_Resampler resampler(std::make_unique<Resampler_speex>(1, 16000, 48000, 4));
    AudioProcessorOutputConfig out;
    // The converter was built for 16000 Hz; Setup moves it to the new input rate instead of
    // failing.
    EXPECT_EQ(resampler.Setup(AudioProcessorSetupData{1, 22050, 64}, out), 0); // switched
    try {
        // An input rate of zero is refused by the converter, and Setup turns that into an
        // exception.
        resampler.Setup(AudioProcessorSetupData{1, 0, 64}, out);
        FAIL() << "no exception";
    } catch (const AudioException& e) {
        EXPECT_STREQ(e.GetMessage(),
                     "AP_Resampler - input sample rate is different than the audio stream's sample rate");
        EXPECT_EQ(e.GetCode(), 0);
    }
    // Exactly one report: the accepted switch to 22050 adds none.
    EXPECT_EQ(reports.count("Resampler_speex SetRate error: Invalid argument."), 1u);
}

TEST(Resampler_speexTest, NameRatesAndRefusedStates) {
    audiotest::ReportCapture reports;
    Resampler_speex good(2, 22050, 48000, 4);
    EXPECT_EQ(good.GetName(), "Speex 22050 to 48000 numChannels=2");
    int in = 0, out = 0;
    good.GetRate(in, out);
    EXPECT_EQ(in, 22050);
    EXPECT_EQ(out, 48000);
    EXPECT_GT(good.GetInputSampleLatency(), 0);
    // Zero channels are refused with a report, not an exception; the object still exists and must
    // answer later calls.
    Resampler_speex bad(0, 22050, 48000, 4);
    EXPECT_EQ(bad.GetNumChannels(), 0);
    float samples[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    AudioBuffer<float> input(samples, 4, 2), output(16, 2);
    // 3 is a marker: neither the 4 input frames nor the 16 of capacity, so any count written by
    // Resample would show.
    output.numFrames = 3;
    bad.Resample(input, output);
    EXPECT_EQ(output.numFrames, 3); // untouched
    EXPECT_EQ(reports.count("Resampler_speex error: Invalid argument."), 1u);
}

} // namespace resamplingtest
