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
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/SpeechBenchWorld.h"
#include "Support/BenchRatios.h"

namespace {

using namespace QXAudio;
using namespace speechbench;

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
