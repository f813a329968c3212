// The scene-graph command manager: notifications before and after each change with their fields, the current
// scene during a command and after a throw, removal of shortcut references before their prototype references,
// replacing the managed scene, and destroying the graph with the manager.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "Utils/Values/IException.h"

namespace commandprocessortest {

const QXString<char>* interned(const char* text) {
    return UniqueString::Get(QXString<char>(text));
}

// What a test needs from one notification, copied out during the callback. Nodes are kept as a
// count, not as pointers, because a remove command deletes them.
struct Seen {
    std::string reason;
    bool hasCommand;
    uint32_t kind;
    bool before;
    bool reversing;
    size_t nodes;
};

class Recorder : public ANotifyMethod {
public:
    std::vector<Seen> m_seen;
    FileBase* m_currentDuring = nullptr;
    void OnNotify(INotificationMsg& message) override {
        // The cast is unchecked, so the recorder may only be added for reasons that are sent as
        // this type; the fixture adds it for two.
        auto& n = static_cast<SGChangedNotification&>(message);
        m_seen.push_back({message.reason().text().c_str(), n.m_command != nullptr, n.m_kind, n.m_before,
                          n.m_reversing, n.m_nodes.size()});
        // Sampled inside the callback, because the manager puts the previous scene back before
        // Execute returns.
        m_currentDuring = NodeRuntimeHost::installed().GetCurrentScene();
    }
};

// A command that throws while it runs.
class ThrowingCmd : public ISGCommand {
public:
    explicit ThrowingCmd(FileBase* graph) : ISGCommand(kMove, graph, ISGSelection(), 0) {}
    void Execute() override { throw IException(IException::kGeneral, "boom"); }
};

class ProtoRefForTest : public MGroup {
public:
    explicit ProtoRefForTest(const char* name) : MGroup(name) {}
    // Reports the class description of a prototype reference, which lets a plain group be taken
    // for one.
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return NodeClasses::IProtoRef; }
};

// A shortcut: a node reference that lists prototype references.
class ShortcutForTest : public INodeReference {
public:
    ShortcutForTest(const char* name, ISceneGNode* target) : INodeReference(name), m_target(target) {}
    bool HasReference(ISceneGNode* node) const override { return node == m_target; }
    bool AddNode(ISceneGNode* node) override {
        m_target = node;
        return true;
    }
    // Refuses a node it does not list. A successful removal leaves m_target null, which is how the
    // tests see that the reference was dropped.
    bool RemoveNode(ISceneGNode* node) override {
        if (node != m_target)
            return false;
        m_target = nullptr;
        return true;
    }
    ISceneGNode* m_target;
};

class CommandProcessor : public ::testing::Test {
protected:
    CommandProcessor() {
        m_graph->InsertChild(m_contents, -1);
        m_graph->InsertChild(m_shortcuts, -1);
        m_graph->SetContentNode(m_contents);
        m_contents->RegisterWithFileBase(m_graph);
        // The graph is attached before the recorder is added, so nothing from the set-up lands in
        // m_seen.
        m_mgr->SetSceneGraph(m_graph);
        m_mgr->AddListener(INotificationReason(ISGMgr::GetSceneGraphChangedToken()), &m_recorder, false);
        m_mgr->AddListener(INotificationReason("PropChangeRequest"), &m_recorder, false);
    }
    ~CommandProcessor() override {
        // The recorder is declared after the manager and so is destroyed before it; it must be
        // taken off here or the manager would keep a dangling listener.
        m_mgr->RemoveListener(INotificationReason(ISGMgr::GetSceneGraphChangedToken()), &m_recorder);
        m_mgr->RemoveListener(INotificationReason("PropChangeRequest"), &m_recorder);
        NodeRuntimeHost::installed().SetCurrentScene(nullptr);
        FileBase::RemoveAllFileBases();
    }
    ISceneGraphFactory m_factory;
    // Built from m_factory, which therefore has to be declared first.
    std::unique_ptr<ISGMgr> m_mgr{m_factory.CreateSGMgr()};
    // The manager owns this graph and destroys it, so the fixture does not delete it. A test that
    // detaches it has to do so itself.
    ISceneGraph* m_graph = new ISceneGraph("Managed");
    MGroup* m_contents = new MGroup("Contents");
    MGroup* m_shortcuts = new MGroup("Shortcuts");
    Recorder m_recorder;
};

TEST_F(CommandProcessor, NotificationsOfEachKind) {
    // Made current beforehand so that the test can tell a restored scene from one that was merely
    // cleared.
    FileBase other;
    NodeRuntimeHost::installed().SetCurrentScene(&other);
    ISGSelection two;
    two.Add(new MGroup("A"));
    two.Add(new MGroup("B"));
    EXPECT_TRUE(m_mgr->Execute(m_mgr->CreateAddCommand(two, m_contents, -1, true)));
    // An add is announced twice, before and after, with kind 0 and the two nodes but without the
    // command itself.
    ASSERT_EQ(m_recorder.m_seen.size(), 2u);
    const Seen& before = m_recorder.m_seen[0];
    const Seen& after = m_recorder.m_seen[1];
    EXPECT_EQ(before.reason, "SGChanged");
    EXPECT_TRUE(before.before);
    EXPECT_FALSE(after.before);
    for (const Seen* s : {&before, &after}) {
        EXPECT_EQ(s->kind, 0u);
        EXPECT_FALSE(s->hasCommand);
        EXPECT_EQ(s->nodes, 2u);
        EXPECT_FALSE(s->reversing);
    }
    EXPECT_EQ(m_recorder.m_currentDuring, m_graph) << "the managed graph is current while it runs";
    EXPECT_EQ(NodeRuntimeHost::installed().GetCurrentScene(), &other) << "and the previous one after";
    EXPECT_EQ(m_contents->GetChildren().size(), 2u);

    m_recorder.m_seen.clear();
    ISGSelection first;
    // Child 0 is A. Once it has moved to the shortcuts group, B is child 0 for the steps below.
    first.Add(m_contents->GetChildren()[0]);
    EXPECT_TRUE(m_mgr->Execute(m_mgr->CreateMoveCommand(first, m_shortcuts, -1)));
    ASSERT_EQ(m_recorder.m_seen.size(), 1u) << "a move tells only after the change";
    // A move is reported the other way round from an add: it hands out the command and leaves the
    // node list empty.
    EXPECT_TRUE(m_recorder.m_seen[0].hasCommand);
    EXPECT_EQ(m_recorder.m_seen[0].kind, 2u);
    EXPECT_EQ(m_recorder.m_seen[0].nodes, 0u);

    m_recorder.m_seen.clear();
    ISGSelection target;
    target.Add(m_contents->GetChildren()[0]);
    ISGPropertyChangeRequestCmd* request = m_mgr->CreateSGPropertyChangeRequestCommand(target);
    request->AddProp(&g_PropDef_Visible, IVariant(false));
    m_mgr->Execute(request);
    ASSERT_EQ(m_recorder.m_seen.size(), 1u);
    // The request has a reason of its own, which is why the fixture adds the recorder a second
    // time. It is told once, not as a before and after pair.
    EXPECT_EQ(m_recorder.m_seen[0].reason, "PropChangeRequest");
    EXPECT_EQ(m_recorder.m_seen[0].kind, 12u);
    EXPECT_FALSE(m_recorder.m_seen[0].before);

    m_recorder.m_seen.clear();
    ISGSelection gone;
    gone.Add(m_contents->GetChildren()[0]);
    EXPECT_TRUE(m_mgr->Execute(m_mgr->CreateRemoveCommand(gone)));
    ASSERT_EQ(m_recorder.m_seen.size(), 2u);
    EXPECT_EQ(m_recorder.m_seen[0].kind, 1u);
    EXPECT_EQ(m_recorder.m_seen[0].nodes, 1u);
    EXPECT_EQ(m_recorder.m_seen[1].nodes, 0u) << "the deleted nodes are not handed out";
    // A was moved away and B removed, so nothing is left.
    EXPECT_TRUE(m_contents->GetChildren().empty());

    // Commands have run by now, yet there is nothing to undo: the manager keeps no history.
    EXPECT_FALSE(m_mgr->Undo());
    EXPECT_FALSE(m_mgr->Redo());
    EXPECT_FALSE(m_mgr->CanUndo());
}

TEST_F(CommandProcessor, FailedAndThrowingCommands) {
    // An add into a group that holds the node already fails; the after-notification still comes.
    auto* child = new MGroup("Child");
    // Inserted directly, not by command, so the recorder sees nothing of it.
    m_contents->InsertChild(child, -1);
    ISGSelection own;
    own.Add(child);
    EXPECT_FALSE(m_mgr->Execute(m_mgr->CreateAddCommand(own, m_contents, -1, false)));
    // Both notifications come although Execute returns false, so a listener cannot take the second
    // one as proof of a change.
    ASSERT_EQ(m_recorder.m_seen.size(), 2u);
    EXPECT_FALSE(m_recorder.m_seen[1].reversing);

    FileBase previous;
    NodeRuntimeHost::installed().SetCurrentScene(&previous);
    EXPECT_THROW(m_mgr->Execute(new ThrowingCmd(m_graph)), IException);
    EXPECT_EQ(NodeRuntimeHost::installed().GetCurrentScene(), &previous) << "restored after a throw";
}

TEST_F(CommandProcessor, RemoveByCommandUnreferencesShortcutsFirst) {
    auto* holder = new MGroup("Holder");
    auto* proto1 = new ProtoRefForTest("P1");
    auto* proto2 = new ProtoRefForTest("P2");
    holder->InsertChild(proto1, -1);
    holder->InsertChild(proto2, -1);
    m_contents->InsertChild(holder, -1);
    auto* s1 = new ShortcutForTest("S1", proto1);
    auto* s2 = new ShortcutForTest("S2", proto2);
    m_shortcuts->InsertChild(s1, -1);
    m_shortcuts->InsertChild(s2, -1);
    ISGSelection selection;
    // Only the holder is selected; the prototype references below it have to be found by searching
    // its subtree.
    selection.Add(holder);
    m_mgr->RemoveByCommand(selection);
    std::vector<uint32_t> kinds;
    // Only the after-notifications are kept, so each command counts once. The expected order is
    // one unreference for each shortcut, kind 10, then the removal, kind 1.
    for (const Seen& s : m_recorder.m_seen)
        if (!s.before)
            kinds.push_back(s.kind);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{10, 10, 1}));
    EXPECT_EQ(s1->m_target, nullptr);
    EXPECT_EQ(s2->m_target, nullptr);
    EXPECT_TRUE(m_contents->GetChildren().empty());
}

class SceneForTest : public ISceneGraph {
public:
    explicit SceneForTest(const char* name) : ISceneGraph(name) {}
    int m_loads = 0;
    // Counts the call and reports success without reading a file, so the test can tell a scene
    // that was loaded from one that was only attached.
    bool LoadScene(IVisitor*, bool, bool) override {
        ++m_loads;
        return true;
    }
};

TEST_F(CommandProcessor, ReplaceScene) {
    // This manager has no scene yet, so there is nothing to replace and no load is started.
    ISGMgr fresh(&m_factory);
    auto* first = new SceneForTest("First");
    fresh.ReplaceScene(first);
    EXPECT_EQ(fresh.GetSceneGraph(), first);
    EXPECT_EQ(first->GetSGMgr(), &fresh);
    EXPECT_EQ(first->m_loads, 0) << "only attached";

    // An ordinary child beside the two special groups, which the replacement must remove.
    m_graph->InsertChild(new MGroup("Extra"), -1);
    auto* second = new SceneForTest("Second");
    m_mgr->ReplaceScene(second);
    EXPECT_EQ(m_mgr->GetSceneGraph(), second);
    EXPECT_EQ(second->m_loads, 1);
    EXPECT_EQ(second->GetResourceState(), 1);
    EXPECT_EQ(m_graph->GetSGMgr(), nullptr);
    // The old graph's children went by command (its content and shortcut groups are never part of an edit).
    EXPECT_EQ(m_graph->GetChildren(), (std::vector<ISceneGNode*>{m_contents, m_shortcuts}));
    // The manager has let go of the old graph, as its null manager pointer shows, so the test
    // deletes it. The second scene now belongs to the manager.
    delete m_graph;
}

TEST_F(CommandProcessor, DestroyingTheManagerDestroysItsGraph) {
    // Same name as the scene below but another project. It must survive, which fails if the
    // manager looks up its graph by name alone.
    FileBase* registered = FileBase::AddFileBase(interned("P"), interned("Reg"), 80);
    (void)registered;
    auto* scene = new ISceneGraph("Reg");
    scene->SetProject(interned("Q")); // not registered under this pair: deleted directly
    {
        ISGMgr mgr(&m_factory);
        mgr.SetSceneGraph(scene);
        scene->InsertChild(new MGroup("Child"), -1);
    }
    // The one left is P's Reg; the fixture's own graph was made with new and is not in the
    // registry.
    EXPECT_EQ(FileBase::RegisteredCount(), 1u);
    {
        ISGMgr mgr(&m_factory);
        // This graph comes from the registry, so the count rises to 2 and has to return to 1 when
        // the manager goes at the end of the block.
        mgr.SetSceneGraph(static_cast<ISceneGraph*>(FileBase::AddFileBase(nullptr, interned("Scene"), 3)));
    }
    EXPECT_EQ(FileBase::RegisteredCount(), 1u) << "a registered graph leaves the registry";
}

} // namespace commandprocessortest
