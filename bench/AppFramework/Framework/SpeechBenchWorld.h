// What the speech benchmarks share: 20 tracks' worth of speech files (a ".pho" of 2,000 phonemes and a ".tms"
// of 500 words at a speaking pace, a short PCM sound) in a store on the default path, and an engine over the
// silent backend whose channels' time played is the benchmark's clock, staggered by the channel's number.
#pragma once

#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AudioEngineMix/Source/backends/AudioBackend_NULL.h"
#include "AudioEngineMix/Source/core/AudioChannel.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "TestSupport/BytesStore.h"
#include "Utils/Storage/MemStorage.h"

namespace speechbench {

using namespace QXAudio;

constexpr int kSpeechTracks = 20;
constexpr int kSpeechPhonemes = 2000;
constexpr int kSpeechWords = 500;
// Speech pace: 80 ms a phoneme, 320 ms a word, so both files cover 160 s.
constexpr int kSpeechPhonemeMs = 80;
constexpr int kSpeechWordMs = 320;
constexpr int kSpeechFrameMs = 16;
constexpr int kSpeechFrames = 600;
// Track i is i times this far into its line, so that the tracks together sample the whole files (the 600
// frames, 9.6 s, stay inside each track's share).
constexpr double kSpeechStaggerSeconds = 7.5;
inline const unsigned kSpeechCodes[] = {0x6F, 0x6E,     0x259, 0x70, 0x251, 0x61,
                                 0x74, 0x61026A, 0x6D,  0xF0, 0x25B, 0x77};

inline std::string speechBytes(const MemStorage& s) {
    return std::string(reinterpret_cast<const char*>(s.m_buffer.data()), s.m_buffer.size());
}

inline std::string speechPhonemes() {
    MemStorage s(true);
    s.WriteRaw("PHOS", 4);
    s.WriteSig(0x10005);
    s.WriteRaw("\0\0\0\0", 4);
    s << uint32_t(kSpeechPhonemes);
    for (int i = 0; i < kSpeechPhonemes; ++i)
        s << uint32_t(i * kSpeechPhonemeMs) << uint32_t((i + 1) * kSpeechPhonemeMs)
          << uint32_t(kSpeechCodes[i % (sizeof(kSpeechCodes) / sizeof(kSpeechCodes[0]))]);
    return speechBytes(s);
}

inline std::string speechWords() {
    MemStorage s(true);
    s.WriteRaw("TMSS", 4);
    s.WriteSig(0x10005);
    s.WriteRaw("\0\0\0\0", 4);
    s << uint32_t(kSpeechWords);
    for (int i = 0; i < kSpeechWords; ++i)
        s << uint32_t(i * kSpeechWordMs) << uint32_t((i + 1) * kSpeechWordMs)
          << QXString<char>("word" + std::to_string(i));
    return speechBytes(s);
}

// A short own-container PCM sound (the frames never play: the channels' clocks are set by the benchmark): the
// header's format block has fixed-width fields, the counts around it are compact.
inline std::string speechSound() {
    const uint32_t rate = 22050;
    const std::string samples(rate * 2 / 10, '\0');
    auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    MemStorage head(true);
    head.WriteRaw("AUDO", 4);
    head.WriteSig(0x10005);
    head.WriteRaw("\0\0\0\0", 4);
    head << uint32_t(0);
    std::string bytes = speechBytes(head) + le(1, 2) + le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) +
                        le(16, 2) + le(0, 2);
    MemStorage counts(true);
    counts << uint32_t(samples.size()) << uint32_t(64);
    bytes += speechBytes(counts);
    bytes.resize(64, '\0');
    return bytes + samples;
}

// Channels whose time played is the benchmark's clock, staggered by the channel's number.
class SpeechBenchChannel : public AudioChannel {
public:
    SpeechBenchChannel(IResamplerCache* cache, const AudioFormat& format, unsigned id, DspProcessor* mixer,
                       const double* clock)
        : AudioChannel(cache, format, id, id, mixer), m_clock(clock), m_offset(id * kSpeechStaggerSeconds) {}
    double GetTimePlayed() override { return *m_clock + m_offset; }
    bool IsPlaying() const override { return true; }

private:
    const double* m_clock;
    double m_offset;
};

class SpeechBenchEngine : public QXAudioEngine {
public:
    explicit SpeechBenchEngine(const double* clock) : m_clock(clock) {
        RefCountedPtr<IAudioBackend> backend(new AudioBackend_NULL());
        AudioEngineConfiguration config;
        config.numOutputBuses = kSpeechTracks;
        Initialize(backend, config);
    }
    ~SpeechBenchEngine() override { Shutdown(); }

protected:
    RefCountedPtr<IAudioChannel> createChannel(unsigned id) override {
        return new SpeechBenchChannel(GetResamplerCache(), GetMixFormat(), id, GetDspProcessor(), m_clock);
    }

private:
    const double* m_clock;
};

class SpeechBenchHost : public NullRuntimeHost {
public:
    explicit SpeechBenchHost(QXAudioEngine* engine) : m_engine(engine) { NodeRuntimeHost::install(this); }
    ~SpeechBenchHost() override { NodeRuntimeHost::install(nullptr); }
    QXAudioEngine* GetAudioEngine() override { return m_engine; }

private:
    QXAudioEngine* m_engine;
};

// The files in a store on the default path, for the lifetime of one benchmark.
struct SpeechBenchFiles {
    SpeechBenchFiles() : store(testsupport::bytesStoreOnDefaultPath("speechBench")) {
        store->put("speech.pho", speechPhonemes(), 1);
        store->put("speech.tms", speechWords(), 1);
        store->put("speech.pcm", speechSound(), 1);
    }
    ~SpeechBenchFiles() {
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(store.get());
    }
    CountedPointer<testsupport::BytesStore> store;
};

} // namespace speechbench
