// Audio-track nodes: lip sync over files that sox, opusenc and our test script made (the channel's time
// played set by the test frame by frame), the node record of each format, setter clamps, the channel that the
// play notification picks, detached tracks (deactivated near their end, paused with their scene, stopped with
// it), tracks whose sound fails finishing once, the audio-track group, and a whole line spoken on SDL's disk
// driver.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/IAudioTrackGroup.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/ITimeline.h"
#include "AppFramework/Framework/Timelines/PauseResumeVisitor.h"
#include "AppFramework/Framework/Timelines/AudioTrackWorld.h"
#include "AudioEngineMix/Source/AudioTestSupport.h"
#include "AudioEngineMix/Source/backends/AudioBackend_NULL.h"
#include "AudioEngineMix/Source/backends/AudioBackend_SDL.h"
#include "AudioEngineMix/Source/core/AudioChannel.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/ResTestSupport.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace audiotracktest {

using namespace QXAudio;
using namespace audiotrackworld;

// A parent that records what its children report: property changes with the value read at that moment, and
// task notifications.
class Recorder : public MGroup {
public:
    Recorder() : MGroup("Parent") {}
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code == ChildNotification::kPropertiesChanged) {
            for (const _data_member_info* info : n.m_props) {
                IPropertyList values;
                n.m_node->Get(info, values, kValueAsHeld);
                m_events.push_back(
                    std::string(info->name->c_str()) + "=" +
                    (values.empty() ? std::string() : std::string(values[0].value.toString().c_str())));
            }
        } else {
            m_events.push_back(std::to_string(n.m_code));
        }
    }
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& e : m_events)
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e);
        return out;
    }
    size_t count(const std::string& event) const {
        return size_t(std::count(m_events.begin(), m_events.end(), event));
    }
    std::vector<std::string> m_events;
};

// Listens for "AudioFinished".
class FinishedListener : public ANotifyMethod {
public:
    FinishedListener() {
        IAudioTrackBase::theNotifier().AddListener(
            INotificationReason(IAudioTrackBase::GetAudioFinishedReason()), this, false);
    }
    ~FinishedListener() override {
        IAudioTrackBase::theNotifier().RemoveListener(
            INotificationReason(IAudioTrackBase::GetAudioFinishedReason()), this);
    }
    void OnNotify(INotificationMsg& message) override {
        // The notifier sends nothing but "AudioFinished" messages.
        m_tracks.push_back(static_cast<AudioFinishedMsg&>(message).track());
        if (m_recorder != nullptr)
            m_recorder->m_events.push_back("AudioFinished");
    }
    std::vector<void*> m_tracks;
    Recorder* m_recorder = nullptr;
};

class AudioTracks : public testing::Test {
protected:
    void SetUp() override {
        AssetStoreMgr::registerStore("trackTests", m_store.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "trackTests", config);
        for (const char* ext : {".ops", ".pcm", ".tms", ".pho"}) {
            const std::string bytes = testsupport::readFile(speechFolder() + "/line" + ext);
            m_store->add(std::string("line") + ext, 1, uint32_t(bytes.size()), bytes);
        }
        m_parent.onActiveTraversal(true);
    }
    void TearDown() override {
        IAudioTrackBase::StopAudioTracks(nullptr);
        m_parent.RemoveChildren();
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(m_store.get());
    }
    // A track of the spoken line with the given flags; `activate` puts it under the (active) recorder, which
    // owns it from then on.
    IAudioTrack2* makeTrack(uint32_t flags, const char* file = "line") {
        auto* track = new IAudioTrack2("Speech");
        track->SetFile(file, 1);
        track->OrFlags(flags);
        track->SetLength(1200);
        return track;
    }
    void activate(IAudioTrack2* track) { ASSERT_TRUE(m_parent.InsertChild(track, -1)); }
    void frame(IAudioTrack2* track) { track->UpdateTraversal(IUpdateContext()); }

    CountedPointer<restest::MemLocalStore> m_store{new restest::MemLocalStore};
    TestEngine m_engine;
    TrackHost m_host{&m_engine};
    Recorder m_parent;
};

// An actor with a mouth switch of six shapes.
struct Actor {
    Actor() {
        actor = new MGroup("Actor");
        auto* head = new MGroup("Head");
        mouth = new ISwitchNode("Mouth");
        for (int i = 0; i < 6; ++i)
            mouth->InsertChild(new MGroup(("Shape" + std::to_string(i)).c_str()), -1);
        head->InsertChild(mouth, -1);
        actor->InsertChild(head, -1);
    }
    ~Actor() { delete actor; }
    MGroup* actor;
    ISwitchNode* mouth;
};

TEST_F(AudioTracks, LipSyncFollowsThePhonemesAndEveryWordPassed) {
    for (uint32_t sound : {uint32_t(IAudioTrack2::kOpusSound), uint32_t(IAudioTrack2::kPcmSound)}) {
        SCOPED_TRACE(sound);
        m_parent.m_events.clear();
        Actor actor;
        IAudioTrack2* track = makeTrack(sound | IAudioTrack2::kHasPhonemes | IAudioTrack2::kHasWords);
        track->SetActor(actor.actor);
        activate(track);
        ASSERT_NE(track->GetDataSource(), nullptr);
        EXPECT_EQ(track->GetNumTimedWords(), 6);
        EXPECT_EQ(track->GetNumTimedPhonemes(), 14);
        frame(track);
        ASSERT_EQ(track->GetPlayStatus(), IAudioTrackBase::kPlaying);
        auto* channel = dynamic_cast<TestChannel*>(track->GetChannel());
        ASSERT_NE(channel, nullptr);
        EXPECT_TRUE(channel->IsExclusiveUse());
        // The rest shape set on activation goes unreported (the node is not active yet); each change after
        // it is reported once. Word 2 ("upon") at 350 ms, then word 5 ("there") at 850 ms: three words passed
        // at once.
        struct Step {
            double seconds;
            int mouth;
        };
        const Step steps[] = {{0.05, 5}, {0.06, 5}, {0.15, 0},  {0.22, 1},  {0.30, 2}, {0.35, 1},
                              {0.85, 0}, {0.95, 1}, {1.025, 3}, {1.075, 1}, {1.125, 4}};
        for (const Step& s : steps) {
            channel->m_time = s.seconds;
            frame(track);
            EXPECT_EQ(int(track->GetMouthPos()), s.mouth) << s.seconds;
            EXPECT_EQ(actor.mouth->GetActiveIndex(), s.mouth) << s.seconds;
        }
        EXPECT_EQ(
            m_parent.only("MouthPos"),
            (std::vector<std::string>{"MouthPos=5", "MouthPos=0", "MouthPos=1", "MouthPos=2", "MouthPos=1",
                                      "MouthPos=0", "MouthPos=1", "MouthPos=3", "MouthPos=1", "MouthPos=4"}));
        EXPECT_EQ(m_parent.only("Viseme"),
                  (std::vector<std::string>{"Viseme=ow", "Viseme=n", "Viseme=ax", "Viseme=p", "Viseme=aa",
                                            "Viseme=dh", "Viseme=eh", "Viseme=w", "Viseme=ah", "Viseme=z"}));
        EXPECT_EQ(m_parent.only("WordSpoken"),
                  (std::vector<std::string>{"WordSpoken=once", "WordSpoken=upon", "WordSpoken=there",
                                            "WordSpoken=there", "WordSpoken=there", "WordSpoken=was"}));
        // The sound ends: stopped, announced, finished once.
        FinishedListener listener;
        channel->m_ended = true;
        frame(track);
        frame(track);
        EXPECT_EQ(track->GetPlayStatus(), IAudioTrackBase::kFinished);
        EXPECT_EQ(listener.m_tracks, std::vector<void*>{track});
        EXPECT_EQ(m_parent.count("Completed=true"), 1u);
        EXPECT_EQ(m_parent.count("Finished=true"), 1u);
        EXPECT_EQ(m_parent.count("10006"), 1u);
        EXPECT_EQ(track->GetChannel(), nullptr);
        EXPECT_FALSE(channel->IsExclusiveUse());
        m_parent.RemoveChildren();
    }
}

// A frame late past the sound's end (or past its last word) has seen the last words go by unreported: the
// finishing frame reports each word that starts before the end of what was played, once, in order, with its own
// text, before "AudioFinished". Words are 0-200 "once", -400 "upon", -600 "a", -800 "time", -1000 "there",
// -1150 "was"; the sound lasts 1200 ms.
TEST_F(AudioTracks, FinishingFrameReportsTheWordsStillUnreported) {
    struct Case {
        const char* name;
        std::vector<double> frames; // the channel's time played at each frame before the sound ends
        int endingTime;             // -1: the whole sound
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"late past the end", {0.05, 0.99}, -1, {"once", "there", "there", "there", "there", "was"}},
        {"after the last word", {0.05, 0.35, 1.17}, -1, {"once", "upon", "a", "time", "there", "was"}},
        {"every word seen", {0.05, 1.125}, -1, {"once", "was", "was", "was", "was", "was"}},
        {"range ends at 900 ms", {0.05, 0.35}, 900, {"once", "upon", "a", "time", "there"}},
        {"no frame while playing", {}, -1, {"once", "upon", "a", "time", "there", "was"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_parent.m_events.clear();
        FinishedListener listener;
        listener.m_recorder = &m_parent;
        IAudioTrack2* track = makeTrack(IAudioTrack2::kPcmSound | IAudioTrack2::kHasWords);
        track->markPinListeners(true);
        if (c.endingTime != -1)
            track->SetEndingTime(c.endingTime);
        activate(track);
        frame(track);
        auto* channel = dynamic_cast<TestChannel*>(track->GetChannel());
        ASSERT_NE(channel, nullptr);
        for (double seconds : c.frames) {
            channel->m_time = seconds;
            frame(track);
        }
        // The engine lets go of an ended sound: its clock no longer tells how far it got.
        channel->m_time = 0.0;
        channel->m_ended = true;
        frame(track);
        frame(track);
        std::vector<std::string> expected;
        for (const std::string& w : c.words)
            expected.push_back("WordSpoken=" + w);
        EXPECT_EQ(m_parent.only("WordSpoken"), expected);
        // The words come before the end is announced, and the finished track holds no word.
        ASSERT_FALSE(m_parent.m_events.empty());
        const auto finished = std::find(m_parent.m_events.begin(), m_parent.m_events.end(), "AudioFinished");
        ASSERT_NE(finished, m_parent.m_events.end());
        EXPECT_EQ(std::find_if(finished, m_parent.m_events.end(),
                               [](const std::string& e) { return e.rfind("WordSpoken", 0) == 0; }),
                  m_parent.m_events.end());
        EXPECT_EQ(track->GetPlayStatus(), IAudioTrackBase::kFinished);
        EXPECT_EQ(track->GetWordSpoken(), "");
        m_parent.RemoveChildren();
    }
}

// The classic timeline's lip-sync wiring: the track's mouth positions reach the actor's "Mouth" pin.
TEST_F(AudioTracks, LipSyncConnectionsCarryTheMouthToTheActor) {
    FileBase scene("Scene");
    auto* timeline = new ITimeline("Timeline");
    for (const QXString<char>* name :
         {ITimeline::AudioTracksName(), ITimeline::ActorTransitionsName(), ITimeline::MarkersName()})
        timeline->InsertChild(new MGroup(name->c_str()), -1);
    scene.InsertChild(timeline, -1);
    auto* actor = new pintestnodes::ValueNode("Hero");
    scene.InsertChild(actor, -1);
    pintestnodes::addPin(*actor, "Mouth", &g_PropDef_Angle);
    IAudioTrack2* track = makeTrack(IAudioTrack2::kOpusSound | IAudioTrack2::kHasPhonemes);
    ASSERT_TRUE(timeline->InsertChild(track, -1));
    auto* sequence = dynamic_cast<ISequence*>(track->GetParent());
    ASSERT_NE(sequence, nullptr);
    scene.onActiveTraversal(true);
    timeline->AddLipSyncConnections(sequence, actor);
    ASSERT_TRUE(track->IsActive());
    EXPECT_TRUE(track->GetFlags() & ISceneGNode::kPinListeners)
        << "the connection made the track a pin source";
    frame(track);
    auto* channel = dynamic_cast<TestChannel*>(track->GetChannel());
    ASSERT_NE(channel, nullptr);
    for (const auto& [seconds, mouth] :
         std::vector<std::pair<double, int>>{{0.05, 5}, {0.15, 0}, {0.30, 2}}) {
        channel->m_time = seconds;
        frame(track);
        EXPECT_EQ(actor->m_angle.toInt32(), mouth) << seconds;
    }
    scene.onActiveTraversal(false);
}

TEST_F(AudioTracks, PinTargetPublishesWithoutAnActor) {
    IAudioTrack2* track = makeTrack(IAudioTrack2::kOpusSound | IAudioTrack2::kHasPhonemes);
    track->markPinListeners(true);
    activate(track);
    frame(track);
    auto* channel = dynamic_cast<TestChannel*>(track->GetChannel());
    ASSERT_NE(channel, nullptr);
    channel->m_time = 0.05;
    frame(track);
    EXPECT_EQ(track->GetMouthPos(), 5u);
    EXPECT_EQ(track->GetViseme(), "ow");
    // The pause visitor pauses and resumes the channel; a paused channel is not a finished one.
    PauseResumeVisitor pause(0.05f, true);
    m_parent.Visit(pause);
    EXPECT_TRUE(channel->m_paused);
    frame(track);
    EXPECT_EQ(track->GetPlayStatus(), IAudioTrackBase::kPlaying);
    PauseResumeVisitor resume(0.05f, false);
    m_parent.Visit(resume);
    EXPECT_FALSE(channel->m_paused);
}

TEST_F(AudioTracks, SettersClampAndUpdateTheDuration) {
    IAudioTrack2* track = makeTrack(IAudioTrack2::kPcmSound);
    activate(track);
    track->SetLength(4000);
    struct Case {
        void (IAudioTrack2::*set)(int);
        int (IAudioTrack2::*get)() const;
        int in;
        int stored;
    };
    const Case cases[] = {
        {&IAudioTrack2::SetEndingTime, &IAudioTrack2::GetEndingTime, 5000, 3999},
        {&IAudioTrack2::SetStartingTime, &IAudioTrack2::GetStartingTime, 5000, 4000},
        {&IAudioTrack2::SetVolume, &IAudioTrack2::GetVolume, 150, 100},
        {&IAudioTrack2::SetVolume, &IAudioTrack2::GetVolume, -5, 0},
        {&IAudioTrack2::SetPan, &IAudioTrack2::GetPan, -300, -100},
        {&IAudioTrack2::SetPan, &IAudioTrack2::GetPan, 40, 40},
        {&IAudioTrack2::SetFrequency, &IAudioTrack2::GetFrequency, 50, 100},
        {&IAudioTrack2::SetFrequency, &IAudioTrack2::GetFrequency, 200000, 100000},
    };
    for (const Case& c : cases) {
        (track->*c.set)(c.in);
        EXPECT_EQ((track->*c.get)(), c.stored) << c.in;
    }
    track->SetStartingTime(1000);
    track->SetEndingTime(3000);
    EXPECT_EQ(track->computeDuration(), 2000);
    // Without a length both keep the value.
    track->SetLength(0);
    track->SetEndingTime(5000);
    track->SetStartingTime(6000);
    EXPECT_EQ(track->GetEndingTime(), 5000);
    EXPECT_EQ(track->GetStartingTime(), 6000);
    // 0 is the source's own rate once a sound is loaded.
    track->SetStartingTime(0);
    track->SetEndingTime(-1);
    ASSERT_TRUE(track->load());
    track->SetFrequency(0);
    EXPECT_EQ(track->GetFrequency(), 22050);
}

TEST_F(AudioTracks, PlayNotificationPicksTheChannel) {
    FileBase file("Scene");
    // -1: any channel, the first free one. Stopped channels stay taken here (the mixer never runs).
    struct Case {
        IVariant answer;
        int channel;
    };
    const Case cases[] = {
        {IVariant(3), 3}, {IVariant(25), -1}, {IVariant(QXString<char>("3")), -1}, {IVariant(), -1}};
    for (const Case& c : cases) {
        const int firstFree = int(m_engine.FindAvailableAudioChannel()->GetChannelId());
        m_host.m_answer = c.answer;
        m_host.m_calls.clear();
        IAudioTrack2* track = makeTrack(IAudioTrack2::kPcmSound);
        track->setFileBaseLink(&file);
        track->SetPlayNotificationDelegate("OnPlay");
        activate(track);
        frame(track);
        ASSERT_NE(track->GetChannel(), nullptr);
        EXPECT_EQ(int(track->GetChannel()->GetChannelId()), c.channel < 0 ? firstFree : c.channel)
            << c.answer.toString().c_str();
        ASSERT_EQ(m_host.m_calls.size(), 1u);
        EXPECT_EQ(m_host.m_calls[0], (std::pair<std::string, int>("OnPlay", 0)));
        track->StopPlaying();
        EXPECT_EQ(m_host.m_calls.back(), (std::pair<std::string, int>("OnPlay", 1)));
        m_parent.RemoveChildren();
    }
}

TEST_F(AudioTracks, DeactivatedNearItsEndTheTrackFinishesDetached) {
    FinishedListener listener;
    IAudioTrack2* track = makeTrack(IAudioTrack2::kPcmSound);
    activate(track);
    frame(track);
    auto* channel = dynamic_cast<TestChannel*>(track->GetChannel());
    ASSERT_NE(channel, nullptr);
    // 1.2 s of sound, 150 ms left.
    channel->m_time = 1.05;
    track->onActiveTraversal(false);
    EXPECT_EQ(track->GetChannel(), nullptr);
    EXPECT_EQ(track->GetPlayStatus(), IAudioTrackBase::kFinished);
    ASSERT_EQ(IAudioTrackBase::dynTrackList().size(), 1u);
    IAudioTrackBase* detached = IAudioTrackBase::dynTrackList().front().m_track;
    EXPECT_TRUE(detached->IsAssignedToPlayer());
    // No 10005 for a track handed over; the parent was never told it finished either.
    EXPECT_EQ(m_parent.count("10005"), 0u);
    // A record without a scene is paused by the list.
    IAudioTrackBase::UpdateAudioTracks(IUpdateContext());
    EXPECT_TRUE(channel->m_paused);
    EXPECT_TRUE(listener.m_tracks.empty());
}

TEST_F(AudioTracks, DeactivatedEarlyTheTrackStopsUnlessItMayNotBeCut) {
    for (bool dontCut : {false, true}) {
        SCOPED_TRACE(dontCut);
        m_parent.m_events.clear();
        IAudioTrack2* track =
            makeTrack(IAudioTrack2::kPcmSound | (dontCut ? uint32_t(IAudioTrack2::kDoNotCut) : 0u));
        activate(track);
        frame(track);
        auto* channel = dynamic_cast<TestChannel*>(track->GetChannel());
        ASSERT_NE(channel, nullptr);
        channel->m_time = 0.5;
        track->onActiveTraversal(false);
        EXPECT_EQ(IAudioTrackBase::dynTrackList().size(), dontCut ? 1u : 0u);
        EXPECT_EQ(m_parent.count("10006"), dontCut ? 0u : 1u);
        IAudioTrackBase::StopAudioTracks(nullptr);
        EXPECT_TRUE(IAudioTrackBase::dynTrackList().empty());
        EXPECT_FALSE(channel->IsExclusiveUse());
        m_parent.RemoveChildren();
    }
}

class PausableScene : public ISceneGraph {
public:
    PausableScene() : ISceneGraph("Scene") {}
    bool IsPaused() const override { return m_paused; }
    bool m_paused = false;
};

TEST_F(AudioTracks, DetachedTracksPauseWithTheirSceneAndStopWithIt) {
    FinishedListener listener;
    PausableScene scene, other;
    IAudioTrack2* track = makeTrack(IAudioTrack2::kPcmSound | IAudioTrack2::kDoNotCut);
    track->setFileBaseLink(&scene);
    activate(track);
    frame(track);
    auto* channel = dynamic_cast<TestChannel*>(track->GetChannel());
    ASSERT_NE(channel, nullptr);
    track->onActiveTraversal(false);
    ASSERT_EQ(IAudioTrackBase::dynTrackList().size(), 1u);
    EXPECT_EQ(IAudioTrackBase::dynTrackList().front().m_scene, &scene);

    scene.m_paused = true;
    IAudioTrackBase::UpdateAudioTracks(IUpdateContext());
    EXPECT_TRUE(channel->m_paused);
    EXPECT_TRUE(IAudioTrackBase::dynTrackList().front().m_pausedByList);
    scene.m_paused = false;
    IAudioTrackBase::UpdateAudioTracks(IUpdateContext());
    EXPECT_FALSE(channel->m_paused);

    // Another scene's end leaves it; its own scene's end deletes it.
    IAudioTrackBase::StopAudioTracks(&other);
    EXPECT_EQ(IAudioTrackBase::dynTrackList().size(), 1u);
    IAudioTrackBase::StopAudioTracks(&scene);
    EXPECT_TRUE(IAudioTrackBase::dynTrackList().empty());

    // A detached track whose sound ends is announced and deleted.
    IAudioTrack2* second = makeTrack(IAudioTrack2::kPcmSound | IAudioTrack2::kDoNotCut);
    second->setFileBaseLink(&scene);
    activate(second);
    frame(second);
    auto* secondChannel = dynamic_cast<TestChannel*>(second->GetChannel());
    ASSERT_NE(secondChannel, nullptr);
    second->onActiveTraversal(false);
    ASSERT_EQ(IAudioTrackBase::dynTrackList().size(), 1u);
    void* clone = IAudioTrackBase::dynTrackList().front().m_track;
    secondChannel->m_ended = true;
    IAudioTrackBase::UpdateAudioTracks(IUpdateContext());
    EXPECT_TRUE(IAudioTrackBase::dynTrackList().empty());
    EXPECT_EQ(listener.m_tracks, (std::vector<void*>{clone, clone}));
}

TEST_F(AudioTracks, FailuresFinishOnceAtTheNextUpdate) {
    audiotest::ReleaseLogCapture log;
    struct Case {
        const char* file;
        uint32_t sound;
        bool takeAllChannels;
    };
    const Case cases[] = {{"missing", IAudioTrack2::kPcmSound, false},
                          {"missing", IAudioTrack2::kOpusSound, false},
                          {"line", IAudioTrack2::kPcmSound, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.takeAllChannels ? " busy" : ""));
        m_parent.m_events.clear();
        for (int i = 0; i < m_engine.GetNumberOfAudioChannels(); ++i)
            m_engine.channel(i)->SetExclusiveUse(c.takeAllChannels);
        IAudioTrack2* track = makeTrack(c.sound, c.file);
        activate(track);
        for (int i = 0; i < 4; ++i)
            frame(track);
        EXPECT_EQ(track->GetPlayStatus(), IAudioTrackBase::kFinished);
        EXPECT_EQ(m_parent.count("Completed=true"), 1u);
        EXPECT_EQ(m_parent.count("Finished=true"), 1u);
        EXPECT_EQ(m_parent.count("10006"), 1u);
        m_parent.RemoveChildren();
    }
    for (int i = 0; i < m_engine.GetNumberOfAudioChannels(); ++i)
        m_engine.channel(i)->SetExclusiveUse(false);
    const std::vector<std::string> lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("AudioTrack: unable to get an audio channel for") != std::string::npos;
    }));
}

// Records: flags, the file reference with its extension, the speech settings and the fields of each format.
class TrackRecords : public testing::Test {
protected:
    ByteString write(IAudioTrack2& track, FileBase& file) {
        track.RegisterSharedResources(file);
        MemStorage out(true);
        track.Write(out);
        return out.m_buffer;
    }
    std::unique_ptr<IAudioTrack2> read(const ByteString& bytes, FileBase& file) {
        auto track = std::make_unique<IAudioTrack2>();
        track->setFileBaseLink(&file);
        MemStorage in(bytes, false);
        // The file's reader takes the resource id and the name before the node reads its record.
        uint32_t id, name;
        in >> id >> name;
        track->Read(&file, in);
        EXPECT_EQ(in.Remaining(), 0u);
        return track;
    }
};

TEST_F(TrackRecords, RoundTripKeepsFlagsFileAndSettings) {
    FileBase file("Scene");
    file.SetFormatVersion(0x90044);
    auto* track = new IAudioTrack2("Speech");
    file.InsertChild(track, -1);
    track->setFileBaseLink(&file);
    track->SetFile("voice\\line", 3);
    track->OrFlags(IAudioTrack2::kOpusSound | IAudioTrack2::kHasPhonemes | IAudioTrack2::kHasWords |
                   IAudioTrack2::kLoop | IAudioTrack2::kFullSpeechInfo);
    track->SetLength(4000);
    const QXString<char>* actor = UniqueString::Get("Hero");
    track->setActorNode(actor);
    track->GetSpeechInfo()->m_dialogue = "once upon a time";
    track->SetVolume(80);
    track->SetPan(-20);
    track->SetStartingTime(100);
    track->SetEndingTime(3000);
    IPropertyList group{IProperty(nullptr, &g_PropDef_AudioGroup, IVariant(7))};
    track->SetPropValues(group);
    const ByteString bytes = write(*track, file);
    std::unique_ptr<IAudioTrack2> copy = read(bytes, file);
    EXPECT_EQ(copy->getFlags(), track->getFlags());
    EXPECT_EQ(copy->GetCacheName(), "voice\\line");
    EXPECT_EQ(copy->Version(), 3u);
    EXPECT_EQ(copy->getActorNode(), actor);
    EXPECT_EQ(copy->GetSpeechInfo()->m_dialogue, "once upon a time");
    EXPECT_EQ(copy->GetVolume(), 80);
    EXPECT_EQ(copy->GetPan(), -20);
    EXPECT_EQ(copy->GetStartingTime(), 100);
    EXPECT_EQ(copy->GetEndingTime(), 3000);
    EXPECT_EQ(copy->GetAudioGroup(), 7);
    // The file is named by the sound's extension, and the dependencies list all three files.
    FileVerRegistry deps;
    track->BuildDependencyList(deps, nullptr);
    std::vector<FileVer> listed;
    deps.copyTo(listed);
    std::vector<std::string> names;
    for (const FileVer& v : listed)
        names.push_back(v.name.c_str());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"voice\\line.ops", "voice\\line.pho", "voice\\line.tms"}));
    // Without a speech info the flag is dropped before writing.
    IAudioTrack2 plain;
    plain.OrFlags(IAudioTrack2::kHasSpeechInfo);
    MemStorage out(true);
    plain.Write(out);
    EXPECT_EQ(plain.getFlags() & IAudioTrack2::kHasSpeechInfo, 0u);
    // setFlags replaces bits 12 to 27 only.
    track->setFlags(0xFFFFFFFF);
    EXPECT_EQ(track->getFlags(), 0xFFFF000u | 0x231u);
}

TEST_F(TrackRecords, FormatVersionsDecideTheTrailingFields) {
    struct Case {
        uint32_t version;
        std::vector<int32_t> fields; // after volume and pan
        int frequency, start, end, group;
    };
    const Case cases[] = {
        {0x90033, {44100, 100, 900, 5}, 0, 100, 900, 5},
        {0x90032, {44100, 100, 900}, 0, 100, 900, 0},
        {0x9000C, {44100, 100, 900}, 0, 100, 900, 0},
        {0x80007, {100, 900}, 0, 100, 900, 0},
        {0x80004, {100}, 0, 100, -1, 0},
        {0x80003, {}, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        FileBase file("Scene");
        file.SetFormatVersion(c.version);
        // The node base of that version: id, name, subclass word, stored flags, then the runtime-variable
        // count from 0x90015 on (no map-based members before 0x90040).
        MemStorage out(true);
        out << uint32_t(0) << uint32_t(0) << uint16_t(ISceneGNode::kSendsOnFinished) << uint16_t(0);
        if (c.version >= 0x90015)
            out << int32_t(0);
        out << uint32_t(1200) << uint32_t(0) << int32_t(90) << int32_t(10);
        for (int32_t f : c.fields)
            out << f;
        std::unique_ptr<IAudioTrack2> track;
        try {
            track = read(out.m_buffer, file);
        } catch (const IException& e) {
            FAIL() << e.toString().c_str();
        }
        EXPECT_EQ(track->GetLength(), 1200u);
        EXPECT_EQ(track->GetVolume(), 90);
        EXPECT_EQ(track->GetPan(), 10);
        EXPECT_EQ(track->GetFrequency(), c.frequency);
        EXPECT_EQ(track->GetStartingTime(), c.start);
        EXPECT_EQ(track->GetEndingTime(), c.end);
        EXPECT_EQ(track->GetAudioGroup(), c.group);
    }
}

TEST_F(AudioTracks, GroupPassesSettingsToItsActiveTrack) {
    auto* group = new IAudioTrackGroup("Line");
    group->InsertChild(new IPause(IAudioTrackGroup::GetSilenceName()->c_str()), -1);
    auto* take = new IAudioTrack2("Take");
    group->InsertChild(take, -1);
    m_parent.InsertChild(group, -1);
    EXPECT_EQ(group->GetTotalTime(), 4000u);
    IPropertyList volume{IProperty(nullptr, &g_PropDef_Volume, IVariant(80))};
    group->SetPropValues(volume);
    EXPECT_EQ(group->GetVolume(), 80);
    EXPECT_EQ(take->GetVolume(), 100);
    IPropertyList pick{IProperty(nullptr, &g_PropDef_ActiveAudioIndex, IVariant(QXString<char>("Take")))};
    group->SetPropValues(pick);
    EXPECT_EQ(group->GetActiveIndex(), 1);
    IPropertyList volume2{IProperty(nullptr, &g_PropDef_Volume, IVariant(60))};
    group->SetPropValues(volume2);
    EXPECT_EQ(take->GetVolume(), 60);
    IPropertyList mouth;
    group->Get(&g_PropDef_MouthPos, mouth, ISceneGNode::kValueAsHeld);
    ASSERT_EQ(mouth.size(), 1u);
    EXPECT_EQ(mouth[0].value.toInt32(), int(take->GetMouthPos()));
}

// A whole line on SDL's disk driver: the real mixer plays the sound; the words come once each, in order,
// then "AudioFinished", "Completed", "Finished" and one 10006.
TEST_F(AudioTracks, SpokenLineEndToEndOnTheDiskDriver) {
    const std::string out = testsupport::writeTempFile("");
    testsupport::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    testsupport::ScopedEnv target("SDL_DISKAUDIOFILE", out.c_str());
    // No delay override: the driver takes buffers at the sound's own pace, so frames see every word.
    QXAudioEngine engine;
    RefCountedPtr<IAudioBackend> backend(createAudioBackendForSDL());
    ASSERT_TRUE(engine.Initialize(backend, AudioEngineConfiguration{}));
    engine.Start();
    m_host.m_engine = &engine;
    {
        FinishedListener listener;
        listener.m_recorder = &m_parent;
        IAudioTrack2* track = makeTrack(IAudioTrack2::kPcmSound | IAudioTrack2::kHasWords);
        track->markPinListeners(true);
        activate(track);
        EXPECT_TRUE(testsupport::waitFor([&] {
            IAudioTrackBase::UpdateAudioTracks(IUpdateContext());
            frame(track);
            return track->GetPlayStatus() == IAudioTrackBase::kFinished;
        }));
        // One "WordSpoken" per word, in file order. A frame late by more than a word (a busy machine) reports
        // the words it passed at once, each with the text it arrived at, so the texts may repeat a later
        // word; a frame late past the end leaves the last words to the finishing frame, which reports them
        // with their own texts.
        const std::vector<std::string> words = {"once", "upon", "a", "time", "there", "was"};
        std::vector<std::string> spoken, ending;
        for (const std::string& e : m_parent.m_events) {
            if (e.rfind("WordSpoken=", 0) == 0)
                spoken.push_back(e.substr(11));
            else if (e == "AudioFinished" || e == "Completed=true" || e == "Finished=true" || e == "10006")
                ending.push_back(e);
        }
        ASSERT_EQ(spoken.size(), words.size()) << testing::PrintToString(m_parent.m_events);
        size_t at = 0;
        for (size_t i = 0; i < spoken.size(); ++i) {
            const size_t found = size_t(std::find(words.begin(), words.end(), spoken[i]) - words.begin());
            EXPECT_GE(found, std::max(at, i)) << spoken[i];
            at = found;
        }
        EXPECT_EQ(spoken.back(), "was");
        EXPECT_EQ(ending,
                  (std::vector<std::string>{"AudioFinished", "Completed=true", "Finished=true", "10006"}));
        m_parent.RemoveChildren();
    }
    m_host.m_engine = &m_engine;
    engine.Shutdown();
    std::remove(out.c_str());
}

} // namespace audiotracktest
