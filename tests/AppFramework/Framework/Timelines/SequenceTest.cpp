// Sequences and pause nodes: slot timing with and without exact timing, catching up after a long frame,
// loops, wait-for-sync slots, totals, hold-count lists and their byte strings, records read from fixtures,
// and pauses that reach the active child's subtree.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/PauseResumeVisitor.h"
#include "AppFramework/Framework/Timelines/TimelineNodeRecords.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace sequencetest {

// A child that lasts a given time and counts its activations and updates; the pause/resume visitor pauses
// its clock as it does a timed node's.
class Clip : public ISceneGNode, public MTimebasedNode {
public:
    // The default length of 0 suits clips whose slot has a fixed hold. The length matters only
    // where the hold is kHoldChildLength, which takes the slot's duration from GetTotalTime().
    explicit Clip(const char* name, uint32_t length = 0) : ISceneGNode(name), m_length(length) {}
    uint32_t GetTotalTime() const override { return m_length; }
    void onActiveTraversal(bool active) override {
        // Compared before the base call, so IsActive() still gives the old state. Only a change
        // from inactive to active counts, and a repeated activation does not.
        if (active && !IsActive())
            ++activations;
        ISceneGNode::onActiveTraversal(active);
    }
    // Does not call the base. The counter shows whether the sequence passes its updates down to
    // this child.
    void UpdateTraversal(const IUpdateContext&) override { ++updates; }
    void Visit(IVisitor& visitor) override {
        if (auto* pauser = dynamic_cast<PauseResumeVisitor*>(&visitor)) {
            if (pauser->IsPause())
                Pause();
            else
                Resume();
            // The base Visit is skipped for this visitor, so it goes no deeper than the clip. Any
            // other visitor takes the normal path below.
            return;
        }
        ISceneGNode::Visit(visitor);
    }
    uint32_t m_length;
    int activations = 0;
    int updates = 0;
};

// The parent: records the task notifications and the properties reported to it.
class Parent : public MGroup {
public:
    Parent() : MGroup("parent") {}
    // Splits the notifications in two: property changes add their definitions to props, everything
    // else adds its code to codes. A property change therefore never shows up in count().
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code == ChildNotification::kPropertiesChanged) {
            for (const _data_member_info* info : n.m_props)
                props.push_back(info);
            return;
        }
        codes.push_back(n.m_code);
    }
    // Gives the exact number of times a code arrived, so a test can tell a single notification
    // from a repeated one.
    int count(uint32_t code) const {
        int n = 0;
        for (uint32_t c : codes)
            n += c == code ? 1 : 0;
        return n;
    }
    // Compares addresses, so the argument must be the property definition object itself, such as
    // &g_PropDef_Finished.
    bool reported(const _data_member_info* info) const {
        for (const _data_member_info* p : props)
            if (p == info)
                return true;
        return false;
    }
    std::vector<uint32_t> codes;
    std::vector<const _data_member_info*> props;
};

class Sequence : public ::testing::Test {
protected:
    // The parent stays inactive: an active group would activate the sequence as it is inserted.
    Sequence() { m_parent.InsertChild(m_seq, -1); }

    // Appends a clip and names it by the child count before insertion: clip0, clip1 and so on. The
    // returned pointer stays usable while the clip remains in the tree.
    Clip* add(uint32_t hold, uint32_t length = 0) {
        auto* clip = new Clip(("clip" + std::to_string(m_seq->GetNumChildren())).c_str(), length);
        EXPECT_TRUE(m_seq->InsertChild(clip, -1, hold));
        return clip;
    }
    // The first frame after activation sets the zero point of the sequence's time. After
    // start(5000) a slot of 1000 ms ends at simulation time 6000.
    void start(int simulationMs) {
        m_seq->onActiveTraversal(true);
        frame(simulationMs);
    }
    // Takes an absolute simulation time, not a step, so successive calls need rising values.
    void frame(int simulationMs) {
        IUpdateContext ctx;
        ctx.m_time = simulationMs;
        m_seq->UpdateTraversal(ctx);
    }
    // Frames every `step` ms from `from` until the sequence finishes or `limit` ms of local time pass; the
    // local times (ms from `from`) at which the active index changed, and the one at which it finished.
    std::vector<int> run(int from, int step, int limit, int* finishedAt) {
        std::vector<int> changes;
        // Read before the first frame, so the slot that is already active is not reported as a
        // change.
        int index = m_seq->GetActiveIndex();
        *finishedAt = -1;
        // Begins one step after `from`, because the caller has already run the frame at `from`
        // itself.
        for (int t = step; t <= limit; t += step) {
            frame(from + t);
            // Compares once per frame: two slot changes within one frame appear as a single entry,
            // as with the pause of no length in PauseNodesHoldTheirSlot.
            if (m_seq->GetActiveIndex() != index) {
                index = m_seq->GetActiveIndex();
                changes.push_back(t);
            }
            if (m_seq->IsFinished()) {
                *finishedAt = t;
                break;
            }
        }
        return changes;
    }

    // Declared before m_parent and m_seq, because members are initialized in declaration order and
    // the node classes must be registered before nodes are made.
    ISceneGraphFactory m_factory; // registers the node classes
    Parent m_parent;
    ISequence* m_seq = new ISequence("seq");
};

// The slots last 1000, 2500 (from the child) and 500 ms, so they end at 1000, 3500 and 4000.
// Frames of 10 ms land on each end exactly. The start at 5000 shows that only time since the first
// frame counts.
TEST_F(Sequence, ExactTimingChangesSlotsOnTime) {
    add(1000);
    add(ISequence::kHoldChildLength, 2500);
    add(500);
    m_seq->SetSeqFlags(ISequence::kExactTiming);
    start(5000);
    EXPECT_EQ(m_seq->GetActiveIndex(), 0);
    EXPECT_EQ(m_parent.codes, (std::vector<uint32_t>{ChildNotification::kTaskUnderWay}));
    int finishedAt;
    EXPECT_EQ(run(5000, 10, 6000, &finishedAt), (std::vector<int>{1000, 3500}));
    EXPECT_EQ(finishedAt, 4000);
    EXPECT_TRUE(m_parent.reported(&g_PropDef_Finished));
    EXPECT_TRUE(m_parent.reported(&g_PropDef_Completed));
    EXPECT_EQ(m_parent.count(ChildNotification::kTaskFinished), 1);
    // Keeps updating the finished sequence for nine more frames, so that a repeated kTaskFinished
    // would raise the count.
    for (int t = 4010; t < 4100; t += 10)
        frame(5000 + t);
    EXPECT_EQ(m_parent.count(ChildNotification::kTaskFinished), 1) << "finished once";
}

TEST_F(Sequence, WithoutExactTimingSlotsDrift) {
    struct Case {
        uint32_t flags;
        std::vector<int> changes;
        int finish;
    };
    // 40 ms frames over slots of 100 ms: each end is noticed late; without exact timing the next slot starts
    // at the frame that noticed it.
    const Case cases[] = {{0, {120, 240}, 360}, {ISequence::kExactTiming, {120, 200}, 320}};
    // With flags 0 the end at 100 is seen at 120, the next slot runs 120 to 220 and is seen at
    // 240, and the last ends at 340 and is seen at 360. With exact timing the ends stay at 100,
    // 200 and 300, seen at 120, 200 and 320.
    for (const Case& c : cases) {
        // Each case gets its own parent and sequence, so no timing or finished state carries over
        // from the one before.
        Parent parent;
        auto* seq = new ISequence("seq");
        parent.InsertChild(seq, -1);
        for (int i = 0; i < 3; ++i)
            seq->InsertChild(new IPause("gap"), -1, 100);
        seq->SetSeqFlags(c.flags);
        seq->onActiveTraversal(true);
        IUpdateContext ctx;
        ctx.m_time = 0;
        seq->UpdateTraversal(ctx);
        std::vector<int> changes;
        int index = 0, finish = -1;
        for (int t = 40; t <= 1000 && finish < 0; t += 40) {
            ctx.m_time = t;
            seq->UpdateTraversal(ctx);
            if (seq->GetActiveIndex() != index) {
                index = seq->GetActiveIndex();
                changes.push_back(t);
            }
            if (seq->IsFinished())
                finish = t;
        }
        EXPECT_EQ(changes, c.changes) << "flags " << c.flags;
        EXPECT_EQ(finish, c.finish) << "flags " << c.flags;
    }
}

// The jump of 10000 ms would cover 100 slots of 100 ms. The update stops after as many changes as
// there are children, here five, which bounds the work of one frame even when the loop has no end.
TEST_F(Sequence, ALongFrameChangesAtMostOneSlotPerChild) {
    std::vector<Clip*> clips;
    for (int i = 0; i < 5; ++i)
        clips.push_back(add(100));
    m_seq->SetSeqFlags(ISequence::kExactTiming);
    // Endless looping is needed here: with a single pass the sequence would finish at 500 instead
    // of wrapping round to the first child.
    m_seq->SetNumberOfLoops(-1);
    start(0);
    ASSERT_EQ(clips[0]->activations, 1);
    frame(10'000);
    int activations = 0;
    for (Clip* clip : clips)
        activations += clip->activations;
    // The 1 is the activation at the start. The five changes go 0, 1, 2, 3, 4 and back to 0, so
    // the first clip is activated twice and the others once.
    EXPECT_EQ(activations, 1 + 5) << "five changes in one update, back to the first child";
    EXPECT_EQ(m_seq->GetActiveIndex(), 0);
    EXPECT_EQ(m_seq->GetSegmentStart(), 500) << "the rest is caught up in later updates";
    EXPECT_FALSE(m_seq->IsFinished());
}

// Two passes over two slots of 100 ms: to the second child at 100, back to the first at 200, to
// the second again at 300, finished at 400. The return at 200 is the first clip's second
// activation.
TEST_F(Sequence, Loops) {
    Clip* first = add(100);
    add(100);
    m_seq->SetSeqFlags(ISequence::kExactTiming);
    m_seq->SetNumberOfLoops(2);
    start(0);
    int finishedAt;
    EXPECT_EQ(run(0, 50, 1000, &finishedAt), (std::vector<int>{100, 200, 300}));
    EXPECT_EQ(finishedAt, 400);
    EXPECT_EQ(first->activations, 2);

    ISequence* forever = new ISequence("forever");
    m_parent.InsertChild(forever, -1);
    forever->InsertChild(new IPause(), -1, 100);
    forever->InsertChild(new IPause(), -1, 100);
    // A loop count of -1 means no end. It also leaves the total at one pass, 100 + 100 = 200,
    // since no finite product exists.
    forever->SetNumberOfLoops(-1);
    forever->onActiveTraversal(true);
    IUpdateContext ctx;
    for (int t = 0; t <= 20'000; t += 40) {
        ctx.m_time = t;
        forever->UpdateTraversal(ctx);
    }
    EXPECT_FALSE(forever->IsFinished());
    EXPECT_EQ(forever->GetTotalTime(), 200u) << "a forever loop reports one pass";
}

// With no loops to play, the finished flag is set without any update. Activation clears it and
// activates no child, even though index 0 was chosen before, and the next update sets it again.
TEST_F(Sequence, LoopCountZero) {
    Clip* clip = add(100);
    m_seq->SetNumberOfLoops(0);
    EXPECT_TRUE(m_seq->IsFinished()) << "marked finished at once";
    EXPECT_EQ(m_seq->GetStoredTotalTime(), 0);
    m_seq->SetActiveChildIndex(0, false);
    m_seq->onActiveTraversal(true);
    EXPECT_EQ(m_seq->GetActiveIndex(), -1);
    EXPECT_FALSE(clip->IsActive());
    EXPECT_FALSE(m_seq->IsFinished());
    frame(0);
    EXPECT_TRUE(m_seq->IsFinished());
    // One notification in all, although the flag was seen set twice.
    EXPECT_EQ(m_parent.count(ChildNotification::kTaskFinished), 1);
}

TEST_F(Sequence, WaitForSyncSlotWaitsForTheTasksBelow) {
    // The first child is a sequence of its own (it sends on finished): the outer slot waits for it.
    auto* inner = new ISequence("inner");
    inner->InsertChild(new IPause(), -1, 300);
    inner->SetSeqFlags(ISequence::kExactTiming);
    m_seq->InsertChild(inner, -1, ISequence::kHoldWaitForSync);
    add(100);
    start(0);
    // The activation has let the inner sequence report its task as under way, so one task is
    // outstanding and the slot may not advance yet.
    EXPECT_EQ(m_seq->GetSyncFinishedCnt(), 1u);
    EXPECT_FALSE(m_seq->IsAdvancePending());
    int finishedAt;
    EXPECT_EQ(run(0, 50, 2000, &finishedAt), (std::vector<int>{350}))
        << "the inner sequence finishes at 300; the outer notices at its next update";
    // The outer sequence has no exact timing, so its second slot starts at 350, where the change
    // was noticed, and its 100 ms end at 450.
    EXPECT_EQ(finishedAt, 450);

    // A child that starts no task: the slot ends at once.
    Parent parent;
    auto* seq = new ISequence("seq2");
    parent.InsertChild(seq, -1);
    seq->InsertChild(new IPause(), -1, ISequence::kHoldWaitForSync);
    seq->InsertChild(new IPause(), -1, 100);
    seq->onActiveTraversal(true);
    // The advance is already pending after activation, before any update. The first update then
    // moves on at once, whatever its time is.
    EXPECT_TRUE(seq->IsAdvancePending());
    IUpdateContext ctx;
    ctx.m_time = 7000;
    seq->UpdateTraversal(ctx);
    EXPECT_EQ(seq->GetActiveIndex(), 1);
}

TEST_F(Sequence, Totals) {
    struct Case {
        std::vector<unsigned int> holds;
        int loops;
        int32_t total;
    };
    // One slot that takes its child's length makes the whole total -1, with any loop count.
    // Otherwise the holds are summed and multiplied: (100 + 200) * 3 = 900. Endless looping counts
    // one pass, and an empty list gives 0.
    const Case cases[] = {
        {{100, 200, ISequence::kHoldChildLength}, 1, -1},
        {{100, 200, ISequence::kHoldChildLength}, 3, -1},
        {{100, 200}, 3, 900},
        {{100, 200}, -1, 300},
        {{}, 2, 0},
    };
    for (const Case& c : cases) {
        ISequence seq;
        seq.SetNumberOfLoops(c.loops);
        seq.SetHoldCounts(static_cast<unsigned int>(c.holds.size()), c.holds.data());
        EXPECT_EQ(seq.GetStoredTotalTime(), c.total) << c.holds.size() << " holds, loops " << c.loops;
    }
    ISequence seq;
    const unsigned int holds[] = {100, 200};
    seq.SetHoldCounts(2, holds);
    seq.SetNumberOfLoops(3);
    // (150 + 200) * 3 = 1050. The total follows each change of a single hold, so it must be worked
    // out again with the loops and not just adjusted.
    seq.SetHoldCount(0, 150);
    EXPECT_EQ(seq.GetStoredTotalTime(), 1050) << "the loops count after SetHoldCount too";
    // Index -1 addresses the last hold, so this replaces the 200.
    seq.SetHoldCount(-1, ISequence::kHoldChildLength);
    EXPECT_EQ(seq.GetStoredTotalTime(), -1);
    // With the child-length hold gone the sum is (150 + 50) * 3 = 600.
    seq.SetHoldCount(1, 50);
    EXPECT_EQ(seq.GetStoredTotalTime(), 600) << "replacing the only -1 gives a number again";
    // Indexes 5 and -2 lie outside the list, and both calls leave it unchanged instead of growing
    // it.
    seq.SetHoldCount(5, 7);
    seq.SetHoldCount(-2, 7);
    EXPECT_EQ(seq.GetHoldCounts(), (std::vector<uint32_t>{150, 50}));
    EXPECT_EQ(seq.GetHoldCount(2), 50u) << "the count itself means the last";
    EXPECT_EQ(seq.GetHoldCount(3), 0u);
    EXPECT_EQ(seq.GetHoldCount(-2), 0u);
    // The flag overrides the computed length: GetTotalTime() gives 0 although the holds and loops
    // last gave 600.
    seq.SetSeqFlags(ISequence::kNoLength);
    EXPECT_EQ(seq.GetTotalTime(), 0u);
}

TEST_F(Sequence, HoldCountsProperty) {
    add(10);
    add(20);
    // Packs the list into the property's byte string and sets it through the property interface.
    // The result is the number of properties that were accepted.
    auto setHolds = [&](const std::vector<unsigned int>& list) {
        MemStorage bytes(true);
        ISequence::WriteHoldCountList(list, bytes);
        IPropertyList values{IProperty(nullptr, &g_PropDef_HoldCounts, IVariant(bytes.m_buffer))};
        auto it = values.begin();
        auto end = values.end();
        return m_seq->Set(it, end);
    };
    // There are two children, so 300 and 400 have no slot. The first two values replace the holds
    // 10 and 20 given at insertion.
    EXPECT_EQ(setHolds({100, 200, 300, 400}), 1u);
    EXPECT_EQ(m_seq->GetHoldCounts(), (std::vector<uint32_t>{100, 200})) << "a longer list keeps two values";
    IPropertyList out;
    ASSERT_EQ(m_seq->Get(&g_PropDef_HoldCounts, out, ISceneGNode::kValueAsHeld), 1u);
    // The property hands out the same byte form that it accepts, so the static reader must give
    // back the list that was kept.
    MemStorage back(out.front().value.toBlob(), false);
    std::vector<unsigned int> read;
    ISequence::ReadHoldCountList(back, read);
    EXPECT_EQ(read, (std::vector<unsigned int>{100, 200}));
    EXPECT_EQ(m_seq->GetStoredTotalTime(), 300);

    // A count that the bytes cannot hold is refused before anything is reserved.
    MemStorage lying(true);
    // Announces a million entries but supplies one.
    lying << 1'000'000 << 5u;
    IPropertyList bad{IProperty(nullptr, &g_PropDef_HoldCounts, IVariant(lying.m_buffer))};
    auto it = bad.begin();
    auto end = bad.end();
    EXPECT_THROW(m_seq->Set(it, end), IException);
    // The failed Set leaves the previous list whole, neither cleared nor partly overwritten.
    EXPECT_EQ(m_seq->GetHoldCounts(), (std::vector<uint32_t>{100, 200}));

    // An empty list: every slot then reads as 0.
    EXPECT_EQ(setHolds({}), 1u);
    EXPECT_TRUE(m_seq->GetHoldCounts().empty());
    // With both slots at 0 ms the sequence is through by the frame at 10 ms, despite the holds the
    // children were added with.
    start(0);
    frame(10);
    EXPECT_TRUE(m_seq->IsFinished());
}

TEST_F(Sequence, PauseNodesHoldTheirSlot) {
    auto* held = new IPause("held");
    m_seq->InsertChild(held, -1, 1500);
    m_seq->InsertChild(new IPause("open"), -1, ISequence::kHoldChildLength);
    add(100);
    // A pause node has no length of its own. The 1500 ms belong to its slot, which is why the same
    // node type under kHoldChildLength lasts 0 ms.
    EXPECT_EQ(held->GetTotalTime(), 0u);
    start(0);
    int finishedAt;
    // The frame at 1500 ends the first slot and the empty second one together, so the index goes
    // from 0 to 2 and only one change is recorded. The last slot then ends at 1600.
    EXPECT_EQ(run(0, 100, 3000, &finishedAt), (std::vector<int>{1500})) << "the -1 pause lasts 0 ms";
    EXPECT_EQ(m_seq->GetActiveIndex(), 2);
    EXPECT_EQ(finishedAt, 1600);
}

TEST_F(Sequence, APauseReachesTheActiveChildsSubtree) {
    Clip* first = add(1000);
    Clip* second = add(1000);
    // Both clips' clocks are started, so the later checks can tell an untouched running clock from
    // one that was asked to pause.
    first->RequestStart();
    second->RequestStart();
    start(0);
    frame(400);
    PauseResumeVisitor pause(0.0f, true);
    // The visitor enters at the parent and reaches the clip through the sequence, which passes it
    // only to the active child. The second clip stays running.
    m_parent.Visit(pause);
    EXPECT_EQ(m_seq->GetPauseState(), MTimebasedNode::kPauseRequested);
    EXPECT_EQ(first->GetPauseState(), MTimebasedNode::kPauseRequested) << "the active child at once";
    EXPECT_EQ(second->GetPauseState(), MTimebasedNode::kRunning);

    PauseResumeVisitor resume(0.0f, false);
    m_parent.Visit(resume);
    first->Resume();
    ASSERT_EQ(m_seq->GetPauseState(), MTimebasedNode::kRunning);

    // The sequence's own pause reaches the child when it takes effect, and so does the resume.
    m_seq->Pause();
    frame(500);
    EXPECT_EQ(m_seq->GetPauseState(), MTimebasedNode::kPaused);
    // Clip::UpdateTraversal only counts, so nothing in the clip's own update moves the request on
    // to kPaused.
    EXPECT_EQ(first->GetPauseState(), MTimebasedNode::kPauseRequested);
    // Taken after the frame in which the pause took effect, so only updates during the pause could
    // change it.
    const int updates = first->updates;
    frame(5000);
    EXPECT_EQ(first->updates, updates) << "nothing is updated while paused";
    m_seq->Resume();
    // The time between 500 and 10500 is not counted: the current time is still 0.5 seconds into
    // the slot.
    frame(10'500);
    EXPECT_EQ(m_seq->GetPauseState(), MTimebasedNode::kRunning);
    EXPECT_EQ(first->GetPauseState(), MTimebasedNode::kRunning);
    EXPECT_FLOAT_EQ(m_seq->GetCurrentTime(), 0.5f) << "the slot continues where it stopped";
    int finishedAt;
    // The first slot has 500 of its 1000 ms left, so it ends 500 ms after the resume, and the
    // second adds its full 1000 ms.
    EXPECT_EQ(run(10'500, 100, 3000, &finishedAt), (std::vector<int>{500}));
    EXPECT_EQ(finishedAt, 1500);
}

TEST_F(Sequence, ChildrenCarryTheirHoldCounts) {
    auto* first = new IPause("first");
    m_seq->InsertChild(first, -1, 10);
    m_seq->InsertChild(new IPause("last"), -1, 30);
    // Inserting at index 1 must shift the hold of the last child along with the child, giving 10,
    // 20, 30.
    m_seq->InsertChild(new IPause("mid"), 1, 20);
    EXPECT_EQ(m_seq->GetHoldCounts(), (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(m_seq->GetNthChild(1)->HoldCountOfItemInSequence(), 20u);
    // Setting the hold through the child reaches the sequence's own list and total: 10 + 25 + 30 =
    // 65.
    m_seq->GetNthChild(1)->SetHoldCount(25);
    EXPECT_EQ(m_seq->GetStoredTotalTime(), 65);
    // Passing false takes the child out without destroying it, so the test deletes it. Its hold
    // leaves the list with it.
    ASSERT_TRUE(m_seq->RemoveChild(0, false));
    delete first;
    EXPECT_EQ(m_seq->GetHoldCounts(), (std::vector<uint32_t>{25, 30}));
    std::unique_ptr<ISceneGNode> clone(m_seq->Clone());
    auto* copy = dynamic_cast<ISequence*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // The clone carries the edited and shortened list, not the values the children were inserted
    // with.
    EXPECT_EQ(copy->GetHoldCounts(), (std::vector<uint32_t>{25, 30}));
    EXPECT_EQ(copy->GetNumChildren(), 2);
}

// Records written by the independent script, read to the expected values.
class SequenceRecord : public timelinetest::TimelineNodeRecords {
protected:
    // The version decides how the record's fields are read, so it must fit the fixture.
    ISequence* read(const std::string& fixture, uint32_t version) {
        return readRecord(fixture, version, new ISequence());
    }
};

TEST_F(SequenceRecord, CurrentFormatReadsAndWritesBack) {
    ISequence* seq = read("sequence_current.bin", 0x90044);
    EXPECT_EQ(seq->GetNumChildren(), 3);
    EXPECT_EQ(seq->GetHoldCounts(), (std::vector<uint32_t>{100, 200, 0}));
    EXPECT_EQ(seq->GetNumberOfLoops(), 3);
    EXPECT_EQ(seq->GetLoopsRemaining(), 3);
    EXPECT_EQ(seq->GetSeqFlags(), 1u);
    // (100 + 200 + 0) * 3 = 900, in line with the holds and loops checked above.
    EXPECT_EQ(seq->GetStoredTotalTime(), 900);
    EXPECT_EQ(seq->GetSegmentStart(), -1);
    EXPECT_FALSE(seq->IsFinished());
    EXPECT_EQ(seq->GetNthChild(0)->GetType(), 57);
    MemStorage out(true);
    seq->Write(out);
    // Comparing the written bytes with those read catches a field that is lost, reordered or
    // encoded differently, even if no getter above shows it.
    EXPECT_EQ(std::string(out.m_buffer.begin(), out.m_buffer.end()), m_bytes);
}

TEST_F(SequenceRecord, HoldCountsFollowTheChildren) {
    struct Case {
        const char* fixture;
        int children;
        std::vector<uint32_t> holds;
        int loops;
    };
    // After reading there is exactly one hold for each child. Slots without a value of their own
    // read as 0, as in 1500, 0, 0, and a sequence without children has an empty list.
    const Case cases[] = {
        {"sequence_cut.bin", 2, {1000, 2000}, 1},
        {"sequence_padded.bin", 3, {1500, 0, 0}, 2},
        {"sequence_childless.bin", 0, {}, 1},
    };
    for (const Case& c : cases) {
        ISequence* seq = read(c.fixture, 0x90044);
        EXPECT_EQ(seq->GetNumChildren(), c.children) << c.fixture;
        EXPECT_EQ(seq->GetHoldCounts(), c.holds) << c.fixture;
        EXPECT_EQ(seq->GetNumberOfLoops(), c.loops) << c.fixture;
    }
}

TEST_F(SequenceRecord, OlderFormatGetsTheEndHandlerFromThePrefix) {
    ISequence* seq = read("sequence_9003f.bin", 0x90014);
    EXPECT_EQ(seq->GetHoldCounts(), (std::vector<uint32_t>{250, ISequence::kHoldWaitForSync}));
    EXPECT_EQ(seq->GetNumberOfLoops(), -1);
    // The wait-for-sync value is added like any other hold. The sum is formed unsigned, where
    // wrapping is defined, and then stored as signed. The loop count of -1 adds one pass only.
    EXPECT_EQ(seq->GetStoredTotalTime(), static_cast<int32_t>(250u + ISequence::kHoldWaitForSync));
    // The end handler is checked after Fixup, which is given the same file that the record was
    // read with.
    seq->Fixup(m_files.back().get());
    EXPECT_EQ(seq->GetOnEndDelegate(), ISceneGNode::MakeMethodPrefix(7));
}

TEST_F(SequenceRecord, TruncatedRecordsThrow) {
    const std::string bytes = testsupport::readFile(
        testsupport::dataPath("AppFramework/Framework/timeline_nodes/sequence_current.bin"));
    // Tries every shorter length of the record. The cuts start at 2 because the id and name index
    // in front are read before the part under test.
    for (size_t cut = 2; cut < bytes.size(); ++cut) {
        // A fresh file and node for each cut, so that a node left half filled by one failed read
        // cannot affect the next.
        FileBase file("Scene");
        file.SetFormatVersion(0x90044);
        auto* seq = new ISequence();
        file.InsertChild(seq, -1);
        MemStorage in(ByteString(reinterpret_cast<const unsigned char*>(bytes.data()), cut), false);
        // Read outside EXPECT_THROW: these two values must still be complete, and an exception
        // here would fail the test.
        uint32_t id, nameIndex;
        in >> id >> nameIndex;
        EXPECT_THROW(seq->Read(&file, in), IException) << "cut at " << cut;
    }
}

} // namespace sequencetest
