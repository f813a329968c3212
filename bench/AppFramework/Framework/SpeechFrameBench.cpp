// One frame of 20 speaking audio tracks, each with a ".pho" file of 2,000 phonemes and a ".tms" file of 500
// words at a speaking pace, the tracks spread over the whole line, each channel's time played moving 16 ms a
// frame: the tracks publish the viseme, mouth position and
// word spoken and switch their actors' mouths. Paired with bare phoneme and word lookups (hinted phoneme
// scan, word scan from the start) on the same files at the same times.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AudioEngineMix/Source/backends/AudioBackend_NULL.h"
#include "AudioEngineMix/Source/core/AudioChannel.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Support/BenchRatios.h"
#include "TestSupport/BytesStore.h"
#include "Utils/Storage/MemStorage.h"

namespace {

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
const unsigned kSpeechCodes[] = {0x6F, 0x6E,     0x259, 0x70, 0x251, 0x61,
                                 0x74, 0x61026A, 0x6D,  0xF0, 0x25B, 0x77};

std::string speechBytes(const MemStorage& s) {
    return std::string(reinterpret_cast<const char*>(s.m_buffer.data()), s.m_buffer.size());
}

std::string speechPhonemes() {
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

std::string speechWords() {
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
std::string speechSound() {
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

class SpeechBenchHost : public NodeRuntimeHost {
public:
    explicit SpeechBenchHost(QXAudioEngine* engine) : m_engine(engine) { NodeRuntimeHost::install(this); }
    ~SpeechBenchHost() override { NodeRuntimeHost::install(nullptr); }
    bool HasMethod(const QXString<char>*, const FileBase*) override { return false; }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const std::vector<IVariant>&,
                          bool) override {
        return IVariant();
    }
    void NodeInputDisabled(ISceneGNode*) override {}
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

void BM_SpeechFrameTwentyTracks(benchmark::State& state) {
    SpeechBenchFiles files;
    double clock = 0.0;
    SpeechBenchEngine engine(&clock);
    SpeechBenchHost host(&engine);
    MGroup stage("Stage");
    stage.onActiveTraversal(true);
    std::vector<IAudioTrack2*> tracks;
    for (int i = 0; i < kSpeechTracks; ++i) {
        auto* actor = new MGroup("Actor");
        auto* mouth = new ISwitchNode("Mouth");
        for (int m = 0; m < 6; ++m)
            mouth->InsertChild(new MGroup("Shape"), -1);
        actor->InsertChild(mouth, -1);
        stage.InsertChild(actor, -1);
        auto* track = new IAudioTrack2("Speech");
        track->SetFile("speech", 1);
        track->OrFlags(IAudioTrack2::kPcmSound | IAudioTrack2::kHasPhonemes | IAudioTrack2::kHasWords);
        track->SetActor(actor);
        stage.InsertChild(track, -1);
        track->UpdateTraversal(IUpdateContext());
        if (track->GetChannel() == nullptr) {
            state.SkipWithError("a track got no channel");
            return;
        }
        if (track->GetNumTimedPhonemes() != kSpeechPhonemes || track->GetNumTimedWords() != kSpeechWords) {
            state.SkipWithError("a track did not read its speech files");
            return;
        }
        tracks.push_back(track);
    }
    const IUpdateContext ctx;
    int frame = 0;
    for (auto _ : state) {
        clock = double(frame * kSpeechFrameMs) / 1000.0;
        for (IAudioTrack2* track : tracks)
            track->UpdateTraversal(ctx);
        ++frame;
    }
    benchmark::DoNotOptimize(tracks.front()->GetMouthPos());
    stage.RemoveChildren();
}

void BM_SpeechBareLookups(benchmark::State& state) {
    SpeechBenchFiles files;
    std::vector<PhonemeTrack> phonemes(kSpeechTracks);
    std::vector<WordTrack> words(kSpeechTracks);
    for (int i = 0; i < kSpeechTracks; ++i) {
        phonemes[size_t(i)].Open(FileVer("speech.pho", 1, 0));
        words[size_t(i)].Open(FileVer("speech.tms", 1, 0));
    }
    std::vector<unsigned> hints(kSpeechTracks, 0);
    unsigned sum = 0;
    int frame = 0;
    for (auto _ : state) {
        const double clock = double(frame * kSpeechFrameMs) / 1000.0;
        for (int i = 0; i < kSpeechTracks; ++i) {
            const auto ms = unsigned((clock + i * kSpeechStaggerSeconds) * 1000.0);
            unsigned index = 0;
            sum += phonemes[size_t(i)].GetPhonemeAtTime(ms, &hints[size_t(i)]);
            sum += unsigned(words[size_t(i)].GetWordAtTime(ms, index).size()) + index;
        }
        ++frame;
    }
    benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_SpeechFrameTwentyTracks)->Iterations(kSpeechFrames);
BENCHMARK(BM_SpeechBareLookups)->Iterations(kSpeechFrames);
const benchratio::Pair speechBenchPair("BM_SpeechFrameTwentyTracks/iterations:600",
                                       "BM_SpeechBareLookups/iterations:600");

} // namespace
