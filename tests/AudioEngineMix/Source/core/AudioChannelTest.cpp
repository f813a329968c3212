// The channel: its state and connection tables, pitch clamps, the glitch fades, result queues bounded at 15
// and kept until read (or dropped after 2 s), a failing stage reported, and a paused channel kept silent.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/core/AudioException.h"
#include "AudioEngineMix/Source/core/MixerTestSupport.h"

namespace audiochanneltest {

using namespace QXAudio;
using audiotest::VectorSource;

// The time fakeClock returns, in milliseconds, stepped by hand. It lives outside the fixture
// because the clock function takes no arguments and has to find the time somewhere.
int64_t g_fakeNow = 0;
int64_t fakeClock() {
    return g_fakeNow;
}

// A channel rendered directly (no mixer takes its commands: they wait in its backlog).
class ChannelFixture : public testing::Test {
protected:
    ChannelFixture() : m_channel(audiotest::makeChannel(nullptr, 0)) {}
    // The activation waiting in the backlog holds its channel: dropped, as the engine does at shutdown.
    ~ChannelFixture() override { m_channel->GetCommunicator().DropBacklog(); }

    // The old backlog is emptied before the pointer is replaced: the activation waiting there
    // holds its channel, so replacing m_channel alone would leave the old channel and its backlog
    // keeping each other alive.
    void fresh() {
        m_channel->GetCommunicator().DropBacklog();
        m_channel = audiotest::makeChannel(nullptr, 0);
    }

    // Hands the source back so that a test can ask it later how many frames the channel has taken.
    RefCountedPtr<VectorSource> assign(size_t frames, int channels = 1, float value = 1.0f,
                                       ChannelParameters* parameters = nullptr) {
        RefCountedPtr<VectorSource> source(
            new VectorSource(audiotest::constantSamples(frames, channels, value), channels, 48000));
        m_channel->assignAndPlay(&m_engine, RefCountedPtr<IAudioDataSource>(source), parameters);
        return source;
    }
    // Renders `frames` frames into a fresh mixer-sized buffer; the samples produced.
    std::vector<float> render(unsigned frames, unsigned* flagsOut = nullptr, unsigned* result = nullptr) {
        // A mono source leaves the buffer with one channel (512 frames then give 512 samples,
        // where a stereo source gives 1024), so the count goes back to 2 before every call.
        m_buffer.SetNumChannels(2);
        unsigned n = frames, flags = 0;
        const unsigned r = m_channel->GetAudioSamples(m_buffer, n, flags);
        if (flagsOut)
            *flagsOut = flags;
        if (result)
            *result = r;
        // A silent block (bit 0) and a failed one both come back as an empty vector; a test that
        // has to tell them apart passes flagsOut or result.
        if (flags & 1u || r != 0)
            return {};
        return std::vector<float>(m_buffer.data, m_buffer.data + n * m_buffer.numChannels);
    }
    // Drives the channel to a state: 0 available, 1 playing, 2 paused, 3 stopping, 4 finished.
    void reach(int state) {
        if (state == 0)
            return;
        assign(48000);
        if (state == 2)
            m_channel->Pause();
        // Stop leaves the state of a playing channel as it is: the next block makes it stopping
        // and the one after that finished, hence one render for state 3 and two for state 4. The
        // 48000 frames of the source are far from used up by then.
        if (state >= 3) {
            m_channel->Stop();
            render(64);
        }
        if (state == 4)
            render(64);
        // GoogleTest allows fatal assertions only in functions returning void; a failure here
        // leaves reach, not the test that called it.
        ASSERT_EQ(m_channel->GetState(), state);
    }

    // Members are destroyed in reverse order, so the engine handed to assignAndPlay outlives the
    // fixture's pointer to the channel.
    audiotest::ChannelEngine m_engine;
    RefCountedPtr<AudioChannel> m_channel;
    AudioBuffer<float> m_buffer{4096, 2};
    audiotest::ReportCapture m_reports;
};

// Stopping still counts as playing, since one more block has to run before the channel is
// finished. A finished channel is not available either: makeAvailable has to release it first.
TEST_F(ChannelFixture, StateWordsAnswerAsTheTableSays) {
    struct Row {
        int state;
        bool available, playing, paused;
    };
    for (const Row& row : {Row{0, true, false, false}, Row{1, false, true, false}, Row{2, false, false, true},
                           Row{3, false, true, false}, Row{4, false, false, false}}) {
        SCOPED_TRACE(row.state);
        fresh();
        reach(row.state);
        EXPECT_EQ(m_channel->IsAvailable(), row.available);
        EXPECT_EQ(m_channel->IsPlaying(), row.playing);
        EXPECT_EQ(m_channel->IsPaused(), row.paused);
        // Finished needs the mixer to have let go as well.
        EXPECT_FALSE(m_channel->IsFinished());
    }
}

TEST_F(ChannelFixture, PlayPauseResumeStopInEveryState) {
    enum Op { kPlay, kPause, kResume, kStop };
    struct Row {
        int from;
        Op op;
        int after;       // state right after the call
        int afterRender; // state after one more block
    };
    // Pause and Resume act at once, Stop at the next block. So {1, kStop, 1, 3} still reads
    // playing after the call and stopping after the render, and a paused channel goes 2, 2, 3
    // without being resumed. From state 3 no call holds up the move to 4, and nothing leaves state
    // 4.
    const Row rows[] = {
        {0, kPlay, 0, 0},   {0, kPause, 0, 0},  {0, kResume, 0, 0}, {0, kStop, 0, 0},   {1, kPlay, 1, 1},
        {1, kPause, 2, 2},  {1, kResume, 1, 1}, {1, kStop, 1, 3},   {2, kPlay, 1, 1},   {2, kPause, 2, 2},
        {2, kResume, 1, 1}, {2, kStop, 2, 3},   {3, kPlay, 3, 4},   {3, kPause, 3, 4},  {3, kResume, 3, 4},
        {3, kStop, 3, 4},   {4, kPlay, 4, 4},   {4, kPause, 4, 4},  {4, kResume, 4, 4}, {4, kStop, 4, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "from " << row.from << " op " << row.op);
        fresh();
        reach(row.from);
        switch (row.op) {
        case kPlay:
            // Play answers true from all five states, also where it changes nothing, so its result
            // does not tell whether the channel plays.
            EXPECT_TRUE(m_channel->Play());
            break;
        case kPause:
            m_channel->Pause();
            break;
        case kResume:
            m_channel->Resume();
            break;
        case kStop:
            m_channel->Stop();
            break;
        }
        EXPECT_EQ(m_channel->GetState(), row.after);
        // From state 0 no source has been assigned, so the render is left out and afterRender
        // repeats after.
        if (row.from != 0)
            render(64);
        EXPECT_EQ(m_channel->GetState(), row.afterRender);
    }
}

TEST_F(ChannelFixture, ConnectionStatesFollowAssignmentAndFinish) {
    EXPECT_EQ(m_channel->getConnectState(), IAudioChannel::kDisconnected);
    assign(100);
    EXPECT_EQ(m_channel->getConnectState(), IAudioChannel::kConnecting);
    // The activation waits in the backlog (no mixer): kind 4 for this channel with its settings.
    ASSERT_EQ(m_channel->GetCommunicator().GetBacklog().size(), 1u);
    const DspCommand& activation = *m_channel->GetCommunicator().GetBacklog().front();
    EXPECT_EQ(activation.m_type, DspCommand::kActivateStream);
    EXPECT_EQ(activation.m_channel.get(), m_channel.get());
    EXPECT_EQ(activation.m_channelId.load(), 0);
    EXPECT_FLOAT_EQ(activation.m_value, 1.0f);

    // The source ends in the first block (100 of 512 frames): stopping, then finished with state 3.
    render(512);
    EXPECT_EQ(m_channel->GetState(), IAudioChannel::kStopping);
    render(512);
    EXPECT_EQ(m_channel->GetState(), IAudioChannel::kFinished);
    EXPECT_EQ(m_channel->getConnectState(), IAudioChannel::kDisconnecting);
    EXPECT_FALSE(m_channel->IsFinished());
    m_channel->setConnectState(IAudioChannel::kDisconnected); // what the mixer does when it drops it
    EXPECT_TRUE(m_channel->IsFinished());

    // Asking a finished channel for samples is no error: the result is 0, with no frames and the
    // silent bit set.
    unsigned flags = 0;
    unsigned n = 512;
    EXPECT_EQ(m_channel->GetAudioSamples(m_buffer, n, flags), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(flags & 1u, 1u);

    // The release needs both halves, state finished and connection disconnected; it also lets go
    // of the source.
    m_channel->makeAvailable(&m_engine);
    EXPECT_TRUE(m_channel->IsAvailable());
    EXPECT_EQ(m_channel->GetAudioSource(), nullptr);
}

// No block is rendered between the two calls: a channel that is merely connecting already counts
// as taken.
TEST_F(ChannelFixture, AssigningATakenChannelThrows) {
    assign(100);
    try {
        assign(100);
        FAIL() << "no exception";
    } catch (const AudioException& e) {
        EXPECT_STREQ(e.GetMessage(), "AudioChannel::assign: already connected");
        EXPECT_EQ(e.GetCode(), -3);
    }
}

TEST_F(ChannelFixture, PitchIsClampedAndReachesThePitchStage) {
    // NaN has to end at the lower bound. Comparisons such as less-than are false for NaN, so the
    // outcome depends on how the clamp is written, and reordering its comparisons could let NaN
    // through to the pitch stage.
    const struct {
        float asked, stored;
    } rows[] = {{0.05f, 0.1f}, {20.0f, 8.0f}, {1.5f, 1.5f},
                {0.1f, 0.1f},  {8.0f, 8.0f},  {std::numeric_limits<float>::quiet_NaN(), 0.1f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asked);
        m_channel->SetPitchScaleFactor(row.asked);
        EXPECT_FLOAT_EQ(m_channel->GetPitchScaleFactor(), row.stored);
        // Not connected: set on the pitch stage at once.
        EXPECT_FLOAT_EQ(m_channel->GetPitchStage().GetProcessor()->GetParameter(0), row.stored);
    }
    // Connected: the change travels as a command for the pitch stage's processor.
    assign(100);
    m_channel->SetPitchScaleFactor(20.0f);
    // The activation is at the front of the backlog and the pitch change behind it, so back() is
    // the new command. Its value is already clamped from 20 to 8.
    const DspCommand& command = *m_channel->GetCommunicator().GetBacklog().back();
    EXPECT_EQ(command.m_type, DspCommand::kSetParameter);
    EXPECT_EQ(command.m_processor.get(), m_channel->GetPitchStage().GetProcessor().get());
    EXPECT_EQ(command.m_parameterId, 0);
    EXPECT_FLOAT_EQ(command.m_value, 8.0f);
}

TEST_F(ChannelFixture, PlayWithoutParametersKeepsEarlierVolumeAndPan) {
    ChannelParameters muted;
    muted.volume = 0.0f;
    muted.pan = -0.5f;
    muted.pitchScaleFactor = 2.0f;
    assign(10, 1, 1.0f, &muted);
    // Ten frames end within the first block and the second block finishes the channel. With no
    // mixer to drop it, the test sets the disconnected state itself before the release.
    render(512);
    render(512);
    m_channel->setConnectState(IAudioChannel::kDisconnected);
    m_channel->makeAvailable(&m_engine);
    ASSERT_TRUE(m_channel->IsAvailable());
    assign(10);
    // Volume and pan outlive the release and the second assignment, while pitch returns to 1 when
    // no parameters are given.
    EXPECT_EQ(m_channel->GetVolume(), 0.0f);
    EXPECT_EQ(m_channel->GetPan(), -0.5f);
    EXPECT_EQ(m_channel->GetPitchScaleFactor(), 1.0f);
}

TEST_F(ChannelFixture, RangeStartingLaterFadesTheFirstBlockIn) {
    RefCountedPtr<VectorSource> source(new VectorSource(audiotest::constantSamples(4800, 1, 1.0f), 1, 48000));
    // The range starts at 0.01 s, frame 480 at 48 kHz, so playback begins in the middle of the
    // sound. The gain climbs by k / 511 over the block, 0 at the first frame and exactly 1 at the
    // last, and the next block is flat.
    source->SetRange(0.01f, 0.1f);
    m_channel->assignAndPlay(&m_engine, RefCountedPtr<IAudioDataSource>(source), nullptr);
    const std::vector<float> first = render(512);
    ASSERT_EQ(first.size(), 512u);
    for (int k = 0; k < 512; ++k)
        ASSERT_NEAR(first[k], k / 511.0f, 2e-6f) << k;
    const std::vector<float> second = render(512);
    for (float sample : second)
        ASSERT_EQ(sample, 1.0f);
}

TEST_F(ChannelFixture, StopFadesOutThenFinishes) {
    assign(48000, 2, 0.5f);
    m_channel->Stop();
    const std::vector<float> faded = render(512);
    ASSERT_EQ(faded.size(), 1024u);
    for (int k = 0; k < 512; ++k) {
        // Samples are interleaved, so frame k sits at 2k and 2k + 1 and both sides share one gain.
        // At k = 511 the factor is 1 - 511/511 = 0, which is why sample 1022 is compared exactly.
        ASSERT_NEAR(faded[2 * k], 0.5f * (1.0f - k / 511.0f), 1e-6f) << k;
        ASSERT_EQ(faded[2 * k], faded[2 * k + 1]);
    }
    EXPECT_EQ(faded[1022], 0.0f);
    EXPECT_EQ(m_channel->GetState(), IAudioChannel::kStopping);

    // A one-frame block while stopping is zeroed.
    const std::vector<float> single = render(1);
    // With one frame the fade's divisor, frames minus one, would be 0, so this block cannot use
    // the slope. It also finishes the channel although the source has frames left.
    ASSERT_EQ(single.size(), 2u);
    EXPECT_EQ(single[0], 0.0f);
    EXPECT_EQ(single[1], 0.0f);
    EXPECT_EQ(m_channel->GetState(), IAudioChannel::kFinished);
    EXPECT_EQ(m_channel->getConnectState(), IAudioChannel::kDisconnecting);
}

TEST_F(ChannelFixture, PausedChannelIsSilentAndKeepsItsPlace) {
    RefCountedPtr<VectorSource> source = assign(48000);
    render(512);
    EXPECT_EQ(source->FramesHandedOut(), 512u);
    m_channel->Pause();
    unsigned flags = 0;
    // The source's count stays at 512 across the silent block: a paused channel takes nothing from
    // it, so playback resumes at the next frame.
    EXPECT_TRUE(render(512, &flags).empty());
    EXPECT_EQ(flags & 1u, 1u);
    EXPECT_EQ(source->FramesHandedOut(), 512u);
    m_channel->Resume();
    EXPECT_EQ(render(512).size(), 512u);
    EXPECT_EQ(source->FramesHandedOut(), 1024u);
}

TEST_F(ChannelFixture, ResultQueuesHoldFifteenAndKeepTheChannelUntilRead) {
    RefCountedPtr<audiotest::BlockCounter> counter(new audiotest::BlockCounter);
    ASSERT_TRUE(m_channel->AddAudioProcessor(RefCountedPtr<IAudioProcessor>(counter)));
    assign(20 * 64);
    ASSERT_TRUE(m_channel->HasReturnData());
    ASSERT_EQ(m_channel->GetAudioProcessorsReturnData().size(), 1u);
    // The source fills 20 blocks of 64 frames, which is more than the 15 results a queue holds.
    // The limit of 22 rounds leaves room for the finish and ends the loop if the channel never
    // gets there.
    for (int i = 0; i < 22 && m_channel->GetState() != IAudioChannel::kFinished; ++i)
        render(64);
    ASSERT_EQ(m_channel->GetState(), IAudioChannel::kFinished);
    m_channel->setConnectState(IAudioChannel::kDisconnected);

    // This refers into the channel's own table, so the queue is read before the makeAvailable that
    // releases the channel and not after it.
    AudioProcessorRecordQueue& queue = *m_channel->GetAudioProcessorsReturnData().begin()->second;
    EXPECT_EQ(queue.size_approx(), 15u); // the later results were dropped
    m_channel->makeAvailable(&m_engine);
    EXPECT_TRUE(m_channel->IsFinished()) << "results still unread";

    AudioProcessorDataOut record;
    // The counter's results start at 1, so reading 1 to 15 in order shows that a full queue keeps
    // the oldest results and turns away the new ones.
    for (int expected = 1; expected <= 15; ++expected) {
        ASSERT_TRUE(queue.try_dequeue(record));
        ASSERT_EQ(record.data, std::vector<float>{static_cast<float>(expected)});
    }
    EXPECT_FALSE(queue.try_dequeue(record));
    m_channel->makeAvailable(&m_engine);
    EXPECT_TRUE(m_channel->IsAvailable());
    EXPECT_EQ(m_channel->GetNumProcessors(), 0); // disposed on finish
}

TEST_F(ChannelFixture, UnreadResultsAreDroppedAfterTwoSeconds) {
    // The clock is set through the class and not on one channel, so the previous one is kept and
    // put back at the end for the tests that follow.
    const AudioChannel::Clock previous = AudioChannel::SetClock(&fakeClock);
    g_fakeNow = 1000;
    m_channel->AddAudioProcessor(RefCountedPtr<IAudioProcessor>(new audiotest::BlockCounter));
    assign(64);
    render(64);
    render(64);
    ASSERT_EQ(m_channel->GetState(), IAudioChannel::kFinished);
    m_channel->setConnectState(IAudioChannel::kDisconnected);

    m_channel->makeAvailable(&m_engine); // first seen unread at 1000
    // The wait is counted from the first makeAvailable that met unread results: 2999 - 1000 = 1999
    // ms still holds the channel, 3000 - 1000 = 2000 ms releases it, so the limit itself already
    // counts as expired.
    g_fakeNow = 2999;
    m_channel->makeAvailable(&m_engine);
    EXPECT_TRUE(m_channel->IsFinished());
    g_fakeNow = 3000;
    m_channel->makeAvailable(&m_engine);
    EXPECT_TRUE(m_channel->IsAvailable());
    EXPECT_TRUE(m_channel->GetAudioProcessorsReturnData().empty());
    AudioChannel::SetClock(previous);
}

TEST_F(ChannelFixture, FailingStageIsReportedAndTheStateKept) {
    RefCountedPtr<audiotest::BlockCounter> counter(new audiotest::BlockCounter);
    counter->throws = true;
    m_channel->AddAudioProcessor(RefCountedPtr<IAudioProcessor>(counter));
    assign(4800);
    unsigned result = 0;
    render(512, nullptr, &result);
    // The exception does not leave GetAudioSamples: it becomes the result -1 and one report. The
    // channel stays playing, so a later block can be asked for as usual.
    EXPECT_EQ(result, static_cast<unsigned>(-1));
    EXPECT_EQ(m_reports.count("Caught Audio Exception in AudioChannel"), 1u);
    EXPECT_EQ(m_reports.reports().back().code, -1);
    EXPECT_EQ(m_channel->GetState(), IAudioChannel::kPlaying);

    // A block larger than the buffer can hold is refused the same way.
    counter->throws = false;
    // Room for 16 frames against 512 asked for. The report count runs on through the test, hence 2
    // below.
    AudioBuffer<float> small(16, 2);
    unsigned n = 512, flags = 0;
    EXPECT_EQ(m_channel->GetAudioSamples(small, n, flags), static_cast<unsigned>(-1));
    EXPECT_EQ(m_reports.count("Caught Audio Exception in AudioChannel"), 2u);
}

} // namespace audiochanneltest
