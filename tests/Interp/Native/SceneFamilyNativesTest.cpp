// The natives of the scene classes beyond Node: Group, Scene (and the subtitle object), ProtoRef, Switch,
// NativeResource, Joint, Actor, Component, NodeReference, SceneGraph and AssetBag, each called as the
// interpreter calls it, through the javac-compiled declaration of its host class, on real nodes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/WordTrack.h"
#include "AppFramework/Framework/Visuals/IJointNode.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "Interp/Classes/JObject.h"
#include "Interp/SceneBindingFixture.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Storage/MemStorage.h"

namespace scenefamilytest {

using interptest::nm;

// Base fixture of the tests below. It loads the host class of every native under test, so that
// call() can go through the declaration in the class file, and adds helpers that turn results back
// into C++ values. Nodes travel as integer handles: h() gives the handle of a node, a result is
// compared with the handle of the expected node, and 0 stands for no node. Floats travel as their
// raw bits.
class FamilyNatives : public interptest::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        for (const char* cls : {"Scene", "ProtoRef", "Switch", "Joint", "Actor", "Component", "NodeReference",
                                "SceneGraph", "AssetBag", "SubtitleData"})
            m_store.addClass(std::string("com.orrindal.") + cls);
        // This list is longer than the one above: Group and NativeResource are loaded without
        // being added here, so the base fixture's store must already hold them.
        for (const char* cls : {"Group", "Scene", "ProtoRef", "Switch", "NativeResource", "Joint", "Actor",
                                "Component", "NodeReference", "SceneGraph", "AssetBag", "SubtitleData"}) {
            // Keyed by the short name, the same form the tests pass to call(). A new host class
            // needs an entry in this loop before a test can use it.
            m_classes[cls] = load(std::string("com.orrindal.") + cls);
            ASSERT_NE(m_classes[cls], nullptr) << cls;
        }
    }
    // Some tests point the bridge at an IRuntime on their own stack. That object is gone when
    // TearDown runs, so the pointer has to be dropped here.
    void TearDown() override { bridge().m_runtime = nullptr; }

    // Takes the handle of a string array. The elements are string handles themselves, so each one
    // goes through text() before the comparison. The handle is not checked: it must name a live
    // array.
    std::vector<std::string> strings(uint32_t array) {
        std::vector<std::string> out;
        const auto* a = static_cast<JArray*>(m_machine.m_handles[array].m_object);
        for (uint32_t i = 0; i < a->m_length; ++i)
            out.push_back(text(a->m_data[i]));
        return out;
    }
    // Copies the elements as raw 32-bit slots, so negative values would come out as large unsigned
    // numbers.
    std::vector<uint32_t> ints(uint32_t array) {
        const auto* a = static_cast<JArray*>(m_machine.m_handles[array].m_object);
        return std::vector<uint32_t>(a->m_data, a->m_data + a->m_length);
    }
    // Child names in child order, which lets a test check order and membership in one comparison.
    // A child without a name shows up as an empty string, so the list keeps the length of the
    // child list.
    static std::vector<std::string> names(const MGroup& g) {
        std::vector<std::string> out;
        for (const ISceneGNode* c : g.GetChildren())
            out.push_back(c->GetName() != nullptr ? std::string(*c->GetName()) : "");
        return out;
    }

    // A member and not a local, so that it outlives any ISGMgr a test builds on it.
    ISceneGraphFactory m_factory;
};

// root > a > a2 > deep "target"; sw (switch, child 0 active) > s0, s1 > hidden; dup; dup; top "target".
class GroupNatives : public FamilyNatives {
protected:
    // Inserting with -1 appends, so the root's children get the indices a 0, sw 1, dup 2, dup 3
    // and target 4. The index checks in the tests depend on this order.
    void SetUp() override {
        FamilyNatives::SetUp();
        for (ISceneGNode* n : {static_cast<ISceneGNode*>(m_a), static_cast<ISceneGNode*>(m_sw), m_dup1, m_dup2, m_top})
            m_root.InsertChild(n, -1);
        m_a->InsertChild(m_a2, -1);
        m_a2->InsertChild(m_deep, -1);
        m_sw->InsertChild(m_s0, -1);
        m_sw->InsertChild(m_s1, -1);
        m_s1->InsertChild(m_hidden, -1);
        // Done after both children are in. It puts s0 on the active path and leaves s1, with
        // hidden below it, off that path, which is the difference between the two search natives.
        m_sw->SetActiveChildIndex(0, true);
    }
    // Arguments are unsigned 32-bit slots, hence the cast: a depth of -1 is passed as 0xFFFFFFFF
    // and read as a signed int on the other side.
    uint32_t search(int depth, const char* name) { return call("Group", "searchForDescendant", {h(&m_root), uint32_t(depth), str(name)}); }
    uint32_t searchActive(int depth, const char* name) {
        return call("Group", "_searchForDescendantActivePath", {h(&m_root), uint32_t(depth), str(name)});
    }

    // Held by value, unlike the nodes below: those are created with new, handed to the tree in
    // SetUp and not deleted by the fixture.
    MGroup m_root{"root"};
    MGroup* m_a = new MGroup("a");
    MGroup* m_a2 = new MGroup("a2");
    // Shares its name with m_top but sits three levels down, under the first child. A search by
    // name therefore shows its order: depth first meets this one, a search of the direct children
    // meets m_top.
    ISceneGNode* m_deep = new ISceneGNode("target");
    ISwitchNode* m_sw = new ISwitchNode("sw");
    ISceneGNode* m_s0 = new ISceneGNode("s0");
    MGroup* m_s1 = new MGroup("s1");
    ISceneGNode* m_hidden = new ISceneGNode("hidden");
    // Two siblings with one name: a search must return the first, while an index lookup must tell
    // them apart by identity.
    ISceneGNode* m_dup1 = new ISceneGNode("dup");
    ISceneGNode* m_dup2 = new ISceneGNode("dup");
    ISceneGNode* m_top = new ISceneGNode("target");
};

TEST_F(GroupNatives, SearchesAndLookups) {
    // One lookup and its expected node. A null want stands for handle 0, the answer for nothing
    // found.
    struct Row {
        const char* what;
        uint32_t got;
        const ISceneGNode* want;
    };
    // The calls run while the vector is being built, in row order, before the first check. The
    // paths accept both '/' and '.' as separator, as in a/a2.target. For getNthChild only -1 has
    // the meaning "last": -2 does not count further back but finds nothing, and neither does 5,
    // the child count.
    const std::vector<Row> rows = {
        {"depth 0 finds nothing", search(0, "target"), nullptr},
        {"depth 1: children only", search(1, "target"), m_top},
        {"depth -1: depth first, a child's subtree before its next sibling", search(-1, "target"), m_deep},
        {"depth 2 reaches grandchildren", search(3, "target"), m_deep},
        {"depth 1 misses a grandchild", search(1, "a2"), nullptr},
        {"the first of two equal names", search(1, "dup"), m_dup1},
        {"names are exact", search(-1, "Target"), nullptr},
        {"an inactive switch child is searched", search(-1, "hidden"), m_hidden},
        {"the active path skips it", searchActive(-1, "hidden"), nullptr},
        {"the active path keeps the active child", searchActive(-1, "s0"), m_s0},
        {"getNthChild(-1): the last", call("Group", "getNthChild", {h(&m_root), uint32_t(-1)}), m_top},
        {"getNthChild(-2)", call("Group", "getNthChild", {h(&m_root), uint32_t(-2)}), nullptr},
        {"getNthChild(count)", call("Group", "getNthChild", {h(&m_root), 5}), nullptr},
        {"getNode by path", call("Group", "getNode", {h(&m_root), str("a/a2.target")}), m_deep},
        {"getNode of the empty path", call("Group", "getNode", {h(m_a), str("")}), m_a},
    };
    // Comparing handles works because h() gives a live node the same handle each time, so the
    // native and the test arrive at the same number.
    for (const Row& row : rows)
        EXPECT_EQ(row.got, row.want != nullptr ? h(row.want) : 0u) << row.what;
    EXPECT_EQ(callInt("Group", "getNumChildren", {h(&m_root)}), 5);
    // The node is matched by identity and not by name: m_dup1, with the same name, stands at index
    // 2, yet the answer is 3.
    EXPECT_EQ(callInt("Group", "getNodeIndex", {h(&m_root), h(m_dup2)}), 3);
    // Only direct children count, so a deeper descendant gives -1 although it is inside the tree.
    EXPECT_EQ(callInt("Group", "getNodeIndex", {h(&m_root), h(m_deep)}), -1);

    // A failed lookup is quoted by the next failure and by activate.
    EXPECT_EQ(call("Group", "getNode", {h(&m_root), str("a.nowhere")}), 0u);
    // m_top is a plain node and no group, which makes the call fail. The text ends with the path
    // of the latest failed lookup, so no other failing lookup may be put between the getNode above
    // and this line.
    EXPECT_EQ(failure([&] { call("Group", "getNumChildren", {h(m_top)}); }),
              "Native method failed: com.orrindal.Group.getNumChildren(I)I, getNode(a.nowhere)?");
    // Quoting the path in the previous message did not clear it: a second failure, of another
    // kind, still names it.
    EXPECT_EQ(failure([&] { node("activate", {0}); }), "activate failed on: a.nowhere");
    EXPECT_NE(failure([&] { call("Group", "getNodeIndex", {h(&m_root), 0}); }), "") << "0 names no node here";
}

TEST_F(GroupNatives, LocationBoundsAndPause) {
    // The values are chosen to tell truncation from rounding and from floor. 2.9 reads back as 2,
    // not 3, and -2.9 as -2, not -3. The second call swaps the signs so that x is checked on both
    // sides of zero.
    call("Group", "setGLocation", {h(&m_root), bits(2.9f), bits(-2.9f)});
    EXPECT_EQ(callInt("Group", "getX", {h(&m_root)}), 2);
    EXPECT_EQ(callInt("Group", "getY", {h(&m_root)}), -2);
    call("Group", "setGLocation", {h(&m_root), bits(-2.9f), bits(2.9f)});
    EXPECT_EQ(callInt("Group", "getX", {h(&m_root)}), -2);
    const uint32_t r = call("Group", "getBoundingRect", {h(&m_root)});
    ASSERT_NE(r, 0u);
    const tRect<float> local = m_root.GetLocalBoundingVolume();
    // rectOf gives left, top, right, bottom, in the order of the local volume it is compared with.
    EXPECT_EQ(rectOf(r), (std::vector<float>{local.left, local.top, local.right, local.bottom}));
    // Created just before the two calls, so that the counts below cover these calls: exactly one
    // line for each of them.
    CapturedLog captured;
    call("Group", "pause", {h(&m_root)});
    call("Group", "resume", {h(&m_root)});
    EXPECT_EQ(captured.linesWith("Group_pause").size(), 1u);
    EXPECT_EQ(captured.linesWith("Group_resume").size(), 1u);
}

TEST_F(GroupNatives, InsertMoveAndRemoveOutsideAScene) {
    // Directly: at the index, the name kept, not savable any more.
    auto* fresh = new ISceneGNode("dup");
    // The group is in no scene, so the insert goes straight to it. Index 0 puts the new node in
    // front of a2.
    call("Group", "insertChild", {h(m_a), h(fresh), 0});
    EXPECT_EQ(names(*m_a), (std::vector<std::string>{"dup", "a2"}));
    EXPECT_EQ(node("getSavable", {h(fresh)})[0], 0u);
    // A node that has a parent is reported and stays.
    CapturedLog captured;
    // This case is logged and is not a failure of the call, unlike the cyclic inserts further
    // down. The caller goes on and has to look at the parent to learn that nothing moved.
    call("Group", "insertChild", {h(m_a), h(m_top), uint32_t(-1)});
    EXPECT_EQ(captured.linesWith("The node you are trying to insert is already in the Scene.  You must remove "
                                 "the node from its current location before you can insert it")
                  .size(),
              1u);
    EXPECT_EQ(m_top->GetParent(), &m_root);
    EXPECT_EQ(m_a->GetNumChildren(), 2);

    // Into itself or its own descendant: refused before anything changes, both trees whole.
    MGroup lone("lone");
    // The three refusals cover a node into itself, the root into its grandchild, and a parent into
    // its own child. Each would close a cycle, and a search of unlimited depth would then not end.
    EXPECT_NE(failure([&] { call("Group", "insertChild", {h(&lone), h(&lone), uint32_t(-1)}); }), "");
    EXPECT_NE(failure([&] { call("Group", "insertChildUnique", {h(m_a2), h(&m_root), uint32_t(-1), 0}); }), "");
    EXPECT_NE(failure([&] { call("Group", "move", {h(m_a2), h(m_a), uint32_t(-1)}); }), "");
    EXPECT_EQ(lone.GetNumChildren(), 0);
    // Both ends of the refused calls are compared in full: a refusal that came after the node had
    // been taken from its old parent would show up here as a missing name.
    EXPECT_EQ(names(m_root), (std::vector<std::string>{"a", "sw", "dup", "dup", "target"}));
    EXPECT_EQ(names(*m_a2), (std::vector<std::string>{"target"}));
    EXPECT_EQ(m_a->GetParent(), &m_root);

    // Move: handle 0 does nothing; a real node moves.
    call("Group", "move", {h(m_a2), 0, uint32_t(-1)});
    // The null handle is tolerated as the receiver too, so neither missing group nor missing node
    // is reported as a failure by move.
    call("Group", "move", {0, h(m_dup2), uint32_t(-1)});
    EXPECT_EQ(m_dup2->GetParent(), &m_root);
    // Unlike insertChild, move takes a node that already has a parent and detaches it from there.
    // The root is left with four children: a, sw, dup and target.
    call("Group", "move", {h(m_a2), h(m_dup2), 0});
    EXPECT_EQ(names(*m_a2), (std::vector<std::string>{"dup", "target"}));

    // removeChild: the count does nothing, -1 takes the last.
    call("Group", "removeChild", {h(&m_root), 4});
    // The index was 4, equal to the count after the move above, so one past the last child:
    // nothing is removed.
    EXPECT_EQ(m_root.GetNumChildren(), 4);
    call("Group", "removeChild", {h(&m_root), uint32_t(-1)});
    EXPECT_EQ(names(m_root), (std::vector<std::string>{"a", "sw", "dup"}));
    call("Group", "removeChildren", {h(m_a2)});
    EXPECT_EQ(m_a2->GetNumChildren(), 0);
    // The group is already empty here; the call must simply return.
    call("Group", "removeChildren", {h(m_a2)});
}

// A node that runs for 750 ms.
class TimedNode : public ISceneGNode {
public:
    using ISceneGNode::ISceneGNode;
    // A value unlike the default of a plain node, so that the hold count seen in the sequence test
    // can be traced to this override.
    uint32_t GetTotalTime() const override { return 750; }
};

// Inserting and removing below a scene that has a manager goes through the scene's commands, and
// the outcome differs from the direct path: insertChild gives the node a new name when a sibling
// already has it, and a sequence sets the hold count of what it receives.
TEST_F(FamilyNatives, GroupInsertsThroughTheScenesCommands) {
    auto* scene = new IScene("S");
    ISGMgr manager(&m_factory); // owns the scene
    manager.SetSceneGraph(scene);
    auto* content = new MGroup("content");
    scene->InsertChild(content, -1);
    // Follows the insert because the content node is one of the scene's own children.
    scene->SetContentNode(content);
    content->InsertChild(new ISceneGNode("kid"), -1);

    auto* renamed = new ISceneGNode("kid");
    call("Group", "insertChild", {h(content), h(renamed), uint32_t(-1)});
    EXPECT_EQ(renamed->GetParent(), content);
    EXPECT_NE(*renamed->GetName(), "kid") << "a unique name among the children";
    EXPECT_EQ(node("getSavable", {h(renamed)})[0], 0u);
    // The counterpart of the insert above: with 0 as last argument insertChildUnique keeps the
    // name, even though a "kid" is already there. Index 0 puts it first, so the order is now kept,
    // the original kid, renamed.
    auto* kept = new ISceneGNode("kid");
    call("Group", "insertChildUnique", {h(content), h(kept), 0, 0});
    EXPECT_EQ(content->GetNthChild(0), kept);
    EXPECT_EQ(*kept->GetName(), "kid");
    // Into a sequence: the command sets the child's hold count to its total time.
    auto* sequence = new ISequence("seq");
    content->InsertChild(sequence, -1);
    auto* timed = new TimedNode("timed");
    // The 750 checked below comes from TimedNode::GetTotalTime. The test sets no hold count
    // itself.
    call("Group", "insertChild", {h(sequence), h(timed), uint32_t(-1)});
    EXPECT_EQ(timed->GetParent(), sequence);
    EXPECT_EQ(timed->HoldCountOfItemInSequence(), 750u);
    // The children are kept, kid, renamed, seq. Index 2 takes renamed, then index 0 takes kept,
    // which leaves the original kid and the sequence.
    call("Group", "removeChild", {h(content), 2});
    call("Group", "removeChild", {h(content), 0});
    EXPECT_EQ(content->GetNumChildren(), 2);
    call("Group", "removeChildren", {h(content)});
    EXPECT_EQ(content->GetNumChildren(), 0);
}

// Builds the bytes of a timed word file in memory: a four-character tag, a signature, four zero
// bytes, the word count, then start, end and text of each word. The order has to match what
// WordTrack::Open reads, or the subtitle test stops at its first assertion on the track.
std::string tmsFile(const std::vector<QXAudio::TimedString>& words) {
    MemStorage s(true);
    s.WriteRaw("TMSS", 4);
    s.WriteSig(0x10005);
    s.WriteRaw("\0\0\0\0", 4);
    s << uint32_t(words.size());
    for (const QXAudio::TimedString& w : words)
        s << w.startTime << w.endTime << w.text;
    // The length is given explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(s.m_buffer.data()), s.m_buffer.size());
}

// A host that records the script calls scenes make.
class RecordingHost : public NodeRuntimeHost {
public:
    // The host is installed for the whole process, so its lifetime is tied to this object: the
    // destructor resets it to null and later tests do not call into a dead recorder. It does not
    // bring back a host that was installed before.
    RecordingHost() { NodeRuntimeHost::install(this); }
    ~RecordingHost() override { NodeRuntimeHost::install(nullptr); }
    // Says yes for any name, so that a caller which asks first goes on to InvokeMethod.
    bool HasMethod(const QXString<char>*, const FileBase*) override { return true; }
    // The single-argument form only answers with an empty variant. Calls arriving here leave no
    // trace in m_calls.
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const std::vector<IVariant>& args,
                          bool) override {
        // Name and arguments are copied, so the test can read them after the scene's own call has
        // returned.
        m_calls.emplace_back(std::string(*name), args);
        return IVariant();
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    MGroup* GetWindow() override { return nullptr; }
    MGroup* GetWindowClientNode(MGroup*) override { return nullptr; }
    ISceneGNode* GetCameraTarget(ISceneGNode*) override { return nullptr; }

    std::vector<std::pair<std::string, std::vector<IVariant>>> m_calls;
};

// A scene whose script object is given (scenes make theirs when their script class loads).
class ScriptedScene : public IScene {
public:
    using IScene::IScene;
    // Sets the inherited field directly, in place of loading a script class. No check is made that
    // the number names a real object.
    void setScriptObject(int object) { m_scriptObject = object; }
};

// A content group whose input switch fails.
class RefusingGroup : public MGroup {
public:
    using MGroup::MGroup;
    // Throws in the middle of enableInput, which lets the test see whether the executing scene is
    // put back on the error path as well.
    void SetInputEnabled(bool) override { throw IException(IException::kScript, "refused"); }
};

TEST_F(FamilyNatives, SceneNativesAndSubtitles) {
    // Declared before the scenes and so destroyed after them. The bridge holds only a pointer to
    // it, which TearDown clears.
    IRuntime runtime;
    bridge().m_runtime = &runtime;
    ScriptedScene scene("S");
    auto* content = new MGroup("content");
    scene.InsertChild(content, -1);
    scene.SetContentNode(content);
    const uint32_t s = h(&scene);
    EXPECT_EQ(call("Scene", "getContentNode", {s}), h(content));

    // Inactivity on the scene's clock.
    ISimulationTime& clock = scene.GetSimulationTimeObj();
    // Update takes the absolute time, not a step. Activity is recorded at 100000 with a limit of
    // 5000, so at 101200 there are 5000 - 1200 = 3800 ms left, and at 105000 exactly none.
    clock.Update(100000);
    call("Scene", "setInactivityMS", {s, 5000});
    call("Scene", "recordActivity", {s});
    clock.Update(101200);
    EXPECT_EQ(callInt("Scene", "_getInactivityMS", {s}), 5000);
    EXPECT_EQ(callInt("Scene", "_getTimeRemainingBeforeInactivity", {s}), 3800);
    clock.Update(105000);
    EXPECT_EQ(callInt("Scene", "_getTimeRemainingBeforeInactivity", {s}), 0);
    // With a limit of 0 the remaining time is 0 as well, so a caller cannot tell "no limit" from
    // "expired" by that value alone.
    call("Scene", "setInactivityMS", {s, 0});
    EXPECT_EQ(callInt("Scene", "_getTimeRemainingBeforeInactivity", {s}), 0);
    int ms = 0;
    scene.GetSimulationTime(ms);
    EXPECT_EQ(callInt("Scene", "getSimulationTime", {s}), ms);

    // Scene mode and cursor.
    for (const auto& [mode, cursor] : std::vector<std::pair<int, int>>{{1, 4}, {0, 1}, {7, 1}}) {
        // The mode is stored as given, even 7, but only mode 1 changes the cursor to 4. The other
        // two modes tried give cursor 1.
        call("Scene", "_setSceneMode", {s, uint32_t(mode)});
        EXPECT_EQ(callInt("Scene", "_getSceneMode", {s}), mode);
        EXPECT_EQ(scene.OnSetCursor(), cursor) << mode;
    }

    // Input: on an enabled scene only the shared flag clears; the executing scene comes back however the
    // call ends.
    IScene other("Other");
    // Makes a different scene the executing one. enableInput is called on the first scene, so a
    // missing restore would leave that scene current and be noticed below.
    runtime.SetCurrentScene(&other);
    call("Scene", "ignoreIdleTime", {0, 1});
    EXPECT_TRUE(IScene::m_bIgnoreIdleTime) << "the receiver is not used";
    // The content already accepts input, so the visible effect of this call is that the shared
    // idle flag, set two lines above, is cleared.
    call("Scene", "enableInput", {s, 1});
    EXPECT_FALSE(IScene::m_bIgnoreIdleTime);
    EXPECT_TRUE(content->IsInputEnabled());
    EXPECT_EQ(runtime.GetCurrentScene(), &other);
    call("Scene", "enableInput", {s, 0});
    EXPECT_FALSE(content->IsInputEnabled());
    IScene refusing("Refusing");
    auto* refusingContent = new RefusingGroup("content");
    refusing.InsertChild(refusingContent, -1);
    refusing.SetContentNode(refusingContent);
    // The exception reaches the caller unchanged, so it is caught by its type here and not turned
    // into a message by failure().
    EXPECT_THROW(call("Scene", "enableInput", {h(&refusing), 0}), IException);
    EXPECT_EQ(runtime.GetCurrentScene(), &other);
    // The scenes are destroyed before the runtime, so it must not keep a pointer to one of them.
    runtime.SetCurrentScene(nullptr);

    // Cursor component: 0 removes it; a node of another class fails.
    UIScreenComponent mouse("mouse");
    call("Scene", "installMouse", {s, h(&mouse)});
    EXPECT_EQ(scene.GetCustomMouse(), &mouse);
    call("Scene", "installMouse", {s, 0});
    EXPECT_EQ(scene.GetCustomMouse(), nullptr);
    // The argument is a valid group but not a screen component. Handle 0 means "remove", while a
    // wrong class is an error.
    EXPECT_NE(failure([&] { call("Scene", "installMouse", {s, h(content)}); }), "");
    call("Scene", "pause", {s});
    EXPECT_TRUE(scene.IsPaused());
    call("Scene", "resume", {s});
    EXPECT_FALSE(scene.IsPaused());
    call("Scene", "initAllSwitches", {s});
    EXPECT_NE(failure([&] { call("Scene", "pause", {h(content)}); }), "") << "a group is no scene";

    // Subtitles: words within [start, end] (unsigned), in track order.
    const std::string words = tmsFile({{100, 400, "one"}, {500, 900, "two"}, {1000, 1500, "three"}});
    // The track opens its file by name through the store, so the bytes have to be added before
    // Open.
    m_store.m_store->add("words.tms", 1, uint32_t(words.size()), words);
    QXAudio::WordTrack track;
    ASSERT_TRUE(track.Open(FileVer("words.tms", 0, 0)));
    ASSERT_EQ(track.GetNumWords(), 3);
    struct Case {
        int start, end;
        std::vector<std::string> words;
        std::vector<uint32_t> starts;
    };
    for (const Case& c : std::vector<Case>{{0, 50, {}, {}},
                                           {450, 1400, {"two"}, {500}},
                                           {0, 1500, {"one", "two", "three"}, {100, 500, 1000}},
                                           {450, -1, {"two", "three"}, {500, 1000}}}) {
        // A word counts only when it lies wholly inside the range. For 450 to 1400, "one" starts
        // too early and "three" ends at 1500, too late, so "two" remains. A word ending exactly at
        // the limit is in, as 0 to 1500 shows. An end of -1 is the largest unsigned value and so
        // means no upper limit.
        const int o = bridge().createSubtitleDataObject(track, c.start, c.end);
        ASSERT_GT(o, 0);
        const JReference& entry = m_machine.m_handles[o];
        // The count field and the three arrays have to agree in length, also when no word fits and
        // the arrays are empty.
        EXPECT_EQ(bridge().getField(entry, nm("m_numWords")), c.words.size()) << c.start;
        EXPECT_EQ(strings(bridge().getField(m_machine.m_handles[o], nm("m_words"))), c.words) << c.start;
        EXPECT_EQ(ints(bridge().getField(m_machine.m_handles[o], nm("m_startTimes"))), c.starts) << c.start;
        EXPECT_EQ(ints(bridge().getField(m_machine.m_handles[o], nm("m_endTimes"))).size(), c.words.size());
    }
    // The bridge the runtime initialised builds the object a scene hands its played-track handler.
    RecordingHost host;
    bridge().InitNative(&runtime);
    scene.SetDelegateName(IScene::kOnAudioTrackPlayed, "played");
    // The script object is set before the track is reported, so that the scene has a receiver for
    // its handler.
    scene.setScriptObject(1);
    scene.OnAudioTrackPlayed("content.track", track, 0, -1);
    ASSERT_EQ(host.m_calls.size(), 1u);
    EXPECT_EQ(host.m_calls[0].first, "played");
    ASSERT_EQ(host.m_calls[0].second.size(), 2u);
    // The second argument is the handle of the subtitle object, passed as an integer. The range 0
    // to -1 covers the whole track, hence all three words.
    const auto played = uint32_t(host.m_calls[0].second[1].toInt32());
    EXPECT_EQ(strings(bridge().getField(m_machine.m_handles[played], nm("m_words"))),
              (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(FamilyNatives, SwitchProtoRefAndHandleCounts) {
    ISwitchNode sw("sw");
    const uint32_t s = h(&sw);
    EXPECT_EQ(call("Switch", "getActiveChild", {s}), 0u) << "no children";
    auto* c0 = new ISceneGNode("c0");
    auto* c1 = new ISceneGNode("c1");
    sw.InsertChild(c0, -1);
    sw.InsertChild(c1, -1);
    // Inserting children activates none of them: the index stays at -1 until it is set.
    EXPECT_EQ(callInt("Switch", "getActiveIndex", {s}), -1);
    EXPECT_EQ(call("Switch", "getActiveChild", {s}), h(c1)) << "-1 gives the last child";
    call("Switch", "setActiveIndex", {s, 0});
    EXPECT_EQ(call("Switch", "getActiveChild", {s}), h(c0));
    call("Switch", "setActiveIndex", {s, 2});
    EXPECT_EQ(callInt("Switch", "getActiveIndex", {s}), 0) << "out of range: unchanged";
    // Choosing by node ends in the same state as choosing by index: c1 is at index 1.
    call("Switch", "setActiveChild", {s, h(c1)});
    EXPECT_EQ(callInt("Switch", "getActiveIndex", {s}), 1);
    ISceneGNode stranger("stranger");
    // Neither a node that is no child of the switch nor handle 0 changes the selection. Both calls
    // return without a failure, so a caller has to read the index to find out.
    call("Switch", "setActiveChild", {s, h(&stranger)});
    call("Switch", "setActiveChild", {s, 0});
    EXPECT_EQ(callInt("Switch", "getActiveIndex", {s}), 1);
    call("Switch", "trigger", {s});
    EXPECT_NE(failure([&] { call("Switch", "getActiveIndex", {h(&stranger)}); }), "");

    // Prototype reference names: empty strings change nothing; the subkey is kept without a reload.
    IProtoRef proto("proto");
    const uint32_t p = h(&proto);
    // The three-string form sets project, bag and key. The two-string form used below sets bag and
    // key and leaves the project alone.
    call("ProtoRef", "setProperties2", {p, str("Proj"), str("Bag"), str("Key")});
    call("ProtoRef", "setProperties", {p, str(""), str("")});
    EXPECT_EQ(text(call("ProtoRef", "getProjectName", {p})), "Proj");
    EXPECT_EQ(text(call("ProtoRef", "getAssetBagName", {p})), "Bag");
    EXPECT_EQ(text(call("ProtoRef", "getKey", {p})), "Key");
    // Even with no name changed the children go and the prototype is loaded again.
    proto.InsertChild(new ISceneGNode("stale"), -1);
    // The "stale" child shows the reload: an empty argument keeps the old name, but does not skip
    // the replacement of the children.
    call("ProtoRef", "setProperties", {p, str(""), str("")});
    EXPECT_EQ(proto.GetNumChildren(), 0);
    call("ProtoRef", "setProperties", {p, str(""), str("Other")});
    EXPECT_EQ(text(call("ProtoRef", "getKey", {p})), "Other");
    EXPECT_EQ(text(call("ProtoRef", "getSubkey", {p})), "");
    call("ProtoRef", "setSubkey", {p, str("Part")});
    EXPECT_EQ(text(call("ProtoRef", "getSubkey", {p})), "Part");
    EXPECT_EQ(call("ProtoRef", "getExtRefNode", {p}), 0u);
    EXPECT_EQ(call("ProtoRef", "_reacquireComponent", {p}), 0u) << "no component held";

    // Handle counts.
    ISceneGNode counted("counted");
    const uint32_t fresh = h(&counted);
    // A new handle starts with count 0, so this DecRef has no AddRef to balance and removes the
    // entry straight away.
    call("NativeResource", "DecRef", {fresh});
    EXPECT_EQ(bridge().m_resources.getPointer(int32_t(fresh)), nullptr) << "count 0 goes at the first DecRef";
    call("NativeResource", "AddRef", {fresh});
    EXPECT_EQ(bridge().m_resources.refCount(int32_t(fresh)), 0) << "a removed handle does not come back";
    // The same node gets a different number after its old handle was removed, so a stale handle
    // kept by a script does not come to mean the node again.
    const uint32_t again = h(&counted);
    EXPECT_NE(again, fresh);
    // The count goes 0, 1, 2 and back to 1, so the handle survives the first DecRef. The second
    // brings it to 0 and removes it.
    call("NativeResource", "AddRef", {again});
    call("NativeResource", "AddRef", {again});
    call("NativeResource", "DecRef", {again});
    EXPECT_EQ(bridge().m_resources.refCount(int32_t(again)), 1);
    call("NativeResource", "DecRef", {again});
    EXPECT_EQ(bridge().m_resources.getPointer(int32_t(again)), nullptr);
    // Handle 0 must not create an entry, so the size is taken before the two calls and compared
    // after them.
    const size_t entries = bridge().m_resources.size();
    call("NativeResource", "AddRef", {0});
    call("NativeResource", "DecRef", {0});
    EXPECT_EQ(bridge().m_resources.size(), entries);
}

// A component that records the locations set on it.
template <class Base>
class Placed : public Base {
public:
    using Base::Base;
    // Records first and then forwards, so the component still moves as usual and the test sees the
    // location that was asked for.
    void SetLocation(const tPoint<float>& location, bool ignoreLock) override {
        m_locations.emplace_back(location.x, location.y);
        Base::SetLocation(location, ignoreLock);
    }
    std::vector<std::pair<float, float>> m_locations;
};

TEST_F(FamilyNatives, JointAndActor) {
    IJointNode jointNode("j");
    const uint32_t j = h(&jointNode);
    // Gives x and y a value to lose: setRotation writes its angle to z and sets the other two axes
    // to 0.
    jointNode.SetJointRotation(10, 20, 0);
    call("Joint", "setRotation", {j, bits(90.5f)});
    EXPECT_EQ(callFloat("Joint", "getRotation", {j}), 90.5f);
    EXPECT_EQ(callFloat("Joint", "_getRotation", {j}), 90.5f);
    EXPECT_EQ(jointNode.GetJointRotation().x, 0.0f);
    EXPECT_EQ(jointNode.GetJointRotation().y, 0.0f);
    call("Joint", "setLocation", {j, 3, 4});
    uint32_t pt = call("Joint", "getLocation", {j});
    EXPECT_EQ(fieldF(pt, "x"), 3.0f);
    EXPECT_EQ(fieldF(pt, "y"), 4.0f);
    call("Joint", "_setLocation", {j, bits(2.75f), bits(-1.5f)});
    // The integer getters truncate toward zero: 2.75 gives 2 and -1.5 gives -1. The exact value is
    // available through _getLocation.
    EXPECT_EQ(callInt("Joint", "getX", {j}), 2);
    EXPECT_EQ(callInt("Joint", "getY", {j}), -1);
    EXPECT_EQ(jointNode.GetJointTranslation().z, 0.0f);
    pt = call("Joint", "_getLocation", {j});
    EXPECT_EQ(fieldF(pt, "x"), 2.75f);
    // One factor is applied to x and y alike, while z stays at 1. The underscore form takes the
    // two factors separately.
    call("Joint", "setScale", {j, bits(2.0f)});
    pt = call("Joint", "_getScale", {j});
    EXPECT_EQ(fieldF(pt, "x"), 2.0f);
    EXPECT_EQ(fieldF(pt, "y"), 2.0f);
    EXPECT_EQ(jointNode.GetJointScaling().z, 1.0f);
    call("Joint", "_setScale", {j, bits(3.0f), bits(0.5f)});
    EXPECT_EQ(jointNode.GetJointScaling().y, 0.5f);
    call("Joint", "_setRotation", {j, bits(-4.0f)});
    EXPECT_EQ(jointNode.GetJointRotation().z, -4.0f);
    ISceneGNode plain("plain");
    EXPECT_NE(failure([&] { call("Joint", "getRotation", {h(&plain)}); }), "") << "a node without a joint";

    // Actor, in a scene that brings its bounds up to date.
    IRuntime runtime;
    bridge().m_runtime = &runtime;
    IScene scene("S");
    auto* content = new MGroup("content");
    scene.InsertChild(content, -1);
    scene.SetContentNode(content);
    runtime.SetCurrentScene(&scene);
    auto* placed = new Placed<UIScreenComponent>("actor");
    content->InsertChild(placed, -1);
    UIScreenComponent& actor = *placed;
    // The component takes its size from its own rectangle, which is what setSize and setRect below
    // change.
    actor.SetSizeTo(MSizeMove::kSizeToOwnRect);
    const uint32_t a = h(&actor);
    // setFlip returns the state from before the call: 0 the first time, then 1 when the flip is
    // taken back.
    EXPECT_EQ(callInt("Actor", "setFlip", {a, 1}), 0);
    EXPECT_EQ(callInt("Actor", "setFlip", {a, 0}), 1);
    EXPECT_EQ(actor.GetFlippingFlags(), 0u);
    call("Actor", "setSize", {a, 40, 30});
    // Both rectangles are read after setSize. The world rectangle may have fractional sides, the
    // canvas rectangle may not.
    const std::vector<float> world = rectOf(call("Actor", "getRect", {a}));
    for (float side : rectOf(call("Actor", "getCanvasRect", {a})))
        EXPECT_EQ(side, float(int(side))) << "canvas sides are whole";
    // A reference to the component's own bounds, read again when the equal rectangle is built
    // below, and not a copy taken at this point.
    const tRect<float>& bounds = actor.GetWorldBounds();
    EXPECT_EQ(world, (std::vector<float>{bounds.left, bounds.top, bounds.right, bounds.bottom}));
    // An equal rectangle changes nothing, not even the location; another one is centred first.
    call("Actor", "setRect", {a, rect(bounds.left, bounds.top, bounds.right, bounds.bottom)});
    EXPECT_TRUE(placed->m_locations.empty());
    call("Actor", "setRect", {a, rect(100, 100, 140, 120)});
    // The location is the middle of the new rectangle: (100 + 140) / 2 = 120 and (100 + 120) / 2 =
    // 110.
    EXPECT_EQ(placed->m_locations, (std::vector<std::pair<float, float>>{{120, 110}}));
    EXPECT_EQ(rectOf(call("Actor", "getRect", {a})), (std::vector<float>{100, 100, 140, 120}));
    // A window sets its rectangle without being centred by the native.
    auto* window = new Placed<QX::UIWindow>("win");
    content->InsertChild(window, -1);
    window->SetSizeTo(MSizeMove::kSizeToOwnRect);
    // Inserting and setting up the window may already have placed it. Those entries are dropped so
    // that the list shows the effect of setRect alone.
    window->m_locations.clear();
    call("Actor", "setRect", {h(window), rect(10, 10, 50, 30)});
    EXPECT_TRUE(window->m_locations.empty()) << window->m_locations.size();
    EXPECT_EQ(rectOf(call("Actor", "getRect", {h(window)})), (std::vector<float>{10, 10, 50, 30}));

    call("Actor", "_setSealed", {a, 1});
    EXPECT_EQ(call("Actor", "_isSealed", {a}), 1u);
    call("Actor", "_setSealed", {a, 0});
    EXPECT_EQ(call("Actor", "_isSealed", {a}), 0u);
    call("Actor", "freeze", {a}); // no display here: the component stays live
    call("Actor", "thaw", {a});
    EXPECT_FALSE(actor.IsFrozen());
    // Hiding the component switches off its input too, so a hidden actor does not go on receiving
    // it.
    call("Actor", "show", {a, 0});
    EXPECT_FALSE(actor.IsVisible());
    EXPECT_FALSE(actor.IsInputEnabled());
    call("Actor", "_updateRegistrationPoint", {a});
    // Handle 0 as the receiver clears the focus and is no error, while a plain node that is no
    // component fails.
    call("Actor", "setFocus", {0});
    EXPECT_EQ(runtime.GetFocusActor(), nullptr);
    EXPECT_NE(failure([&] { call("Actor", "setFocus", {h(&plain)}); }), "") << "a node that is no component";
    runtime.SetCurrentScene(nullptr);
}

// An animator that records how it was ended.
class RecordingAnimator : public Animator {
public:
    // The log is kept by reference and shared between animators, which gives one common order of
    // endings. It must outlive each call to OnFinished.
    RecordingAnimator(int id, ISceneGNode* owner, std::vector<std::string>& log) : m_id(id), m_owner(owner), m_log(log) {}
    // Reports neither work nor completion, so an entry in the log can come only from a kill and
    // not from an animator running out.
    bool Update(float) override { return false; }
    bool IsFinished() override { return false; }
    // Writes the id followed by one word for each flag that is set, for example "1 aborted
    // completed" or "2 aborted".
    void OnFinished(bool aborted, bool jumpToEnd) override {
        m_log.push_back(std::to_string(m_id) + (aborted ? " aborted" : "") + (jumpToEnd ? " completed" : ""));
    }
    bool DoesReferenceNode(const ISceneGNode*) override { return false; }
    int GetID() const override { return m_id; }
    ISceneGNode* GetOwnerNode() const override { return m_owner; }

private:
    int m_id;
    ISceneGNode* m_owner;
    std::vector<std::string>& m_log;
};

TEST_F(FamilyNatives, SceneGraphAndAssetBag) {
    IScene scene("S");
    const uint32_t s = h(&scene);
    auto* content = new MGroup("content");
    scene.InsertChild(content, -1);
    scene.SetContentNode(content);
    // Two nodes with one name: the reference table is keyed by that name, so the second can
    // replace the first.
    auto* first = new ISceneGNode("first");
    auto* second = new ISceneGNode("first");
    content->InsertChild(first, -1);
    content->InsertChild(second, -1);
    EXPECT_EQ(call("Component", "getContentNode", {s}), h(content));

    // Global references: rebinding keeps one, handle 0 binds to nothing, a failed lookup is quoted.
    call("SceneGraph", "addNodeReference", {s, h(first)});
    EXPECT_EQ(call("SceneGraph", "getNodeReference", {s, str("first")}), h(first));
    // Binds the existing name to another node. The size check below shows that the entry was
    // replaced and not added next to the old one.
    call("SceneGraph", "addNodeReference2", {s, str("first"), h(second)});
    EXPECT_EQ(call("SceneGraph", "getNodeReference", {s, str("first")}), h(second));
    EXPECT_EQ(scene.GetGlobalReferences().size(), 1u);
    call("SceneGraph", "addNodeReference2", {s, str("none"), 0});
    EXPECT_EQ(call("SceneGraph", "getNodeReference", {s, str("none")}), 0u);
    EXPECT_EQ(call("SceneGraph", "getNodeReference", {s, str("never")}), 0u);
    // The group is no scene graph, so the call fails. The message names "never", the latest of the
    // failed lookups.
    EXPECT_EQ(failure([&] { call("SceneGraph", "isDemoMode", {h(content)}); }),
              "Native method failed: com.orrindal.SceneGraph.isDemoMode(I)Z, getNode(never)?");
    call("SceneGraph", "removeNodeReference", {s, str("first")});
    // Removing a name that was not bound is accepted silently.
    call("SceneGraph", "removeNodeReference", {s, str("absent")});
    EXPECT_EQ(call("SceneGraph", "getNodeReference", {s, str("first")}), 0u);

    call("SceneGraph", "setDemoMode", {s, 1});
    EXPECT_EQ(call("SceneGraph", "isDemoMode", {s}), 1u);
    scene.SetProject(nm("Proj"));
    EXPECT_EQ(text(call("SceneGraph", "getProjectName", {s})), "Proj");
    // A scene without shortcuts or a camera answers each of these with handle 0 and not with a
    // failure.
    EXPECT_EQ(call("SceneGraph", "getShortcutGroup", {s}), 0u);
    EXPECT_EQ(call("SceneGraph", "getShortcut", {s, str("x")}), 0u);
    EXPECT_EQ(call("SceneGraph", "getCamera", {s}), 0u);
    CapturedLog captured;
    call("SceneGraph", "setScaleFactor", {s, bits(2.0f)});
    EXPECT_EQ(captured.linesWith("=====> Kex Changed Time Scaling to 2").size(), 1u);

    // Animators: by id and by owner (0: the ones without); none on a bag or for handle 0.
    std::vector<std::string> log;
    // One animator is owned by first, one by nobody and one by second, so that each kill below can
    // hit exactly one of them.
    scene.GetAnimatorList().Add(new RecordingAnimator(1, first, log));
    scene.GetAnimatorList().Add(new RecordingAnimator(2, nullptr, log));
    scene.GetAnimatorList().Add(new RecordingAnimator(3, second, log));
    IAssetBag bag("bag");
    // The bag is a valid receiver but has no animators, and handle 0 is ignored. The log is still
    // empty afterwards.
    call("SceneGraph", "_killAnimatorsWithId", {h(&bag), 1, 1});
    call("SceneGraph", "_killAnimatorsWithId", {0, 1, 1});
    call("SceneGraph", "_killAnimatorsWithOwner", {0, 0, 0});
    EXPECT_TRUE(log.empty());
    call("SceneGraph", "_killAnimatorsWithId", {s, 1, 1});
    // Owner 0 selects only animators without an owner and is no wildcard: animator 3, owned by
    // second, is still there for the next call. The last argument says whether to jump to the end,
    // which is why "completed" is missing for animator 2.
    call("SceneGraph", "_killAnimatorsWithOwner", {s, 0, 0});
    call("SceneGraph", "_killAnimatorsWithOwner", {s, h(second), 1});
    EXPECT_EQ(log, (std::vector<std::string>{"1 aborted completed", "2 aborted", "3 aborted completed"}));

    // Keys of a bag, in order; an empty bag gives an empty array; a missing level gives none.
    EXPECT_TRUE(strings(call("AssetBag", "getKeys", {h(&bag)})).empty());
    auto* entries = new MGroup("entries");
    bag.InsertChild(entries, -1);
    bag.SetContentNode(entries);
    entries->InsertChild(new ISceneGNode("k1"), -1);
    entries->InsertChild(new ISceneGNode("k2"), -1);
    EXPECT_EQ(strings(call("AssetBag", "getKeys", {h(&bag)})), (std::vector<std::string>{"k1", "k2"}));
    EXPECT_NE(failure([&] { call("AssetBag", "getKeys", {s}); }), "") << "a scene is no bag";
    // The nested layout takes the first child three times; a missing level gives no keys.
    IAssetBag nested("nested");
    // The flag is added with OR, so that the other bits of the subclass word are kept.
    nested.SetSubclassWord(uint16_t(nested.GetSubclassWord() | IAssetBag::kNestedLayout));
    auto* top = new MGroup("top");
    nested.InsertChild(top, -1);
    nested.SetContentNode(top);
    auto* level1 = new MGroup("l1");
    top->InsertChild(level1, -1);
    // The content has a first child but the chain stops there, before the level that holds the
    // keys. The result is a valid empty array, so strings() can read it.
    EXPECT_TRUE(strings(call("AssetBag", "getKeys", {h(&nested)})).empty());
    auto* level2 = new MGroup("l2");
    level1->InsertChild(level2, -1);
    auto* level3 = new MGroup("l3");
    level2->InsertChild(level3, -1);
    level3->InsertChild(new ISceneGNode("deepKey"), -1);
    // The path is top, l1, l2, l3: three steps down by first child, and the children of l3 are the
    // keys.
    EXPECT_EQ(strings(call("AssetBag", "getKeys", {h(&nested)})), (std::vector<std::string>{"deepKey"}));

    INodeReference reference("ref");
    // No result is checked: the call has to complete without a failure.
    call("NodeReference", "setProperties", {h(&reference), str("P"), str("B"), str("K")});
}

// A round trip: a bag is built and written to memory, its bytes are put into the store, and a
// second bag object with the same project and name is loaded from them and read through the
// natives.
TEST_F(FamilyNatives, ABagWrittenByOurWriterAndLoadedFromTheStore) {
    IAssetBag written("Kit");
    written.SetProject(nm("Lab"));
    auto* contents = new MGroup("Contents");
    written.InsertChild(contents, -1);
    written.SetContentNode(contents);
    auto* shelf = new MGroup("Shelf");
    contents->InsertChild(shelf, -1);
    shelf->InsertChild(new MGroup("Ball"), -1);
    contents->InsertChild(new MGroup("Cup"), -1);
    // The bag and its direct children are registered with the bag before Write is called, so this
    // has to stay ahead of the output.
    written.RegisterWithFileBase(&written);
    for (ISceneGNode* child : written.GetChildren())
        child->RegisterWithFileBase(&written);
    MemStorage out(true);
    written.Write(out);
    const std::string bytes(reinterpret_cast<const char*>(out.m_buffer.data()), out.m_buffer.size());

    // Found under its run-time file name in the memory store; the registry owns it until removed.
    IAssetBag* bag = IAssetBag::FindAssetBag(nm("Lab"), nm("Kit"), nullptr);
    ASSERT_NE(bag, nullptr);
    // A local guard, since the registry is shared beyond this test. Its destructor also runs when
    // an assertion below returns early, so a later test does not find this bag.
    struct Unregister {
        ~Unregister() { FileBase::RemoveFileBase(nm("Lab"), nm("Kit")); }
    } unregister;
    // The name is asked from the bag itself, so the bytes are stored under the name that loading
    // will look for. FindAssetBag has to come first for that.
    m_store.m_store->add(std::string(bag->GetFileName(false)), 0x7FFFFFFF, uint32_t(bytes.size()), bytes);
    ASSERT_TRUE(bag->LoadAssetBag(nullptr, false)) << bag->GetFileName(false);
    const uint32_t b = h(bag);
    // The keys are the direct children of the content in written order. Ball lies inside Shelf and
    // so is no key of its own.
    EXPECT_EQ(strings(call("AssetBag", "getKeys", {b})), (std::vector<std::string>{"Shelf", "Cup"}));
    const uint32_t content = call("Component", "getContentNode", {b});
    // Ball is reached by path and by search, and both must give the same handle. The check for a
    // nonzero result comes first, since two failed lookups would be equal as well.
    EXPECT_NE(call("Group", "getNode", {content, str("Shelf.Ball")}), 0u);
    EXPECT_EQ(call("Group", "searchForDescendant", {content, uint32_t(-1), str("Ball")}),
              call("Group", "getNode", {content, str("Shelf.Ball")}));
    EXPECT_EQ(text(call("SceneGraph", "getProjectName", {b})), "Lab");
}

} // namespace scenefamilytest
