// Actor transitions: entries applied to the driven switch as their predecessors' hold counts elapse (dead
// time, "<no_action>", catching up after a long frame, pauses), list editing, pin and path references, the
// screen component shown after the dead time, and records of every format branch read from fixtures.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/TimelineNodeRecords.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace actortransitionstest {

// Names are interned, so the tests compare them as pointers: equal text has to give the same
// address for the EXPECT_EQ calls on name lists to hold.
const QXString<char>* name(const char* text) {
    return UniqueString::Get(text);
}

// A pose of the actor: logs its activations.
class Pose : public ISceneGNode {
public:
    Pose(const char* poseName, std::vector<std::string>& log) : ISceneGNode(poseName), m_log(log) {}
    // The old state is read before the base call, so only a change from inactive to active is
    // logged. A second activation of a pose that is already active adds nothing.
    void onActiveTraversal(bool active) override {
        if (active && !IsActive())
            m_log.push_back(*GetName());
        ISceneGNode::onActiveTraversal(active);
    }
    std::vector<std::string>& m_log;
};

// Widgets that record the screen components shown.
class ShowingWidgets : public ViewerWidgets {
public:
    MGroup* CreateWindow(const char*, float, float) override { return nullptr; }
    MGroup* CreateScrollingForm(const char*) override { return nullptr; }
    void ReplaceClientNode(MGroup*, MGroup*) override {}
    MGroup* GetClientNode(MGroup*) override { return nullptr; }
    void SetInitialScrollLocation(MGroup*, int) override {}
    void UseInertialScrolling(MGroup*, bool) override {}
    void SetAutoScrollToKeepContentInView(MGroup*, bool) override {}
    void SetKeepViewerWithinContent(MGroup*, bool) override {}
    void ScrollTo(MGroup*, float, float) override {}
    void SetSizeTo(ISceneGNode*, int) override {}
    void SetJointPivotXY(ISceneGNode*, float, float) override {}
    void SetJointTranslation(ISceneGNode*, float, float, float) override {}
    void SetWorldRect(ISceneGNode*, float, float, float, float, bool) override {}
    // A hide is stored as nullptr, so an expected list of just the body proves one show and no
    // hide.
    void ShowScreenComponent(ISceneGNode* component, bool show) override {
        shown.push_back(show ? component : nullptr);
    }
    std::vector<ISceneGNode*> shown;
};

// A stand-in for a screen component (type 12): a group reporting that type.
class ScreenComponent : public MGroup {
public:
    // The name is the first step of the path "../actorBody.actor" that the fixture gives the node.
    ScreenComponent() : MGroup("actorBody") {}
    tSceneNodeType GetType() const override { return 12; }
};

// Builds root > actorBody > actor > {rest, A, B, C}, with the node under test as a sibling of
// actorBody. Each test adds its own transitions, calls activate() and then steps time with
// frame().
class ActorTransitions : public ::testing::Test {
protected:
    ActorTransitions() {
        m_root.InsertChild(m_body, -1);
        m_body->InsertChild(m_actor, -1);
        // The order fixes the child indexes: rest is 0, A is 1, B is 2 and C is 3.
        for (const char* pose : {"rest", "A", "B", "C"})
            m_actor->InsertChild(new Pose(pose, m_log), -1);
        m_actor->SetActiveChildIndex(0, true);
        m_root.InsertChild(m_node, -1);
        m_root.onActiveTraversal(true);
        // Activating the tree logs "rest"; dropping it leaves the tests only the changes made by
        // transitions.
        m_log.clear();
        setNode("../actorBody.actor");
        ViewerWidgets::install(&m_widgets);
    }
    // The widgets are a member and die after this body, so they are uninstalled here, before the
    // global pointer could outlive them.
    ~ActorTransitions() override { ViewerWidgets::install(nullptr); }

    // Goes through the property interface rather than a setter. Set takes both iterators by
    // reference, hence the named variables.
    void setNode(const char* path) {
        IPropertyList values{IProperty(nullptr, &g_PropDef_Node, IVariant(path))};
        auto it = values.begin();
        auto end = values.end();
        m_node->Set(it, end);
    }
    // Updates only the node under test, not the whole tree. The time is an absolute simulation
    // time in ms, not a step.
    void frame(int simulationMs) {
        IUpdateContext ctx;
        ctx.m_time = simulationMs;
        m_node->UpdateTraversal(ctx);
    }
    // Needs an active child, as there is no null check; the constructor guarantees one by
    // selecting "rest".
    std::string activeName() const { return *m_actor->GetActiveChild()->GetName(); }
    // The constructor already activated the node while its list was empty. Switching it off first
    // makes the second call a real activation, which starts the entries added since.
    void activate() {
        m_node->onActiveTraversal(false);
        m_node->onActiveTraversal(true);
    }

    ISceneGraphFactory m_factory;
    // Declared before m_root: members are destroyed in reverse order, so the log outlives the
    // poses that refer to it.
    std::vector<std::string> m_log;
    ShowingWidgets m_widgets;
    MGroup m_root{"root"};
    ScreenComponent* m_body = new ScreenComponent();
    ISwitchNode* m_actor = new ISwitchNode("actor");
    IActorTransitions* m_node = new IActorTransitions("moves");
};

TEST_F(ActorTransitions, DeadTimeThenPoses) {
    // An empty name in the first entry is the dead time: it takes up 500 ms and selects no child.
    m_node->AddTransition(500, UniqueString::GetEmpty());
    m_node->AddTransition(1000, name("A"));
    m_node->AddTransition(2000, name("B"));
    EXPECT_EQ(m_node->GetTotalTime(), 3500u);
    EXPECT_EQ(m_node->GetDeadTime(), 500u);
    activate();
    ASSERT_NE(m_node->GetSwitchReference(), nullptr);
    EXPECT_EQ(activeName(), "rest") << "the dead time leaves the switch alone";
    // The entry start is the first update whose local time is not 0: 10 ms after the start here.
    std::vector<std::pair<int, std::string>> changes;
    int finishedAt = -1;
    // Stops at the first finished frame; the 5000 ms bound ends the loop even if the node never
    // finishes. The base of 20'000 shows that only time since the first update matters.
    for (int t = 0; t <= 5000 && finishedAt < 0; t += 10) {
        frame(20'000 + t);
        if (!m_log.empty()) {
            changes.emplace_back(t, m_log.back());
            m_log.clear();
        }
        if (m_node->IsFinished())
            finishedAt = t;
    }
    // With the start at 10 ms, A comes at 10 + 500 = 510, B at 510 + 1000 = 1510, and the end at
    // 1510 + 2000 = 3510.
    EXPECT_EQ(changes, (std::vector<std::pair<int, std::string>>{{510, "A"}, {1510, "B"}}));
    EXPECT_EQ(finishedAt, 3510);
    EXPECT_EQ(m_widgets.shown, (std::vector<ISceneGNode*>{m_body})) << "shown when the dead time ends";
}

TEST_F(ActorTransitions, NoActionKeepsTheCurrentChild) {
    m_node->AddTransition(100, name("A"));
    m_node->AddTransition(100, IActorTransitions::GetNameOfNoActionMarkerCmd());
    m_node->AddTransition(100, name("B"));
    activate();
    // Without a dead time the first entry is applied by the activation itself, before any frame.
    EXPECT_EQ(activeName(), "A");
    frame(0);
    frame(10);
    // The first entry starts at 10, so 140 ms have passed: entry 1 runs from 100 to 200 ms, and
    // its marker leaves A selected.
    frame(150);
    EXPECT_EQ(m_node->GetCurrentIndex(), 1);
    EXPECT_EQ(activeName(), "A");
    frame(250);
    EXPECT_EQ(activeName(), "B");
    // The marker names no child, so it has no node to return, while entry 2 resolves to B, the
    // actor's child 2.
    EXPECT_EQ(m_node->GetNthTransitionReference(1), nullptr);
    EXPECT_EQ(m_node->GetNthTransitionReference(2), m_actor->GetNthChild(2));
}

TEST_F(ActorTransitions, ALongFrameAppliesEveryEntryInOrder) {
    m_node->AddTransition(100, name("A"));
    m_node->AddTransition(100, name("B"));
    m_node->AddTransition(100, name("C"));
    activate();
    frame(0);
    frame(10);
    // Drops the "A" logged by the activation, so what follows comes from the long frame alone.
    m_log.clear();
    // 5000 ms have passed against a total of 300, so B and C are both due. Each is still activated
    // in turn instead of jumping straight to the last.
    frame(5010);
    EXPECT_EQ(m_log, (std::vector<std::string>{"B", "C"}));
    EXPECT_TRUE(m_node->IsFinished()) << "and finished in the same update";
}

TEST_F(ActorTransitions, EditingTheLists) {
    m_node->AddTransition(1000, name("A"));
    m_node->SetDeadTime(0);
    EXPECT_EQ(m_node->GetTransitions().size(), 1u) << "no dead time to remove";
    m_node->SetDeadTime(300);
    EXPECT_EQ(m_node->GetTransitions().front(), UniqueString::GetEmpty());
    EXPECT_EQ(m_node->GetHoldCounts(), (std::vector<uint32_t>{300, 1000}));
    EXPECT_EQ(m_node->GetTotalTime(), 1300u);
    // A dead time already in place is changed, not joined by a second one.
    m_node->SetDeadTime(200);
    EXPECT_EQ(m_node->GetHoldCounts(), (std::vector<uint32_t>{200, 1000}));
    EXPECT_EQ(m_node->InsertTransition(1, 50, name("B")), 1u);
    // An index past the end appends: the hold counts become 200, 50, 1000, 70, which add up to
    // 1320.
    EXPECT_EQ(m_node->InsertTransition(99, 70, name("C")), 3u);
    EXPECT_EQ(m_node->GetTotalTime(), 1320u);

    // Removal by name returns how many entries went; removal by index, chosen by the unsigned
    // literal below, returns the removed name or nullptr.
    EXPECT_EQ(m_node->RemoveTransition(name("B")), 1u);
    EXPECT_EQ(m_node->RemoveTransition(name("missing")), 0u);
    EXPECT_EQ(m_node->RemoveTransition(2u), name("C"));
    EXPECT_EQ(m_node->RemoveTransition(7u), nullptr);
    EXPECT_EQ(m_node->GetHoldCounts(), (std::vector<uint32_t>{200, 1000}));
    EXPECT_EQ(m_node->GetTotalTime(), 1200u);

    // The counts must match the number of entries; a list of the wrong size is refused whole and
    // changes nothing.
    EXPECT_FALSE(m_node->SetHoldCounts({1, 2, 3}));
    EXPECT_EQ(m_node->GetHoldCounts(), (std::vector<uint32_t>{200, 1000}));
    EXPECT_TRUE(m_node->SetHoldCounts({10, 20}));
    EXPECT_EQ(m_node->GetTotalTime(), 30u);
    EXPECT_TRUE(m_node->SetHoldCount(1, 25));
    EXPECT_FALSE(m_node->SetHoldCount(2, 25));
    EXPECT_EQ(m_node->GetTotalTime(), 35u);
    // Setting 0 removes the leading empty entry itself, so only A with its 25 ms is left.
    m_node->SetDeadTime(0);
    EXPECT_EQ(m_node->GetTransitions(), (std::vector<const QXString<char>*>{name("A")}));
    EXPECT_EQ(m_node->GetTotalTime(), 25u);
    EXPECT_TRUE(m_node->Validate());
}

TEST_F(ActorTransitions, PinReferencesAreGlobal) {
    m_node->SetPinReference(QXString<char>("Hero"), name("Anims"), true);
    // The stored name carries the "G " prefix of a global reference. The second call passes a name
    // that already has it, and the prefix is not doubled.
    EXPECT_EQ(*m_node->GetPinNode(), "G Hero");
    EXPECT_EQ(m_node->GetRefFlags() & 0x7u, 0x5u);
    m_node->SetPinReference(QXString<char>("G Hero"), name("Anims"), false);
    EXPECT_EQ(*m_node->GetPinNode(), "G Hero");
    EXPECT_EQ(m_node->GetSwitchReference(), nullptr) << "no such global reference here";
    IPropertyList out;
    ASSERT_EQ(m_node->Get(&g_PropDef_Pin, out, ISceneGNode::kValueAsHeld), 1u);
    EXPECT_EQ(out.front().value.toString(), "Anims");
}

TEST_F(ActorTransitions, APauseKeepsTheTimeLeft) {
    m_node->AddTransition(1000, name("A"));
    m_node->AddTransition(1000, name("B"));
    activate();
    frame(0);
    // The entry starts here, so without the pause B would be due at 1010, long before the loop
    // below ends.
    frame(10);
    frame(410);
    m_node->Pause();
    frame(420); // the pause takes effect: 410 ms into the entry
    for (int t = 430; t < 10'420; t += 100)
        frame(t);
    EXPECT_EQ(activeName(), "A");
    m_node->Resume();
    frame(10'420);
    // 410 ms before the pause and 580 since the resuming frame make 990, just short of 1000. The
    // frame at 11'020 brings it to 1010.
    frame(11'000);
    EXPECT_EQ(activeName(), "A") << "600 ms used of 1000 (the pause's own frame counts)";
    frame(11'020);
    EXPECT_EQ(activeName(), "B");
}

// Records written by the independent script.
class TransitionsRecord : public timelinetest::TimelineNodeRecords {
protected:
    // Records hold string ids, so this table has to suit the ids in every fixture. The optional
    // sibling is the node that a stored path can reach.
    IActorTransitions* read(const std::string& fixture, uint32_t version, ISceneGNode* sibling = nullptr) {
        return readRecord(fixture, version, new IActorTransitions(),
                          {"G Hero", "Anims", "A", "B", "../actor"}, sibling);
    }
};

TEST_F(TransitionsRecord, CurrentFormatReadsAndWritesBack) {
    IActorTransitions* node = read("transitions_current.bin", 0x90044);
    EXPECT_EQ(node->GetRefFlags(), 0x5u);
    EXPECT_EQ(*node->GetPinNode(), "G Hero");
    EXPECT_EQ(*node->GetPinName(), "Anims");
    EXPECT_EQ(node->GetHoldCounts(), (std::vector<uint32_t>{500, 1000, 2000}));
    EXPECT_EQ(node->GetTransitions(),
              (std::vector<const QXString<char>*>{UniqueString::GetEmpty(), name("A"), name("B")}));
    EXPECT_EQ(node->GetTotalTime(), 3500u);
    EXPECT_EQ(node->GetDeadTime(), 500u);
    MemStorage out(true);
    node->Write(out);
    // Comparing the bytes also catches a field that reads correctly but is written in another
    // order or width.
    EXPECT_EQ(std::string(out.m_buffer.begin(), out.m_buffer.end()), m_bytes);
}

TEST_F(TransitionsRecord, OlderBranches) {
    // The same bytes are read as two versions: up to 0x90018 the prefix sets bit 0x4, while from
    // 0x90019 the stored flags are taken as they are.
    EXPECT_EQ(read("transitions_90018.bin", 0x90018)->GetRefFlags(), 0x5u) << "\"G \" marks it global";
    EXPECT_EQ(read("transitions_90018.bin", 0x90019)->GetRefFlags(), 0x1u) << "newer files say so themselves";

    IActorTransitions* byPath = read("transitions_path.bin", 0x8000D);
    EXPECT_EQ(byPath->GetRefFlags(), 0u);
    ASSERT_NE(byPath->GetSwitchPtr().GetRelPath(), nullptr);
    EXPECT_EQ(*byPath->GetSwitchPtr().GetRelPath(), "../actor");
    // The second name comes out empty, so entry 0 of the table is the empty string and not the
    // first string given to read().
    EXPECT_EQ(byPath->GetTransitions(),
              (std::vector<const QXString<char>*>{name("A"), UniqueString::GetEmpty()}))
        << "an id beyond the table reads entry 0";

    QXString<char> path;
    byPath->GetNthTransitionPath(0, path);
    // The path is the switch's own path, a dot and the entry's name.
    EXPECT_EQ(path, "../actor.A");
    byPath->GetNthTransitionPath(7, path);
    EXPECT_EQ(path, "../actor.A") << "an invalid index leaves the path alone";

    IActorTransitions* old = read("transitions_old.bin", 0x80005);
    // This format leads to a node, identified by type and resource id, rather than to a path.
    ISceneGNode* target = old->GetSwitchPtr().Get();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetType(), 7);
    EXPECT_EQ(target->GetResID(), 40u);
    EXPECT_EQ(old->GetSwitchReference(), target);
    EXPECT_EQ(old->GetTransitions(), (std::vector<const QXString<char>*>{name("B")}));
}

TEST_F(TransitionsRecord, OnlyAPlainSwitchIsDriven) {
    // The stored path names a sequence: a switch, but not a plain one.
    auto* seq = new ISequence("actor");
    // Gives index 0 a real child, so the refusal below is due to the type of the node and not to a
    // missing child.
    seq->InsertChild(new ISceneGNode("A"), -1);
    IActorTransitions* node = read("transitions_path.bin", 0x8000D, seq);
    // The pointer does resolve, because the sequence bears the name in the stored path; only
    // GetSwitchReference filters it out.
    ASSERT_EQ(node->GetSwitchPtr().Get(), seq);
    EXPECT_EQ(node->GetSwitchReference(), nullptr);
    EXPECT_FALSE(node->SetActiveChildIndex(0));
    EXPECT_EQ(node->GetCurrentIndex(), 0) << "the index is only recorded";
    // Still -1: the sequence was never touched.
    EXPECT_EQ(seq->GetActiveIndex(), -1);
}

} // namespace actortransitionstest
