// Pausing, lengthy operations, system dialogs and audio data: the pause nests and notifies once per cycle,
// disabled pausing holds, "ControlPanel" and the overlay keep running, dialogs hold their pause until
// destroyed or closed, lengthy operations show and hide the waiting graphic, and each audio processor hands
// at most one record per frame to its listeners while a producer thread fills the queues.
#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/RuntimePauseFakes.h"
#include "AppFramework/Framework/Runtime/SystemOverlayScene.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AudioEngineMix/Source/core/MixerTestSupport.h"

namespace runtimepausetest {

using namespace pausefakes;
using runtimefakes::Journal;

// Three scenes with an "onSys" handler run here, plus the system overlay, which has none. Each
// notification sent to the scenes therefore counts as three calls, the factor behind the totals in
// these tests.
class RuntimePause : public ::testing::Test {
protected:
    RuntimePause() {
        m_desk = runningScene(m_runtime, "Desk");
        m_runtime.SubmitDesktopScene(m_desk, true);
        m_lesson = runningScene(m_runtime, "Lesson");
        m_runtime.SubmitScene(m_lesson, true);
        // The name is what matters: the runtime leaves a scene called "ControlPanel" running
        // during a pause, though it still receives the system notifications.
        m_panel = runningScene(m_runtime, "ControlPanel");
        m_runtime.SubmitScene(m_panel, true);
        m_overlay = m_runtime.createSystemOverlay();
        m_machine.m_calls.clear();
    }
    // Purges the scenes while the runtime and the fakes it calls are still alive, as members are
    // destroyed only after this body.
    ~RuntimePause() override {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
    }

    // Declared in the order of dependence: the graphics use the journal, and the listener,
    // destroyed first, removes itself from the runtime.
    Journal m_journal;
    ArgumentMachine m_machine;
    runtimefakes::RecordingGraphics m_graphics{m_journal};
    PauseRuntime m_runtime;
    TokenListener m_tokens{m_runtime};
    IScene* m_desk = nullptr;
    IScene* m_lesson = nullptr;
    IScene* m_panel = nullptr;
    SystemOverlayScene* m_overlay = nullptr;
};

TEST_F(RuntimePause, PausingNestsAndNotifiesOncePerCycle) {
    m_runtime.Pause(false);
    m_runtime.Pause(false);
    m_runtime.Resume();
    // The count went 1, 2, 1, so the runtime is still paused here; the next resume takes it to 0
    // and lets the scenes run.
    EXPECT_TRUE(m_runtime.IsPaused());
    EXPECT_TRUE(m_desk->IsPaused());
    EXPECT_TRUE(m_lesson->IsPaused());
    m_runtime.Resume();
    EXPECT_FALSE(m_runtime.IsPaused());
    EXPECT_FALSE(m_desk->IsPaused()) << "each scene counts its own pauses";
    EXPECT_FALSE(m_lesson->IsPaused());
    EXPECT_EQ(m_tokens.m_tokens, (std::vector<std::string>{"IAERTPaused", "IAERTResumed"}));
    // Reason 2 to every running scene, once when pausing and once when resuming.
    EXPECT_EQ(m_machine.callsTo("onSys").size(), 2u * 3u);
    EXPECT_NE(m_machine.callsTo("onSys").front().find(":onSys(2)"), std::string::npos);

    m_runtime.Resume(); // at 0: nothing
    EXPECT_EQ(m_runtime.GetPauseCount(), 0);
    EXPECT_EQ(m_tokens.m_tokens.size(), 2u);
}

TEST_F(RuntimePause, ControlPanelAndOverlayKeepRunning) {
    m_runtime.Pause(false);
    EXPECT_FALSE(m_panel->IsPaused());
    EXPECT_FALSE(m_overlay->IsPaused());
    EXPECT_TRUE(m_lesson->IsPaused());
    m_runtime.Resume();
}

TEST_F(RuntimePause, DisabledPausingHoldsAndThePauseKeyToggles) {
    m_runtime.EnablePausing(false);
    m_runtime.Pause(true);
    EXPECT_FALSE(m_runtime.IsPaused());
    m_runtime.EnablePausing(true);

    // The first key press notes this actor as the focus to return to, and the second hands it back
    // through RestoreFocus, which the fake runtime records.
    MGroup focus("Focus");
    m_runtime.m_focus = &focus;
    m_runtime.OnPauseKey();
    EXPECT_TRUE(m_runtime.IsPaused());
    EXPECT_TRUE(m_overlay->IsPauseShown()) << "the pause key shows the pause graphic";
    m_runtime.OnPauseKey();
    EXPECT_FALSE(m_runtime.IsPaused());
    EXPECT_FALSE(m_overlay->IsPauseShown());
    EXPECT_EQ(m_runtime.m_refocused, std::vector<ISceneGNode*>{&focus}) << "focus comes back once";
}

TEST_F(RuntimePause, ADialogHoldsItsPauseUntilDestroyedAndCloseAllDialogsEnds) {
    ISwitchNode dialog("Question");
    ISceneGNode* shown = m_runtime.ShowSystemDialog(&dialog, nullptr, true);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, &dialog) << "the overlay shows a clone";
    EXPECT_TRUE(m_runtime.IsPaused());
    EXPECT_EQ(m_runtime.GetKeyboardRequest(), 1);
    m_runtime.Resume(); // pausing is disabled: the dialog's pause holds
    EXPECT_TRUE(m_runtime.IsPaused());
    m_runtime.DestroySystemDialog();
    EXPECT_FALSE(m_runtime.IsPaused());
    EXPECT_FALSE(m_overlay->IsSystemDialogShown());

    // Two dialogs and an extra pause: closing all of them leaves the runtime running.
    m_runtime.ShowSystemDialog(&dialog, nullptr, true);
    // Showing a dialog leaves pausing disabled, so it must be enabled again for the extra pause to
    // count. The count then goes 1 for the first dialog, 2 for the pause and 3 for the second
    // dialog, and closing all dialogs drops it to 0 in one step.
    m_runtime.EnablePausing(true);
    m_runtime.Pause(false);
    m_runtime.ShowSystemDialog(&dialog, nullptr, true);
    EXPECT_EQ(m_runtime.GetPauseCount(), 3);
    m_runtime.CloseAllDialogs();
    EXPECT_FALSE(m_overlay->IsSystemDialogShown());
    EXPECT_EQ(m_runtime.GetPauseCount(), 0);
    EXPECT_TRUE(m_runtime.IsPausingEnabled());
    EXPECT_FALSE(m_lesson->IsPaused());
}

TEST_F(RuntimePause, LengthyOperationsShowAndHideTheWaitingGraphicOnce) {
    // Creating the overlay in the fixture is what provides a waiting graphic; a runtime without
    // one returns null.
    ASSERT_NE(m_runtime.GetWaitingGraphic(), nullptr);
    m_runtime.BeginLengthyOperation();
    m_runtime.BeginLengthyOperation();
    EXPECT_TRUE(m_runtime.IsWaitingGraphicShown());
    EXPECT_EQ(m_runtime.GetPauseCount(), 1) << "only the first level pauses";
    m_runtime.EndLengthyOperation();
    EXPECT_TRUE(m_runtime.IsWaitingGraphicShown());
    m_runtime.EndLengthyOperation();
    m_runtime.EndLengthyOperation(); // at 0: nothing
    EXPECT_FALSE(m_runtime.IsWaitingGraphicShown());
    EXPECT_EQ(m_runtime.GetPauseCount(), 0);
    EXPECT_EQ(m_runtime.GetLengthyOpCount(), 0);
    // Reasons 2 and 7 when shown and when hidden, to each of the three scenes with a handler.
    const std::vector<std::string> calls = m_machine.callsTo("onSys");
    // Three scenes times two reasons times two moments, shown and hidden, give 12 calls, of which
    // 6 carry reason 7. The nested begin and the surplus end must add none.
    EXPECT_EQ(calls.size(), 12u);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.find("(7)") != std::string::npos; }),
              6);
}

TEST_F(RuntimePause, AScriptCallWithATextPassesTheTextAndTheInteger) {
    m_lesson->SetDelegateName(IScene::kOnParamChange, QXString<char>("onParam"));
    m_lesson->OnParamChange("Level");
    // The null text selects the other form of the script call, where the integer is the sole
    // argument: the record reads (4). The call with a text above is recorded with the quoted text
    // first and then the value, 0 for a parameter change.
    m_runtime.InvokeMethod(interned("plain"), m_lesson, nullptr, IVariant(4), true);
    const std::vector<std::string> withText = m_machine.callsTo("onParam");
    ASSERT_EQ(withText.size(), 1u);
    EXPECT_EQ(withText.front().substr(withText.front().find('(')), "(\"Level\",0)");
    const std::vector<std::string> plain = m_machine.callsTo("plain");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain.front().substr(plain.front().find('(')), "(4)");
}

// Does not use the fixture, because that creates an overlay. Dialogs and the waiting graphic need
// one and are refused, but a lengthy operation must still pause the runtime and resume it.
TEST(RuntimePauseWithoutOverlay, WaitingGraphicOperationsDoNothing) {
    runtimefakes::RecordingMachine machine;
    PauseRuntime runtime;
    EXPECT_FALSE(runtime.IsWaitingGraphicShown());
    EXPECT_EQ(runtime.GetWaitingGraphic(), nullptr);
    EXPECT_FALSE(runtime.InstallWaitingGraphic(nullptr));
    ISwitchNode dialog("Question");
    EXPECT_EQ(runtime.ShowSystemDialog(&dialog, nullptr, false), nullptr);
    runtime.BeginLengthyOperation();
    EXPECT_TRUE(runtime.IsPaused());
    runtime.EndLengthyOperation();
    EXPECT_FALSE(runtime.IsPaused());
}

// Audio data: a processor of a real channel with a listener scene; a producer thread fills the queue.
class CountingEngine : public audiotest::ChannelEngine {
public:
    // The runtime looks for processors' queues on the channels listed here, so a test makes a
    // channel active by adding it to m_channels.
    std::vector<QXAudio::RefCountedPtr<QXAudio::IAudioChannel>> GetActiveAudioChannels() override {
        return m_channels;
    }
    void Pause() override {
        ++m_pauses;
        m_paused = true;
    }
    void Resume() override {
        ++m_resumes;
        m_paused = false;
    }
    bool IsPaused() override { return m_paused; }
    std::vector<QXAudio::RefCountedPtr<QXAudio::IAudioChannel>> m_channels;
    bool m_paused = false;
    // Counted apart from the paused state, so that a repeated call, which would leave the state as
    // it is, still shows.
    int m_pauses = 0;
    int m_resumes = 0;
};

TEST_F(RuntimePause, EachProcessorDeliversAtMostOneRecordPerFrame) {
    CountingEngine engine;
    m_runtime.UseAudioEngine(&engine);
    QXAudio::RefCountedPtr<QXAudio::AudioChannel> channel = audiotest::makeChannel(nullptr, 0);
    engine.m_channels.push_back(QXAudio::RefCountedPtr<QXAudio::IAudioChannel>(channel.get()));
    QXAudio::RefCountedPtr<QXAudio::IAudioProcessor> first(new audiotest::BlockCounter);
    QXAudio::RefCountedPtr<QXAudio::IAudioProcessor> second(new audiotest::BlockCounter);
    first->RegisterForNotifications(static_cast<ISceneGNode*>(m_lesson), "onData");
    second->RegisterForNotifications(static_cast<ISceneGNode*>(m_desk), "onData");
    // A reference to the channel's own map, with one queue per processor. The entries are added
    // before the producer starts and the map is not changed while it runs; the two threads then
    // share just the queues, one writing and one reading.
    auto& queues = channel->GetAudioProcessorsReturnData();
    queues[first] = std::make_unique<QXAudio::AudioProcessorRecordQueue>(512);
    queues[second] = std::make_unique<QXAudio::AudioProcessorRecordQueue>(512);

    constexpr int kRecords = 40;
    std::atomic<int> produced{0};
    std::thread producer([&] {
        for (int i = 0; i < kRecords; ++i) {
            for (auto& entry : queues) {
                QXAudio::AudioProcessorDataOut record;
                record.data.assign(3, float(i));
                // A full queue makes the producer wait instead of dropping the record, since the
                // totals below need every one of them. With room for 512 and 40 records, a wait is
                // not expected.
                while (!entry.second->try_enqueue(record))
                    std::this_thread::yield();
            }
            produced.fetch_add(1, std::memory_order_release);
        }
    });
    int frames = 0;
    // Runs frames until all 80 calls have arrived, 40 for each of the two listeners. Many frames
    // may find the queues empty while the producer catches up; the upper limit makes a lost record
    // fail the test instead of hanging it.
    while (m_machine.callsTo("onData").size() < 2u * kRecords && frames < 10000000) {
        const size_t before = m_machine.callsTo("onData").size();
        m_runtime.dispatchAudioNotifications();
        EXPECT_LE(m_machine.callsTo("onData").size() - before, 2u) << "one record per processor and frame";
        ++frames;
    }
    producer.join();
    EXPECT_EQ(produced.load(), kRecords);
    EXPECT_EQ(m_machine.callsTo("onData").size(), 2u * kRecords);
    // With at most one record per processor and frame, 40 records cannot be delivered in fewer
    // than 40 frames.
    EXPECT_GE(frames, kRecords);
    // Channel count of the output format, then the record's three samples.
    EXPECT_EQ(m_machine.m_data.front(), "2:3");
    // The fake numbers its notification objects from 101, so the first delivery passes 101 as the
    // third argument; pointers are recorded as "ptr".
    EXPECT_EQ(m_machine.callsTo("onData").front().substr(m_machine.callsTo("onData").front().find('(')),
              "(ptr,ptr,101,true)");

    // A refused notification object skips the processor's listeners for that record.
    m_machine.m_refuseData = true;
    QXAudio::AudioProcessorDataOut record;
    // The producer has been joined, so this thread may now fill the queue as well as empty it.
    queues[first]->try_enqueue(record);
    const size_t before = m_machine.callsTo("onData").size();
    m_runtime.dispatchAudioNotifications();
    EXPECT_EQ(m_machine.callsTo("onData").size(), before);
    EXPECT_TRUE(queues[first]->empty()) << "the record was taken all the same";

    // A listener that is no loaded scene graph (its scene gone, or never loaded) is never followed.
    m_machine.m_refuseData = false;
    {
        ISceneGraph stray("Stray");
        QXAudio::RefCountedPtr<QXAudio::IAudioProcessor> third(new audiotest::BlockCounter);
        third->RegisterForNotifications(static_cast<ISceneGNode*>(&stray), "onData");
        queues[third] = std::make_unique<QXAudio::AudioProcessorRecordQueue>(4);
        queues[third]->try_enqueue(QXAudio::AudioProcessorDataOut{});
        const size_t beforeStray = m_machine.callsTo("onData").size();
        m_runtime.dispatchAudioNotifications();
        EXPECT_EQ(m_machine.callsTo("onData").size(), beforeStray);
        // The processor still holds the stray graph as its listener. Its queue is removed before
        // the graph is destroyed at the end of this block, so that no later frame can meet it.
        queues.erase(third);
    }

    // The engine follows the runtime's pause.
    m_runtime.Pause(false);
    m_runtime.Resume();
    // Exactly one of each also shows that UseAudioEngine itself neither paused nor resumed the
    // engine, unlike adoption below.
    EXPECT_EQ(engine.m_pauses, 1);
    EXPECT_EQ(engine.m_resumes, 1);
    m_runtime.UseAudioEngine(nullptr);
}

TEST_F(RuntimePause, AnAdoptedEngineKeepsThePausedStateAndForwardsItsNotifications) {
    // Allocated with new because adoption passes ownership to the runtime; the test must not
    // delete it, nor touch it once a second engine has replaced it.
    auto* first = new CountingEngine();
    EXPECT_TRUE(m_runtime.AdoptAudioWavePlayer(first));
    // The runtime is not paused, so an adopted engine is started with a resume.
    EXPECT_EQ(first->m_resumes, 1);
    ASSERT_TRUE(first->m_notificationHandler);
    // Adoption has installed this handler. Calling it as an engine would must reach the scripts as
    // "onSys" with the notification's number, 103.
    first->m_notificationHandler(QXAudio::AudioSystemNotification(103), 0);
    const std::vector<std::string> calls = m_machine.callsTo("onSys");
    ASSERT_EQ(calls.size(), 3u) << "every scene with a handler";
    EXPECT_NE(calls.front().find("(103)"), std::string::npos);

    m_runtime.Pause(false);
    auto* second = new CountingEngine(); // the first is shut down and deleted
    EXPECT_TRUE(m_runtime.AdoptAudioWavePlayer(second));
    // The second engine arrives while the runtime is paused, so it gets a pause in place of the
    // resume and starts with the runtime's next Resume.
    EXPECT_EQ(second->m_pauses, 1) << "the old engine was paused";
    EXPECT_EQ(second->m_resumes, 0);
    EXPECT_EQ(m_runtime.GetAudioWavePlayer(), second);
    m_runtime.Resume();
    EXPECT_EQ(second->m_resumes, 1);
}

} // namespace runtimepausetest
