// The timed-node mix-in (start, local time, requested pauses and resumes, synchronisation) and the
// pause/resume visitor's general and switch visits.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/MTimebasedNode.h"
#include "AppFramework/Framework/Timelines/PauseResumeVisitor.h"

namespace timednodetest {

// Keeps the hook calls as text in order, so one vector comparison checks which hooks ran, their
// order and their argument. std::to_string writes six decimals, hence "7.500000" for 7.5.
class HookedNode : public MTimebasedNode {
public:
    void onRequestedPause(float now) override { hooks.push_back("pause " + std::to_string(now)); }
    void onEndPause(float paused) override {
        hooks.push_back("resume " + std::to_string(paused));
        // Sampled inside the hook because the state has already moved on to kRunning when the
        // update returns.
        stateDuringResume = GetPauseState();
    }
    std::vector<std::string> hooks;
    PauseState stateDuringResume = kRunning;
};

TEST(TimedNode, StartsAtItsFirstUpdate) {
    HookedNode node;
    EXPECT_FALSE(node.onUpdateTraversal(10'000)) << "not started: no start in this update";
    node.RequestStart();
    // Updates take milliseconds while the node's own times are seconds. This update performs the
    // start, returns true and makes 12.5 s the zero point, so the one at 14'500 reads 14.5 - 12.5
    // = 2.0.
    EXPECT_TRUE(node.onUpdateTraversal(12'500));
    EXPECT_FLOAT_EQ(node.GetCurrentTime(), 0.0f);
    EXPECT_FALSE(node.onUpdateTraversal(14'500));
    EXPECT_FLOAT_EQ(node.GetCurrentTime(), 2.0f);
}

TEST(TimedNode, APauseShiftsTheStart) {
    HookedNode node;
    node.RequestStart();
    node.onUpdateTraversal(17'000);
    node.Pause();
    EXPECT_EQ(node.GetPauseState(), MTimebasedNode::kPauseRequested);
    // The request becomes a real pause at this update, which hands 20 s to the hook and freezes
    // the local time at 20 - 17 = 3.0.
    node.onUpdateTraversal(20'000);
    EXPECT_EQ(node.GetPauseState(), MTimebasedNode::kPaused);
    EXPECT_FLOAT_EQ(node.GetCurrentTime(), 3.0f);
    node.Pause();
    EXPECT_EQ(node.GetPauseState(), MTimebasedNode::kPaused) << "a second pause changes nothing";
    node.Resume(); // at 27.0 s; takes effect at the update at 27.5 s
    EXPECT_EQ(node.GetPauseState(), MTimebasedNode::kResumeRequested);
    // The pause lasted 27.5 - 20 = 7.5 s, counted up to this update and not to the Resume() call.
    // The start shifts by that much, from 17 to 24.5 s, so the local time is still 27.5 - 24.5 =
    // 3.0.
    node.onUpdateTraversal(27'500);
    EXPECT_EQ(node.hooks, (std::vector<std::string>{"pause 20.000000", "resume 7.500000"}));
    EXPECT_EQ(node.stateDuringResume, MTimebasedNode::kResumeRequested);
    EXPECT_EQ(node.GetPauseState(), MTimebasedNode::kRunning);
    EXPECT_FLOAT_EQ(node.GetCurrentTime(), 3.0f);
    EXPECT_EQ(node.GetPauseStartTime(), 0.0f);
}

TEST(TimedNode, PauseThenResumeBeforeAnUpdateNeverPauses) {
    HookedNode node;
    node.RequestStart();
    node.onUpdateTraversal(1'000);
    node.Pause();
    // With no update in between, the pause is still a request and the resume simply withdraws it.
    // The hooks stay silent and the start is not shifted, so 2.0 - 1.0 = 1.0 s has passed.
    node.Resume();
    EXPECT_EQ(node.GetPauseState(), MTimebasedNode::kRunning);
    node.Resume();
    EXPECT_EQ(node.GetPauseState(), MTimebasedNode::kRunning) << "a resume of a running node does nothing";
    node.onUpdateTraversal(2'000);
    EXPECT_TRUE(node.hooks.empty());
    EXPECT_FLOAT_EQ(node.GetCurrentTime(), 1.0f);
}

TEST(TimedNode, SyncToNode) {
    HookedNode leader;
    leader.RequestStart();
    leader.onUpdateTraversal(10'000);
    leader.onUpdateTraversal(14'000);
    ASSERT_FLOAT_EQ(leader.GetCurrentTime(), 4.0f);
    HookedNode follower;
    // The follower's start is the leader's 10 s plus the offset of 0.5, that is 10.5 s. Its
    // updates then give 14 - 10.5 = 3.5 and 15.25 - 10.5 = 4.75, the second without another update
    // of the leader. It counts as started at once, so its first update returns false.
    follower.SyncToNode(&leader, 0.5f);
    EXPECT_EQ(follower.GetStartState(), MTimebasedNode::kStarted);
    EXPECT_FLOAT_EQ(follower.GetCurrentTime(), 0.0f) << "0 until its next update";
    EXPECT_FALSE(follower.onUpdateTraversal(14'000));
    EXPECT_FLOAT_EQ(follower.GetCurrentTime(), 3.5f);
    follower.onUpdateTraversal(15'250);
    EXPECT_FLOAT_EQ(follower.GetCurrentTime(), 4.75f);
}

// A group standing in for a timed node class: the visitor's visit for such classes pauses them.
class TimedGroup : public MGroup, public MTimebasedNode {
public:
    explicit TimedGroup(const char* name) : MGroup(name) {}
    void Visit(IVisitor& visitor) override {
        if (auto* pauser = dynamic_cast<PauseResumeVisitor*>(&visitor)) {
            if (pauser->IsPause())
                MTimebasedNode::Pause();
            else
                MTimebasedNode::Resume();
            // Returning here keeps the pause visitor from going on to this group's children; other
            // visitors take the ordinary group visit below.
            return;
        }
        MGroup::Visit(visitor);
    }
};

TEST(PauseResumeVisitor, GroupsVisitEveryChildSwitchesOnlyTheActiveOne) {
    MGroup root("root");
    auto* direct = new TimedGroup("direct");
    auto* inner = new MGroup("inner");
    auto* deep = new TimedGroup("deep");
    auto* chooser = new ISwitchNode("chooser");
    auto* chosen = new TimedGroup("chosen");
    auto* other = new TimedGroup("other");
    root.InsertChild(direct, -1);
    root.InsertChild(inner, -1);
    inner->InsertChild(deep, -1);
    root.InsertChild(chooser, -1);
    chooser->InsertChild(other, -1);
    chooser->InsertChild(chosen, -1);
    // Index 1 is "chosen", inserted after "other". Picking the second child tells a visit to the
    // active child from a visit to the first one.
    ASSERT_TRUE(chooser->SetActiveChildIndex(1, true));

    PauseResumeVisitor pause(0.0f, true);
    root.Visit(pause);
    for (TimedGroup* node : {direct, deep, chosen})
        EXPECT_EQ(node->GetPauseState(), MTimebasedNode::kPauseRequested) << *node->GetName();
    EXPECT_EQ(other->GetPauseState(), MTimebasedNode::kRunning) << "an inactive switch child is left alone";

    PauseResumeVisitor resume(0.0f, false);
    // No update has run since the pause, so the resume cancels the requests and the nodes go
    // straight back to kRunning.
    root.Visit(resume);
    for (TimedGroup* node : {direct, deep, chosen})
        EXPECT_EQ(node->GetPauseState(), MTimebasedNode::kRunning) << *node->GetName();

    ISwitchNode empty("empty");
    empty.Visit(pause); // no active child: nothing to do
}

} // namespace timednodetest
