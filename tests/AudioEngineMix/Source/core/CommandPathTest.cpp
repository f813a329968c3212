// The command path: one report per run of refusals, order kept through the backlog, Flush without a new
// command, a deactivation that follows an activation still waiting, and a channel changed while a render
// thread mixes it (run under ThreadSanitizer too).
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/core/MixerTestSupport.h"

namespace commandpathtest {

using namespace QXAudio;

// Plays both threads' parts in turn: a test sends commands, then runs callback() to have the mixer
// take them, so the queue is full or empty exactly when the test wants it.
class CommandPathFixture : public testing::Test {
protected:
    CommandPathFixture() : m_mixer(audiotest::startedMixer()) {}

    void callback() {
        unsigned n = 512, flags = 0;
        m_mixer->Process(m_out, n, flags);
    }
    // The values of the volume commands handed back, in order.
    std::vector<float> handedBackValues() {
        // Reads m_value of whatever comes back, so the list means volumes just where volume
        // commands were sent; elsewhere the call serves to empty the return queue.
        std::vector<float> values;
        RefCountedPtr<DspCommand> command;
        while (m_mixer->GetNextNotificaton(command))
            values.push_back(command->m_value);
        return values;
    }

    audiotest::ChannelEngine m_engine;
    std::unique_ptr<DspProcessor> m_mixer;
    AudioBuffer<float> m_out{4096, 2};
    audiotest::ReportCapture m_reports;
};

TEST_F(CommandPathFixture, RefusalsAreReportedOncePerRunAndOrderIsKept) {
    DspCommunicator master(nullptr, m_mixer.get());
    // The first kQueueCapacity values fit, and the last six go to the backlog. One report covers
    // those six, because no command got through between them.
    const int total = static_cast<int>(DspProcessor::kQueueCapacity) + 6;
    for (int i = 0; i < total; ++i)
        master.ChangeVolume(static_cast<float>(i));
    EXPECT_EQ(m_reports.count("DspProcessor command queue is full."), 1u);
    EXPECT_EQ(m_reports.reports().front().code, -1);
    EXPECT_EQ(master.GetBacklog().size(), 6u);

    callback(); // drains the queue
    EXPECT_EQ(handedBackValues().size(), DspProcessor::kQueueCapacity);
    master.ChangeVolume(static_cast<float>(total)); // the backlog goes first, then this one
    EXPECT_TRUE(master.GetBacklog().empty());
    callback();
    std::vector<float> expected;
    // Seven values are due, from kQueueCapacity to total inclusive: the six from the backlog and
    // then the new one. Sending the new command ahead of the backlog would put total first and
    // break the order.
    for (int i = static_cast<int>(DspProcessor::kQueueCapacity); i <= total; ++i)
        expected.push_back(static_cast<float>(i));
    EXPECT_EQ(handedBackValues(), expected);

    // A new run of refusals is reported again.
    for (size_t i = 0; i <= DspProcessor::kQueueCapacity; ++i)
        master.ChangeVolume(1.0f);
    EXPECT_EQ(m_reports.count("DspProcessor command queue is full."), 2u);
}

TEST_F(CommandPathFixture, FlushSendsTheBacklogWithoutANewCommand) {
    DspCommunicator master(nullptr, m_mixer.get());
    for (size_t i = 0; i < DspProcessor::kQueueCapacity + 1; ++i)
        master.ChangeVolume(1.0f);
    ASSERT_EQ(master.GetBacklog().size(), 1u);
    // Flush answers true once nothing is left waiting. Here the mixer has not run, so the one
    // command stays in the backlog.
    EXPECT_FALSE(master.Flush()); // still full
    callback();
    // Clears the first batch out of the return queue, so that the count at the end covers the
    // flushed command alone.
    handedBackValues();
    EXPECT_TRUE(master.Flush());
    EXPECT_TRUE(master.GetBacklog().empty());
    callback();
    EXPECT_EQ(handedBackValues().size(), 1u);
}

// With no mixer either, the command goes straight to the backlog, where its fields can be read.
TEST_F(CommandPathFixture, CommandsWithoutAChannelNameNoSlot) {
    DspCommunicator master(nullptr, nullptr);
    master.ChangeVolume(0.5f);
    ASSERT_EQ(master.GetBacklog().size(), 1u);
    EXPECT_EQ(master.GetBacklog().front()->m_channelId.load(), -1);
    EXPECT_EQ(master.GetBacklog().front()->m_parameterId, DspCommunicator::kParameterVolume);
}

TEST_F(CommandPathFixture, DeactivationFollowsAnActivationStillWaiting) {
    audiotest::ReleaseLogCapture log;
    // Fill the queue so that the activation waits in the channel's backlog.
    DspCommunicator master(nullptr, m_mixer.get());
    for (size_t i = 0; i < DspProcessor::kQueueCapacity; ++i)
        master.ChangeVolume(1.0f);
    RefCountedPtr<AudioChannel> channel = audiotest::makeChannel(m_mixer.get(), 3);
    RefCountedPtr<IAudioDataSource> source(
        new audiotest::VectorSource(audiotest::constantSamples(48000, 1, 1.0f), 1, 48000));
    channel->assignAndPlay(&m_engine, source, nullptr);
    // The deactivation has to queue up behind the activation in the same backlog. Were it to
    // overtake, the mixer would be told to drop a stream it does not have yet and would then start
    // it.
    channel->GetCommunicator().DeactivateAudioStream(channel);
    ASSERT_EQ(channel->GetCommunicator().GetBacklog().size(), 2u);

    callback();
    handedBackValues();
    // The backlog belongs to the channel's own communicator, so that one is flushed, not master.
    // Both commands then run within a single callback.
    EXPECT_TRUE(channel->GetCommunicator().Flush());
    callback();
    EXPECT_FALSE(m_mixer->GetStream(3).m_channel);
    EXPECT_EQ(channel->getConnectState(), IAudioChannel::kDisconnected);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("DeactivateAudioStream"), std::string::npos) << line;
    handedBackValues();
}

TEST_F(CommandPathFixture, ChannelTakesCommandsWhileItRenders) {
    RefCountedPtr<AudioChannel> channel = audiotest::makeChannel(m_mixer.get(), 0);
    // 960000 frames are 1875 blocks of 512 at normal pitch. Should the render thread get through
    // them early, the channel finishes by itself, which the wait below accepts as well.
    RefCountedPtr<IAudioDataSource> source(
        new audiotest::VectorSource(audiotest::constantSamples(48000 * 20, 2, 0.25f), 2, 48000));
    channel->assignAndPlay(&m_engine, source, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> callbacks{0};
    std::thread render([&] {
        // The render thread has a buffer of its own, so the mixer and its channel are what the two
        // threads share.
        AudioBuffer<float> out(512, 2);
        while (!stop.load()) {
            unsigned n = 512, flags = 0;
            m_mixer->Process(out, n, flags);
            callbacks.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        channel->SetVolume(0.5f + (i % 5) * 0.1f);
        channel->SetPan((i % 3) - 1.0f);
        channel->SetPitchScaleFactor(1.0f + (i % 4) * 0.25f);
        if (i == 1000)
            channel->Pause();
        if (i == 1200)
            channel->Resume();
        // Commands refused by a full queue wait in the backlog, and this retries them each round.
        // The loop after it empties the return queue, which the mixer keeps filling.
        channel->GetCommunicator().Flush();
        RefCountedPtr<DspCommand> command;
        while (m_mixer->GetNextNotificaton(command)) {
        }
        if (i % 100 == 0)
            std::this_thread::yield();
    }
    channel->Stop();
    // Finishing takes further callbacks, so the wait comes before the render thread is told to
    // stop. It is bounded, so a channel that never finishes fails the test instead of hanging it.
    const bool finished = [&] {
        for (int i = 0; i < 100000 && !channel->IsFinished(); ++i)
            std::this_thread::yield();
        return channel->IsFinished();
    }();
    stop.store(true);
    // Joined ahead of the checks: destroying a std::thread that is still joinable ends the
    // program, and makeAvailable below then runs with no callback beside it.
    render.join();
    EXPECT_TRUE(finished);
    EXPECT_GT(callbacks.load(), 0);
    channel->makeAvailable(&m_engine);
    EXPECT_TRUE(channel->IsAvailable());
    handedBackValues();
}

} // namespace commandpathtest
