// The classic timeline: routing of inserted children to its structural groups (a new exact-timing sequence
// per audio track), the pin-connections node among its first four children, finishing once when the started
// tasks have ended (markers left out), the abort on deactivation, the local clock that updates the children
// only while it moves, pause and resume through the visitor, and the lip-sync wiring.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/ITimeline.h"
#include "AppFramework/Framework/Timelines/PauseResumeVisitor.h"
#include "Utils/Text/UniqueString.h"

namespace classictimelinetest {

using pintestnodes::addPin;
using pintestnodes::U;

// The parent of the timeline: records the task notifications it receives with their reason.
class TaskParent : public MGroup {
public:
    TaskParent() : MGroup("Parent") {}
    // Property changes return before the list is touched, so m_tasks holds no entry for them. A
    // Finished change is counted only when m_node and m_sender are the same node, which keeps out
    // a change reported by one node on behalf of another.
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code == ChildNotification::kPropertiesChanged) {
            for (const _data_member_info* info : n.m_props)
                if (info == &g_PropDef_Finished && n.m_node == n.m_sender)
                    ++m_finishedReports;
            return;
        }
        // Code and value share one string, such as "10004:0", so comparing the whole vector checks
        // the order and the absence of extra notifications as well as their content.
        m_tasks.push_back(std::to_string(n.m_code) + ":" + std::to_string(n.m_value.toInt32()));
    }
    std::vector<std::string> m_tasks;
    int m_finishedReports = 0;
};

// A child that counts its updates, starts a task when activated (as timed nodes do) and ends it on demand.
class Worker : public ISceneGNode {
public:
    explicit Worker(const char* name) : ISceneGNode(name) { m_subclassWord |= kSendsOnFinished; }
    void UpdateTraversal(const IUpdateContext&) override { ++m_updates; }
    void onActiveTraversal(bool active) override {
        ISceneGNode::onActiveTraversal(active);
        // Only activation announces a task. Deactivation sends nothing from here, so an abort seen
        // by the parent does not come from this override.
        if (active) {
            ChildNotification n(this, ChildNotification::kTaskUnderWay);
            SendChildNotification(n);
        }
    }
    // The test calls this directly, since no update ends the task. That lets it choose the order
    // in which several workers end.
    void finish() { initiateTaskFinishedNotification(kTaskFinishedReason_Completed, QXString<char>()); }
    int m_updates = 0;
};

// A group that passes its tasks on, as the structural groups of timelines in scene files do.
MGroup* reportingGroup(const QXString<char>* name) {
    auto* group = new MGroup(name->c_str());
    group->SetSubclassWord(group->GetSubclassWord() | ISceneGNode::kSendsOnFinished);
    return group;
}

// The fixture puts a timeline with three structural groups below a recording parent. Tests
// activate through m_parent, then drive time by calling frame() on the timeline itself.
class ClassicTimeline : public testing::Test {
protected:
    // The order of these inserts matters, because tracks(), transitions() and markers() fetch the
    // groups by the positions 0, 1 and 2.
    void SetUp() override {
        m_timeline = new ITimeline("Timeline");
        m_timeline->SetSubclassWord(m_timeline->GetSubclassWord() | ISceneGNode::kSendsOnFinished);
        m_timeline->InsertChild(reportingGroup(ITimeline::AudioTracksName()), -1);
        m_timeline->InsertChild(reportingGroup(ITimeline::ActorTransitionsName()), -1);
        m_timeline->InsertChild(reportingGroup(ITimeline::MarkersName()), -1);
        m_parent.InsertChild(m_timeline, -1);
    }
    MGroup* tracks() { return m_timeline->GetNthChild(0)->GetGroupInterface(); }
    MGroup* transitions() { return m_timeline->GetNthChild(1)->GetGroupInterface(); }
    MGroup* markers() { return m_timeline->GetNthChild(2)->GetGroupInterface(); }
    // The time is absolute, not a step: frame(1000) twice in a row means that no time has passed.
    // It is in milliseconds, whereas PauseResumeVisitor is given seconds, so 1.04f there matches
    // frame(1040).
    void frame(int ms) {
        IUpdateContext ctx;
        ctx.m_time = ms;
        m_timeline->UpdateTraversal(ctx);
    }

    TaskParent m_parent;
    // Belongs to the node tree once SetUp has inserted it below m_parent, so the fixture does not
    // delete it.
    ITimeline* m_timeline = nullptr;
};

TEST_F(ClassicTimeline, AudioTracksGetASequenceEachNamedInOrder) {
    for (int i = 0; i < 2; ++i) {
        auto* track = new IAudioTrack2("Clip");
        ASSERT_TRUE(m_timeline->InsertChild(track, -1));
        ASSERT_EQ(tracks()->GetNumChildren(), i + 1);
        auto* sequence = dynamic_cast<ISequence*>(tracks()->GetNthChild(i));
        ASSERT_NE(sequence, nullptr);
        EXPECT_EQ(*sequence->GetName(), "Track " + std::to_string(i));
        // Masking with the flag leaves the sequence free to carry other flags too.
        EXPECT_EQ(sequence->GetSeqFlags() & ISequence::kExactTiming, ISequence::kExactTiming);
        EXPECT_EQ(sequence->GetNthChild(0), track);
    }
    // Both tracks went below the audio group, each in its own sequence, so the timeline still has
    // just its three groups as direct children.
    EXPECT_EQ(m_timeline->GetNumChildren(), 3);
}

TEST_F(ClassicTimeline, SequencesAreRoutedOrRefused) {
    struct Case {
        const char* name;
        std::vector<int> children; // node types: 20 track, 57 pause, 5 group
        bool accepted;
        // Read only for accepted cases; the 0 in the refused rows has no meaning.
        int where; // 0 the audio group, 1 the timeline itself
    };
    // One track is enough to send a sequence to the audio group, even between pauses, while one
    // child of another type gets the whole sequence refused although it also holds a track.
    const Case cases[] = {{"track and pause", {57, 20, 57}, true, 0},
                          {"pauses only", {57, 57}, true, 1},
                          {"a group among them", {20, 5}, false, 0},
                          {"empty", {}, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sequence = new ISequence("Seq");
        for (int type : c.children) {
            if (type == 20)
                sequence->InsertChild(new IAudioTrack2("Clip"), -1);
            else if (type == 57)
                sequence->InsertChild(new IPause("Gap"), -1);
            else
                sequence->InsertChild(new MGroup("Other"), -1);
        }
        const bool accepted = m_timeline->InsertChild(sequence, -1);
        EXPECT_EQ(accepted, c.accepted);
        // A refused sequence has no parent to own it, so the test deletes it, and skips the parent
        // check that would read the deleted node.
        if (!accepted) {
            delete sequence;
            continue;
        }
        EXPECT_EQ(sequence->GetParent(), c.where == 0 ? tracks() : static_cast<MGroup*>(m_timeline));
    }
    // Actor transitions go to their group; anything else is refused.
    auto* transitions = new IActorTransitions("Poses");
    EXPECT_TRUE(m_timeline->InsertChild(transitions, -1));
    EXPECT_EQ(transitions->GetParent(), m_timeline->GetNthChild(1));
    MGroup stray("Stray");
    EXPECT_FALSE(m_timeline->InsertChild(&stray, -1));
}

TEST_F(ClassicTimeline, PinConnectionsOnlyAmongTheFirstFourChildren) {
    auto* connections = new IPinConnectionsNode("_AudioPinConnections");
    // The groups from SetUp take the first three places, so this node becomes the fourth child.
    // The next one would be the fifth and is refused, which leaves it with the test and allows it
    // to live on the stack.
    EXPECT_TRUE(m_timeline->InsertChild(connections, -1));
    EXPECT_EQ(connections->GetParent(), m_timeline);
    IPinConnectionsNode late("More");
    EXPECT_FALSE(m_timeline->InsertChild(&late, -1));
    // A missing audio group makes a track invalid.
    ITimeline bare("Bare");
    bare.InsertChild(new MGroup("A"), -1);
    bare.InsertChild(new MGroup("B"), -1);
    bare.InsertChild(new MGroup("C"), -1);
    IAudioTrack2 clip("Clip");
    EXPECT_FALSE(bare.InsertChild(&clip, -1));
}

TEST_F(ClassicTimeline, FinishesOnceWhenTheStartedTasksEndMarkersAside) {
    auto* a = new Worker("A");
    auto* b = new Worker("B");
    auto* marker = new Worker("Marker");
    // The workers go straight into the groups, past the timeline's own routing, and before
    // activation, so that the traversal from m_parent reaches them and they announce their tasks.
    transitions()->InsertChild(a, -1);
    transitions()->InsertChild(b, -1);
    markers()->InsertChild(marker, -1);
    m_parent.onActiveTraversal(true);
    frame(0);
    // Three workers started, yet the parent hears of a single start from the timeline.
    EXPECT_EQ(m_parent.m_tasks, std::vector<std::string>{"10004:0"});
    a->finish();
    EXPECT_FALSE(m_timeline->IsFinished());
    // The markers' group finishing is not counted.
    marker->finish();
    EXPECT_FALSE(m_timeline->IsFinished());
    b->finish();
    EXPECT_TRUE(m_timeline->IsFinished());
    EXPECT_GE(m_parent.m_finishedReports, 1);
    // The end carries the value 1 when the tasks completed; the abort on deactivation carries 0
    // under the same code.
    EXPECT_EQ(m_parent.m_tasks, (std::vector<std::string>{"10004:0", "10006:1"}));
    IPropertyList finished;
    m_timeline->Get(&g_PropDef_Finished, finished, ISceneGNode::kValueAsHeld);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(finished[0].value.toBool());
    // Deactivating a finished timeline reports nothing more.
    m_parent.onActiveTraversal(false);
    EXPECT_EQ(m_parent.m_tasks.size(), 2u);
}

TEST_F(ClassicTimeline, DeactivationWithRunningTasksReportsAnAbort) {
    transitions()->InsertChild(new Worker("A"), -1);
    m_parent.onActiveTraversal(true);
    frame(0);
    // Taken after the start, so that the later comparison covers the deactivation alone and not
    // reports made while starting.
    const int reports = m_parent.m_finishedReports;
    m_parent.onActiveTraversal(false);
    EXPECT_FALSE(m_timeline->IsFinished());
    EXPECT_EQ(m_parent.m_finishedReports, reports);
    EXPECT_EQ(m_parent.m_tasks, (std::vector<std::string>{"10004:0", "10006:0"}));
}

TEST_F(ClassicTimeline, ChildrenUpdateOnlyWhileTheClockMovesAndNotWhilePaused) {
    auto* a = new Worker("A");
    transitions()->InsertChild(a, -1);
    auto* sequence = new ISequence("Seq");
    sequence->InsertChild(new IAudioTrack2("Clip"), -1);
    ASSERT_TRUE(m_timeline->InsertChild(sequence, -1));
    m_parent.onActiveTraversal(true);
    frame(1000); // the start: children update although no time has passed
    EXPECT_EQ(a->m_updates, 1);
    frame(1000);
    EXPECT_EQ(a->m_updates, 1);
    frame(1040);
    EXPECT_EQ(a->m_updates, 2);
    PauseResumeVisitor pause(1.04f, true);
    m_parent.Visit(pause);
    m_timeline->Visit(pause);
    // Checked before the next frame, so this is the state the visitor itself left on the sequence.
    EXPECT_EQ(sequence->GetPauseState(), MTimebasedNode::kPauseRequested);
    frame(1080);
    frame(1120);
    EXPECT_EQ(a->m_updates, 2);
    PauseResumeVisitor resume(1.12f, false);
    m_timeline->Visit(resume);
    // The resume frame picks the clock up where it stopped; it moves again from the next frame.
    frame(1160);
    EXPECT_EQ(a->m_updates, 2);
    // The clock resumes from 1160, so these 40 ms are the first movement since the pause and bring
    // the third update, after those at 1000 and 1040.
    frame(1200);
    EXPECT_EQ(a->m_updates, 3);
}

TEST_F(ClassicTimeline, LipSyncConnectionsWireTheFirstTrackToTheMouth) {
    FileBase scene("Scene");
    // Timeline and actor need a common root, because the link names its nodes by paths relative to
    // the connections node.
    scene.InsertChild(&m_parent, -1);
    auto* actor = new pintestnodes::ValueNode("Hero");
    scene.InsertChild(actor, -1);
    auto* sequence = new ISequence("Seq");
    sequence->InsertChild(new IPause("Gap"), -1);
    // The track is the second child, so the wiring has to find it behind the pause.
    sequence->InsertChild(new IAudioTrack2("Clip"), -1);
    ASSERT_TRUE(m_timeline->InsertChild(sequence, -1));

    // Without a "Mouth" pin nothing changes.
    m_timeline->AddLipSyncConnections(sequence, actor);
    EXPECT_EQ(m_timeline->GetChildNamed(ITimeline::AudioPinConnectionsName()), nullptr);

    addPin(*actor, "Mouth", &g_PropDef_MouthPos);
    m_timeline->AddLipSyncConnections(sequence, actor);
    // The repeated call must not add a second link; the size check below expects one.
    m_timeline->AddLipSyncConnections(sequence, actor);
    auto* connections =
        dynamic_cast<IPinConnectionsNode*>(m_timeline->GetChildNamed(ITimeline::AudioPinConnectionsName()));
    ASSERT_NE(connections, nullptr);
    ASSERT_EQ(connections->GetInitialConnections().size(), 1u);
    const IPinConnectionLink& link = *connections->GetInitialConnections()[0];
    QXString<char> sequencePath, actorPath;
    connections->GetRelativePath(sequencePath, sequence);
    connections->GetRelativePath(actorPath, actor);
    // The source is named as the sequence's path plus ".*", not by the track's own name.
    EXPECT_EQ(*link.m_fromNodeName, sequencePath + ".*");
    EXPECT_EQ(*link.m_fromPinPropName, "MouthPos");
    EXPECT_EQ(*link.m_toNodeName, actorPath);
    EXPECT_EQ(*link.m_toPinPropName, "Mouth");
    EXPECT_TRUE(link.m_toNodeCode.empty());

    // A sequence without a track adds nothing.
    auto* silent = new ISequence("Silent");
    silent->InsertChild(new IPause("Gap"), -1);
    // With only pauses it lands on the timeline itself, as a fifth child after the groups and the
    // connections node. The limit of four places does not apply to sequences.
    ASSERT_TRUE(m_timeline->InsertChild(silent, -1));
    m_timeline->AddLipSyncConnections(silent, actor);
    EXPECT_EQ(connections->GetInitialConnections().size(), 1u);
    // m_parent is a fixture member that outlives the local scene, so it has to leave the tree
    // before scene is destroyed.
    scene.RemoveChild(&m_parent, false);
}

} // namespace classictimelinetest
