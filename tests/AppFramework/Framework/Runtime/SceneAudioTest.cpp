// The sound of scenes as they end, as the learner logs off and as they pause: the tracks a scene hands over
// to play on detached (not to be cut, or near their end) stop with the scene however it ends (terminated
// outside or inside a frame, replaced as desktop, purged), and no later frame reads the deleted scene; the
// log-off and the purge stop the sound of preempted scenes; pausing a scene or an asset bag with its audio
// pauses every track below its content group, and resuming restarts them.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/AudioTrackWorld.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/IAudioTrackGroup.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/ResTestSupport.h"
#include "TestSupport/FileContents.h"
#include "Utils/Threads/IThreadMessage.h"

namespace sceneaudiotest {

using namespace runtimefakes;
using namespace QXAudio;

using audiotrackworld::SoundingChannel;
using audiotrackworld::SoundingEngine;

// Terminates a scene when the next frame starts (as a script's call does during the frame).
class TerminateInFrame : public ANotifyMethod {
public:
    TerminateInFrame(IRuntime& runtime, ISceneGraph* scene) : m_runtime(runtime), m_scene(scene) {
        runtime.AddListener(IRuntime::GetStartOfFrameNotificationToken(), this, false);
    }
    ~TerminateInFrame() override {
        m_runtime.RemoveListener(IRuntime::GetStartOfFrameNotificationToken(), this);
    }
    void OnNotify(INotificationMsg&) override {
        if (m_scene != nullptr)
            m_runtime.TerminateScene(m_scene);
        m_scene = nullptr;
    }

private:
    IRuntime& m_runtime;
    ISceneGraph* m_scene;
};

class SceneAudio : public ::testing::Test {
protected:
    void SetUp() override {
        AssetStoreMgr::registerStore("sceneAudio", m_store.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "sceneAudio", config);
        for (const char* ext : {".pcm", ".tms", ".pho"}) {
            const std::string bytes = testsupport::readFile(audiotrackworld::speechFolder() + "/line" + ext);
            m_store->add(std::string("line") + ext, 1, uint32_t(bytes.size()), bytes);
        }
        m_runtime.UseAudioEngine(&m_engine);
        m_desk = makeLoadedScene(m_runtime, "Desk");
        m_runtime.SubmitDesktopScene(m_desk, true);
    }
    void TearDown() override {
        m_runtime.PurgeAllScenes();
        IAudioTrackBase::StopAudioTracks(nullptr);
        FileBase::RemoveAllFileBases();
        m_runtime.UseAudioEngine(nullptr);
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(m_store.get());
    }
    // A track of the 1.2 s spoken line under `group`.
    static IAudioTrack2* addTrack(MGroup* group, uint32_t flags, const char* name = "Speech") {
        auto* track = new IAudioTrack2(name);
        track->SetFile("line", 1);
        track->OrFlags(IAudioTrack2::kPcmSound | flags);
        track->SetLength(1200);
        group->InsertChild(track, -1);
        return track;
    }
    // A loaded scene with one track in its content group.
    IScene* speechScene(const char* name, uint32_t flags) {
        IScene* scene = makeLoadedScene(m_runtime, name);
        addTrack(scene->GetContentGroup(), flags);
        return scene;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            m_runtime.RunGameLoop();
    }
    static std::vector<int> ids(std::initializer_list<int> list) { return list; }

    CountedPointer<restest::MemLocalStore> m_store{new restest::MemLocalStore};
    RecordingMachine m_machine;
    SoundingEngine m_engine;
    TestRuntime m_runtime;
    IScene* m_desk = nullptr;
};

TEST_F(SceneAudio, TracksHandedOverStopWithTheirSceneAndNoFrameReadsItAfterwards) {
    enum How { kTerminated, kTerminatedInFrame, kReplacedAsDesktop, kPurged };
    struct Case {
        const char* what;
        uint32_t flags;
        double played; // seconds of the 1.2 s line when the scene ends
        How how;
    };
    const Case cases[] = {
        {"not to be cut, terminated", IAudioTrack2::kDoNotCut, 0.5, kTerminated},
        {"near its end, terminated", 0, 1.05, kTerminated},
        {"not to be cut, terminated by a script during a frame", IAudioTrack2::kDoNotCut, 0.5,
         kTerminatedInFrame},
        {"near its end, the desktop replaced", 0, 1.05, kReplacedAsDesktop},
        {"not to be cut, purged", IAudioTrack2::kDoNotCut, 0.5, kPurged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IScene* scene = makeLoadedScene(m_runtime, "Speech");
        IAudioTrack2* track = addTrack(scene->GetContentGroup(), c.flags);
        if (c.how == kReplacedAsDesktop)
            m_runtime.SubmitDesktopScene(scene, true);
        else
            m_runtime.SubmitScene(scene, true);
        frames(1);
        auto* channel = static_cast<SoundingChannel*>(track->GetChannel());
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(m_engine.sounding(), ids({int(channel->GetChannelId())}));
        channel->m_time = c.played;

        std::unique_ptr<TerminateInFrame> script;
        switch (c.how) {
        case kTerminated:
            m_runtime.TerminateScene(scene);
            break;
        case kTerminatedInFrame:
            script = std::make_unique<TerminateInFrame>(m_runtime, scene);
            break;
        case kReplacedAsDesktop:
            m_desk = makeLoadedScene(m_runtime, "Desk");
            m_runtime.SubmitDesktopScene(m_desk, true);
            break;
        case kPurged:
            m_runtime.PurgeAllScenes();
            break;
        }
        // The frame that ends the scene is the last one to hear it; the scene is gone afterwards.
        frames(1);
        EXPECT_TRUE(m_engine.sounding().empty());
        EXPECT_TRUE(IAudioTrackBase::dynTrackList().empty());
        EXPECT_FALSE(m_runtime.IsRunning(scene));
        frames(3);
        EXPECT_FALSE(channel->IsExclusiveUse()) << "the channel is free again";
        if (c.how == kPurged) {
            m_desk = makeLoadedScene(m_runtime, "Desk");
            m_runtime.SubmitDesktopScene(m_desk, true);
        }
    }
}

TEST_F(SceneAudio, LogoffAndThePurgeSilencePreemptedScenes) {
    for (bool logoff : {true, false}) {
        SCOPED_TRACE(logoff ? "log-off" : "purge");
        // A lesson preempted while it speaks, with a second line it handed over to play on detached.
        IScene* lesson = speechScene("Lesson", 0);
        IAudioTrack2* aside = addTrack(lesson->GetContentGroup(), IAudioTrack2::kDoNotCut, "Aside");
        m_runtime.SubmitDesktopScene(lesson, true);
        frames(1);
        ASSERT_EQ(m_engine.sounding().size(), 2u);
        aside->onActiveTraversal(false);
        ASSERT_EQ(IAudioTrackBase::dynTrackList().size(), 1u);
        IScene* quiz = makeLoadedScene(m_runtime, "Quiz");
        m_runtime.SubmitDesktopScene(IRuntime::SubmitSceneRequest{quiz, IRuntime::kRequestPreempt});
        ASSERT_EQ(m_runtime.GetPreemptedScenes(), std::vector<ISceneGraph*>{lesson});
        frames(1);

        if (logoff) {
            CountedPointer<IThreadMessage> message(
                new IThreadMessage(interned("IAdmin"), interned("Logoff"), IVariant()));
            m_runtime.handleThreadMessage(message);
        } else {
            m_runtime.PurgeAllScenes();
        }
        EXPECT_TRUE(m_runtime.GetPreemptedScenes().empty());
        EXPECT_TRUE(m_engine.sounding().empty());
        EXPECT_TRUE(IAudioTrackBase::dynTrackList().empty());
        frames(3);
        m_desk = makeLoadedScene(m_runtime, "Desk");
        m_runtime.SubmitDesktopScene(m_desk, true);
    }
}

TEST_F(SceneAudio, PausingWithTheAudioPausesEveryTrackBelowTheContentGroup) {
    // Tracks at three depths: in the content group, in a group below it, and the active one of a track group.
    IScene* scene = speechScene("Lesson", 0);
    auto* inner = new MGroup("Inner");
    scene->GetContentGroup()->InsertChild(inner, -1);
    addTrack(inner, 0, "Deep");
    auto* takes = new IAudioTrackGroup("Takes");
    inner->InsertChild(takes, -1);
    addTrack(takes, 0, "Take");
    takes->SetActiveChildIndex(0, false);
    m_runtime.SubmitDesktopScene(scene, true);
    frames(1);
    ASSERT_EQ(m_engine.sounding(), ids({0, 1, 2}));

    scene->Pause(false);
    EXPECT_EQ(m_engine.sounding(), ids({0, 1, 2})) << "the clock only";
    scene->Resume(false, 0);
    scene->Pause(true);
    EXPECT_TRUE(scene->IsPaused());
    EXPECT_TRUE(m_engine.sounding().empty());
    frames(2);
    EXPECT_TRUE(m_engine.sounding().empty()) << "a paused scene's tracks stay paused";
    scene->Resume(true, 0);
    EXPECT_FALSE(scene->IsPaused());
    EXPECT_EQ(m_engine.sounding(), ids({0, 1, 2}));
}

TEST_F(SceneAudio, AnAssetBagPausesItsContentsAudioAndResumesItWhenItsClockRuns) {
    auto* bag = static_cast<IAssetBag*>(FileBase::AddFileBase(interned("Lab"), interned("Sounds"), 3));
    auto* contents = new MGroup("Contents");
    bag->InsertChild(contents, -1);
    bag->SetContentNode(contents);
    addTrack(contents, 0, "Chime");
    contents->onActiveTraversal(true);
    contents->UpdateTraversal(IUpdateContext());
    ASSERT_EQ(m_engine.sounding(), ids({0}));

    bag->Pause(false);
    EXPECT_EQ(m_engine.sounding(), ids({0})) << "the clock only";
    bag->Resume(false, 0);
    bag->Pause(true);
    EXPECT_TRUE(m_engine.sounding().empty());
    // Pauses nest: the first of two resumes leaves the clock paused, and the sound with it.
    bag->Pause(true);
    bag->Resume(true, 0);
    EXPECT_TRUE(bag->IsPaused());
    EXPECT_TRUE(m_engine.sounding().empty());
    bag->Resume(true, 0);
    EXPECT_FALSE(bag->IsPaused());
    EXPECT_EQ(m_engine.sounding(), ids({0}));
    contents->onActiveTraversal(false);
}

// A graph that was never running (an asset bag) may still have a track playing on detached: deleting the
// graph stops it, and no later frame reads the graph.
TEST_F(SceneAudio, AnAssetBagDeletedWhileItsTrackPlaysOnDetachedTakesItAlong) {
    auto* bag = static_cast<IAssetBag*>(FileBase::AddFileBase(interned("Lab"), interned("Sounds"), 3));
    auto* contents = new MGroup("Contents");
    bag->InsertChild(contents, -1);
    bag->SetContentNode(contents);
    addTrack(contents, IAudioTrack2::kDoNotCut, "Chime");
    contents->onActiveTraversal(true);
    contents->UpdateTraversal(IUpdateContext());
    contents->onActiveTraversal(false);
    ASSERT_EQ(IAudioTrackBase::dynTrackList().size(), 1u);
    ASSERT_EQ(IAudioTrackBase::dynTrackList().front().m_scene, bag);

    m_runtime.DeleteSceneGraph(bag);
    frames(1);
    EXPECT_EQ(FileBase::GetFirstFileBase(3), nullptr);
    EXPECT_TRUE(IAudioTrackBase::dynTrackList().empty());
    EXPECT_TRUE(m_engine.sounding().empty());
    frames(2);
}

} // namespace sceneaudiotest
