// The recording source: the ring's size, whole requests only, capture cut to the free space, the stop
// draining the rest (the last short request padded with silence) before the source finishes, the engine told
// on assignment and unassignment, and a capture thread feeding a render thread (ThreadSanitizer too).
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/core/MixerTestSupport.h"
#include "AudioEngineMix/Source/data_sources/AudioDataSource_RecInput.h"

namespace audiodatasource_recinputtest {

using namespace QXAudio;

// Four-byte float mono at 16000 Hz, so one frame is 4 bytes. The tests lean on this to turn frames
// into ring bytes and counters, as in 512 frames = 2048 bytes.
const AudioFormat kRecFormat{16000, 4, 1, true, true};

// Stands in for the engine and notes which source asks to start or stop recording, so the
// assignment test can count the calls.
class RecordingEngine : public audiotest::ChannelEngine {
public:
    bool startRecording(RefCountedPtr<IAudioDataSource_InputDevce> source) override {
        started.push_back(source.get());
        return true;
    }
    void stopRecording(RefCountedPtr<IAudioDataSource_InputDevce> source) override {
        stopped.push_back(source.get());
    }
    // Raw pointers, good only for counting and comparing: they hold no reference and do not keep a
    // source alive.
    std::vector<IAudioDataSource_InputDevce*> started, stopped;
};

// Offers `count` floats counting up from `first`.
unsigned capture(AudioDataSource_RecInput& source, int first, int count) {
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<float>(first + i);
    // The source counts in bytes, so the result is how many bytes it took, which may be fewer than
    // the count * 4 offered.
    return source.AddAudioDataToBuffer(reinterpret_cast<unsigned char*>(samples.data()),
                                       static_cast<unsigned>(count * 4), false);
}

// Asks for `frames` frames and returns how many were given. The samples are copied out at once,
// because the next request releases the region that buffer.data points into.
unsigned request(AudioDataSource_RecInput& source, int frames, std::vector<float>* out = nullptr) {
    AudioBuffer<float> buffer;
    buffer.numFrames = frames;
    const unsigned given = source.GetAudioSamples(buffer);
    // A refused request leaves `out` as it was, so a caller must check the returned count before
    // reading it.
    if (out && given > 0)
        out->assign(buffer.data, buffer.data + given);
    return given;
}

TEST(AudioDataSourceRecInput, FiveSecondsOfSixteenKilohertzMonoIsAPowerOfTwo) {
    RefCountedPtr<AudioDataSource_RecInput> source(new AudioDataSource_RecInput("mic", kRecFormat, 80000));
    // 80000 frames of 4 bytes are 320000 bytes. 262144 is too small, so the next power of two,
    // 524288, is the size.
    EXPECT_EQ(source->GetRingBufferSize(), 524288);
    EXPECT_TRUE(source->IsStreaming());
    EXPECT_EQ(source->GetTimeRange().start, 0.0f);
    EXPECT_GT(source->GetTimeRange().end, 1e38f);
}

TEST(AudioDataSourceRecInput, WholeRequestsOnlyAndNothingLost) {
    RefCountedPtr<AudioDataSource_RecInput> source(new AudioDataSource_RecInput("mic", kRecFormat, 80000));
    EXPECT_EQ(capture(*source, 0, 300), 1200u);
    // 300 frames wait but 512 are asked for, so nothing is given and the 300 stay queued. The 212
    // added next make exactly 512.
    EXPECT_EQ(request(*source, 512), 0u);
    EXPECT_EQ(capture(*source, 300, 212), 848u);
    std::vector<float> got;
    EXPECT_EQ(request(*source, 512, &got), 512u);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(got[i], static_cast<float>(i));
    // Fetched bytes count when frames are handed out, played bytes only when the following request
    // releases them.
    EXPECT_EQ(source->GetBytesFetched(), 2048u);
    EXPECT_EQ(request(*source, 512), 0u); // releases the 512 handed out
    EXPECT_EQ(source->GetBytesPlayed(), 2048u);
    EXPECT_DOUBLE_EQ(source->GetTimePlayed(), 512.0 / 16000.0);
    // Running dry does not finish the source while no stop has been signalled.
    EXPECT_FALSE(source->HasFinished());
}

TEST(AudioDataSourceRecInput, CaptureIsCutToTheFreeSpace) {
    RefCountedPtr<AudioDataSource_RecInput> source(new AudioDataSource_RecInput("mic", kRecFormat, 80000));
    // Leaves exactly 1024 bytes free. The next two captures show that the ring fills to its last
    // byte and then takes nothing.
    ASSERT_EQ(capture(*source, 0, (524288 - 1024) / 4), 524288u - 1024u);
    EXPECT_EQ(capture(*source, 0, 1024), 1024u); // 4096 bytes offered into 1024 free
    EXPECT_EQ(capture(*source, 0, 1), 0u);
}

TEST(AudioDataSourceRecInput, StopDrainsThenFinishes) {
    RefCountedPtr<AudioDataSource_RecInput> source(new AudioDataSource_RecInput("mic", kRecFormat, 80000));
    // Counting starts at 1, so no captured sample is 0.0f and the padding can be told apart from
    // sound.
    capture(*source, 1, 1100);
    source->RecordingStopped();
    std::vector<float> got;
    EXPECT_EQ(request(*source, 512, &got), 512u);
    EXPECT_EQ(request(*source, 512, &got), 512u);
    EXPECT_EQ(got.front(), 513.0f);
    // 76 frames are left: handed out as a whole request padded with silence.
    EXPECT_EQ(request(*source, 512, &got), 512u);
    EXPECT_EQ(got[0], 1025.0f);
    EXPECT_EQ(got[75], 1100.0f);
    EXPECT_EQ(got[76], 0.0f);
    EXPECT_EQ(got[511], 0.0f);
    // The padded block is still in the renderer's hands. Only the next request releases it and
    // lets the source finish.
    EXPECT_FALSE(source->HasFinished());
    EXPECT_EQ(request(*source, 512), 0u);
    EXPECT_TRUE(source->HasFinished());
    // 1100 real frames of 4 bytes. The 436 frames of padding are not counted.
    EXPECT_EQ(source->GetBytesPlayed(), 4400u);
    EXPECT_TRUE(source->ResetToBeginning());
    EXPECT_FALSE(source->HasFinished());
    EXPECT_EQ(source->GetBytesPlayed(), 0u);
}

TEST(AudioDataSourceRecInput, AssignmentStartsAndUnassignmentStopsTheRecording) {
    RecordingEngine engine;
    RefCountedPtr<AudioDataSource_RecInput> source(new AudioDataSource_RecInput("mic", kRecFormat, 80000));
    // A stop left over from before must be cleared by the assignment, otherwise the unassignment
    // below would not ask the engine to stop.
    source->RecordingStopped();
    source->OnAssignedChannel(&engine, nullptr);
    ASSERT_EQ(engine.started.size(), 1u);
    EXPECT_EQ(engine.started[0], source.get());
    source->OnUnassignedChannel(&engine, nullptr);
    EXPECT_EQ(engine.stopped.size(), 1u);
    // Stopped already: the engine is not asked again.
    source->OnAssignedChannel(&engine, nullptr);
    source->RecordingStopped();
    source->OnUnassignedChannel(&engine, nullptr);
    EXPECT_EQ(engine.stopped.size(), 1u);
}

TEST(AudioDataSourceRecInput, CaptureThreadFeedsTheRenderThread) {
    // The 800000 bytes sent are many times this ring's size, so both threads run through its
    // wrap-around and the capturer meets a full ring.
    RefCountedPtr<AudioDataSource_RecInput> source(new AudioDataSource_RecInput("mic", kRecFormat, 4096));
    constexpr int kTotal = 200000;
    std::thread capturer([&] {
        int next = 0;
        while (next < kTotal) {
            // Chunks of 333 against requests of 256 keep the write and read boundaries from lining
            // up.
            const int count = std::min(333, kTotal - next);
            std::vector<float> samples(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                samples[i] = static_cast<float>(next + i);
            unsigned offered = static_cast<unsigned>(count * 4), done = 0;
            while (done < offered) {
                // A full ring takes only part of the chunk, so the rest is offered again from
                // `done`, which counts bytes, not samples.
                done += source->AddAudioDataToBuffer(reinterpret_cast<unsigned char*>(samples.data()) + done,
                                                     offered - done, false);
                if (done < offered)
                    std::this_thread::yield();
            }
            next += count;
        }
        // Signalled only after the last sample is in. Without it the render loop below would never
        // see the source finish.
        source->RecordingStopped();
    });
    int expected = 0;
    bool ordered = true;
    while (!source->HasFinished()) {
        AudioBuffer<float> buffer;
        buffer.numFrames = 256;
        const unsigned given = source->GetAudioSamples(buffer);
        // 200000 is 781 * 256 + 64, so the last block carries 192 frames of padding. The check
        // against kTotal keeps them out of the comparison.
        for (unsigned i = 0; i < given && expected < kTotal; ++i, ++expected)
            ordered = ordered && buffer.data[i] == static_cast<float>(expected);
        if (given == 0)
            std::this_thread::yield();
    }
    capturer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(expected, kTotal);
    EXPECT_EQ(source->GetBytesPlayed(), static_cast<unsigned>(kTotal * 4));
}

} // namespace audiodatasource_recinputtest
