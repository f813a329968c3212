// The pitch changer against numpy's linear interpolation at the same read positions, its clamps; tremolo and
// fuzz on known values; the meter against sox's stats of the same tone.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/audio_processors/AP_Fuzz.h"
#include "AudioEngineMix/Source/audio_processors/AP_PeakRMS.h"
#include "AudioEngineMix/Source/audio_processors/AP_PitchChanger.h"
#include "AudioEngineMix/Source/audio_processors/AP_Tremolo.h"
#include "TestSupport/RunProgram.h"

namespace effectprocessorstest {

using namespace QXAudio;


// A mono tone made by sox, as floats, and the file it lives in.
struct Tone {
    std::string path;
    std::vector<float> samples;
};

// Lets sox write headerless 32-bit floats into a temporary file and reads the bytes back. With one
// channel, size / 4 is the number of frames: half a second at 48000 gives 24000. The file stays
// for the Python scripts, and the calling test removes it.
Tone makeTone(int rate, const char* frequency, const char* seconds, const char* volume) {
    Tone tone;
    tone.path = testsupport::writeTempFile("");
    testsupport::runProgram({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-t", "f32", tone.path,
                             "synth", seconds, "sine", frequency, "vol", volume});
    std::ifstream file(tone.path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string data = bytes.str();
    tone.samples.resize(data.size() / 4);
    memcpy(tone.samples.data(), data.data(), tone.samples.size() * 4);
    return tone;
}

std::vector<float> parseLines(const std::string& text) {
    std::istringstream lines(text);
    std::vector<float> values;
    for (std::string line; std::getline(lines, line);)
        values.push_back(std::stof(line));
    return values;
}

// Runs the pitch changer over `input` as a channel does: asks how many input frames the next block of
// `blockFrames` needs, hands them over and collects the output.
std::vector<float> varispeed(AP_PitchChanger& pitch, const std::vector<float>& input, int blockFrames,
                             int blocks) {
    AudioProcessorOutputConfig out;
    pitch.Setup(AudioProcessorSetupData{1, 48000, blockFrames * 2}, out);
    std::vector<float> result;
    size_t used = 0;
    for (int b = 0; b < blocks; ++b) {
        // Asked anew for each block, since the demand varies: at scale 0.7, 256 output frames use
        // 179.2 input frames on average, so the whole counts must differ between blocks.
        const int need = pitch.GetNumInputFramesToOutput(blockFrames);
        // Processing is in place, so the buffer must hold the larger of input and output: at scale
        // 0.7 about 180 frames go in and 256 come out. The frame count is then set to the input
        // alone.
        AudioBuffer<float> block(std::max(need, blockFrames), 1);
        block.numFrames = need;
        // Past the end of the input come zeros. The comparison below does not get that far: 30
        // blocks of 256 at scale 2.0 use about 15360 of 24000 frames.
        for (int i = 0; i < need; ++i)
            block.data[i] = used + i < input.size() ? input[used + i] : 0.0f;
        used += static_cast<size_t>(need);
        AudioProcessData data{&block, false, nullptr};
        pitch.Process(data);
        EXPECT_EQ(block.numFrames, blockFrames);
        result.insert(result.end(), block.data, block.data + block.numFrames);
    }
    return result;
}

TEST(AP_PitchChangerTest, MatchesLinearInterpolationAtTheSameReadPositions) {
    const Tone tone = makeTone(48000, "440", "0.5", "0.8");
    for (float scale : {2.0f, 0.7f, 1.37f}) {
        SCOPED_TRACE(scale);
        AP_PitchChanger pitch;
        pitch.SetParameter(AP_PitchChanger::kFrequencyScale, scale);
        const std::vector<float> produced = varispeed(pitch, tone.samples, 256, 30);
        const std::vector<float> expected = parseLines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("AudioEngineMix/pitch_reference.py"), tone.path,
             std::to_string(scale), std::to_string(produced.size())}));
        ASSERT_EQ(produced.size(), expected.size());
        for (size_t i = 0; i < produced.size(); ++i)
            ASSERT_NEAR(produced[i], expected[i], 2e-6) << i;
    }
    std::remove(tone.path.c_str());
}

TEST(AP_PitchChangerTest, ScaleOnePassesThroughBitExactly) {
    const Tone tone = makeTone(48000, "440", "0.1", "0.8");
    AP_PitchChanger pitch;
    AudioProcessorOutputConfig out;
    pitch.Setup(AudioProcessorSetupData{1, 48000, 480}, out);
    EXPECT_EQ(pitch.GetNumInputFramesToOutput(480), 480);
    AudioBuffer<float> block(480, 1);
    memcpy(block.data, tone.samples.data(), 480 * sizeof(float));
    AudioProcessData data{&block, false, nullptr};
    pitch.Process(data);
    // memcmp compares bits, so even a 0.0 that turned into -0.0 fails, which float equality would
    // accept.
    EXPECT_EQ(memcmp(block.data, tone.samples.data(), 480 * sizeof(float)), 0);
    AudioBuffer<float> copy(480, 1);
    pitch.Process(data, copy); // the mixer's form copies
    EXPECT_EQ(copy.numFrames, 480);
    EXPECT_EQ(memcmp(copy.data, tone.samples.data(), 480 * sizeof(float)), 0);
    std::remove(tone.path.c_str());
}

TEST(AP_PitchChangerTest, ScaleIsClampedToItsRange) {
    const struct {
        float maximum; // 0: the default
        float asked;
        float stored;
    } cases[] = {{0, 0.05f, 0.1f}, {0, 20.0f, 8.0f}, {4.0f, 6.0f, 4.0f},
                 {0, 0.1f, 0.1f},  {0, 2.5f, 2.5f},  {0, -3.0f, 0.1f}};
    for (const auto& c : cases) {
        AP_PitchChanger pitch;
        if (c.maximum > 0)
            pitch.SetParameter(AP_PitchChanger::kMaxFrequencyScale, c.maximum);
        // The scale is set after the maximum so that it is clamped against it: 6.0 under a maximum
        // of 4.0 is stored as 4.0, while the default maximum turns 20.0 into 8.0. Negative
        // requests end at the lower bound, 0.1.
        pitch.SetParameter(AP_PitchChanger::kFrequencyScale, c.asked);
        EXPECT_FLOAT_EQ(pitch.GetParameter(AP_PitchChanger::kFrequencyScale), c.stored) << c.asked;
    }
    AP_PitchChanger pitch;
    EXPECT_EQ(pitch.GetParameter(1), 8.0f);
    EXPECT_EQ(pitch.GetParameter(2), 0.0f);
    EXPECT_EQ(pitch.GetParameterDefinition(1)->name, "MaxFrequencyScale");
    EXPECT_EQ(pitch.GetParameterDefinition(2), nullptr);
    EXPECT_EQ(pitch.GetName(), "PitchChanger");
}

TEST(AP_PitchChangerTest, OctaveUpConsumesTwoFramesPerFrame) {
    AP_PitchChanger pitch;
    pitch.SetParameter(0, 2.0f);
    AudioProcessorOutputConfig out;
    pitch.Setup(AudioProcessorSetupData{2, 48000, 64}, out);
    // Primed with one zero frame of two channels: 2 x 64 - 1 + 1 frames for the first block.
    EXPECT_EQ(pitch.GetNumInputFramesToOutput(64), 128);
    AudioBuffer<float> block(128, 2);
    // Rising values on the left and their negatives on the right give away a skipped frame or
    // swapped channels. Behind the priming zero they form the sequence 0 to 128, of which the last
    // output, k = 63, reads 126. The read positions are whole numbers, so the results can be
    // compared exactly.
    for (int i = 0; i < 128; ++i) {
        block.data[2 * i] = static_cast<float>(i + 1);
        block.data[2 * i + 1] = -static_cast<float>(i + 1);
    }
    AudioProcessData data{&block, false, nullptr};
    pitch.Process(data);
    ASSERT_EQ(block.numFrames, 64);
    for (int k = 0; k < 64; ++k) { // frame k reads the sequence 0, 1, 2, ... at position 2k
        EXPECT_EQ(block.data[2 * k], static_cast<float>(2 * k)) << k;
        EXPECT_EQ(block.data[2 * k + 1], -static_cast<float>(2 * k)) << k;
    }
}

TEST(AP_TremoloTest, GainFollowsTheCosine) {
    AP_Tremolo tremolo;
    AudioProcessorOutputConfig out;
    tremolo.Setup(AudioProcessorSetupData{1, 48000, 4}, out);
    AudioBuffer<float> block(3, 1);
    block.data[0] = block.data[1] = block.data[2] = 1.0f;
    AudioProcessData data{&block, false, nullptr};
    tremolo.Process(data);
    // Phase step per frame at the default 5 Hz. Pi goes through float because the second sample is
    // compared exactly, and another rounding could change its last bit. The phase advances before
    // use: frame 0 has one step, frame 1 two.
    const float step = static_cast<float>(5.0 * 2.0 * static_cast<double>(3.14159265358979323846f) / 48000.0);
    EXPECT_FLOAT_EQ(block.data[0], static_cast<float>(std::cos(2.0 * M_PI * 5.0 / 48000.0) * 0.25 + 1.0));
    EXPECT_EQ(block.data[1], std::cos(step + step) * 1.0f * 0.25f + 1.0f);

    tremolo.SetParameter(AP_Tremolo::kLfoDepth, 0.0f); // mono honours the depth
    tremolo.SetParameter(AP_Tremolo::kLfoRate, 12000.0f);
    tremolo.Setup(AudioProcessorSetupData{1, 48000, 4}, out);
    block.data[0] = 1.0f;
    tremolo.Process(data);
    EXPECT_EQ(block.data[0], 1.0f);

    AudioBuffer<float> stereo(1, 2); // stereo ignores it: a quarter turn per frame gives cos(pi/2) ~ 0
    stereo.data[0] = 2.0f;
    stereo.data[1] = -2.0f;
    // Setup restarts the phase. The mono frame above had already moved it by a quarter turn, so
    // without the restart the first stereo frame would land on pi and give 2.0 x 0.75 = 1.5.
    tremolo.Setup(AudioProcessorSetupData{2, 48000, 4}, out);
    AudioProcessData stereoData{&stereo, false, nullptr};
    tremolo.Process(stereoData);
    EXPECT_NEAR(stereo.data[0], 2.0f, 1e-6);
    stereo.data[0] = 1.0f;
    // No Setup comes between, so the phase runs on from the previous call. The depth is still 0;
    // if stereo honoured it, the gain would be 1.
    tremolo.Process(stereoData); // phase pi: gain 0.75
    EXPECT_NEAR(stereo.data[0], 0.75f, 1e-6);
    EXPECT_EQ(tremolo.GetParameter(0), 12000.0f);
    EXPECT_EQ(tremolo.GetParameterDefinition(0)->name, "LFO Rate");
}

// The expected outputs are the clipped input times 5: 0.004 stays below the threshold and gives
// 0.02, 0.006 is cut to 0.005 and gives 0.025. The input's sign is kept, and a negative threshold
// acts by its magnitude, so -0.005 also cuts 0.5 to 0.005.
TEST(AP_FuzzTest, ClipsAtTheThresholdAndAppliesTheGain) {
    const struct {
        float threshold;
        float in, out;
    } cases[] = {{0.005f, 0.0f, 0.0f},     {0.005f, 0.004f, 0.02f}, {0.005f, 0.006f, 0.025f},
                 {0.005f, -0.5f, -0.025f}, {-0.005f, 0.5f, 0.025f}, {-0.005f, -0.003f, -0.015f}};
    for (const auto& c : cases) {
        AP_Fuzz fuzz;
        fuzz.SetParameter(AP_Fuzz::kThreshold, c.threshold);
        AudioBuffer<float> block(1, 1);
        block.data[0] = c.in;
        AudioProcessData data{&block, false, nullptr};
        fuzz.Process(data);
        EXPECT_FLOAT_EQ(block.data[0], c.out) << c.threshold << " " << c.in;
    }
    AP_Fuzz disabled;
    disabled.EnableProcessing(false);
    AudioBuffer<float> block(1, 1);
    block.data[0] = 0.5f;
    AudioProcessData data{&block, false, nullptr};
    disabled.Process(data);
    EXPECT_EQ(block.data[0], 0.5f);
}

// Runs the meter over `samples` in blocks of 512 and returns every result pair.
std::vector<float> meter(AP_PeakRMS& peak, const std::vector<float>& samples, int channels) {
    AudioProcessorOutputConfig out;
    peak.Setup(AudioProcessorSetupData{channels, 48000, 512}, out);
    std::vector<float> results;
    AudioProcessorDataOut slot;
    const int frames = static_cast<int>(samples.size()) / channels;
    for (int at = 0; at < frames; at += 512) {
        const int n = std::min(512, frames - at);
        AudioBuffer<float> block(const_cast<float*>(samples.data()) + at * channels, n, channels);
        // A default window spans several blocks (2400 frames against 512), so many blocks finish
        // none. Clearing the slot keeps such a block from adding the previous block's results
        // again.
        slot.data.clear();
        AudioProcessData data{&block, false, &slot};
        peak.Process(data);
        results.insert(results.end(), slot.data.begin(), slot.data.end());
    }
    return results;
}

TEST(AP_PeakRMSTest, AgreesWithSoxStatsOnAStationaryTone) {
    const Tone tone = makeTone(48000, "1000", "1", "0.5");
    const std::vector<float> stats = parseLines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AudioEngineMix/sox_stats.py"), tone.path, "48000"}));
    ASSERT_EQ(stats.size(), 2u);
    AP_PeakRMS peak;
    const std::vector<float> results = meter(peak, tone.samples, 1);
    ASSERT_EQ(results.size(), 2u * 20); // twenty windows of 2400 frames
    // A window holds 50 whole periods of the 1000 Hz tone, so each has the same RMS as the full
    // second that sox measures.
    for (size_t i = 0; i < results.size(); i += 2) {
        EXPECT_NEAR(results[i], stats[0], 0.01) << i;         // RMS level
        // The reference peak is at 20 log10, twice the meter's value: for 0.5 about -6.02 against
        // -3.01.
        EXPECT_NEAR(results[i + 1], stats[1] / 2, 0.01) << i; // the peak, at 10 log10
    }
    std::remove(tone.path.c_str());
}

TEST(AP_PeakRMSTest, ConstantSilenceStereoAndTinyWindows) {
    AP_PeakRMS peak;
    // Two windows of 2400 frames, so four values. The RMS is 10 log10(0.5 x 0.5) = -6.0206, the
    // peak 10 log10(0.5) = -3.0103.
    std::vector<float> constant(4800, 0.5f);
    std::vector<float> results = meter(peak, constant, 1);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_NEAR(results[0], -6.0206, 1e-3);
    EXPECT_NEAR(results[1], -3.0103, 1e-3);

    // The logarithm of zero must come through as minus infinity, not as a floor value or NaN.
    results = meter(peak, std::vector<float>(2400, 0.0f), 1);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(results[1], -std::numeric_limits<float>::infinity());

    std::vector<float> stereo(4800); // left 0.5, right 0.25: mean square 0.5 x (0.25 + 0.0625)
    for (size_t i = 0; i < stereo.size(); i += 2) {
        stereo[i] = 0.5f;
        stereo[i + 1] = -0.25f;
    }
    // 4800 interleaved values are 2400 frames, one window, and both channels share one result
    // pair; the peak is the larger magnitude, 0.5 from the left.
    results = meter(peak, stereo, 2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NEAR(results[0], 10 * std::log10(0.15625), 1e-3);
    EXPECT_NEAR(results[1], 10 * std::log10(0.5), 1e-3);

    // 0.00001 x 48000 is 0.48, which would truncate to no frames at all. With one-frame windows,
    // ten samples give ten pairs, 20 values.
    peak.SetParameter(AP_PeakRMS::kFrameDurationSecs, 0.00001f); // below one frame: one frame
    EXPECT_EQ(peak.GetFramesPerWindow(), 1);
    results = meter(peak, std::vector<float>(10, 0.5f), 1);
    EXPECT_EQ(results.size(), 20u);
    peak.SetParameter(AP_PeakRMS::kFrameDurationSecs, 0.01f); // 479.99998 frames, truncated
    EXPECT_EQ(peak.GetFramesPerWindow(), 479);
    // 1/64 is exact in float, so 48000 / 64 gives 750 with nothing lost to truncation.
    peak.SetParameter(AP_PeakRMS::kFrameDurationSecs, 0.015625f);
    EXPECT_EQ(peak.GetFramesPerWindow(), 750);
}

} // namespace effectprocessorstest
