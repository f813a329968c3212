// The natives of AudioTrack, ActorTransition, Sequence, Timeline and Timeline2 called by javac-compiled scripts
// (tests/data/Interp/java/sample): audio tracks of a spoken line on a test channel (no audio device), the
// phoneme names against the Unicode names of their sounds, list edits of an actor-transitions node, sequence
// loops and hold counts, and an event timeline built at run time.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/AudioTrackWorld.h"
#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/IAudioTrackGroup.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/ITimeline.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeCall.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Text/UniqueString.h"

namespace timelinebindingstest {

using pintestnodes::addPin;
using pintestnodes::U;

// The interpreter with the host classes and the test scripts.
class Scripts : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        // The store is filled before the interpreter starts. The com.orrindal classes hold the
        // natives under test; the sample classes are the scripts that call them and the objects
        // those scripts pass in.
        for (const char* cls :
             {"com.orrindal.Node", "com.orrindal.AudioTrack", "com.orrindal.ActorTransition", "com.orrindal.Sequence",
              "com.orrindal.Timeline", "com.orrindal.Timeline2", "com.orrindal.timelineMarker", "sample.TrackScript",
              "sample.TransitionScript", "sample.TimelineScript", "sample.PhonemeTarget", "sample.WordTarget",
              "sample.PropChangeEvent", "sample.InterpEvent"})
            m_store.addClass(cls);
        // A fatal failure here leaves SetUp before the string class is set up, and gtest then
        // skips the test body, so no test runs a script on an interpreter that did not start.
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
    }
    NativeInterface& bridge() { return *m_machine.m_native; }
    // Scripts know a node as an int. This asks the bridge's own resource table for that number, so
    // a node returned by a native can be compared with the handle made here. 0 stands for no node.
    int h(const ISceneGNode* node) { return bridge().m_resources.getHandle(node, ScriptHandles::kNode); }
    // The script methods are static, so the object under test has no receiver slot: its handle
    // goes in as an ordinary first argument, which the helpers of the derived fixtures put there.
    IVariant run(const char* cls, const char* method, const std::vector<IVariant>& args) {
        return m_machine.InvokeStaticMethod(U(cls), U(method), args, true);
    }
    // A call that must fail with the native-failure text: the script's result is null and the failure logged.
    bool failsWith8192(const char* cls, const char* method, const std::vector<IVariant>& args) {
        // The capture has to exist before the call, or the failure line would be missed. Both
        // conditions count: a null result alone could also come from a script that simply returns
        // null.
        CapturedLog captured;
        return run(cls, method, args).isNull() && !captured.linesWith("Native method failed").empty();
    }

    // Declared before the interpreter, so the class store is built first and destroyed last; the
    // interpreter's loader does not outlive the store that was filled for it.
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

// Audio tracks of the spoken line (the lip-sync tests' files and test channel).
class TrackScripts : public Scripts {
protected:
    // The base SetUp comes first because it fills the class store and starts the interpreter; the
    // sound files are added after it.
    void SetUp() override {
        Scripts::SetUp();
        // The four parts of one spoken line go in as "line.ops", "line.pcm", "line.tms" and
        // "line.pho", all under the number 1. makeTrack names the same pair in SetFile("line", 1),
        // so a change to one side needs the other.
        for (const char* ext : {".ops", ".pcm", ".tms", ".pho"}) {
            const std::string bytes = testsupport::readFile(audiotrackworld::speechFolder() + "/line" + ext);
            m_store.m_store->add(std::string("line") + ext, 1, uint32_t(bytes.size()), bytes);
        }
        // The parent is active before a test inserts its track, so the track joins an already
        // active parent.
        m_parent.onActiveTraversal(true);
    }
    // Stopping comes first, while the tracks are still under the parent and the engine and host
    // members still exist; the children are removed only after that.
    void TearDown() override {
        IAudioTrackBase::StopAudioTracks(nullptr);
        m_parent.RemoveChildren();
    }
    // The caller takes the raw pointer: the tests either insert it into m_parent or hold it in a
    // unique_ptr. The flags choose the sound form and whether phonemes and words go with it. A
    // length of 0 means that the length is not known yet, which the clamping test starts from.
    IAudioTrack2* makeTrack(uint32_t flags, uint32_t length = 1200) {
        auto* track = new IAudioTrack2("Speech");
        track->SetFile("line", 1);
        track->OrFlags(flags);
        track->SetLength(length);
        return track;
    }
    // Puts the track's handle in front of the other arguments, so a call reads track("volume", t,
    // {150}) while the script receives (handle, 150). Calls made through failsWith8192 skip this
    // helper and must pass the handle themselves.
    IVariant track(const char* method, IAudioTrack2* t, std::vector<IVariant> args = {}) {
        args.insert(args.begin(), IVariant(h(t)));
        return run("sample.TrackScript", method, args);
    }
    // Reads a value that the script kept from its last lookup, so it is meaningful only after
    // phonemeAt or wordAt and before the next such call.
    int statics(const char* name) { return run("sample.TrackScript", name, {}).toInt32(); }

    // The order of these three members matters: the host takes the engine's address, so the engine
    // is built before it and destroyed after it, and the parent with its tracks goes before both.
    audiotrackworld::TestEngine m_engine;
    audiotrackworld::TrackHost m_host{&m_engine};
    MGroup m_parent{"Parent"};
};

TEST_F(TrackScripts, SettersClampAndTheLengthBoundsTheWindow) {
    // Length 0 leaves the times without an upper bound, which is why 5010 comes back unchanged in
    // the table below. The same track is given a length of 2000 later and then cuts 2010 down.
    IAudioTrack2* t = makeTrack(IAudioTrack2::kPcmSound, 0);
    m_parent.InsertChild(t, -1);
    // One setter call: the number passed in and the number the script gets back when it reads the
    // property afterwards.
    struct Case {
        const char* method;
        int in;
        int stored;
    };
    // The rows step over both limits of each range: volume stays in 0 to 100, pan in -100 to 100
    // and frequency in 100 to 100000. So a volume of 150 becomes 100 and a frequency of 50 becomes
    // 100.
    const Case clamps[] = {{"volume", 150, 100},      {"volume", -5, 0},           {"pan", -250, -100},
                           {"pan", 250, 100},         {"frequency", 50, 100},      {"frequency", 200000, 100000},
                           {"startTime", 5010, 5010}, {"endTime", 5010, 5010}};
    for (const Case& c : clamps)
        EXPECT_EQ(track(c.method, t, {IVariant(c.in)}).toInt32(), c.stored) << c.method << " " << c.in;
    // Before a sound is loaded its own rate is 0.
    const std::unique_ptr<IAudioTrack2> unloaded(makeTrack(IAudioTrack2::kPcmSound, 0));
    // A frequency of 0 is a special value that asks for the sound's own rate, so it is not raised
    // to the minimum of 100. The same call gives 22050 further down, once the sound is loaded.
    EXPECT_EQ(track("frequency", unloaded.get(), {IVariant(0)}).toInt32(), 0);
    // A known length L: a start beyond it becomes L, an end L - 1; the total time is L + 100.
    t->SetLength(2000);
    EXPECT_EQ(track("startTime", t, {IVariant(2010)}).toInt32(), 2000);
    EXPECT_EQ(track("endTime", t, {IVariant(2010)}).toInt32(), 1999);
    // The silence start is limited like the track's start, 2500 to 2000. The silence end is not
    // compared with it: 300 is kept although it lies before the start of 2000.
    EXPECT_EQ(track("silenceStart", t, {IVariant(2500)}).toInt32(), 2000);
    EXPECT_EQ(track("silenceEnd", t, {IVariant(300)}).toInt32(), 300);
    EXPECT_EQ(track("totalTime", t).toInt32(), 2100);
    ASSERT_TRUE(t->load());
    EXPECT_EQ(track("frequency", t, {IVariant(0)}).toInt32(), 22050) << "the sound's own rate";
    // setVoiceSpeed changes nothing.
    const int volume = t->GetVolume(), pan = t->GetPan(), frequency = t->GetFrequency();
    // Volume, pan, frequency and flags are saved before the call, because the script's result of 3
    // merely echoes its argument and cannot show that the track was left alone.
    const uint32_t flags = t->getFlags();
    EXPECT_EQ(track("voiceSpeed", t, {IVariant(3)}).toInt32(), 3);
    EXPECT_EQ(t->GetVolume(), volume);
    EXPECT_EQ(t->GetPan(), pan);
    EXPECT_EQ(t->GetFrequency(), frequency);
    EXPECT_EQ(t->getFlags(), flags);
}

TEST_F(TrackScripts, PlayingPausingChunksAndTheActor) {
    IAudioTrack2* t = makeTrack(IAudioTrack2::kOpusSound | IAudioTrack2::kHasPhonemes | IAudioTrack2::kHasWords);
    m_parent.InsertChild(t, -1);
    // The traversal runs before the channel is looked up. The cast then proves that the sound
    // plays on the test channel, whose clock the test sets by hand instead of waiting for real
    // playback.
    t->UpdateTraversal(IUpdateContext());
    auto* channel = dynamic_cast<audiotrackworld::TestChannel*>(t->GetChannel());
    ASSERT_NE(channel, nullptr);
    {
        // The capture is limited to this block, and the counts are exact: one log line for the
        // pause and one for the resume, so a call handled twice would be noticed.
        CapturedLog captured;
        EXPECT_EQ(track("pause", t).toInt32(), 1);
        EXPECT_TRUE(channel->m_paused);
        EXPECT_EQ(track("resume", t).toInt32(), 1);
        EXPECT_FALSE(channel->m_paused);
        EXPECT_EQ(captured.linesWith("audiotrack_pause").size(), 1u);
        EXPECT_EQ(captured.linesWith("audiotrack_resume").size(), 1u);
    }
    // The phoneme and word at the channel's time (published for a track with pin listeners).
    t->markPinListeners(true);
    // The channel counts seconds while the phoneme and word tables use milliseconds. 0.25 is 250
    // ms, the first moment of the phoneme 0x70 (250 to 330) and inside the word "upon" (200 to
    // 400). The traversal after it is needed to publish the new values.
    channel->m_time = 0.25;
    t->UpdateTraversal(IUpdateContext());
    EXPECT_EQ(track("currentPhoneme", t).toInt32(), 0x70);
    EXPECT_EQ(track("currentWord", t).toString(), "upon");

    // A chunk plays from the start + 500 to the end; the track keeps its own window.
    t->SetStartingTime(100);
    t->SetEndingTime(1100);
    // The list is static and may already hold entries, so growth by one is checked rather than a
    // fixed size. The new track is then found at the front.
    const size_t before = IAudioTrackBase::dynTrackList().size();
    EXPECT_EQ(track("chunk", t, {IVariant(500), IVariant(-1)}).toInt32(), 1);
    ASSERT_EQ(IAudioTrackBase::dynTrackList().size(), before + 1);
    auto* chunk = dynamic_cast<IAudioTrack2*>(IAudioTrackBase::dynTrackList().front().m_track);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->GetStartingTime(), 600);
    EXPECT_EQ(chunk->GetEndingTime(), 1100);
    EXPECT_EQ(t->GetStartingTime(), 100);
    EXPECT_EQ(t->GetEndingTime(), 1100);

    // The actor is a screen component or none; another node kind fails the call.
    UIScreenComponent actor("Actor");
    EXPECT_EQ(track("actor", t, {IVariant(h(&actor))}).toInt32(), 1);
    EXPECT_EQ(t->GetActor(), &actor);
    MGroup group("Group");
    // The group's handle is valid but names the wrong kind of node. The next check shows that a
    // failed call keeps the earlier actor instead of clearing it.
    EXPECT_TRUE(failsWith8192("sample.TrackScript", "actor", {IVariant(h(t)), IVariant(h(&group))}));
    EXPECT_EQ(t->GetActor(), &actor);
    EXPECT_EQ(track("actor", t, {IVariant(0)}).toInt32(), 1);
    EXPECT_EQ(t->GetActor(), nullptr);

    // Stop, then play again from the start: the play flag is set and the track plays.
    EXPECT_EQ(track("stop", t).toInt32(), 1);
    EXPECT_NE(t->GetPlayStatus(), IAudioTrackBase::kPlaying);
    EXPECT_EQ(track("play", t).toInt32(), 1);
    EXPECT_TRUE(t->getFlags() & 0x4000);
    // The play call is checked by its flag first; the status is read after one more traversal has
    // acted on the track.
    t->UpdateTraversal(IUpdateContext());
    EXPECT_EQ(t->GetPlayStatus(), IAudioTrackBase::kPlaying);
}

TEST_F(TrackScripts, TimedPhonemesAndWordsFillTheTargets) {
    IAudioTrack2* t = makeTrack(IAudioTrack2::kPcmSound | IAudioTrack2::kHasPhonemes | IAudioTrack2::kHasWords);
    m_parent.InsertChild(t, -1);
    // The counts fix the valid indexes: 0 to 13 for phonemes and 0 to 5 for words. The tables
    // below therefore use 14 and 6 as the first index past the end.
    EXPECT_EQ(track("phonemes", t).toInt32(), 14);
    EXPECT_EQ(track("words", t).toInt32(), 6);
    // Here "at" is an index when byTime is false and a time in milliseconds when it is true. The
    // rows that find nothing expect zeros, so values left from the row before would be caught.
    struct PhonemeCase {
        int at;
        bool byTime;
        bool found;
        int start, end, code;
    };
    // A phoneme covers its start but not its end: 330 ms finds the one from 330 to 400, not the
    // one from 250 to 330. At 1150 ms the line is over, and nothing is found.
    const PhonemeCase phonemes[] = {
        {0, false, true, 0, 100, 0x6F},          {7, false, true, 700, 750, 0x61026A},
        {-1, false, false, 0, 0, 0},             {14, false, false, 0, 0, 0},
        {260, true, true, 250, 330, 0x70},       {330, true, true, 330, 400, 0x251},
        {1150, true, false, 0, 0, 0},
    };
    for (const PhonemeCase& c : phonemes) {
        SCOPED_TRACE(std::to_string(c.at) + (c.byTime ? " ms" : " index"));
        EXPECT_EQ(track("phonemeAt", t, {IVariant(c.at), IVariant(c.byTime)}).toInt32(), c.found ? 1 : 0);
        EXPECT_EQ(statics("start"), c.start);
        EXPECT_EQ(statics("end"), c.end);
        EXPECT_EQ(statics("code"), c.code);
    }
    // Works like the phoneme rows, with the word's text in place of a code. A failed lookup must
    // leave an empty word as well as zero times.
    struct WordCase {
        int at;
        bool byTime;
        bool found;
        int start, end;
        const char* word;
    };
    // The bounds are half open here too: 200 ms gives "upon", which starts there, and 1149 is the
    // last millisecond of "was", which ends at 1150.
    const WordCase words[] = {
        {1, false, true, 200, 400, "upon"},   {-1, false, false, 0, 0, ""},  {6, false, false, 0, 0, ""},
        {200, true, true, 200, 400, "upon"},  // a word's end time is the next word's
        {1149, true, true, 1000, 1150, "was"}, {1150, true, false, 0, 0, ""},  // after the last word
    };
    for (const WordCase& c : words) {
        SCOPED_TRACE(std::to_string(c.at) + (c.byTime ? " ms" : " index"));
        EXPECT_EQ(track("wordAt", t, {IVariant(c.at), IVariant(c.byTime)}).toInt32(), c.found ? 1 : 0);
        EXPECT_EQ(statics("start"), c.start);
        EXPECT_EQ(statics("end"), c.end);
        EXPECT_EQ(run("sample.TrackScript", "word", {}).toString(), c.word);
    }
    // A target without the named fields fails before anything is looked up.
    EXPECT_TRUE(failsWith8192("sample.TrackScript", "phonemeIntoWordTarget", {IVariant(h(t))}));
}

TEST_F(Scripts, PhonemeNamesFollowTheSoundsTheyName) {
    // The expected names come from a helper program that prints one line per phoneme: the code in
    // decimal, one space, then the name. The names are thus worked out apart from the code under
    // test.
    std::istringstream lines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("Interp/phoneme_names.py")}));
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
        // Only the first space separates code and name, so a name that itself holds spaces stays
        // whole. A line without any space ends the test before its text is read as a number.
        const size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const int code = int(std::stoul(line.substr(0, space)));
        EXPECT_EQ(run("sample.TrackScript", "viseme", {IVariant(code)}).toString(), line.substr(space + 1))
            << std::hex << code;
        ++count;
    }
    // Without this check, empty or cut-off output from the helper would let the loop pass with
    // little or nothing compared. At least 47 lines must have been read.
    EXPECT_GT(count, 46u);
    EXPECT_EQ(run("sample.TrackScript", "viseme", {IVariant(0x65026A)}).toString(), "ey");
    // Here the script gets one space, not an empty string or null, which callers that test for a
    // missing name have to know.
    EXPECT_EQ(run("sample.TrackScript", "viseme", {IVariant(65)}).toString(), " ");
}

// An actor-transitions node driving a switch of poses, with the transitions walk, wave and jump.
class TransitionScripts : public Scripts {
protected:
    void SetUp() override {
        Scripts::SetUp();
        // The tree is root with two children: body, which holds the actor switch and its three
        // poses, and the transitions node. The transitions added below carry the names of those
        // poses, in the same order.
        m_root.InsertChild(m_body, -1);
        m_body->InsertChild(m_actor, -1);
        for (const char* pose : {"walk", "wave", "jump"})
            m_actor->InsertChild(new MGroup(pose), -1);
        m_root.InsertChild(m_node, -1);
        // The path starts at the transitions node: up to root, then down through body to actor.
        // The node therefore has to be a sibling of body; moving either one breaks the link.
        IPropertyList values{IProperty(nullptr, &g_PropDef_Node, IVariant("../body.actor"))};
        auto it = values.begin();
        auto end = values.end();
        m_node->Set(it, end);
        // The holds add up to 600, the total that the sums in the tests start from.
        m_node->AddTransition(100, U("walk"));
        m_node->AddTransition(200, U("wave"));
        m_node->AddTransition(300, U("jump"));
    }
    IVariant call(const char* method, std::vector<IVariant> args = {}) {
        args.insert(args.begin(), IVariant(h(m_node)));
        return run("sample.TransitionScript", method, args);
    }
    // Reads the list back the way a script sees it. A script call returns a single value, so the
    // length is fetched first and then one element per call; holds() does the same for the
    // numbers.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        const int n = call("namesLength").toInt32();
        for (int i = 0; i < n; ++i)
            out.push_back(call("nameFromArray", {IVariant(i)}).toString().c_str());
        return out;
    }
    std::vector<int> holds() {
        std::vector<int> out;
        const int n = call("holdsLength").toInt32();
        for (int i = 0; i < n; ++i)
            out.push_back(call("holdFromArray", {IVariant(i)}).toInt32());
        return out;
    }

    // Declared ahead of the nodes, so the factory exists before them and is destroyed after the
    // root. The nodes made with new are handed to the tree under m_root in SetUp and are not
    // deleted here.
    ISceneGraphFactory m_factory;
    MGroup m_root{"root"};
    MGroup* m_body = new MGroup("body");
    ISwitchNode* m_actor = new ISwitchNode("actor");
    IActorTransitions* m_node = new IActorTransitions("moves");
};

TEST_F(TransitionScripts, DeadTimeAddInsertAndRemove) {
    // Dead time is kept as an unnamed entry at the front of both lists: 50 + 600 = 650, and the
    // index of every named entry moves up by one. Setting it to 0 takes the entry out again, and
    // the total returns to 600.
    EXPECT_EQ(call("setDeadTime", {IVariant(50)}).toInt32(), 650);
    EXPECT_EQ(names(), (std::vector<std::string>{"", "walk", "wave", "jump"}));
    EXPECT_EQ(holds(), (std::vector<int>{50, 100, 200, 300}));
    EXPECT_EQ(call("deadTime").toInt32(), 50);
    EXPECT_EQ(call("setDeadTime", {IVariant(0)}).toInt32(), 600);
    EXPECT_EQ(names(), (std::vector<std::string>{"walk", "wave", "jump"}));

    // Adding returns the index of the new entry, 3 after the entries 0 to 2, and removal by index
    // returns the name taken out. An insert at -1 appends, like add; an insert at 0 pushes the
    // others back.
    EXPECT_EQ(call("add", {IVariant(100), IVariant("hop")}).toInt32(), 3);
    EXPECT_EQ(call("removeAt", {IVariant(3)}).toString(), "hop");
    EXPECT_EQ(call("insert", {IVariant(-1), IVariant(100), IVariant("hop")}).toInt32(), 3);
    EXPECT_EQ(call("insert", {IVariant(0), IVariant(10), IVariant("sit")}).toInt32(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"sit", "walk", "wave", "jump", "hop"}));
    // The sum follows the order of the list: 10 + 100 + 200 + 300 + 100 = 710.
    EXPECT_EQ(call("total").toInt32(), 710);
    // Removing by name: a missing name and the name at index 0 both give 0.
    EXPECT_EQ(call("remove", {IVariant("fly")}).toInt32(), 0);
    // The count tells apart the two meanings of a 0 result: it is still 5 after "fly". Once "sit"
    // is gone, "hop" has moved from index 4 to 3, which is what its removal returns.
    EXPECT_EQ(call("count").toInt32(), 5);
    EXPECT_EQ(call("remove", {IVariant("sit")}).toInt32(), 0);
    EXPECT_EQ(call("remove", {IVariant("hop")}).toInt32(), 3);
    EXPECT_EQ(names(), (std::vector<std::string>{"walk", "wave", "jump"}));
    // Both lists shrink together: without "wave" the total is 100 + 300 = 400, and "jump" moves to
    // index 1 along with its hold of 300.
    EXPECT_EQ(call("removeAt", {IVariant(1)}).toString(), "wave");
    EXPECT_EQ(call("total").toInt32(), 400);
    EXPECT_EQ(call("name", {IVariant(1)}).toString(), "jump");
    EXPECT_EQ(call("hold", {IVariant(1)}).toInt32(), 300);
}

TEST_F(TransitionScripts, WholeListEditsCheckTheirArrays) {
    // The list has three entries, so an array of two is refused, as are a null array, a null
    // element and two arrays of unequal length. The lists are read back afterwards to show that a
    // refused edit changed nothing, not even in part.
    EXPECT_EQ(call("setTwoHolds").toInt32(), 0) << "another length";
    EXPECT_EQ(call("setNoHolds").toInt32(), 0) << "null";
    EXPECT_EQ(call("setTwoNames").toInt32(), 0);
    EXPECT_EQ(call("setNoNames").toInt32(), 0);
    EXPECT_EQ(call("setNullName").toInt32(), 0);
    EXPECT_EQ(call("setUnequalValues").toInt32(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"walk", "wave", "jump"}));
    EXPECT_EQ(holds(), (std::vector<int>{100, 200, 300}));
    // The "not read" count is never the length that counts.
    EXPECT_EQ(call("setHolds", {IVariant(5), IVariant(6), IVariant(7)}).toInt32(), 1);
    EXPECT_EQ(call("total").toInt32(), 18);
    EXPECT_EQ(call("setNames", {IVariant("a"), IVariant("b"), IVariant("c")}).toInt32(), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(m_node->GetTransitions()[0], U("a")) << "interned";
    // Setting holds and names together may change the number of entries: three become two, with a
    // total of 40 + 60 = 100.
    EXPECT_EQ(call("setValues", {IVariant(40), IVariant(60), IVariant("up"), IVariant("down")}).toInt32(), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"up", "down"}));
    EXPECT_EQ(call("total").toInt32(), 100);

    // Single edits refuse an index not below the count, negative ones included.
    for (int index : {-1, 2, 5}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(call("setHold", {IVariant(index), IVariant(1)}).toInt32(), 0);
        EXPECT_EQ(call("setName", {IVariant(index), IVariant("x")}).toInt32(), 0);
        EXPECT_EQ(call("replace", {IVariant(index), IVariant("x")}).toInt32(), 1);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"up", "down"}));
    EXPECT_EQ(call("setHold", {IVariant(1), IVariant(10)}).toInt32(), 1);
    EXPECT_EQ(call("total").toInt32(), 50);
    EXPECT_EQ(call("replace", {IVariant(0), IVariant("left")}).toInt32(), 1);
    EXPECT_EQ(call("setName", {IVariant(1), IVariant("right")}).toInt32(), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"left", "right"}));

    // The reading natives and removal by index fail on an index that names no entry.
    for (const char* method : {"name", "hold", "reference", "path", "removeAt"})
        for (int index : {-1, 2}) {
            SCOPED_TRACE(std::string(method) + " " + std::to_string(index));
            EXPECT_TRUE(failsWith8192("sample.TransitionScript", method, {IVariant(h(m_node)), IVariant(index)}));
        }
    EXPECT_EQ(call("count").toInt32(), 2);

    // An array of another element kind, handed to the native directly.
    const JClass* cls = m_machine.m_loader.FindClass(U("com.orrindal.ActorTransition"));
    ASSERT_NE(cls, nullptr);
    // The array has as many elements as the list has entries, so the length check would pass and
    // the refusal can come only from the element kind. Java source could not pass a float array
    // where an int array is declared, hence the direct call.
    const int floats = m_machine.NewArray(2, Interpreter::kFloat);
    for (const JMethod& m : cls->m_methods) {
        if (*m.m_methodName != "setHoldCounts")
            continue;
        constexpr uint32_t kBase = 40;
        // The stack is grown before the words are written. They follow the order of the native's
        // parameters: the node's handle, the element count, then the array's handle.
        m_machine.GrowStack(kBase, 4, 0);
        m_machine.m_stack[kBase] = uint32_t(h(m_node));
        m_machine.m_stack[kBase + 1] = 2;
        m_machine.m_stack[kBase + 2] = uint32_t(floats);
        bridge().CallNative(kBase, cls->m_className, m.m_methodName, m_machine.m_handles, 1, m.m_signature,
                            m.m_argWords);
        // The native's result replaces the first argument word. That word held the node's handle,
        // which is not 0, so a 0 here is the answer and not a leftover.
        EXPECT_EQ(m_machine.m_stack[kBase], 0u);
    }
}

TEST_F(TransitionScripts, SteppingSwitchesAndControlLinks) {
    // The scene is active for the whole test and is made inactive again on the last line, before
    // the fixture's nodes are destroyed.
    m_root.onActiveTraversal(true);
    EXPECT_EQ(call("switchOf").toInt32(), h(m_actor));
    EXPECT_EQ(call("reference", {IVariant(1)}).toInt32(), h(m_actor->GetNthChild(1)));
    // The expected path is asked of the node itself, so the test checks what the native passes on
    // and does not depend on how the path is written.
    QXString<char> path;
    m_node->GetNthTransitionPath(2, path);
    EXPECT_EQ(call("path", {IVariant(2)}).toString(), path);
    // No pose bears this name, so the entry has a place in the list, index 3, but refers to no
    // node.
    EXPECT_EQ(call("add", {IVariant(50), IVariant("<no_action>")}).toInt32(), 3);
    EXPECT_EQ(call("reference", {IVariant(3)}).toInt32(), 0);
    EXPECT_EQ(call("step", {IVariant(3)}).toInt32(), 0) << "<no_action> is stored but activates nothing";
    EXPECT_EQ(call("active").toInt32(), 3);
    // The active index is stored without a range check: -1 and 9 are both kept although the list
    // has four entries. A result of 0 means that nothing was activated, not that the index was
    // rejected.
    EXPECT_EQ(call("step", {IVariant(-1)}).toInt32(), 0);
    EXPECT_EQ(call("active").toInt32(), -1);
    EXPECT_EQ(call("step", {IVariant(9)}).toInt32(), 0);
    EXPECT_EQ(call("active").toInt32(), 9);

    // A control node without the pin changes nothing; with it both lists are emptied.
    MGroup* hero = new MGroup("hero");
    m_root.InsertChild(hero, -1);
    // The call returns 1 with or without the pin, so its result says nothing about whether the
    // link was made. The count does: four entries remain here, and none after the same call once
    // the pin exists.
    EXPECT_EQ(call("control", {IVariant(h(hero)), IVariant("Anims")}).toInt32(), 1);
    EXPECT_EQ(call("count").toInt32(), 4);
    addPin(*hero, "Anims", &g_PropDef_ThisNode, 0x81, "");
    EXPECT_EQ(call("control", {IVariant(h(hero)), IVariant("Anims")}).toInt32(), 1);
    EXPECT_EQ(call("count").toInt32(), 0);
    EXPECT_EQ(call("total").toInt32(), 0);
    EXPECT_EQ(*m_node->GetPinName(), "Anims");

    // The lists were emptied by the link above, so one entry is added back to have something that
    // the next call can keep and the one after it can clear.
    m_node->AddTransition(100, U("walk"));
    EXPECT_EQ(call("controlGlobal", {IVariant("Hero"), IVariant("Anims"), IVariant(false)}).toInt32(), 1);
    // A global node is stored with "G " in front of its name. A name that already has the prefix,
    // as in the next call, does not get a second one.
    EXPECT_EQ(*m_node->GetPinNode(), "G Hero");
    EXPECT_EQ(call("count").toInt32(), 1) << "kept without clear";
    EXPECT_EQ(call("controlGlobal", {IVariant("G Hero"), IVariant("Anims"), IVariant(true)}).toInt32(), 1);
    EXPECT_EQ(*m_node->GetPinNode(), "G Hero");
    EXPECT_EQ(call("count").toInt32(), 0);
    m_root.onActiveTraversal(false);
}

// A sequence of three pauses, a classic timeline and an event timeline in one scene.
class TimelineScripts : public Scripts {
protected:
    void SetUp() override {
        Scripts::SetUp();
        for (const char* name : {"one", "two", "three"})
            m_sequence->InsertChild(new IPause(name), -1);
        // One hold for each of the three pauses, in child order. All three differ, so a test can
        // tell from the number which entry was read or written.
        const unsigned int holds[] = {100, 200, 300};
        m_sequence->SetHoldCounts(3, holds);
        m_scene.InsertChild(m_sequence, -1);
        for (const QXString<char>* name :
             {ITimeline::AudioTracksName(), ITimeline::ActorTransitionsName(), ITimeline::MarkersName()})
            m_classic->InsertChild(new MGroup(name->c_str()), -1);
        m_scene.InsertChild(m_classic, -1);
        m_scene.InsertChild(m_timeline, -1);
        m_timeline->InsertChild(m_ball, -1);
        m_timeline->InsertChild(m_arm, -1);
        // Both nodes have an Angle pin, but only the ball gets a controller. The arm is left
        // without one for the cases where the timeline must report that none exists.
        addPin(*m_ball, "Angle", &g_PropDef_Angle, 0x81);
        addPin(*m_arm, "Angle", &g_PropDef_Angle, 0x81);
        m_ballAngle = addController(m_ball, "Angle", &g_PropDef_Angle);
        m_group = new IAudioTrackGroup("Voice");
        // The order counts: silence comes first and Take1 last, because an audio event made
        // without a value takes the name of the group's last child.
        m_group->InsertChild(new IPause(IAudioTrackGroup::GetSilenceName()->c_str()), -1);
        m_group->InsertChild(new IPause("Take1"), -1);
        m_timeline->GetAudioRootNode()->GetGroupInterface()->InsertChild(m_group, -1);
        m_voice = addController(m_group, "Audio", &g_PropDef_ActiveAudioIndex);
    }
    // The node and the property are set before the timeline receives the controller. The pointer
    // is returned so that a test can look at its event list; the timeline keeps the controller.
    TLEventController* addController(ISceneGNode* node, const char* pin, const _data_member_info* info) {
        auto* controller = new TLEventController(m_timeline);
        controller->SetNode(node);
        controller->SetProperty(U(pin), info);
        m_timeline->AddController(controller);
        return controller;
    }
    // Unlike the helper of the transitions fixture, this one takes the receiver as a parameter,
    // because the scripts here act on a sequence and on two kinds of timeline.
    IVariant call(const char* method, ISceneGNode* receiver, std::vector<IVariant> args = {}) {
        args.insert(args.begin(), IVariant(h(receiver)));
        return run("sample.TimelineScript", method, args);
    }

    ISceneGraphFactory m_factory;
    ISceneGraph m_scene{"Scene"};
    ISequence* m_sequence = new ISequence("seq");
    ITimeline* m_classic = new ITimeline("Classic");
    ITimeline2* m_timeline = new ITimeline2("TL");
    MGroup* m_ball = new MGroup("Ball");
    MGroup* m_arm = new MGroup("Arm");
    IAudioTrackGroup* m_group = nullptr;
    TLEventController* m_ballAngle = nullptr;
    TLEventController* m_voice = nullptr;
};

TEST_F(TimelineScripts, SequencesAndClassicTimelines) {
    struct Hold {
        int index;
        int hold;
    };
    // With three holds, -1 and 3 both mean the last one, 300. Anything further out, such as 4 or
    // -2, reads as 0 and does not fail the call.
    for (const Hold& c : {Hold{-1, 300}, Hold{3, 300}, Hold{0, 100}, Hold{4, 0}, Hold{-2, 0}})
        EXPECT_EQ(call("holdOf", m_sequence, {IVariant(c.index)}).toInt32(), c.hold) << c.index;
    // Writing follows the same index rule: 3 changes the last hold from 300 to 50, and 7 is
    // ignored without an error.
    call("setHoldOf", m_sequence, {IVariant(3), IVariant(50)});
    call("setHoldOf", m_sequence, {IVariant(7), IVariant(1)});
    EXPECT_EQ(m_sequence->GetHoldCounts(), (std::vector<uint32_t>{100, 200, 50}));
    EXPECT_EQ(call("pauseSequence", m_sequence).toInt32(), 1);
    EXPECT_NE(m_sequence->GetPauseState(), MTimebasedNode::kRunning);
    EXPECT_EQ(call("resumeSequence", m_sequence).toInt32(), 1);
    // A loop count of 2 leaves the sequence unfinished; a count of 0 finishes it at once.
    EXPECT_EQ(call("loops", m_sequence, {IVariant(2)}).toInt32(), 2);
    EXPECT_EQ(call("loopsRemaining", m_sequence).toInt32(), 2);
    EXPECT_FALSE(m_sequence->IsFinished());
    EXPECT_EQ(call("loops", m_sequence, {IVariant(0)}).toInt32(), 0);
    EXPECT_TRUE(m_sequence->IsFinished());
    EXPECT_EQ(call("abort", m_sequence).toInt32(), 1);
    EXPECT_TRUE(m_sequence->IsFinished());
    EXPECT_EQ(m_sequence->GetLoopsRemaining(), 0);
    // A receiver of another class fails.
    EXPECT_TRUE(failsWith8192("sample.TimelineScript", "abort", {IVariant(h(m_classic))}));

    EXPECT_EQ(call("pauseTimeline", m_classic).toInt32(), 1);
    EXPECT_NE(m_classic->GetPauseState(), MTimebasedNode::kRunning);
    EXPECT_EQ(call("resumeTimeline", m_classic).toInt32(), 1);
    EXPECT_EQ(call("timelineTotal", m_classic).toInt32(), int(m_classic->GetTotalTime()));
    // Lip sync of a node that is no sequence does nothing.
    MGroup* hero = new MGroup("Hero");
    m_scene.InsertChild(hero, -1);
    // The call returns 1 even when it does nothing, so the number of children before and after is
    // what shows that no lip-sync node was added.
    const size_t children = m_classic->GetNumChildren();
    EXPECT_EQ(call("lipSync", m_classic, {IVariant(h(m_ball)), IVariant(h(hero))}).toInt32(), 1);
    EXPECT_EQ(m_classic->GetNumChildren(), children);
    EXPECT_EQ(call("timelineMarkers", m_classic).toInt32(), 0b0010);
}

TEST_F(TimelineScripts, EventTimelineBuiltByScript) {
    EXPECT_EQ(call("markers2", m_timeline).toInt32(), 0b00010);
    EXPECT_EQ(call("pause2", m_timeline).toInt32(), 1);
    EXPECT_NE(m_timeline->GetPauseState(), MTimebasedNode::kRunning);
    EXPECT_EQ(call("resume2", m_timeline).toInt32(), 1);
    EXPECT_EQ(call("total2", m_timeline).toInt32(), int(m_timeline->GetTotalTime()));

    // Controllers: whether the timeline has one for the pin after the call.
    EXPECT_EQ(call("controller", m_timeline, {IVariant(h(m_ball)), IVariant("Angle")}).toInt32(), 1);
    EXPECT_EQ(call("controller", m_timeline, {IVariant(h(m_arm)), IVariant("Angle")}).toInt32(), 0);
    EXPECT_EQ(call("controller", m_timeline, {IVariant(0), IVariant("Angle")}).toInt32(), 0);
    EXPECT_EQ(call("controllerPath", m_timeline, {IVariant("Ball")}).toInt32(), 0);
    EXPECT_EQ(call("controllerPath", m_timeline, {IVariant("Nobody.Angle")}).toInt32(), 0);
    EXPECT_EQ(call("controllerPath", m_timeline, {IVariant("Ball.Angle")}).toInt32(), 1);

    // Property-change events.
    EXPECT_EQ(call("propChange", m_timeline, {IVariant("Ball.Angle"), IVariant(-1), IVariant(0)}).toInt32(), 0);
    EXPECT_EQ(call("propChange", m_timeline, {IVariant("Nobody.Angle"), IVariant(0), IVariant(0)}).toInt32(), 0);
    // No value for a node without children: nothing to append, reported as false.
    EXPECT_EQ(call("propChange", m_timeline, {IVariant("Ball.Angle"), IVariant(0), IVariant(0)}).toInt32(), 0);
    EXPECT_EQ(m_ballAngle->Events().size(), 0u);
    // The bridge takes ownership of the value and returns a handle for it, which the script passes
    // on like any other int.
    const int32_t variant = bridge().adoptVariant(std::make_unique<IVariant>(45.0f));
    EXPECT_EQ(call("propChange", m_timeline, {IVariant("Ball.Angle"), IVariant(100), IVariant(variant)}).toInt32(),
              1);
    ASSERT_EQ(m_ballAngle->Events().size(), 1u);
    auto* change = dynamic_cast<TLEvent_PropChange*>(m_ballAngle->Events()[0]);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->GetStartTime(), 100);
    EXPECT_EQ(change->GetProps()[0].value.toFloat32(), 45.0f);
    // No value: the last child's name; a handle never given out is no value; a node handle is no variant.
    EXPECT_EQ(call("propChange", m_timeline, {IVariant("Voice.Audio"), IVariant(0), IVariant(0)}).toInt32(), 1);
    EXPECT_EQ(call("propChange", m_timeline, {IVariant("Voice.Audio"), IVariant(50), IVariant(99999)}).toInt32(), 1);
    ASSERT_EQ(m_voice->Events().size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(dynamic_cast<TLEvent_PropChange*>(m_voice->Events()[i])->GetProps()[0].value.toString(), "Take1");
    // A known handle of the wrong kind is a failure, while an unknown one such as 99999 counts as
    // no value. The failed call leaves both earlier events and adds none.
    EXPECT_TRUE(failsWith8192("sample.TimelineScript", "propChange",
                              {IVariant(h(m_timeline)), IVariant("Voice.Audio"), IVariant(0), IVariant(h(m_ball))}));
    EXPECT_EQ(m_voice->Events().size(), 2u);
    // One event on the ball's controller and two on the voice's make three in the timeline's
    // merged list.
    EXPECT_EQ(m_timeline->MasterEvents().size(), 3u) << "rebuilt after each event";

    // Interpolation events need both arrays with four elements.
    for (int length : {-1, 0, 3}) {
        EXPECT_EQ(call("interp", m_timeline, {IVariant("Ball.Angle"), IVariant(0), IVariant(length)}).toInt32(), 0)
            << length;
    }
    // The arrays are right this time, so the refusal comes from the negative time alone.
    EXPECT_EQ(call("interp", m_timeline, {IVariant("Ball.Angle"), IVariant(-5), IVariant(4)}).toInt32(), 0);
    EXPECT_EQ(m_ballAngle->Events().size(), 1u);
    // The new event starts at 200, after the change at 100, so it is found at index 1; the merged
    // list grows from three to four.
    EXPECT_EQ(call("interp", m_timeline, {IVariant("Ball.Angle"), IVariant(200), IVariant(4)}).toInt32(), 1);
    ASSERT_EQ(m_ballAngle->Events().size(), 2u);
    EXPECT_EQ(m_ballAngle->Events()[1]->GetType(), timelineEvent::TLEvent_PropInterp);
    EXPECT_EQ(m_timeline->MasterEvents().size(), 4u);

    // Audio events: a copy of the track becomes the group's last child, and an event switches to it.
    auto* take = new IAudioTrack2("Take2");
    m_scene.InsertChild(take, -1);
    // The result is 0 for a refusal and for a success alike, so the children and the events have
    // to be counted. First the node is no audio track, then the pin is no audio pin.
    EXPECT_EQ(call("audioEvent", m_timeline, {IVariant(h(m_ball)), IVariant("Voice.Audio"), IVariant(0)}).toInt32(),
              0);
    EXPECT_EQ(call("audioEvent", m_timeline, {IVariant(h(take)), IVariant("Ball.Angle"), IVariant(0)}).toInt32(), 0);
    EXPECT_EQ(m_group->GetNumChildren(), 2);
    EXPECT_EQ(m_voice->Events().size(), 2u);
    EXPECT_EQ(call("audioEvent", m_timeline, {IVariant(h(take)), IVariant("Voice.Audio"), IVariant(300)}).toInt32(),
              0);
    ASSERT_EQ(m_group->GetNumChildren(), 3);
    // The third child must be another object than the track passed in, which stays in the scene.
    // The event is compared with the copy's actual name, so the test does not assume that the copy
    // is still called "Take2".
    EXPECT_NE(m_group->GetNthChild(2), take);
    EXPECT_NE(dynamic_cast<IAudioTrack2*>(m_group->GetNthChild(2)), nullptr);
    ASSERT_EQ(m_voice->Events().size(), 3u);
    EXPECT_EQ(dynamic_cast<TLEvent_PropChange*>(m_voice->Events()[2])->GetProps()[0].value.toString(),
              *m_group->GetNthChild(2)->GetName());

    // A new audio-track group, kept under the timeline's audio tracks.
    EXPECT_EQ(call("audioController", m_timeline, {IVariant("Line")}).toInt32(), 0);
    auto* line = dynamic_cast<IAudioTrackGroup*>(m_timeline->GetAudioRootNode()->GetGroupInterface()->GetNthChild(-1));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(*line->GetName(), "Line");
}

TEST_F(TimelineScripts, PinConnectionsGoToTheTargetsController) {
    const size_t controllers = m_timeline->Controllers().size();
    // The first call names an unknown target, the second has a negative start time. Successful
    // calls below return 0 as well, so the event and controller counts carry the proof.
    EXPECT_EQ(call("pinConnection", m_timeline, {IVariant("Ball.Angle"), IVariant("Nobody.Angle"), IVariant(100),
                                                 IVariant(-1)})
                  .toInt32(),
              0);
    EXPECT_EQ(call("pinConnection", m_timeline, {IVariant("Ball.Angle"), IVariant("Arm.Angle"), IVariant(-1),
                                                 IVariant(-1)})
                  .toInt32(),
              0);
    TLEventController* arm = addController(m_arm, "Angle", &g_PropDef_Angle);
    EXPECT_EQ(call("pinConnection", m_timeline, {IVariant("Ball.Angle"), IVariant("Arm.Angle"), IVariant(100),
                                                 IVariant(-1)})
                  .toInt32(),
              0);
    // The extra controller is the one added by hand just above; the connection call made none. The
    // ball is the source, and its own event list stays empty.
    EXPECT_EQ(m_timeline->Controllers().size(), controllers + 1);
    EXPECT_EQ(m_ballAngle->Events().size(), 0u);
    // One connection makes two events: its start at 100 and an end event that links back to it.
    // The end time of -1 is replaced by the timeline's total time.
    ASSERT_EQ(arm->Events().size(), 2u);
    auto* connection = dynamic_cast<TLEvent_PinConnection*>(arm->Events()[0]);
    auto* end = dynamic_cast<TLEvent_End*>(arm->Events()[1]);
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(connection->GetStartTime(), 100);
    EXPECT_EQ(end->GetStartTime(), int(m_timeline->GetTotalTime()));
    EXPECT_EQ(end->GetLink(), connection);
    ASSERT_EQ(connection->GetSpecs().size(), 1u);
    QXString<char> node, pin;
    // The output is the side the value comes from and the input is the side that receives it, so
    // the first path given to the script becomes the output.
    connection->GetSpecs()[0]->GetOutput(node, pin);
    EXPECT_EQ(node, "Ball");
    connection->GetSpecs()[0]->GetInput(node, pin);
    EXPECT_EQ(node, "Arm");
    EXPECT_EQ(m_timeline->MasterEvents().size(), 2u);
    // An explicit end time.
    EXPECT_EQ(call("pinConnection", m_timeline, {IVariant("Ball.Angle"), IVariant("Arm.Angle"), IVariant(200),
                                                 IVariant(900)})
                  .toInt32(),
              0);
    // A second connection adds another pair to the two events already there, and the merged list
    // grows in step because the arm's controller holds all of them.
    ASSERT_EQ(arm->Events().size(), 4u);
    EXPECT_EQ(m_timeline->MasterEvents().size(), 4u);
}

} // namespace timelinebindingstest
