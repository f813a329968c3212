// 60 s of 48 kHz stereo through AP_Writer (the render thread's copy into the ring, the background thread's
// conversion and file output, completion) against one loop converting the same floats to 16-bit samples and
// writing them with fwrite, in the same run. A block the ring cannot take yet is offered again.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

#include "AudioEngineMix/Source/audio_processors/AP_Writer.h"
#include "AudioEngineMix/Source/core/AudioBGServices.h"
#include "AudioEngineMix/Source/writers/AudioWriter_Wav.h"

namespace {

using namespace QXAudio;

constexpr int kWriterRate = 48000;
constexpr int kWriterSeconds = 60;
constexpr int kWriterBlock = 512;
// 48000 * 60 / 512 is exactly 5625, so the integer division drops nothing and both benchmarks
// handle the full 60 s.
constexpr int kWriterBlocks = kWriterRate * kWriterSeconds / kWriterBlock;

// One interleaved stereo block of 1024 floats, built on the first call and reused for every block
// of both benchmarks. The values climb from -1.0 (i = 0) through 0.0 (i = 100) to 0.99 (i = 199)
// and then start over, so they stay within [-1, 1).
const std::vector<float>& writerBlock() {
    static const std::vector<float> samples = [] {
        std::vector<float> s(kWriterBlock * 2);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
        return s;
    }();
    return samples;
}

std::string writerBenchDirectory() {
    static const std::string directory = [] {
        std::string patternText = benchsupport::tmpDir() + "/orrindal_writer_bench_XXXXXX";
        // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
        // writable buffer. If it fails, the files go to /tmp.
        char* pattern = patternText.data();
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return directory;
}

void BM_WriterThroughAPWriter(benchmark::State& state) {
    AudioWriter_Wav::SetRecordingDirectory(writerBenchDirectory().c_str());
    AudioBGServices services(1000);
    std::vector<float> samples = writerBlock();
    for (auto _ : state) {
        RefCountedPtr<AudioWriter_Wav> writer(new AudioWriter_Wav(&services));
        AP_Writer processor("bench", false, RefCountedPtr<IAudioWriter>(writer));
        AudioProcessorSetupData setup{2, kWriterRate, kWriterBlock};
        AudioProcessorOutputConfig out;
        processor.Setup(setup, out);
        AudioBuffer<float> block(samples.data(), kWriterBlock, 2);
        // Blocks go straight to the writer; of the processor, only Setup before the loop and
        // OnRemoved after it are called here.
        for (int i = 0; i < kWriterBlocks; ++i)
            while (!writer->WriteSamples(block, kWriterBlock)) // the ring is full: the background catches up
                std::this_thread::yield();
        // The wait for IsClosed after this call keeps the background thread's remaining work
        // inside the timed iteration; without it only the hand-over into the ring would be
        // measured.
        processor.OnRemoved();
        while (!writer->IsClosed())
            std::this_thread::yield();
    }
    services.Shutdown();
    std::remove((writerBenchDirectory() + "/bench.wav").c_str());
}

void BM_WriterConvertAndFwrite(benchmark::State& state) {
    const std::vector<float>& samples = writerBlock();
    const std::string path = writerBenchDirectory() + "/reference.raw";
    std::vector<int16_t> converted(samples.size());
    for (auto _ : state) {
        FILE* file = fopen(path.c_str(), "wb");
        // Zeros fill the header's place, so each pass writes 44 + 5625 * 1024 * 2 = 11,520,044
        // bytes.
        unsigned char header[44] = {};
        fwrite(header, 1, sizeof header, file);
        for (int i = 0; i < kWriterBlocks; ++i) {
            // The writer's own ConvertSample is used, so the work per sample is the same on both
            // sides of the ratio.
            for (size_t k = 0; k < samples.size(); ++k)
                converted[k] = AudioWriter_Wav::ConvertSample(samples[k]);
            fwrite(converted.data(), 2, converted.size(), file);
        }
        // Closing inside the loop makes the flush of stdio's buffer part of the measured time.
        fclose(file);
    }
    std::remove(path.c_str());
}

} // namespace

// Wall time is what counts, since much of the work runs on another thread. UseRealTime also adds
// the "/real_time" suffix that the pair's names below must carry.
BENCHMARK(BM_WriterThroughAPWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriterConvertAndFwrite)->Unit(benchmark::kMillisecond)->UseRealTime();
const benchratio::Pair writerPair("BM_WriterThroughAPWriter/real_time",
                                  "BM_WriterConvertAndFwrite/real_time");
