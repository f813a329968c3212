// One render callback of the mixer (48 kHz stereo, 512 frames) with eight channels of what a lesson plays at
// once: IMA ADPCM speech at 16 kHz and GSM speech at 8 kHz read through the own sound container's reader, two
// Opus streams through the "OVBR" reader, 16-bit sounds at 16 and 22.05 kHz; the channels resample to 48 kHz,
// two run the pitch changer, two the tremolo, two the level meter. The sources decode in the callback (a file
// source would decode the same bytes on the background thread), so the process's CPU time over 60 s of audio,
// divided by those 60 s, is the share of one CPU the audio costs. The GSM reader is also measured against a
// bare libgsm decode loop over the same frames.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <gsm.h>
}
#include <opus/opus.h>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"
#include "TestSupport/BytesStore.h"

#include "AudioEngineMix/Source/audio_processors/AP_PeakRMS.h"
#include "AudioEngineMix/Source/audio_processors/AP_Tremolo.h"
#include "AudioEngineMix/Source/core/AudioChannel.h"
#include "AudioEngineMix/Source/core/DspProcessor.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "AudioEngineMix/Source/core/Resampler_speex.h"
#include "AudioEngineMix/Source/data_sources/IAudioDataSource.h"
#include "AudioEngineMix/Source/data_sources/OpusAudioIO.h"
#include "AudioEngineMix/Source/data_sources/OpusVBRBlockIO.h"
#include "AudioEngineMix/Source/data_sources/orrindalAudioIO.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Storage/MemStorage.h"

namespace renderbench {

using namespace QXAudio;

constexpr int kRate = 48000;
constexpr int kFrames = 512;
constexpr int kSeconds = 60;
constexpr int kCallbacks = kRate * kSeconds / kFrames;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A speech-like signal: a gliding tone under a slow envelope.
int16_t speechSample(int i, int rate) {
    const double t = double(i) / rate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
    return int16_t(9000 * envelope * std::sin(2 * M_PI * (180 + 60 * std::sin(t)) * t));
}

// The own container ("AUDO", "ADPC", "GSMA"): header fields, padded to the data at offset 64.
std::string ownContainer(const char* sig, uint32_t rate, uint32_t decodedBytes, const std::string& data) {
    MemStorage s(true);
    s.WriteSig((unsigned(uint8_t(sig[0])) << 24) | (unsigned(uint8_t(sig[1])) << 16) |
               (unsigned(uint8_t(sig[2])) << 8) | unsigned(uint8_t(sig[3])));
    s.WriteSig(0x10005);
    s.WriteRaw("\0\0\0\0", 4);
    s << 0u;
    s.m_compactInts = false;
    s << uint16_t(1) << uint16_t(1) << rate << uint32_t(rate * 2) << uint16_t(2) << uint16_t(16)
      << uint16_t(0);
    s.m_compactInts = true;
    s << decodedBytes << uint32_t(64);
    std::string out(reinterpret_cast<const char*>(s.m_buffer.data()), s.m_buffer.size());
    out.resize(64, '\0');
    return out + data;
}

// GSM 06.10 frames of kSeconds of speech at 8 kHz, from libgsm's encoder.
const std::string& gsmFrames() {
    static const std::string frames = [] {
        gsm coder = gsm_create();
        std::string out;
        gsm_signal block[160];
        gsm_frame frame;
        for (int f = 0; f < kSeconds * 8000 / 160; ++f) {
            for (int i = 0; i < 160; ++i)
                block[i] = speechSample(f * 160 + i, 8000);
            gsm_encode(coder, block, frame);
            out.append(reinterpret_cast<const char*>(frame), sizeof frame);
        }
        gsm_destroy(coder);
        return out;
    }();
    return frames;
}

// IMA ADPCM codes for kSeconds at `rate` (two 4-bit codes a byte): the decoder's work does not depend on the
// codes, so a fixed pseudo-random sequence stands in for encoded speech.
std::string adpcmCodes(int rate) {
    std::string out(size_t(kSeconds * rate / 2), '\0');
    uint32_t x = 0x12345678u;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        // Small codes mostly, as speech gives, with a large one now and then.
        c = char(((x >> 24) & 0x33) | ((x >> 8) & 0x08 ? 0x80 : 0));
    }
    return out;
}

// Opus packets (VBR, 20 ms, stereo 48 kHz) of kSeconds of music-like sound, from libopus's encoder.
std::vector<std::string> opusPackets(int seed) {
    std::vector<std::string> packets;
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(kRate, 2, OPUS_APPLICATION_AUDIO, &error);
    std::vector<float> pcm(960 * 2);
    unsigned char packet[4000];
    for (int p = 0; p < kSeconds * 50; ++p) {
        for (int i = 0; i < 960; ++i) {
            const double t = (p * 960 + i) / double(kRate);
            pcm[size_t(2 * i)] = float(0.4 * std::sin(2 * M_PI * (220 + 30 * seed + 30 * std::sin(t)) * t));
            pcm[size_t(2 * i + 1)] =
                float(0.3 * std::sin(2 * M_PI * 330 * t) + 0.1 * std::sin(2 * M_PI * 2750 * t));
        }
        const int n = opus_encode_float(encoder, pcm.data(), 960, packet, sizeof packet);
        packets.emplace_back(reinterpret_cast<const char*>(packet), size_t(n > 0 ? n : 0));
    }
    opus_encoder_destroy(encoder);
    return packets;
}

// The "OVBR" container of `packets`.
std::string ovbrContainer(const std::vector<std::string>& packets) {
    std::string data;
    std::string ends;
    for (const std::string& p : packets) {
        data += p;
        const uint32_t end = uint32_t(data.size());
        for (int i = 0; i < 4; ++i)
            ends += char((end >> (8 * i)) & 0xFF);
    }
    auto i32c = [](int32_t v) {
        std::string out(1, char(127));
        for (int i = 0; i < 4; ++i)
            out += char((uint32_t(v) >> (8 * i)) & 0xFF);
        return out;
    };
    std::string header = std::string("OVBR") + std::string("\x00\x01\x00\x05", 4) + std::string(4, '\0') +
                         std::string(1, '\0') + std::string("\x02\x00", 2) + i32c(kRate) +
                         i32c(int32_t(data.size())) + i32c(int32_t(packets.size())) + ends;
    const uint32_t offset = uint32_t(header.size() + 5);
    header += char(0xFF);
    for (int i = 0; i < 4; ++i)
        header += char((offset >> (8 * i)) & 0xFF);
    return header + data;
}

// The sources' common answers.
class BenchSource : public IAudioDataSource {
public:
    explicit BenchSource(const AudioFormat& format) : m_format(format) {}
    QXString<char> GetDebugName() const override { return "render bench"; }
    bool IsValid() override { return true; }
    bool IsSharable() const override { return false; }
    DataSourceLocation GetBufferingType() const override { return kDataSourceLocationMemory; }
    void SetBufferingType(DataSourceLocation) override {}
    bool CanModifyFormat() const override { return false; }
    bool SetAudioFormat(const AudioFormat&) override { return false; }
    const AudioFormat* GetAudioFormat() const override { return &m_format; }
    bool HasFinished() override { return false; }
    void SetTimeRange(const AudioTimeRange&) override {}
    AudioTimeRange GetTimeRange() override { return {}; }
    float GetDuration() override { return float(kSeconds); }
    float GetSourceDuration() override { return float(kSeconds); }
    unsigned GetTotalSizeInBytes() override { return 0; }
    void SetNumTimesToPlay(unsigned) override {}
    unsigned GetNumTimesToPlay() const override { return 1; }
    bool ResetToBeginning() override { return true; }
    void OnAssignedChannel(IAudioEngine*, IAudioChannel*) override {}
    void OnUnassignedChannel(IAudioEngine*, IAudioChannel*) override {}
    void SeekToTime(float) override {}
    double GetTimePlayed() override { return 0.0; }

protected:
    AudioFormat m_format;
};

// Decodes through a reader into its own block as the channel asks; silence once the reader ends.
class DecodingSource : public BenchSource {
public:
    DecodingSource(std::unique_ptr<IAudioDataIO> reader, const AudioFormat& format)
        : BenchSource(format), m_reader(std::move(reader)), m_block(size_t(4096) * format.numChannels) {}
    unsigned GetAudioSamples(AudioBuffer<float>& buffer) override {
        const int channels = m_format.numChannels;
        unsigned frames = unsigned(std::min(buffer.numFrames, 4096));
        AudioBuffer<float> block(m_block.data(), int(frames), channels);
        if (m_ended || !m_reader->Read(&frames, &block) || frames == 0) {
            m_ended = true;
            frames = unsigned(std::min(buffer.numFrames, 4096));
            std::fill(m_block.begin(), m_block.begin() + size_t(frames) * channels, 0.0f);
        }
        buffer.WrapData(m_block.data(), int(frames), channels);
        m_delivered += frames;
        return frames;
    }
    bool ended() const { return m_ended; }
    // Seconds of the sound handed to the channel.
    double delivered() const { return double(m_delivered) / m_format.sampleRate; }

private:
    std::unique_ptr<IAudioDataIO> m_reader;
    std::vector<float> m_block;
    bool m_ended = false;
    uint64_t m_delivered = 0;
};

// A 16-bit sound held in memory (as a memory-buffered sound is), at its own rate, handed out in place.
class MemorySound : public BenchSource {
public:
    explicit MemorySound(int rate) : BenchSource(AudioFormat{rate, 4, 1, true, true}) {
        m_samples.resize(size_t(kSeconds + 1) * size_t(rate));
        for (size_t i = 0; i < m_samples.size(); ++i)
            m_samples[i] = speechSample(int(i), rate) / 32768.0f;
    }
    unsigned GetAudioSamples(AudioBuffer<float>& buffer) override {
        const size_t frames = std::min<size_t>(size_t(buffer.numFrames), m_samples.size() - m_position);
        buffer.WrapData(m_samples.data() + m_position, int(frames), 1);
        m_position = (m_position + frames) % m_samples.size();
        return unsigned(frames);
    }

private:
    std::vector<float> m_samples;
    size_t m_position = 0;
};

class BenchResamplers : public IResamplerCache {
public:
    RefCountedPtr<Resampler> GetResampler(int channels, unsigned in, unsigned out) override {
        return RefCountedPtr<Resampler>(new Resampler_speex(channels, in, out, 4));
    }
    void ReturnResampler(RefCountedPtr<Resampler>) override {}
    void DumpState() override {}
};

class BenchEngine : public IAudioEngine {
public:
    RefCountedPtr<IDataIOBuffer> CreateAudioDataBuffer(DataSourceLocation, unsigned) override {
        return nullptr;
    }
    RefCountedPtr<IDataIOBuffer> CreateAudioDataBuffer(const RefCountedPtr<IAudioDataSource>&,
                                                       DataSourceLocation, unsigned) override {
        return nullptr;
    }
    AudioBGServices* GetBGServices() override { return nullptr; }
    int GetMaxFramesPerBufferRequest() override { return kFrames; }
    bool startRecording(RefCountedPtr<IAudioDataSource_InputDevce>) override { return true; }
    void stopRecording(RefCountedPtr<IAudioDataSource_InputDevce>) override {}
};

// The sounds on an in-memory store on the default search path, for the run.
struct BenchSounds {
    BenchSounds() : store(testsupport::bytesStoreOnDefaultPath("renderBench")) {
        store->put("speech16.adpcm", ownContainer("ADPC", 16000, kSeconds * 16000 * 2, adpcmCodes(16000)), 1);
        store->put("speech22.adpcm", ownContainer("ADPC", 22050, kSeconds * 22050 * 2, adpcmCodes(22050)), 1);
        store->put("speech8.gsm",
                   ownContainer("GSMA", 8000, uint32_t(gsmFrames().size() / 33 * 320), gsmFrames()), 1);
        store->put("music1.opus", ovbrContainer(opusPackets(1)), 1);
        store->put("music2.opus", ovbrContainer(opusPackets(2)), 1);
    }
    ~BenchSounds() {
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(store.get());
    }
    CountedPointer<testsupport::BytesStore> store;
};

BenchSounds& sounds() {
    static BenchSounds made;
    return made;
}

std::unique_ptr<IAudioDataIO> openOwn(const char* name) {
    auto reader = std::make_unique<orrindalAudioIO>();
    if (!reader->OpenForReading(name))
        return nullptr;
    return reader;
}

std::unique_ptr<IAudioDataIO> openOpus(const char* name) {
    auto reader = std::make_unique<OpusVBRAudioIO>(new OpusVBRBlockIO);
    if (!reader->OpenForReading(name))
        return nullptr;
    return reader;
}

RefCountedPtr<IAudioDataSource> decoding(std::unique_ptr<IAudioDataIO> reader) {
    if (!reader)
        return nullptr;
    AudioFormat format;
    reader->GetAudioFormat(format);
    return RefCountedPtr<IAudioDataSource>(new DecodingSource(std::move(reader), format));
}

// The process's CPU time of the last run as a share of the audio it rendered (wall time would count the
// waits of a busy machine).
double g_cpuShare = -1;

void BM_RenderCallbackEightChannels(benchmark::State& state) {
    sounds();
    const AudioFormat format{kRate, 4, 2, true, true};
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchEngine engine;
        BenchResamplers resamplers;
        DspProcessor mixer(8, format, kFrames);
        mixer.SetMixerFormat(format);
        mixer.Start();
        struct Plan {
            RefCountedPtr<IAudioDataSource> source;
            float pitch;
            bool tremolo;
            bool meter;
        };
        std::vector<Plan> plans = {
            {decoding(openOwn("speech16.adpcm")), 1.0f, false, true},
            {decoding(openOwn("speech22.adpcm")), 0.8f, false, false},
            {decoding(openOwn("speech8.gsm")), 1.0f, false, true},
            {decoding(openOpus("music1.opus")), 1.0f, true, false},
            {decoding(openOpus("music2.opus")), 1.0f, false, false},
            {RefCountedPtr<IAudioDataSource>(new MemorySound(16000)), 1.25f, false, false},
            {RefCountedPtr<IAudioDataSource>(new MemorySound(22050)), 1.0f, true, false},
            {RefCountedPtr<IAudioDataSource>(new MemorySound(kRate)), 1.0f, false, false},
        };
        std::vector<RefCountedPtr<AudioChannel>> channels;
        bool ready = true;
        for (size_t i = 0; i < plans.size(); ++i) {
            ready = ready && plans[i].source;
            if (!ready)
                break;
            channels.emplace_back(new AudioChannel(&resamplers, format, unsigned(i), unsigned(i), &mixer));
            if (plans[i].tremolo)
                channels.back()->AddAudioProcessor(RefCountedPtr<IAudioProcessor>(new AP_Tremolo));
            if (plans[i].meter) {
                RefCountedPtr<IAudioProcessor> meter(new AP_PeakRMS);
                meter->SetParameter(AP_PeakRMS::kFrameDurationSecs, 0.05f);
                channels.back()->AddAudioProcessor(meter);
            }
            ChannelParameters parameters;
            parameters.volume = 0.5f;
            parameters.pan = (int(i) % 5 - 2) / 2.0f;
            parameters.pitchScaleFactor = plans[i].pitch;
            channels.back()->assignAndPlay(&engine, plans[i].source, &parameters);
        }
        if (!ready) {
            state.SkipWithError("a sound did not open");
            return;
        }
        AudioBuffer<float> out(kFrames, 2);
        RefCountedPtr<DspCommand> command;
        const double start = processCpuSeconds();
        state.ResumeTiming();
        for (int c = 0; c < kCallbacks; ++c) {
            unsigned frames = kFrames, flags = 0;
            mixer.Process(out, frames, flags);
            benchmark::DoNotOptimize(out.data);
        }
        state.PauseTiming();
        cpu += processCpuSeconds() - start;
        // Every decoded sound was read for the whole run (the slowest plays at 0.8 of its rate).
        for (size_t i = 0; i < 5; ++i) {
            const auto* decoded = static_cast<DecodingSource*>(plans[i].source.get());
            if (decoded->ended() || decoded->delivered() < 0.75 * kSeconds)
                state.SkipWithError("a decoded sound was not played for the whole run");
        }
        for (auto& channel : channels)
            channel->Stop();
        unsigned frames = kFrames, flags = 0;
        mixer.Process(out, frames, flags);
        mixer.Process(out, frames, flags);
        while (mixer.GetNextNotificaton(command)) {
        }
        state.ResumeTiming();
    }
    g_cpuShare = cpu / double(state.iterations()) / kSeconds * 100.0;
    state.counters["cpu_share_percent"] = g_cpuShare;
    state.counters["us_per_callback"] = cpu / double(state.iterations()) / kCallbacks * 1e6;
}

// The GSM speech read through the own reader into float blocks of 512 frames, against libgsm's decode loop
// over the same frames into 16-bit samples.
void BM_GsmReader(benchmark::State& state) {
    sounds();
    std::vector<float> block(kFrames);
    for (auto _ : state) {
        orrindalAudioIO reader;
        if (!reader.OpenForReading("speech8.gsm")) {
            state.SkipWithError("the GSM sound did not open");
            return;
        }
        unsigned left = reader.GetNumberOfFrames();
        while (left > 0) {
            unsigned frames = std::min<unsigned>(left, kFrames);
            AudioBuffer<float> buffer(block.data(), int(frames), 1);
            if (!reader.Read(&frames, &buffer) || frames == 0)
                break;
            left -= frames;
        }
        benchmark::DoNotOptimize(block.data());
    }
}

void BM_GsmDecodeLoop(benchmark::State& state) {
    const std::string& frames = gsmFrames();
    gsm_signal samples[160];
    for (auto _ : state) {
        gsm coder = gsm_create();
        for (size_t at = 0; at + 33 <= frames.size(); at += 33)
            gsm_decode(coder, reinterpret_cast<gsm_byte*>(const_cast<char*>(frames.data() + at)), samples);
        gsm_destroy(coder);
        benchmark::DoNotOptimize(samples);
    }
}

BENCHMARK(BM_RenderCallbackEightChannels)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsmReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsmDecodeLoop)->Unit(benchmark::kMillisecond);
const benchratio::Pair gsmPair("BM_GsmReader", "BM_GsmDecodeLoop");

void printRenderShare(const benchratio::Times&) {
    if (g_cpuShare >= 0)
        std::printf(
            "render callback, 8 channels: %.2f%% of one CPU (%.1f us of CPU per 512-frame callback; target "
            "5%%: %s)\n",
            g_cpuShare, g_cpuShare / 100.0 * kSeconds * 1e6 / kCallbacks, g_cpuShare < 5 ? "met" : "missed");
}
const benchratio::Report renderReport(&printRenderShare);

} // namespace renderbench
