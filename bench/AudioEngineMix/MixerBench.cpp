// The mixer: 64 channels of 48 kHz mono memory sources mixed to stereo in 512-frame callbacks, 60 s of audio
// per iteration (the time divided by 60 s is the share of one core), against a bare loop that adds 64 mono
// blocks into a stereo block with fixed gains. And the command queue: two threads passing
// RefCountedPtr<DspCommand> through our SPSC queue, against boost::lockfree::spsc_queue of the same element.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>

#include "Support/BenchRatios.h"

#include "AudioEngineMix/Source/Api/SpscQueue.h"
#include "AudioEngineMix/Source/core/AudioChannel.h"
#include "AudioEngineMix/Source/core/DspProcessor.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "AudioEngineMix/Source/data_sources/IAudioDataSource.h"

namespace {

using namespace QXAudio;

// Runs two comparisons: a full mixer against a bare mixing loop, and a command queue against
// Boost's. For the mixer, `BenchEngine` and `LoopingMemorySource` supply the least a channel
// needs, so that the time goes into mixing rather than loading or decoding. For the queues,
// `passCommands` runs the same producer and consumer loops over either one through two callables.
// The report and the pairs look results up by their full registered names, including the suffixes
// the benchmark library adds.
constexpr int kMixChannels = 64;
constexpr int kMixRate = 48000;
constexpr int kMixFrames = 512;
constexpr int kMixSeconds = 60;
// Divides evenly: 2,880,000 frames / 512 = 5625 callbacks, so an iteration covers exactly 60 s.
constexpr int kMixCallbacks = kMixRate * kMixSeconds / kMixFrames;

// One second of a sine, shared by every source.
const std::vector<float>& benchSine() {
    // Built once, on first use. A 440 Hz tone completes 440 whole cycles in the second, so jumping
    // from the last sample back to the first makes no break.
    static const std::vector<float> samples = [] {
        std::vector<float> s(kMixRate);
        for (int i = 0; i < kMixRate; ++i)
            s[i] = 0.1f * std::sin(2.0f * 3.14159265f * 440.0f * i / kMixRate);
        return s;
    }();
    return samples;
}

// A memory source that loops over the shared second without end.
class LoopingMemorySource : public IAudioDataSource {
public:
    explicit LoopingMemorySource(size_t offset) : m_position(offset % benchSine().size()) {}
    QXString<char> GetDebugName() const override { return "LoopingMemorySource"; }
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
    float GetDuration() override { return 1.0f; }
    float GetSourceDuration() override { return 1.0f; }
    unsigned GetTotalSizeInBytes() override { return kMixRate * 4; }
    void SetNumTimesToPlay(unsigned) override {}
    unsigned GetNumTimesToPlay() const override { return 0; }
    bool ResetToBeginning() override { return true; }
    void OnAssignedChannel(IAudioEngine*, IAudioChannel*) override {}
    void OnUnassignedChannel(IAudioEngine*, IAudioChannel*) override {}
    void SeekToTime(float) override {}
    // Lends a pointer into the shared samples instead of copying, so the caller must not write
    // through it. `numFrames` holds the wanted count on entry and the delivered count on return. A
    // block stops at the end of the second: from position 47,616 a request for 512 frames yields
    // 384, and the next one starts at 0.
    unsigned GetAudioSamples(AudioBuffer<float>& buffer) override {
        const std::vector<float>& s = benchSine();
        const size_t frames = std::min<size_t>(static_cast<size_t>(buffer.numFrames), s.size() - m_position);
        buffer.data = const_cast<float*>(s.data()) + m_position;
        buffer.numChannels = 1;
        buffer.numFrames = static_cast<int>(frames);
        m_position = (m_position + frames) % s.size();
        return static_cast<unsigned>(frames);
    }
    double GetTimePlayed() override { return 0.0; }

private:
    AudioFormat m_format{kMixRate, 4, 1, true, true};
    size_t m_position;
};

// Returns null for every buffer and for the background services, so a source used with it must
// bring its own samples. The largest request equals the block size of the callbacks.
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
    int GetMaxFramesPerBufferRequest() override { return kMixFrames; }
    bool startRecording(RefCountedPtr<IAudioDataSource_InputDevce>) override { return true; }
    void stopRecording(RefCountedPtr<IAudioDataSource_InputDevce>) override {}
};

void BM_MixerSixtyFourChannels(benchmark::State& state) {
    const AudioFormat format{kMixRate, 4, 2, true, true};
    for (auto _ : state) {
        // Building the mixer and its channels is kept out of the measured time.
        state.PauseTiming();
        // The engine and the mixer are declared before the channels, so they are destroyed after
        // the channels that were given pointers to them.
        BenchEngine engine;
        DspProcessor mixer(kMixChannels, format, kMixFrames);
        mixer.SetMixerFormat(format);
        mixer.Start();
        std::vector<RefCountedPtr<AudioChannel>> channels;
        for (int i = 0; i < kMixChannels; ++i) {
            channels.emplace_back(new AudioChannel(nullptr, format, i, i, &mixer));
            ChannelParameters parameters;
            parameters.volume = 0.5f;
            // Spreads the channels over nine positions from -1 to 1 in steps of 0.25: i = 0 gives
            // -1, i = 4 gives 0 and i = 8 gives 1.
            parameters.pan = (i % 9 - 4) / 4.0f;
            channels.back()->assignAndPlay(
                &engine, RefCountedPtr<IAudioDataSource>(new LoopingMemorySource(i * 97)), &parameters);
        }
        AudioBuffer<float> out(kMixFrames, 2);
        state.ResumeTiming();
        for (int c = 0; c < kMixCallbacks; ++c) {
            // Both values are set afresh for each callback, so nothing carries over from the
            // previous one.
            unsigned frames = kMixFrames, flags = 0;
            mixer.Process(out, frames, flags);
            benchmark::DoNotOptimize(out.data);
        }
        state.PauseTiming();
        // Stopping the channels, running two more blocks and emptying the notifications all happen
        // while the clock is paused, before the locals are destroyed at the end of the iteration.
        for (auto& channel : channels)
            channel->Stop();
        unsigned frames = kMixFrames, flags = 0;
        mixer.Process(out, frames, flags);
        mixer.Process(out, frames, flags);
        RefCountedPtr<DspCommand> command;
        while (mixer.GetNextNotificaton(command)) {
        }
        state.ResumeTiming();
    }
}

void BM_MixReferenceLoop(benchmark::State& state) {
    const std::vector<float>& s = benchSine();
    std::vector<float> out(kMixFrames * 2);
    for (auto _ : state) {
        size_t position[kMixChannels];
        // Starts each channel at the same offset as its source in the mixer benchmark.
        for (int i = 0; i < kMixChannels; ++i)
            position[i] = (i * 97) % s.size();
        for (int c = 0; c < kMixCallbacks; ++c) {
            std::fill(out.begin(), out.end(), 0.0f);
            for (int i = 0; i < kMixChannels; ++i) {
                // The nine positions turn through a quarter circle, which keeps left² + right² at
                // 0.25. Position 0 gives 0.5 and 0, position 4 gives about 0.354 on both sides,
                // and position 8 gives 0 and 0.5.
                const float left = 0.5f * std::cos((i % 9) * 0.19634954f);
                const float right = 0.5f * std::sin((i % 9) * 0.19634954f);
                for (int k = 0; k < kMixFrames; ++k) {
                    const float x = s[position[i]];
                    position[i] = position[i] + 1 == s.size() ? 0 : position[i] + 1;
                    out[2 * k] += x * left;
                    out[2 * k + 1] += x * right;
                }
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
}

void printMixerShare(const benchratio::Times& times) {
    // The time is in milliseconds because the benchmark is registered with that unit: 1200 ms for
    // 60,000 ms of audio prints as 2.00%.
    const auto at = times.find("BM_MixerSixtyFourChannels/iterations:3");
    if (at != times.end())
        std::printf("mixer: %.2f%% of one core for %d channels (60 s of audio took %.1f ms)\n",
                    at->second / (kMixSeconds * 1000.0) * 100.0, kMixChannels, at->second);
}

constexpr int kQueueItems = 1 << 21;

// Spins briefly, then gives the processor away: on a busy machine the other side may not be running.
void queueBenchWait(unsigned& spins) {
    // The first 63 failed tries in a row pause, later ones yield. The caller sets the count back
    // to zero after each success.
    if (++spins < 64)
        __builtin_ia32_pause();
    else
        std::this_thread::yield();
}

std::vector<RefCountedPtr<DspCommand>> queueBenchCommands() {
    std::vector<RefCountedPtr<DspCommand>> commands;
    // The count must stay a power of two that matches the mask 1023 in `passCommands`, which
    // reuses these commands in turn instead of allocating one per item.
    for (int i = 0; i < 1024; ++i)
        commands.emplace_back(new DspCommand);
    return commands;
}

// Sends `kQueueItems` commands from a new thread to the calling one. A failed push or pop leaves
// the index alone and is retried, so both sides count the same number of items and the queue ends
// empty. Both threads change the reference counts of the same commands, so that cost is part of
// the result for either queue.
template <class Push, class Pop> void passCommands(Push push, Pop pop) {
    const std::vector<RefCountedPtr<DspCommand>> commands = queueBenchCommands();
    std::thread producer([&] {
        unsigned spins = 0;
        for (int i = 0; i < kQueueItems;) {
            if (push(commands[i & 1023])) {
                ++i;
                spins = 0;
            } else {
                queueBenchWait(spins);
            }
        }
    });
    unsigned spins = 0;
    RefCountedPtr<DspCommand> item;
    for (int i = 0; i < kQueueItems;) {
        if (pop(item)) {
            // Gives up the reference before the next pop, so the release is counted with each
            // item.
            item.reset();
            ++i;
            spins = 0;
        } else {
            queueBenchWait(spins);
        }
    }
    // The producer uses `commands` and `push` by reference, so it must finish before they go out
    // of scope.
    producer.join();
}

void BM_CommandQueueOurs(benchmark::State& state) {
    for (auto _ : state) {
        SpscQueue<RefCountedPtr<DspCommand>> queue(1024);
        passCommands([&](const RefCountedPtr<DspCommand>& c) { return queue.try_enqueue(c); },
                     [&](RefCountedPtr<DspCommand>& out) { return queue.try_dequeue(out); });
    }
    // Widened before multiplying: 1024 iterations of 2,097,152 items already exceed a 32-bit int.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueueItems);
}

void BM_CommandQueueBoost(benchmark::State& state) {
    for (auto _ : state) {
        // With a compile-time capacity the elements lie inside the queue object, so it is put on
        // the heap rather than the stack.
        auto queue = std::make_unique<
            boost::lockfree::spsc_queue<RefCountedPtr<DspCommand>, boost::lockfree::capacity<1024>>>();
        passCommands([&](const RefCountedPtr<DspCommand>& c) { return queue->push(c); },
                     [&](RefCountedPtr<DspCommand>& out) { return queue->pop(out); });
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueueItems);
}

} // namespace

// A fixed iteration count adds "/iterations:3" to the reported name, so changing it means changing
// the strings in the pair and in `printMixerShare`.
BENCHMARK(BM_MixerSixtyFourChannels)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixReferenceLoop)->Iterations(3)->Unit(benchmark::kMillisecond);
const benchratio::Pair mixerPair("BM_MixerSixtyFourChannels/iterations:3",
                                 "BM_MixReferenceLoop/iterations:3");
const benchratio::Report mixerReport(&printMixerShare);
// Half of the work runs on the producer thread, which the calling thread's CPU time would miss, so
// wall-clock time is used. This adds "/real_time" to the names in the pair below.
BENCHMARK(BM_CommandQueueOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CommandQueueBoost)->Unit(benchmark::kMillisecond)->UseRealTime();
const benchratio::Pair queuePair("BM_CommandQueueOurs/real_time", "BM_CommandQueueBoost/real_time");
