// A script asking each of 20 speaking audio tracks for its current phoneme every frame, through CallNative and
// AudioTrack._getCurrentPhoneme (receiver resolved through the handle table, the track's hinted lookup at its
// channel's time), against a binary search over the same 2,000 entries at the same times, in the same run.
#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/SpeechBenchWorld.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "Interp/Machine/Interpreter.h"
#include "Support/BenchRatios.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

using namespace speechbench;

// Compares phoneme lookup through the native call with a plain binary search, one lookup per track
// per frame. The script side starts real tracks under an active stage, keeps their handles, then
// moves a shared clock forward and calls the native once per handle. The reference keeps a sorted
// list per track and needs its time worked out by hand: frameMs converts the frame to seconds,
// adds kSpeechStaggerSeconds for each track number, and truncates to whole milliseconds. Both
// loops add up the codes they find, so the lookups stay in use.
unsigned frameMs(int frame, int track) {
    return unsigned((double(frame * kSpeechFrameMs) / 1000.0 + track * kSpeechStaggerSeconds) * 1000.0);
}

void BM_ScriptCurrentPhonemeTwentyTracks(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    SpeechBenchFiles files;
    // The engine is given the address of this variable, so it is declared before the engine and
    // outlives it. Writing to it in the loop is what moves time.
    double clock = 0.0;
    SpeechBenchEngine engine(&clock);
    SpeechBenchHost host(&engine);
    Interpreter machine;
    NativeInterface& bridge = *machine.m_native;
    MGroup stage("Stage");
    stage.onActiveTraversal(true);
    std::vector<int32_t> handles;
    for (int i = 0; i < kSpeechTracks; ++i) {
        auto* track = new IAudioTrack2("Speech");
        track->SetFile("speech", 1);
        track->OrFlags(IAudioTrack2::kPcmSound | IAudioTrack2::kHasPhonemes);
        stage.InsertChild(track, -1);
        // The file and flags are set before this traversal, after which the track must have a
        // channel and its full list of phonemes. Without that check the loop could time lookups
        // that have nothing to find.
        track->UpdateTraversal(IUpdateContext());
        if (track->GetChannel() == nullptr || track->GetNumTimedPhonemes() != kSpeechPhonemes) {
            state.SkipWithError("a track did not start with its phonemes");
            return;
        }
        handles.push_back(bridge.m_resources.getHandle(track, ScriptHandles::kNode));
    }
    const QXString<char>* cls = UniqueString::Get("com.orrindal.AudioTrack");
    const QXString<char>* method = UniqueString::Get("_getCurrentPhoneme");
    const QXString<char>* signature = UniqueString::Get("(I)I");
    constexpr uint32_t base = 16;
    // The loop writes the argument straight into slot 16, so the stack must have room there first.
    machine.GrowStack(base, 4, 0);
    uint64_t sum = 0;
    int frame = 0;
    for (auto _ : state) {
        clock = double(frame * kSpeechFrameMs) / 1000.0;
        for (int32_t handle : handles) {
            // The same slot carries the argument in and the result out, so the handle has to be
            // stored again before every call.
            machine.m_stack[base] = uint32_t(handle);
            bridge.CallNative(base, cls, method, machine.m_handles, 1, signature, 1);
            sum += machine.m_stack[base];
        }
        ++frame;
    }
    benchmark::DoNotOptimize(sum);
    // The tracks leave the stage while the engine, host and interpreter still exist.
    stage.RemoveChildren();
}

void BM_BinarySearchPhonemes(benchmark::State& state) {
    std::vector<QXAudio::TimedLong> entries;
    // Entry i covers the time from i * kSpeechPhonemeMs up to, but not including, the start of
    // entry i + 1. The list is therefore sorted by start time, which the binary search relies on.
    for (int i = 0; i < kSpeechPhonemes; ++i)
        entries.push_back({kSpeechCodes[size_t(i) % (sizeof(kSpeechCodes) / sizeof(kSpeechCodes[0]))],
                           uint32_t(i * kSpeechPhonemeMs), uint32_t((i + 1) * kSpeechPhonemeMs)});
    const std::vector<std::vector<QXAudio::TimedLong>> tracks(kSpeechTracks, entries);
    uint64_t sum = 0;
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSpeechTracks; ++i) {
            const auto& list = tracks[size_t(i)];
            const unsigned ms = frameMs(frame, i);
            // This finds the first entry starting after ms, so the candidate is the one before it.
            // With starts 0, P and 2P and ms = P, it points at the third entry and the second is
            // used. An iterator at the beginning means no entry has started, and the endTime test
            // rejects a time past the candidate's end.
            auto it = std::upper_bound(list.begin(), list.end(), ms,
                                       [](unsigned t, const QXAudio::TimedLong& e) { return t < e.startTime; });
            if (it != list.begin() && ms < (it - 1)->endTime)
                sum += (it - 1)->value;
        }
        ++frame;
    }
    benchmark::DoNotOptimize(sum);
}

// 600 frames cover each track's share of its line once. One run is short: on a busy machine, compare the
// medians of --benchmark_repetitions=15 as well.
BENCHMARK(BM_ScriptCurrentPhonemeTwentyTracks)->Iterations(kSpeechFrames);
BENCHMARK(BM_BinarySearchPhonemes)->Iterations(kSpeechFrames);
// Iterations() adds its count to the benchmark's name, so the 600 in these names must change
// together with kSpeechFrames.
const benchratio::Pair phonemeNativePair("BM_ScriptCurrentPhonemeTwentyTracks/iterations:600",
                                         "BM_BinarySearchPhonemes/iterations:600");

} // namespace
