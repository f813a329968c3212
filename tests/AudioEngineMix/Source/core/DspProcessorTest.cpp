// The mixer driven callback by callback: commands at the next callback, sync batches, volume and pan ramps,
// equal-power pan, master pitch clamps, the queue-size and clipping logs, shutdown, device notifications, and
// whole output blocks against numpy evaluating the same formulas on sox-made sounds.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/audio_processors/AP_PitchChanger.h"
#include "AudioEngineMix/Source/core/MixerTestSupport.h"
#include "TestSupport/RunProgram.h"

namespace dspprocessortest {

using namespace QXAudio;
using audiotest::VectorSource;

// Drives a started mixer by hand: play() queues an activation and callback() runs one block, so a
// test decides exactly which block a command falls into.
class MixerFixture : public testing::Test {
protected:
    MixerFixture() : m_mixer(audiotest::startedMixer()) {}

    // Starts a sound in slot `id`. The activation is merely queued, so nothing is heard and the
    // slot stays empty until the next callback.
    RefCountedPtr<AudioChannel> play(unsigned id, std::vector<float> samples, int channels, float volume,
                                     float pan) {
        RefCountedPtr<AudioChannel> channel = audiotest::makeChannel(m_mixer.get(), id);
        ChannelParameters parameters;
        parameters.volume = volume;
        parameters.pan = pan;
        RefCountedPtr<IAudioDataSource> source(new VectorSource(std::move(samples), channels, 48000));
        channel->assignAndPlay(&m_engine, source, &parameters);
        return channel;
    }
    // One callback of `frames` frames; the samples (empty when nothing was produced).
    std::vector<float> callback(unsigned frames = 512, unsigned* flagsOut = nullptr) {
        unsigned n = frames, flags = 0;
        m_out.numFrames = static_cast<int>(frames);
        // Process answers 0 for a silent block too; silence shows in bit 0 of the flags, together
        // with a frame count of 0.
        EXPECT_EQ(m_mixer->Process(m_out, n, flags), 0);
        if (flagsOut)
            *flagsOut = flags;
        if (flags & 1u) {
            EXPECT_EQ(n, 0u);
            return {};
        }
        EXPECT_EQ(n, frames);
        // The output is stereo whatever the source has, hence two samples per frame.
        return std::vector<float>(m_out.data, m_out.data + 2 * n);
    }

    audiotest::ChannelEngine m_engine;
    std::unique_ptr<DspProcessor> m_mixer;
    AudioBuffer<float> m_out{4096, 2};
};

TEST_F(MixerFixture, NoChannelGivesNoFrames) {
    unsigned flags = 0;
    EXPECT_TRUE(callback(512, &flags).empty());
    EXPECT_EQ(flags, 1u);
}

TEST_F(MixerFixture, CommandsApplyAtTheNextCallback) {
    RefCountedPtr<AudioChannel> channel = play(1, audiotest::constantSamples(48000, 1, 0.5f), 1, 0.5f, 0.0f);
    EXPECT_EQ(channel->getConnectState(), IAudioChannel::kConnecting);
    EXPECT_FALSE(m_mixer->GetStream(1).m_channel);
    // Commands are taken before the block is mixed, so this one callback both connects the channel
    // and renders it.
    callback();
    EXPECT_EQ(channel->getConnectState(), IAudioChannel::kConnected);
    EXPECT_EQ(m_mixer->GetStream(1).m_channel.get(), channel.get());
    EXPECT_EQ(m_mixer->GetStream(1).m_volume, 0.5f);

    channel->SetVolume(0.25f);
    EXPECT_EQ(m_mixer->GetStream(1).m_volume, 0.5f); // queued, not applied
    callback();
    EXPECT_EQ(m_mixer->GetStream(1).m_volume, 0.25f);

    // Every command comes back, completed.
    RefCountedPtr<DspCommand> command;
    int completed = 0;
    while (m_mixer->GetNextNotificaton(command))
        completed += command->m_completed ? 1 : 0;
    // The two are the activation and the volume change; the starting volume and pan did not come
    // as commands of their own.
    EXPECT_EQ(completed, 2);
}

TEST_F(MixerFixture, RampFromOneToZeroOverOneBlock) {
    // Pan -1 puts the whole mono sample on the left with gain 1.
    RefCountedPtr<AudioChannel> channel = play(0, audiotest::constantSamples(48000, 1, 1.0f), 1, 1.0f, -1.0f);
    std::vector<float> steady = callback();
    EXPECT_NEAR(steady[0], 1.0f, 1e-6f);
    EXPECT_NEAR(steady[1], 0.0f, 1e-6f);

    channel->SetVolume(0.0f);
    const std::vector<float> ramp = callback();
    // The ramp starts at the old volume, so there is no jump from the block before, and reaches
    // the new one at the last frame: the gain at frame k is 1 - k / 511.
    EXPECT_EQ(ramp[0], 1.0f);
    EXPECT_NEAR(ramp[2 * 511], 0.0f, 1e-6f);
    for (int k = 0; k < 512; ++k)
        ASSERT_NEAR(ramp[2 * k], 1.0f - k / 511.0f, 2e-6f) << k;
    const std::vector<float> after = callback();
    // Compared exactly: once the ramp is over the gain is the target itself, not a value left over
    // from summed steps.
    for (float sample : after)
        ASSERT_EQ(sample, 0.0f);
}

// Setting the value already in force must leave the changed flags clear, as there is nothing to
// ramp between.
TEST_F(MixerFixture, SameVolumeStartsNoRamp) {
    RefCountedPtr<AudioChannel> channel = play(0, audiotest::constantSamples(48000, 1, 1.0f), 1, 0.5f, 0.0f);
    callback();
    channel->SetVolume(0.5f);
    callback();
    EXPECT_FALSE(m_mixer->GetStream(0).m_volumeChanged);
    channel->SetPan(0.0f);
    callback();
    EXPECT_FALSE(m_mixer->GetStream(0).m_panChanged);
}

TEST_F(MixerFixture, EqualPowerPan) {
    // The squares of the two gains add up to 1: in the middle 0.7071 squared is 0.5 on either
    // side, and at the ends one side has it all.
    const struct {
        float pan, left, right;
    } rows[] = {{0.0f, 0.70710678f, 0.70710678f}, {-1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}};
    unsigned id = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pan);
        RefCountedPtr<AudioChannel> channel =
            play(id, audiotest::constantSamples(4800, 1, 1.0f), 1, 1.0f, row.pan);
        const std::vector<float> out = callback();
        // Samples 100 and 101 are the left and right of frame 50.
        EXPECT_NEAR(out[100], row.left, 1e-6f);
        EXPECT_NEAR(out[101], row.right, 1e-6f);
        // Stopping takes two callbacks, one for the fade and one to finish. Without them the next
        // row would hear this channel mixed with its own.
        channel->Stop();
        callback();
        callback();
        ++id;
    }
}

TEST_F(MixerFixture, MasterPitchIsClamped) {
    DspCommunicator master(nullptr, m_mixer.get());
    const struct { float asked, applied; } rows[] = {{20.0f, 8.0f}, {0.01f, 0.1f}, {2.0f, 2.0f}};
    for (const auto& row : rows) {
        // With no processor named, the parameter goes to the mixer itself. The clamp shows on the
        // master stage after the callback, with the same bounds of 0.1 and 8 as a channel's pitch.
        master.SendCommandSetParameter(nullptr, DspCommunicator::kParameterMasterPitch, row.asked);
        callback();
        EXPECT_FLOAT_EQ(m_mixer->GetMasterPitchStage()->GetParameter(AP_PitchChanger::kFrequencyScale),
                        row.applied);
    }
}

TEST_F(MixerFixture, SyncBatchHoldsBackWhatFollowsUntilItCloses) {
    RefCountedPtr<AudioChannel> channel = play(0, audiotest::constantSamples(48000, 1, 1.0f), 1, 1.0f, 0.0f);
    callback();
    // Clears the activation out of the return queue, so the counts below cover the batch alone.
    audiotest::drainNotifications(*m_mixer);

    RefCountedPtr<DspCommand> begin(new DspCommand), end(new DspCommand);
    begin->m_type = DspCommand::kBeginSync;
    end->m_type = DspCommand::kEndSync;
    ASSERT_TRUE(m_mixer->AddToCommandQueue(begin));
    channel->SetVolume(0.5f);
    channel->SetPan(0.5f);
    callback();
    callback();
    // Two callbacks have passed and neither change has been applied nor any command handed back:
    // an open batch holds up whatever was queued after its begin.
    EXPECT_EQ(m_mixer->GetStream(0).m_volume, 1.0f);
    EXPECT_EQ(m_mixer->GetStream(0).m_pan, 0.0f);
    EXPECT_EQ(audiotest::drainNotifications(*m_mixer), 0);

    ASSERT_TRUE(m_mixer->AddToCommandQueue(end));
    // Queuing the end marks the begin command as closed through its m_channelId, before any
    // callback has run. The next callback then applies volume and pan together.
    EXPECT_EQ(begin->m_channelId.load(), DspCommand::kBatchClosed);
    callback();
    EXPECT_EQ(m_mixer->GetStream(0).m_volume, 0.5f);
    EXPECT_EQ(m_mixer->GetStream(0).m_pan, 0.5f);
    EXPECT_EQ(audiotest::drainNotifications(*m_mixer), 4); // begin, volume, pan, end
}

// No callback runs here: queuing the end right behind the begin puts both on the return queue, in
// order and marked completed.
TEST_F(MixerFixture, EmptySyncBatchComesBackWithoutTheMixer) {
    RefCountedPtr<DspCommand> begin(new DspCommand), end(new DspCommand);
    begin->m_type = DspCommand::kBeginSync;
    end->m_type = DspCommand::kEndSync;
    ASSERT_TRUE(m_mixer->AddToCommandQueue(begin));
    ASSERT_TRUE(m_mixer->AddToCommandQueue(end));
    RefCountedPtr<DspCommand> first, second, none;
    ASSERT_TRUE(m_mixer->GetNextNotificaton(first));
    ASSERT_TRUE(m_mixer->GetNextNotificaton(second));
    EXPECT_FALSE(m_mixer->GetNextNotificaton(none));
    EXPECT_EQ(first.get(), begin.get());
    EXPECT_EQ(second.get(), end.get());
    EXPECT_TRUE(first->m_completed);
    EXPECT_TRUE(second->m_completed);
}

TEST_F(MixerFixture, LargeQueueIsLoggedAboveFifty) {
    audiotest::ReleaseLogCapture log;
    DspCommunicator master(nullptr, m_mixer.get());
    // The bound is exclusive: 50 waiting commands log nothing and 51 log one line. The callback
    // and the drain empty both queues, so the second round starts from zero.
    for (int count : {50, 51}) {
        for (int i = 0; i < count; ++i)
            master.ChangeVolume(0.5f);
        callback();
        audiotest::drainNotifications(*m_mixer);
    }
    int logged = 0;
    for (const std::string& line : log.lines()) {
        if (line.find("Audio: DspProcessor large number of cmds in queue: ") != std::string::npos) {
            ++logged;
            EXPECT_NE(line.find("queue: 51"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(logged, 1);
}

TEST_F(MixerFixture, ClippingIsLoggedEveryTenthCallback) {
    audiotest::ReleaseLogCapture log;
    // Pan -1, volume 2: the left side reaches 2.0.
    RefCountedPtr<AudioChannel> channel = play(0, audiotest::constantSamples(48000, 1, 1.0f), 1, 2.0f, -1.0f);
    // The count is shared by the whole process and may have been raised by earlier tests, so the
    // expected lines are worked out from its present value.
    const unsigned before = DspProcessor::GetClippedCallbackCount();
    std::vector<std::string> expected;
    for (unsigned count = before; count < before + 21; ++count) {
        const std::vector<float> out = callback(64);
        ASSERT_EQ(out[0], 2.0f); // not limited
        // A line appears when the count before the callback is a multiple of ten, and it gives the
        // count after it. Starting from 0, counts 0, 10 and 20 log 1, 11 and 21.
        if (count % 10 == 0)
            expected.push_back("==>Mixer: Num clipped audio values=" + std::to_string(count + 1));
    }
    EXPECT_EQ(DspProcessor::GetClippedCallbackCount(), before + 21);
    std::vector<std::string> logged;
    for (const std::string& line : log.lines()) {
        const size_t at = line.find("==>Mixer: ");
        // Cuts off whatever the log puts ahead of the message, so that whole messages can be
        // compared.
        if (at != std::string::npos)
            logged.push_back(line.substr(at));
    }
    EXPECT_EQ(logged, expected); // 1, 11, 21 in a fresh process
}

TEST_F(MixerFixture, ShutdownCompletesOnTheSecondCallback) {
    RefCountedPtr<AudioChannel> channel = play(0, audiotest::constantSamples(48000, 1, 1.0f), 1, 1.0f, 0.0f);
    callback();
    audiotest::drainNotifications(*m_mixer);
    // A batch that never closes keeps its commands queued until the shutdown hands them back.
    RefCountedPtr<DspCommand> begin(new DspCommand);
    begin->m_type = DspCommand::kBeginSync;
    m_mixer->AddToCommandQueue(begin);
    channel->SetVolume(0.3f);

    // Shutdown is a request that the callbacks carry out: the first one still gives sound, and the
    // second completes it and lets go of the master pitch stage.
    m_mixer->Shutdown();
    EXPECT_FALSE(m_mixer->IsShutdown());
    EXPECT_FALSE(callback().empty());
    EXPECT_FALSE(m_mixer->IsShutdown());
    callback();
    EXPECT_TRUE(m_mixer->IsShutdown());
    EXPECT_EQ(m_mixer->GetMasterPitchStage(), nullptr);

    RefCountedPtr<DspCommand> command;
    int notCompleted = 0;
    while (m_mixer->GetNextNotificaton(command))
        notCompleted += command->m_completed ? 0 : 1;
    // The begin and the volume change come back unapplied, so the sender can tell them from
    // commands that took effect. After shutdown the queue takes nothing more.
    EXPECT_EQ(notCompleted, 2);
    EXPECT_FALSE(m_mixer->AddToCommandQueue(RefCountedPtr<DspCommand>(new DspCommand)));
    unsigned flags = 0;
    EXPECT_TRUE(callback(512, &flags).empty());
    EXPECT_EQ(flags, 1u);
}

// While paused, the mixer leaves its queue unread as well, so the activation is still waiting
// after a callback. The first callback after Resume takes it and gives sound at once.
TEST_F(MixerFixture, PausedMixerOutputsNothingAndKeepsCommands) {
    RefCountedPtr<AudioChannel> channel = play(0, audiotest::constantSamples(48000, 1, 1.0f), 1, 1.0f, 0.0f);
    m_mixer->Pause();
    EXPECT_TRUE(callback().empty());
    EXPECT_EQ(channel->getConnectState(), IAudioChannel::kConnecting);
    m_mixer->Resume();
    EXPECT_FALSE(callback().empty());
    EXPECT_EQ(channel->getConnectState(), IAudioChannel::kConnected);
}

TEST_F(MixerFixture, FinishedChannelIsDroppedAndDisconnected) {
    // 600 frames give one full block of 512 and a second with the last 88; the third finds nothing
    // left, and the mixer empties the slot.
    RefCountedPtr<AudioChannel> channel = play(2, audiotest::constantSamples(600, 1, 1.0f), 1, 1.0f, 0.0f);
    callback();
    callback(); // source ends: stopping
    callback(); // drained: finished, dropped
    EXPECT_FALSE(m_mixer->GetStream(2).m_channel);
    EXPECT_TRUE(channel->IsFinished());
    channel->makeAvailable(&m_engine);
    EXPECT_TRUE(channel->IsAvailable());
}

TEST_F(MixerFixture, DisconnectedChannelIsReleasedThenReturnsToThePool) {
    RefCountedPtr<AudioChannel> channel = audiotest::makeChannel(m_mixer.get(), 1);
    channel->AddAudioProcessor(RefCountedPtr<IAudioProcessor>(new audiotest::BlockCounter));
    // Asks for the processors to be kept when the sound finishes, so that the empty rack at the
    // end can be put down to the disconnect.
    channel->SetAudioProcessorDisposeOnFinish(false);
    channel->assignAndPlay(&m_engine,
                           RefCountedPtr<IAudioDataSource>(
                               new VectorSource(audiotest::constantSamples(48000, 1, 1.0f), 1, 48000)),
                           nullptr);
    callback();
    ASSERT_EQ(channel->getConnectState(), IAudioChannel::kConnected);
    // Disconnect changes the connection state at once, but the slot is emptied by the next
    // callback. The source has to stay until then.
    channel->Disconnect();
    EXPECT_EQ(channel->getConnectState(), IAudioChannel::kDisconnecting);
    EXPECT_NE(channel->GetAudioSource(), nullptr); // the mixer may still be rendering it
    callback();
    EXPECT_EQ(channel->getConnectState(), IAudioChannel::kDisconnected);
    EXPECT_FALSE(m_mixer->GetStream(1).m_channel);
    // The counter has left results in its queue. Unread results hold a channel back from the pool,
    // so they are read out before makeAvailable.
    for (auto& entry : channel->GetAudioProcessorsReturnData()) {
        AudioProcessorDataOut record;
        while (entry.second->try_dequeue(record)) {
        }
    }
    channel->makeAvailable(&m_engine);
    EXPECT_TRUE(channel->IsAvailable());
    EXPECT_EQ(channel->GetAudioSource(), nullptr);
    EXPECT_EQ(channel->GetNumProcessors(), 0); // a disconnect empties the rack
}

TEST_F(MixerFixture, DeviceNotificationsComeBackAsCommands) {
    // Both calls answer true, yet just the second gives a command: the first one read back is type
    // 102 and none follows.
    EXPECT_TRUE(m_mixer->OnDeviceNotificationCallback(100, 1, nullptr));
    EXPECT_TRUE(m_mixer->OnDeviceNotificationCallback(102, 7, nullptr));
    RefCountedPtr<DspCommand> command;
    ASSERT_TRUE(m_mixer->GetNextNotificaton(command));
    EXPECT_EQ(command->m_type, 102);
    // The notification's code is both type and parameter, and its second argument becomes the
    // value. The command was never applied by the mixer, so it is not marked completed.
    EXPECT_EQ(command->m_parameterId, 102);
    EXPECT_EQ(command->m_value, 7.0f);
    EXPECT_FALSE(command->m_completed);
    EXPECT_FALSE(m_mixer->GetNextNotificaton(command));
}

// Uses a mixer of its own because the fixture's is already started, and the last check needs one
// that is not.
TEST(DspProcessorFormat, ResamplerOnlyWhereTheRatesDiffer) {
    DspProcessor mixer(2, audiotest::stereoFloat48k(), 512);
    AudioFormat mixing = audiotest::stereoFloat48k();
    mixing.sampleRate = 22050;
    EXPECT_EQ(mixer.SetMixerFormat(mixing), 0);
    EXPECT_TRUE(mixer.HasResampler());
    // 22050 * 512 / 48000 is 235.2, rounded up so that a mixing block is never shorter than the
    // output block needs.
    EXPECT_EQ(mixer.GetFramesPerBlock(), 236); // ceil(22050 * 512 / 48000)
    EXPECT_EQ(mixer.SetMixerFormat(audiotest::stereoFloat48k()), 0);
    EXPECT_FALSE(mixer.HasResampler());
    EXPECT_EQ(mixer.GetFramesPerBlock(), 512);
    EXPECT_FALSE(mixer.AddToCommandQueue(RefCountedPtr<DspCommand>(new DspCommand))); // not started
}

// Two channels (a mono sine, a stereo pair of sines made by sox) through five callbacks with volume and pan
// changes; the script evaluates the mixing formulas with numpy in single precision.
TEST_F(MixerFixture, OutputMatchesNumpyOnSoxSounds) {
    const std::string mono = testsupport::writeTempFile("");
    const std::string stereo = testsupport::writeTempFile("");
    // Raw 32-bit floats have no header, so readFloats and the script see the same samples. 0.1 s
    // is 4800 frames and five callbacks take 2560, so neither sound ends during the comparison.
    testsupport::runProgram({"sox", "-n", "-r", "48000", "-c", "1", "-e", "floating-point", "-b", "32", "-t",
                             "raw", mono, "synth", "0.1", "sine", "440", "vol", "0.5"});
    testsupport::runProgram({"sox", "-n",   "-r",  "48000", "-c",   "2",     "-e",  "floating-point",
                             "-b",  "32",   "-t",  "raw",   stereo, "synth", "0.1", "sine",
                             "300", "sine", "500", "vol",   "0.7"});
    // The schedule the script repeats: A (slot 0) volume 0.8 pan 0, B (slot 1) volume 0.5 pan -0.5; before
    // callback 2 A's volume goes to 0.2 and B's pan to 0.7; before callback 4 A's pan goes to -1 and B's
    // volume to 0.
    RefCountedPtr<AudioChannel> a = play(0, audiotest::readFloats(mono), 1, 0.8f, 0.0f);
    RefCountedPtr<AudioChannel> b = play(1, audiotest::readFloats(stereo), 2, 0.5f, -0.5f);
    std::vector<float> produced;
    // Blocks count from 1, as in the schedule. Changes are made ahead of callback(), so their
    // ramps fall into blocks 2 and 4, while 1, 3 and 5 run at steady gains.
    for (int block = 1; block <= 5; ++block) {
        if (block == 2) {
            a->SetVolume(0.2f);
            b->SetPan(0.7f);
        }
        if (block == 4) {
            a->SetPan(-1.0f);
            b->SetVolume(0.0f);
        }
        const std::vector<float> out = callback();
        ASSERT_EQ(out.size(), 1024u);
        produced.insert(produced.end(), out.begin(), out.end());
    }
    std::istringstream expected(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AudioEngineMix/mixer_reference.py"), mono, stereo}));
    size_t i = 0;
    for (float value; expected >> value; ++i) {
        // Stops at a surplus value from the script before it would be compared with a sample
        // beyond the end of the vector.
        ASSERT_LT(i, produced.size());
        ASSERT_NEAR(produced[i], value, 1e-6f) << "sample " << i << " (block " << i / 1024 + 1 << ")";
    }
    // The loop ends at the last number it can read, so a script that printed too little would pass
    // unnoticed without this count: five blocks of 1024 samples, 5120 in all.
    EXPECT_EQ(i, produced.size());
    std::remove(mono.c_str());
    std::remove(stereo.c_str());
}

} // namespace dspprocessortest
