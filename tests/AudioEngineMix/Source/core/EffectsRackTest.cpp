// The effects rack and the facades: the lock from Setup to DataSourceFinished, removal by identity, the chain
// of formats, one result slot per processor; parameter caches, ranges and the command backlog.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/core/AudioEffectFacade2.h"
#include "AudioEngineMix/Source/core/AudioEffectsRack.h"

namespace effectsracktest {

using namespace QXAudio;


// A processor that records what it is asked and may change the rate.
class Recorder : public AudioProcessor {
public:
    // An outRate of 0 means the input rate is passed on unchanged. With dataOut true the processor
    // announces a result and writes one for each block.
    explicit Recorder(int outRate = 0, bool dataOut = false) : m_outRate(outRate), m_dataOut(dataOut) {}

    QXString<char> GetName() override { return "Recorder"; }
    bool IsStereoOut() override { return false; }
    int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) override {
        // The whole setup is kept, so a test can read which rate and maxFrames reached this stage
        // of a chain.
        setups.push_back(setup);
        // The channel count always passes through. The rate changes only for a non-zero m_outRate,
        // so Recorder(16000) fed with 48000 answers 16000 while Recorder() answers 48000.
        out = {setup.numChannels, m_outRate ? m_outRate : setup.sampleRate, 1, 1};
        return 0;
    }
    void DataSourceFinished(bool stop) override { finished.push_back(stop); }
    bool HasFinishedProcessing() override { return done; }
    void ProcessingFinished() override {}
    void OnRemoved() override { ++removed; }
    bool HasDataOut() const override { return m_dataOut; }
    // Doubling makes the number of stages asked visible in the answer: three recorders in a row
    // turn 10 into 20, 40 and then 80.
    int GetNumInputFramesToOutput(int frames) override { return frames * 2; }
    int Process(AudioProcessData& data) override {
        ++blocks;
        // The value written is the running block number, so a slot that was not emptied between
        // blocks would hold 1 and 2 instead of 2 alone.
        if (m_dataOut && data.dataOut)
            data.dataOut->data.push_back(static_cast<float>(blocks));
        return 0;
    }
    int GetNumberOfParameters() const override { return 2; }
    // An index outside 0 and 1 reads as 0, and SetParameter ignores the same indices, so the array
    // is never accessed out of bounds.
    float GetParameter(int i) override { return i >= 0 && i < 2 ? values[i] : 0.0f; }
    void SetParameter(int i, float v) override {
        if (i >= 0 && i < 2)
            values[i] = v;
    }
    void EnableProcessing(bool e) override { enabled = e; }
    bool IsEnabled() override { return enabled; }

    std::vector<AudioProcessorSetupData> setups;
    std::vector<bool> finished;
    // Both defaults differ from 0, the answer for a bad index, so a test can tell a real parameter
    // from a rejected one.
    float values[2] = {0.25f, 4.0f};
    int removed = 0;
    int blocks = 0;
    bool done = true;
    bool enabled = true;

private:
    int m_outRate;
    bool m_dataOut;
};

// Adjacent literals join into one string, so where the text is split has no effect on the
// comparison with the reported message.
const char* const kAddWarning =
    "Attempt to add an audio processor while audio is already playing. You can add a processor before "
    "playing "
    "and set EnableProcessing(false), and then set to true later while audio is playing.";
const char* const kRemoveWarning =
    "Attempt to Remove an audio processor while audio is already playing. You can "
    "disable a processor by calling EnableProcessing(false).";

// Follows one rack through two rounds of Setup. Adding and removing single processors is refused
// in between, while RemoveAllProcessors works even then.
TEST(AudioEffectsRackTest, LockedFromSetupUntilTheSourceFinishes) {
    audiotest::ReportCapture reports;
    DspCommunicator communicator(nullptr, nullptr);
    AudioEffectsRack rack(&communicator);
    RefCountedPtr<Recorder> first(new Recorder), second(new Recorder);
    ASSERT_TRUE(rack.AddAudioProcessor(first));
    AudioProcessorOutputConfig out;
    rack.Setup(AudioProcessorSetupData{2, 48000, 512}, out);
    EXPECT_TRUE(rack.IsLocked());
    EXPECT_FALSE(rack.AddAudioProcessor(second));
    EXPECT_FALSE(rack.RemoveAudioProcessor(rack.GetAudioProcessor(0)));
    EXPECT_EQ(rack.GetNumProcessors(), 1);
    // This must be an ASSERT, because the next lines index both reports. The refused add comes
    // first and the refused removal second.
    ASSERT_EQ(reports.reports().size(), 2u);
    EXPECT_EQ(reports.reports()[0].message, kAddWarning);
    EXPECT_EQ(reports.reports()[1].message, kRemoveWarning);
    for (const auto& r : reports.reports()) {
        // Both refusals are warnings: the error flag is false and the code is -1.
        EXPECT_FALSE(r.error);
        EXPECT_EQ(r.code, -1);
    }
    rack.DataSourceFinished(true);
    EXPECT_EQ(first->finished, std::vector<bool>{true});
    EXPECT_FALSE(rack.IsLocked());
    EXPECT_TRUE(rack.AddAudioProcessor(second)); // before the channel is available again
    // The second recorder was appended behind the first, so index 0 still names the first one, and
    // only that one is told of its removal.
    EXPECT_TRUE(rack.RemoveAudioProcessor(rack.GetAudioProcessor(0)));
    EXPECT_EQ(first->removed, 1);
    EXPECT_EQ(rack.GetNumProcessors(), 1);
    rack.Setup(AudioProcessorSetupData{2, 48000, 512}, out);
    rack.RemoveAllProcessors(); // allowed while locked
    EXPECT_EQ(rack.GetNumProcessors(), 0);
    EXPECT_EQ(second->removed, 1);
}

// The rack wraps each processor in a facade of its own, and RemoveAudioProcessor compares with
// that facade. A caller has to fetch it with GetAudioProcessor before it can remove anything.
TEST(AudioEffectsRackTest, RemovalIsByTheFacadesIdentity) {
    DspCommunicator communicator(nullptr, nullptr);
    AudioEffectsRack rack(&communicator);
    RefCountedPtr<Recorder> a(new Recorder), b(new Recorder);
    rack.AddAudioProcessor(a);
    rack.AddAudioProcessor(b);
    EXPECT_FALSE(rack.RemoveAudioProcessor(a)); // the object passed in is not what the rack holds
    EXPECT_FALSE(rack.RemoveAudioProcessor(nullptr));
    // This reference outlives the removal below, so the second attempt passes a valid object that
    // the rack no longer holds.
    RefCountedPtr<IAudioProcessor> facade = rack.GetAudioProcessor(0);
    ASSERT_TRUE(facade);
    EXPECT_NE(facade.get(), static_cast<IAudioProcessor*>(a.get()));
    EXPECT_EQ(facade->GetName(), "Recorder");
    EXPECT_TRUE(rack.RemoveAudioProcessor(facade));
    EXPECT_EQ(a->removed, 1);
    EXPECT_FALSE(rack.RemoveAudioProcessor(facade)); // gone already
    EXPECT_EQ(rack.GetNumProcessors(), 1);
    // One processor is left, at index 0. Index 1 is just past the end, and 5 and -1 are further
    // outside; each gives null.
    EXPECT_FALSE(rack.GetAudioProcessor(5));
    EXPECT_FALSE(rack.GetAudioProcessor(1));
    EXPECT_FALSE(rack.GetAudioProcessor(-1));
    EXPECT_TRUE(rack.GetAudioProcessor(0));
}

TEST(AudioEffectsRackTest, SetupChainsFormatsWithTheCeilingOfMaxFrames) {
    DspCommunicator communicator(nullptr, nullptr);
    AudioEffectsRack rack(&communicator);
    // The fields start at 7 so that a Setup which left the output untouched would be noticed.
    AudioProcessorOutputConfig out{7, 7, 7, 7};
    rack.Setup(AudioProcessorSetupData{1, 22050, 100}, out);
    EXPECT_EQ(out.numChannels, 1); // an empty rack passes the input on
    EXPECT_EQ(out.sampleRate, 22050);
    EXPECT_FALSE(rack.HasDataOut());
    // Ends the lock taken by the Setup above; otherwise the three additions below would be
    // refused.
    rack.DataSourceFinished(false);

    // The chain runs 22050 to 48000, stays at 48000 through the meter, and ends at 16000. Only the
    // meter in the middle has a result.
    RefCountedPtr<Recorder> up(new Recorder(48000)), meter(new Recorder(0, true)), down(new Recorder(16000));
    rack.AddAudioProcessor(up);
    rack.AddAudioProcessor(meter);
    rack.AddAudioProcessor(down);
    rack.Setup(AudioProcessorSetupData{2, 22050, 100}, out);
    ASSERT_EQ(meter->setups.size(), 1u);
    EXPECT_EQ(meter->setups[0].sampleRate, 48000);
    EXPECT_EQ(meter->setups[0].maxFrames, 218); // 100 x 48000 / 22050 = 217.7
    // The meter keeps the rate, so the 218 frames go on to the next stage unchanged.
    EXPECT_EQ(down->setups[0].maxFrames, 218);
    EXPECT_EQ(out.sampleRate, 16000);
    EXPECT_EQ(out.numChannels, 2);
    // One processor with a result is enough for the rack to report one.
    EXPECT_TRUE(rack.HasDataOut());
    EXPECT_EQ(rack.GetNumInputFramesToOutput(10), 80); // each stage doubles, from the last to the first

    AudioBuffer<float> block(64, 2);
    AudioProcessData data{&block, false, nullptr};
    rack.Process(data);
    rack.Process(data);
    EXPECT_TRUE(rack.GetAudioProcessorDataOut(0).data.empty());
    EXPECT_EQ(rack.GetAudioProcessorDataOut(1).data, std::vector<float>{2.0f}); // emptied before every block
    EXPECT_TRUE(rack.GetAudioProcessorDataOut(2).data.empty());
    // There are only three processors, so index 3 has no slot; the answer is an empty result, as
    // for a stage without data.
    EXPECT_TRUE(rack.GetAudioProcessorDataOut(3).data.empty());
    EXPECT_EQ(meter->blocks, 2);
    // The other two recorders still report that they are done, so a single unfinished stage holds
    // the whole rack back.
    meter->done = false;
    EXPECT_FALSE(rack.HasFinishedProcessing());
    rack.EnableProcessing(false);
    EXPECT_FALSE(rack.IsEnabled());
    EXPECT_EQ(rack.GetName(), "Effects Rack");
}

TEST(AudioEffectFacadeTest, ParametersComeFromTheCacheAndGoAsCommands) {
    audiotest::ReportCapture reports;
    DspCommunicator communicator(nullptr, nullptr);
    RefCountedPtr<Recorder> processor(new Recorder);
    // The facade stands between caller and processor: reads come from its cached values, and
    // writes become commands in the communicator's backlog here.
    RefCountedPtr<IAudioProcessor> facade(new AudioEffectFacade(processor, &communicator));
    EXPECT_EQ(facade->GetNumberOfParameters(), 2);
    EXPECT_EQ(facade->GetParameter(1), 4.0f);
    EXPECT_EQ(facade->GetParameter(2), 0.0f);
    facade->SetParameter(1, 6.5f);
    facade->SetParameter(2, 1.0f); // out of range: nothing
    facade->SetParameter(-1, 1.0f);
    EXPECT_EQ(facade->GetParameter(1), 6.5f);
    EXPECT_EQ(processor->values[1], 4.0f); // applied by the mixer, not here
    // Of the three SetParameter calls only the one for index 1 is in range, so exactly one command
    // exists.
    ASSERT_EQ(communicator.GetBacklog().size(), 1u);
    const DspCommand& command = *communicator.GetBacklog()[0];
    EXPECT_EQ(command.m_type, DspCommand::kSetParameter);
    // The command names the wrapped processor and not the facade, since that is the object the
    // value must finally reach.
    EXPECT_EQ(command.m_processor.get(), static_cast<IAudioProcessor*>(processor.get()));
    EXPECT_EQ(command.m_parameterId, 1);
    EXPECT_EQ(command.m_value, 6.5f);
    EXPECT_EQ(command.m_channelId, -1);
    EXPECT_EQ(reports.count("DspProcessor command queue is full."), 1u);
}

TEST(AudioEffectFacadeTest, Facade2AppliesDirectlyUntilLive) {
    audiotest::ReportCapture reports;
    DspCommunicator communicator(nullptr, nullptr);
    // This facade creates its own Recorder, which GetProcessor exposes, so the test can compare
    // the cached value with the applied one.
    AudioEffectFacade2<Recorder> facade(&communicator);
    facade.SetParameter(0, 0.5f); // not set up: applied at once
    EXPECT_EQ(facade.GetProcessor()->values[0], 0.5f);
    EXPECT_TRUE(communicator.GetBacklog().empty());
    // Index 2 is the first one past the two parameters; it is reported rather than dropped
    // silently.
    facade.SetParameter(2, 1.0f);
    EXPECT_EQ(reports.count("Invalid parameter Id"), 1u);
    AudioProcessorOutputConfig out;
    facade.Setup(AudioProcessorSetupData{1, 48000, 256}, out);
    EXPECT_TRUE(facade.IsLive());
    facade.SetParameter(0, 0.75f); // live: through the communicator
    // While live, the two sides differ: the processor keeps 0.5 until the command is carried out,
    // and the facade already answers 0.75.
    EXPECT_EQ(facade.GetProcessor()->values[0], 0.5f);
    EXPECT_EQ(facade.GetParameter(0), 0.75f);
    ASSERT_EQ(communicator.GetBacklog().size(), 1u);
    EXPECT_EQ(communicator.GetBacklog()[0]->m_value, 0.75f);
    facade.DataSourceFinished(false);
    EXPECT_FALSE(facade.IsLive());
    facade.SetParameter(1, 2.0f);
    EXPECT_EQ(facade.GetProcessor()->values[1], 2.0f);
    // The last write went straight to the processor, so the backlog still holds only the command
    // from the live phase.
    EXPECT_EQ(communicator.GetBacklog().size(), 1u);
}

TEST(DspCommunicatorTest, RefusedCommandsWaitInOrderAndAreReportedOncePerRun) {
    audiotest::ReportCapture reports;
    DspCommunicator communicator(nullptr, nullptr);
    communicator.ChangeVolume(0.5f);
    communicator.ChangePan(-1.0f);
    communicator.SendCommandSetParameter(nullptr, 3, 2.0f);
    const auto& backlog = communicator.GetBacklog();
    ASSERT_EQ(backlog.size(), 3u);
    EXPECT_EQ(backlog[0]->m_parameterId, DspCommunicator::kParameterVolume);
    EXPECT_EQ(backlog[0]->m_value, 0.5f);
    EXPECT_EQ(backlog[0]->m_channelId, -1);
    EXPECT_EQ(backlog[1]->m_parameterId, DspCommunicator::kParameterPan);
    EXPECT_EQ(backlog[2]->m_parameterId, 3);
    // Three commands were refused one after another, yet only the first refusal of the run is
    // reported.
    EXPECT_EQ(reports.reports().size(), 1u);
}

// A registration is the pair of listener and name: the same pair is refused twice, while another
// name or another listener counts as new.
TEST(AudioProcessorTest, ListenersAreRegisteredOncePerNameAndRemovedFirstFirst) {
    Recorder processor;
    int a = 0, b = 0;
    // Without registrations there is no list at all, so callers must expect null and not an empty
    // list.
    EXPECT_EQ(processor.GetRegisteredListeners(), nullptr);
    EXPECT_TRUE(processor.RegisterForNotifications(&a, "onLevel"));
    EXPECT_FALSE(processor.RegisterForNotifications(&a, "onLevel"));
    EXPECT_TRUE(processor.RegisterForNotifications(&a, "onPeak"));
    EXPECT_TRUE(processor.RegisterForNotifications(&b, "onLevel"));
    ASSERT_NE(processor.GetRegisteredListeners(), nullptr);
    EXPECT_EQ(processor.GetRegisteredListeners()->size(), 3u);
    EXPECT_TRUE(processor.UnregisterForNotifications(&a, "onLevel"));
    EXPECT_FALSE(processor.UnregisterForNotifications(&a, "onLevel"));
    // Removing the first entry keeps the order of the rest, so the second registration moves to
    // the front.
    EXPECT_EQ((*processor.GetRegisteredListeners())[0].name, "onPeak");
    EXPECT_TRUE(processor.UnregisterForNotifications(&a, "onPeak"));
    EXPECT_TRUE(processor.UnregisterForNotifications(&b, "onLevel"));
    EXPECT_EQ(processor.GetRegisteredListeners(), nullptr);
}

} // namespace effectsracktest
