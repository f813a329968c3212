// The scene bindings' conventions: the registration table against the javac-compiled declarations, dispatch,
// the checked handle table and the refusal of misuse, and the com.orrindal.Node natives on a small scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Visuals/IJointNode.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/SceneBindingFixture.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeCall.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace scenebindingstest {

using interptest::BindingFixture;
using interptest::nm;


// Tests the natives that scripts call on scene nodes, from the registration table through the
// calling conventions to what single natives do to real nodes. A test puts argument slots on the
// machine's stack, dispatches by class and method name, and reads the result slots back; nodes and
// script objects travel as handles, floats as their bit patterns. Expected values come from
// outside the bindings where possible: javap for the declarations, a Cairo script for the point
// conversions. Later tests share a small tree with two transformed joints and an installed window
// host, both of which must exist before a conversion to or from canvas space is asked for.
const char* const kSG1[] = {"Node", "Asset", "MeshAsset", "Camera", "Group", "ProtoRef", "Switch", "NativeResource"};
// The order inside a group and of the groups themselves is part of the test: it must equal the
// order in which the bindings register their classes. This group is also checked alone, against
// initClassDefsMainSG2.
const char* const kSG2[] = {"AudioTrack", "NodeReference", "Joint", "Actor", "Component", "SceneGraph", "Scene",
                            "AssetBag"};
// All three arrays hold eight names. The loops over them need equal lengths, and one of them
// counts to 8 literally, so a class added to one group means changing that loop as well.
const char* const kSG3[] = {"ActorTransition", "Sequence", "Timeline", "Timeline2", "DataGrid", "Scrollbar",
                            "DataTable", "Scroller"};

// One native as declared in Java, reduced to what the registration table can be compared with.
// Sizes are in 32-bit stack slots, so a long or double counts as two.
struct Declared {
    std::string cls;
    std::string method;
    unsigned argSlots = 0;
    unsigned resultSlots = 0;
};

// Counts the slots of a descriptor's parameter list, given without its parentheses.
// "ILcom/orrindal/Point2d;I" gives 3: one for the int, one for the reference, whose name is
// skipped up to the semicolon, and one for the last int.
unsigned slotsOf(const std::string& types) {
    unsigned slots = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        const char c = types[i];
        if (c == 'L') {
            i = types.find(';', i);
        } else if (c == '[') {
            // The index runs past the brackets and the element type while c stays '[', so an array
            // counts one slot whatever it holds: "[J" is 1 although "J" is 2.
            while (types[i] == '[')
                ++i;
            if (types[i] == 'L')
                i = types.find(';', i);
        }
        slots += (c == 'J' || c == 'D') ? 2 : 1;
    }
    return slots;
}

// The static natives of every host class as javap lists them (one run for all), in declaration order.
const std::map<std::string, std::vector<Declared>>& javapNatives() {
    // The lambda runs on the first call and its map is kept, so javap is started once per test
    // process.
    static const std::map<std::string, std::vector<Declared>> listed = [] {
        std::map<std::string, std::vector<Declared>> out;
        const std::string& anyFile = interptest::compiledClasses().classFiles.at("com.orrindal.Node");
        // Cuts the package path and file name off the path of Node.class, leaving the directory
        // that javap needs as its class path.
        const std::string root = anyFile.substr(0, anyFile.size() - std::string("com/orrindal/Node.class").size());
        std::vector<std::string> args = {"javap", "-s", "-cp", root};
        for (const auto* group : {&kSG1, &kSG2, &kSG3})
            for (const char* cls : *group)
                args.push_back(std::string("com.orrindal.") + cls);
        std::istringstream lines(testsupport::runProgram(args));
        std::string line, cls, pending;
        while (std::getline(lines, line)) {
            // A class header switches the current class; the methods that follow are filed under
            // it. The prefix "public class " is 13 characters long, so the name starts at 13 and
            // ends at the next space.
            if (line.rfind("public class com.orrindal.", 0) == 0) {
                cls = line.substr(13, line.find(' ', 13) - 13);
            } else if (line.find(" static native ") != std::string::npos) {
                // The method name lies between the opening parenthesis and the last space before
                // it: "int getNodeType(int)" gives getNodeType. It waits in pending, because javap
                // prints the descriptor on a later line.
                const size_t open = line.find('(');
                const size_t start = line.rfind(' ', open) + 1;
                pending = line.substr(start, open - start);
            } else if (!pending.empty() && line.find("descriptor: ") != std::string::npos) {
                // For "(IZ)V" the text between the parentheses is "IZ", two argument slots, and
                // the V after them means no result slot. J and D results take two, others one.
                const std::string d = line.substr(line.find("descriptor: ") + 12);
                const char r = d[d.find(')') + 1];
                out[cls].push_back({cls, pending, slotsOf(d.substr(1, d.find(')') - 1)),
                                    r == 'V' ? 0u : (r == 'J' || r == 'D' ? 2u : 1u)});
                // Emptied so that the descriptors of methods that are not native, which follow
                // with nothing pending, are passed over.
                pending.clear();
            }
        }
        return out;
    }();
    return listed;
}

// A class without natives gives a shared empty list, so callers can loop over the result without a
// check; the static keeps the returned reference valid.
const std::vector<Declared>& javapNatives(const char* cls) {
    static const std::vector<Declared> none;
    const auto found = javapNatives().find(std::string("com.orrindal.") + cls);
    return found != javapNatives().end() ? found->second : none;
}

TEST_F(BindingFixture, TableEqualsTheDeclarations) {
    // Names are kept as pointers and compared as such, which works because nm hands out one
    // pointer for equal texts.
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> expected;
    for (const auto& group : {std::vector<const char*>(std::begin(kSG1), std::end(kSG1)),
                              std::vector<const char*>(std::begin(kSG2), std::end(kSG2)),
                              std::vector<const char*>(std::begin(kSG3), std::end(kSG3))}) {
        for (const char* cls : group) {
            for (const Declared& d : javapNatives(cls)) {
                // The expected list grows in declaration order while each method is looked up, so
                // missing entries and wrong slot counts are reported by name before the order is
                // compared as a whole.
                expected.emplace_back(nm(d.cls.c_str()), nm(d.method.c_str()));
                const NativeInterface::NativeEntry* entry = bridge().findEntry(expected.back().first,
                                                                               expected.back().second);
                ASSERT_NE(entry, nullptr) << d.cls << "." << d.method;
                EXPECT_EQ(entry->argSlots, d.argSlots) << d.cls << "." << d.method;
                EXPECT_EQ(entry->resultSlots, d.resultSlots) << d.cls << "." << d.method;
            }
            // The script machine's converter made a class the loader takes.
            m_store.addClass(std::string("com.orrindal.") + cls);
            // Reading the class through the loader is a separate check from the table: the natives
            // may be registered correctly for a class file the machine cannot load.
            EXPECT_NE(load(std::string("com.orrindal.") + cls), nullptr) << cls;
        }
    }
    // The scene classes' natives among those of every binding.
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> scene;
    // The registration order also holds classes of other bindings; entries are kept here in their
    // recorded order, so the comparison below still notices a wrong sequence.
    for (const auto& entry : bridge().m_registrationOrder)
        for (const auto& group : {std::begin(kSG1), std::begin(kSG2), std::begin(kSG3)})
            for (auto cls = group; cls != group + 8; ++cls)
                if (entry.first == nm((std::string("com.orrindal.") + *cls).c_str()))
                    scene.push_back(entry);
    EXPECT_EQ(scene, expected) << "every class and method, in registration order";

    // Each registration step holds its own classes only.
    bridge().m_registrationOrder.clear();
    // Just the order list was cleared, not the lookup table, as the Node lookup further down
    // shows. Registering the second group again therefore leaves exactly its own entries in the
    // list.
    bridge().initClassDefsMainSG2();
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> second;
    for (const char* cls : kSG2)
        for (const Declared& d : javapNatives(cls))
            second.emplace_back(nm(d.cls.c_str()), nm(d.method.c_str()));
    EXPECT_EQ(bridge().m_registrationOrder, second);
    // Natives of the same name stay separate per class.
    EXPECT_NE(bridge().findNative(nm("com.orrindal.Node"), nm("getNodeType")), nullptr);
    // Both classes declare pause, so a table keyed by method name alone would give the same
    // function twice.
    EXPECT_NE(bridge().findNative(nm("com.orrindal.Scene"), nm("pause")),
              bridge().findNative(nm("com.orrindal.Group"), nm("pause")));
}

TEST_F(BindingFixture, DispatchOfUnknownNamesLogsAndPushesZeros) {
    CapturedLog captured;
    // The slots are filled with 7 first, so the zeros found afterwards must have been written by
    // the dispatch.
    m_machine.m_stack[kBase] = 7;
    m_machine.m_stack[kBase + 1] = 7;
    // The return value is the new stack top: the base plus the result slots the caller declared,
    // here 2. Keeping to that count for an unknown native leaves the script's stack balanced.
    EXPECT_EQ(bridge().CallNative(kBase, nm("com.orrindal.Nowhere"), nm("x"), m_machine.m_handles, 2), kBase + 2);
    EXPECT_EQ(m_machine.m_stack[kBase], 0u);
    EXPECT_EQ(m_machine.m_stack[kBase + 1], 0u);
    EXPECT_EQ(bridge().CallNative(kBase, nm("com.orrindal.Node"), nm("nothing"), m_machine.m_handles, 1), kBase + 1);
    EXPECT_EQ(captured.linesWith("Class 'com.orrindal.Nowhere' not found").size(), 1u);
    EXPECT_EQ(captured.linesWith("Class 'com.orrindal.Node' does not have a method named 'nothing'").size(), 1u);
    // Two failed dispatches, one for the class and one for the method, give one such line each.
    EXPECT_EQ(captured.linesWith("RT").size(), 2u);
}

TEST_F(BindingFixture, ArgumentsAndResultsPassUnchanged) {
    ISceneGNode free("free");
    // NaN and negative zero reach the node's conversion bit for bit (no parent: the identity).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t p = one("_convertToCanvasFromNode", {h(&free), bits(nan), bits(-0.0f), 0});
    // The bits are compared instead of the floats, because NaN is unequal to itself and -0.0
    // equals 0.0; a float comparison would fail for the first and miss a lost sign in the second.
    EXPECT_EQ(bits(fieldF(p, "x")), bits(nan));
    EXPECT_EQ(bits(fieldF(p, "y")), bits(-0.0f));
    // A NUL cuts a String.
    node("rename", {h(&free), str(std::string("ab\0cd", 5))});
    // The explicit length of 5 puts the NUL and "cd" into the script String, so the cut happens on
    // the way from the String to the node's name.
    EXPECT_EQ(*free.GetName(), "ab");
    // One node gives one handle, whichever native hands it out.
    MGroup root("root");
    auto* a = new ISceneGNode("a");
    auto* b = new ISceneGNode("b");
    root.InsertChild(a, -1);
    root.InsertChild(b, -1);
    const uint32_t fromA = one("getParent", {h(a)});
    EXPECT_NE(fromA, 0u);
    EXPECT_EQ(one("getParent", {h(b)}), fromA);
    // The handle table stores nodes as ISceneGNode pointers, so the group is converted to that
    // base before the addresses are compared.
    EXPECT_EQ(bridge().m_resources.getPointer(int32_t(fromA)), static_cast<ISceneGNode*>(&root));
}

TEST_F(BindingFixture, ScriptsCallTheNativesThroughTheInterpreter) {
    m_store.addClass("sample.SceneScript");
    m_store.addClass("com.orrindal.Scene");
    MGroup group("group");
    // The node goes in as a plain int, which is how scripts hold handles, and the result comes
    // back as a variant whose type depends on the Java method.
    const auto run = [&](const char* method, int arg) {
        return m_machine.InvokeStaticMethod(nm("sample.SceneScript"), nm(method), {IVariant(arg)}, true);
    };
    EXPECT_EQ(run("typeOf", int(h(&group))).toInt32(), int(group.GetType()));
    EXPECT_EQ(run("nameOf", int(h(&group))).toString(), "group");
    EXPECT_EQ(run("hideAndAsk", int(h(&group))).toInt32(), 0);
    EXPECT_FALSE(group.IsVisible());
    // A native whose receiver is of another class fails the script with the native-failure text.
    CapturedLog captured;
    // The fault does not reach the C++ caller: the invocation gives a null variant and the text
    // goes to the log. The receiver exists, but it is an MGroup and not a scene.
    EXPECT_TRUE(run("pauseScene", int(h(&group))).isNull());
    EXPECT_FALSE(captured.linesWith("Native method failed: com.orrindal.Scene.pause(I)V, getNode()?").empty());
}

// Test natives that misuse the conventions on purpose.
uint32_t groupOf(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    // Slot 0 is resolved and its class checked before a result is pushed, so a node that is no
    // group faults with the stack result unwritten.
    NativeCall call(bridge, sp, handles);
    return call.pushNode(call.resolve<MGroup>(0));
}
// Registered with one argument slot, of which index 0 is the last; reading index 1 must fault
// instead of returning whatever lies on the stack there.
uint32_t readsTooFar(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(call.i(1));
}
// Takes an object reference along with the class it must have. An object of a different class
// faults before its number is pushed.
uint32_t wantsRect(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(call.object(0, UniqueString::Get("com.orrindal.Rect"))));
}

TEST_F(BindingFixture, MisuseFailsWith8192AndChangesNothing) {
    // Class, method, argument slots, result slots and function, in that order; addNatives takes
    // the number of rows separately, so the 3 below must follow the table.
    const NativeInterface::NativeSpec tests[] = {{"test.Misuse", "groupOf", 1, 1, groupOf},
                                                 {"test.Misuse", "readsTooFar", 1, 1, readsTooFar},
                                                 {"test.Misuse", "wantsRect", 1, 1, wantsRect}};
    bridge().addNatives(tests, 3);
    // The descriptor "(I)I" is passed along because the failure text quotes it after the method
    // name.
    const auto misuse = [&](const char* method, uint32_t arg) {
        m_machine.m_stack[kBase] = arg;
        bridge().CallNative(kBase, nm("test.Misuse"), nm(method), m_machine.m_handles, 1, nm("(I)I"), 1);
    };
    IVisualText text("text");
    MGroup group("group");
    auto* dead = new ISceneGNode("dead");
    // The handle has to be taken while the node is alive. After the delete the number is still a
    // known handle, but its object is gone, which differs from a number never given out.
    const uint32_t deadHandle = h(dead);
    delete dead;
    CountedPointer<IPalette> palette(new IPalette);
    // A valid handle of a different kind: the palette is registered as kPalette, and a native that
    // wants a node must not treat the pointer as one.
    const uint32_t paletteHandle = uint32_t(bridge().m_resources.getHandle(palette.get(), ScriptHandles::kPalette));
    const uint32_t rect = uint32_t(m_machine.myNewObj(nm("com.orrindal.Rect"), false, 0));
    ISceneGNode other("other");
    // Failure messages quote this path inside getNode(...), so setting it to a known text lets the
    // rows below compare whole messages.
    bridge().m_lastUnresolvedPath = "lost/path";

    const std::string testText = "Native method failed: test.Misuse.";
    const std::string nodeText = "Native method failed: com.orrindal.Node.";
    // One misuse: a label for the test output, the call, and the full text it must fail with.
    struct Row {
        const char* what;
        std::function<void()> run;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"a text node as a group", [&] { misuse("groupOf", h(&text)); }, testText + "groupOf(I)I, getNode(lost/path)?"},
        {"a Node method on a deleted node", [&] { node("isVisible", {deadHandle}); },
         nodeText + "isVisible(I)Z, getNode(lost/path)?"},
        {"setVisible on a deleted node", [&] { node("setVisible", {deadHandle, 1}); },
         nodeText + "setVisible(IZ)V, getNode(lost/path)?"},
        {"getNodeType on a deleted node", [&] { node("getNodeType", {deadHandle}); },
         nodeText + "getNodeType(I)I, getNode(lost/path)?"},
        {"a palette as a node", [&] { node("isVisible", {paletteHandle}); },
         nodeText + "isVisible(I)Z, getNode(lost/path)?"},
        {"a slot beyond the declaration", [&] { misuse("readsTooFar", 5); },
         testText + "readsTooFar(I)I, getNode(lost/path)?"},
        {"a Point2d for a Rect", [&] { misuse("wantsRect", point(1, 2)); },
         testText + "wantsRect(I)I, getNode(lost/path)?"},
        {"a Rect for a Point2d", [&] { node("convertPtToLocalW", {h(&group), rect, h(&other)}); },
         nodeText + "convertPtToLocalW(ILcom.orrindal.Point2d;I)Lcom.orrindal.Point2d;, getNode(lost/path)?"},
        {"a declaration that disagrees", [&] { node("setVisible", {h(&group), 0}, 1); },
         nodeText + "setVisible(IZ)V, getNode(lost/path)?"},
        {"a null String", [&] { node("rename", {h(&group), 0}); }, nodeText + "rename(ILkex.lang.String;)V, getNode(lost/path)?"},
        {"an int for a String", [&] { node("rename", {h(&group), uint32_t(rect)}); },
         nodeText + "rename(ILkex.lang.String;)V, getNode(lost/path)?"},
        {"receiver 0", [&] { node("isVisible", {0}); }, nodeText + "isVisible(I)Z, getNode(lost/path)?"},
        {"a handle never given out", [&] { node("isVisible", {99999}); }, nodeText + "isVisible(I)Z, getNode(lost/path)?"},
    };
    CapturedLog captured;
    // After each row the group is still visible and still called "group". Rows such as setVisible
    // with a disagreeing declaration and rename with a null String aim at this very group, so the
    // checks show that faults come before effects.
    for (const Row& row : rows) {
        EXPECT_EQ(failure(row.run), row.message) << row.what;
        EXPECT_TRUE(group.IsVisible()) << row.what;
        EXPECT_EQ(*group.GetName(), "group") << row.what;
    }
    // The three rows that use the deleted node log this reason. The palette and the text node each
    // add a reason of their own, which the next two lines count.
    EXPECT_GE(captured.linesWith("the handle's object was destroyed").size(), 3u);
    EXPECT_EQ(captured.linesWith("the handle names another kind of object").size(), 1u);
    EXPECT_EQ(captured.linesWith("the handle names a node of another class").size(), 1u);

    // The natives' own rules for handle 0 and handles never given out.
    EXPECT_EQ(one("getNodeType", {0}), 0u);
    EXPECT_EQ(one("getNodeType", {99999}), 0u);
    node("setVisible", {0, 0});
    EXPECT_EQ(failure([&] { node("activate", {0}); }), "activate failed on: lost/path");
    misuse("groupOf", h(&group));
    EXPECT_EQ(m_machine.m_stack[kBase], h(&group)) << "a group resolves as one";
}

// A window host whose camera shows the scene's content node; window, client and content stay at the identity,
// so canvas space is the content node's space.
class CameraNode : public ISceneGNode {
public:
    using ISceneGNode::ISceneGNode;
    // Differs from a plain node just in the type it reports, which lets it stand in the window
    // tree as a camera.
    tSceneNodeType GetType() const override { return 24; }
};

// Stands in for the running application. It offers a window, a client node and a camera target,
// and answers calls to script methods with nothing. It registers itself as the installed host, so
// one instance at a time should exist.
class WindowHost : public NodeRuntimeHost {
public:
    // The window takes the client and the client takes the camera, so the tree is complete before
    // the host is installed. The window member then owns both nodes, which need no delete of their
    // own.
    WindowHost() {
        m_window.InsertChild(m_client, -1);
        m_client->InsertChild(m_camera, -1);
        NodeRuntimeHost::install(this);
    }
    // Uninstalls before the window goes away, so that nobody reaches the destroyed host through
    // NodeRuntimeHost.
    ~WindowHost() override { NodeRuntimeHost::install(nullptr); }
    bool HasMethod(const QXString<char>*, const FileBase*) override { return false; }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const std::vector<IVariant>&, bool) override {
        return IVariant();
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    MGroup* GetWindow() override { return &m_window; }
    MGroup* GetWindowClientNode(MGroup*) override { return m_client; }
    // Gives a target for its own camera alone, and null until the fixture has set m_shows.
    ISceneGNode* GetCameraTarget(ISceneGNode* camera) override { return camera == m_camera ? m_shows : nullptr; }

    MGroup m_window{"W"};
    MGroup* m_client = new MGroup("K");
    CameraNode* m_camera = new CameraNode("Cam");
    // Not owned: the shown node belongs to the scene file.
    ISceneGNode* m_shows = nullptr;
};

// scene file > root (content) > a (joint) > b (joint) > leaf; root also holds `second`.
class NodeNatives : public BindingFixture {
protected:
    // Each node is inserted into its parent and from then on freed with it, so the fixture deletes
    // nothing. Deleting the file takes the whole tree along.
    void SetUp() override {
        BindingFixture::SetUp();
        m_file.InsertChild(m_root, -1);
        m_file.SetContentNode(m_root);
        m_host.m_shows = m_root;
        m_root->InsertChild(m_a, -1);
        m_root->InsertChild(m_second, -1);
        m_a->InsertChild(m_b, -1);
        m_b->InsertChild(m_leaf, -1);
        // These numbers appear again as jointA and jointB in the Cairo test, written as x, y,
        // angle, x scale, y scale. Change both places together.
        m_a->SetJointTranslation(10, 20, 0);
        m_a->SetJointRotation(0, 0, 30);
        m_a->SetJointScaling(2, 0.5f, 1);
        m_b->SetJointTranslation(-5, 3, 0);
        m_b->SetJointRotation(0, 0, -45);
        m_b->SetJointScaling(1, 3, 1);
    }
    ISceneGraphFactory m_factory; // registers the node classes and their property definitions
    // Declared after the factory and before the file, so on the way out the scene goes first, then
    // the host, then the factory that registered the classes.
    WindowHost m_host;
    FileBase m_file{"Scene"};
    MGroup* m_root = new MGroup("root");
    IJointNode* m_a = new IJointNode("a");
    IJointNode* m_b = new IJointNode("b");
    ISceneGNode* m_leaf = new ISceneGNode("leaf");
    ISceneGNode* m_second = new ISceneGNode("second");
};

TEST_F(NodeNatives, IdentityTreeAndState) {
    // Has no parent, and so shows the answers for a loose node: parent handle 0 and sibling order
    // -1.
    ISceneGNode lone("lone");
    EXPECT_EQ(text(one("name", {h(m_leaf)})), "leaf");
    EXPECT_EQ(one("getNodeType", {h(m_root)}), uint32_t(m_root->GetType()));
    EXPECT_EQ(one("getParent", {h(m_leaf)}), h(m_b));
    EXPECT_EQ(one("getParent", {h(&lone)}), 0u);
    // The joint a was inserted first, so this node has index 1; reorder then moves it to the
    // front.
    EXPECT_EQ(one("getSiblingOrder", {h(m_second)}), 1u);
    EXPECT_EQ(int32_t(one("getSiblingOrder", {h(&lone)})), -1);
    node("reorder", {h(m_second), 0});
    EXPECT_EQ(m_root->GetChildsIndex(m_second), 0);
    // Neither call has a result to check; the test is that a node without a parent can be
    // reordered and sent a message without a fault.
    node("reorder", {h(&lone), 3});
    node("sendMsg1", {h(&lone), str("hello"), 1, 2});
    EXPECT_EQ(text(one("getNodePath", {h(m_leaf)})), [&] {
        QXString<char> path;
        m_leaf->GetNodePath(path);
        return std::string(path);
    }());
    EXPECT_EQ(text(one("getRelativePath", {h(m_leaf), h(m_leaf)})), "");
    QXString<char> relative;
    m_leaf->GetRelativePath(relative, m_second);
    EXPECT_EQ(text(one("getRelativePath", {h(m_leaf), h(m_second)})), std::string(relative));
    // Hold counts outside a sequence.
    EXPECT_EQ(one("getHoldCount", {h(m_leaf)}), 0u);
    EXPECT_EQ(one("setHoldCount", {h(m_leaf), 7}), 0u);
    EXPECT_EQ(one("hasHoldCount", {h(m_leaf)}), 0u);
    // Flags.
    node("setVisible", {h(m_leaf), 0});
    EXPECT_EQ(one("isVisible", {h(m_leaf)}), 0u);
    node("enableInput", {h(m_leaf), 0});
    EXPECT_EQ(one("inputEnabled", {h(m_leaf)}), 0u);
    // The arguments after the node are the new value and whether to descend. Clearing on a with
    // descent reaches the leaf two levels down; setting it again without descent restores a and
    // leaves the leaf cleared.
    node("setSavable", {h(m_a), 0, 1});
    EXPECT_EQ(one("getSavable", {h(m_leaf)}), 0u) << "recursive";
    node("setSavable", {h(m_a), 1, 0});
    EXPECT_EQ(one("getSavable", {h(m_a)}), 1u);
    EXPECT_EQ(one("getSavable", {h(m_leaf)}), 0u);
    node("rename", {h(m_second), str("renamed")});
    EXPECT_EQ(*m_second->GetName(), "renamed");
    node("dump", {});
    // The tree hangs below a plain FileBase and holds no actor, scene or asset bag, so looking
    // upwards ends at handle 0 in each case.
    EXPECT_EQ(one("getEnclosingActor", {h(m_leaf)}), 0u);
    EXPECT_EQ(one("_getOwner", {h(m_leaf)}), 0u);
    EXPECT_EQ(one("getScene", {h(m_leaf)}), 0u);
    EXPECT_EQ(one("getAssetBag", {h(m_leaf)}), 0u);
}

TEST_F(NodeNatives, RuntimeVariables) {
    EXPECT_EQ(text(one("getFromVariableDict", {h(m_leaf), str("k")})), "");
    // Reading from a node without variables leaves it without any. Once the node has some, as
    // below, reading a missing key does add an entry, so a lookup can change the dictionary.
    EXPECT_EQ(m_leaf->GetRuntimeVariables()->size(), 0u) << "nothing added to a node without variables";
    node("setInVariableDict", {h(m_leaf), str("k"), str("v")});
    EXPECT_EQ(text(one("getFromVariableDict", {h(m_leaf), str("k")})), "v");
    EXPECT_EQ(text(one("getFromVariableDict", {h(m_leaf), str("missing")})), "");
    EXPECT_EQ(m_leaf->GetRuntimeVariables()->count("missing"), 1u) << "a missing key is added with a null value";
    CountedPointer<VDictionary> more(new VDictionary);
    (*more)["k"] = IVariant(QXString<char>("other"));
    (*more)["n"] = IVariant(QXString<char>("new"));
    const uint32_t dict = uint32_t(bridge().m_resources.getHandle(more.get(), ScriptHandles::kDictionary));
    // Merges instead of replacing: k keeps "v" although the passed dictionary says "other", and n
    // is added because the node lacks it.
    node("setNodeVariables", {h(m_leaf), dict});
    EXPECT_EQ(text(one("getFromVariableDict", {h(m_leaf), str("k")})), "v") << "a held key keeps its value";
    EXPECT_EQ(text(one("getFromVariableDict", {h(m_leaf), str("n")})), "new");
    EXPECT_NE(failure([&] { node("setNodeVariables", {h(m_leaf), h(m_a)}); }), "") << "a node is no dictionary";
}

TEST_F(NodeNatives, ToolCommandsAndMadeNodes) {
    // Tool and command must make exactly one "tool.command()" text.
    for (const char* tool : {"", "9a", "a.b", "x y"})
        EXPECT_NE(failure([&] { node("toolCommand", {0, str(tool), str("Run")}); }), "") << tool;
    // Each of these would make more than one call out of the combined text: "a(" would give
    // "Supervisor.a(()".
    for (const char* command : {"a.b", "a(", "b)"})
        EXPECT_NE(failure([&] { node("toolCommand", {0, str("Supervisor"), str(command)}); }), "") << command;
    // An empty failure text means that nothing was thrown, so this is the accepted counterpart of
    // the refused names above.
    EXPECT_EQ(failure([&] { node("toolCommand", {0, str("Supervisor"), str("RunFirstActivity")}); }), "");

    // Made nodes: the ones no group took die with the bridge (AddressSanitizer reports a leak otherwise).
    const uint32_t made = one("_createNode", {5, str("made")});
    ASSERT_NE(made, 0u);
    auto* madeNode = static_cast<ISceneGNode*>(bridge().m_resources.getPointer(int32_t(made)));
    EXPECT_EQ(*madeNode->GetName(), "made");
    EXPECT_EQ(one("getNodeType", {made}), 5u);
    // The copy starts without a parent. Until it is inserted below, it counts among the nodes the
    // bridge has to free.
    const uint32_t copy = one("Clone", {h(m_a)});
    ASSERT_NE(copy, 0u);
    auto* copied = static_cast<ISceneGNode*>(bridge().m_resources.getPointer(int32_t(copy)));
    EXPECT_EQ(one("getParent", {copy}), 0u);
    m_root->InsertChild(copied, -1); // the tree owns this one now
    EXPECT_EQ(one("Clone", {h(m_leaf)}), 0u) << "the base node class makes no copies";
    try {
        node("_createNode", {0, str("bad")});
        ADD_FAILURE() << "type 0 is refused";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 5120) << "the factory's exception reaches the script";
    }
}

TEST_F(NodeNatives, PinsAndProperties) {
    // Joins a descriptor's fields into one text: pin name, node specifier, direction, child path,
    // start path, property name. Empty paths leave adjacent bars, so a local pin reads
    // "vis|0|1|||Visible".
    const auto descriptor = [&](uint32_t object) {
        std::ostringstream out;
        const JReference& entry = m_machine.m_handles[object];
        out << bridge().getFieldString(entry, nm("m_name"), m_machine.m_handles) << "|"
            << bridge().getField(entry, nm("m_onNodeSpecifier")) << "|" << bridge().getField(entry, nm("m_IODir"))
            << "|" << bridge().getFieldString(entry, nm("m_childPath"), m_machine.m_handles) << "|"
            << bridge().getFieldString(entry, nm("m_dynStartPath"), m_machine.m_handles) << "|"
            << bridge().getFieldString(entry, nm("m_propName"), m_machine.m_handles);
        return out.str();
    };
    // The descriptor class must be loaded before the natives are asked for one; otherwise they
    // have no class to create.
    ASSERT_NE(load("com.orrindal.ExposedPropertyDescriptor"), nullptr);
    EXPECT_EQ(one("_getNumExposedProperties", {h(m_leaf)}), 0u);
    EXPECT_EQ(one("_exposesProperty", {h(m_leaf), str("Visible")}), 0u);
    EXPECT_EQ(descriptor(one("_getExposedPropertyDescriptor", {h(m_leaf), str("vis")})), "NO PIN NAME|0|0|||NO PROP NAME");

    // Specifier 0 stands for a pin on the node itself, 1 for one on a child and 2 for a dynamic
    // one, as the three expected texts in this test show.
    node("_exposeLocalProperty", {h(m_leaf), str("vis"), str("Visible"), 1});
    node("_exposeLocalProperty", {h(m_leaf), str("nothing"), str("NoSuchProperty"), 1});
    EXPECT_EQ(one("_getNumExposedProperties", {h(m_leaf)}), 1u) << "no definition, no pin";
    EXPECT_EQ(one("_exposesProperty", {h(m_leaf), str("vis")}), 1u);
    EXPECT_EQ(descriptor(one("_getExposedPropertyDescriptorIndex", {h(m_leaf), 0})), "vis|0|1|||Visible");
    // One pin is exposed, so index 0 is valid, 1 is just past the end, and -1 must not slip
    // through as a large unsigned number.
    for (uint32_t index : {1u, uint32_t(-1)})
        EXPECT_NE(failure([&] { node("_getExposedPropertyDescriptorIndex", {h(m_leaf), index}); }), "") << index;

    node("_exposeChildProperty", {h(m_a), str("bVis"), str("Visible"), str("b"), 2});
    EXPECT_EQ(descriptor(one("_getExposedPropertyDescriptor", {h(m_a), str("bVis")})), "bVis|1|2|b||Visible");
    // The requested direction 2 is kept in the low bits, and the child pin has 0x80 set besides:
    // 0x80 + 0x02 = 0x82.
    EXPECT_EQ(m_a->GetPinPackage()->GetPin(nm("bVis"))->m_flags, 0x82u);
    EXPECT_NE(failure([&] { node("_exposeChildProperty", {h(m_a), str("x"), str("Visible"), str("nobody"), 2}); }), "")
        << "the child must exist";
    // The start path follows the child path in the arguments. The leaf is not a direct child of a,
    // yet the pin is made; unlike in the call before, no missing child is reported.
    node("_exposeDynamicProperty", {h(m_root), str("dyn"), str("Visible"), str("leaf"), str("a"), 1});
    EXPECT_EQ(descriptor(one("_getExposedPropertyDescriptor", {h(m_root), str("dyn")})), "dyn|2|1|leaf|a|Visible");

    // Pin values through the exposed pin and the property's own name.
    node("setPinValueInt", {h(m_leaf), str("vis"), 0});
    EXPECT_FALSE(m_leaf->IsVisible());
    EXPECT_EQ(one("_getPropertyAsInt", {h(m_leaf), str("vis")}), 0u);
    node("setPinValue", {h(m_leaf), str("Visible"), str("1")});
    EXPECT_TRUE(m_leaf->IsVisible());
    EXPECT_EQ(one("_getPropertyAsBoolean", {h(m_leaf), str("Visible")}), 1u);
    // Reading an unknown name is no fault: it gives an empty text or 0, so a script cannot tell it
    // from a property holding that value.
    EXPECT_EQ(text(one("getPinValue", {h(m_leaf), str("nothing at all")})), "");
    EXPECT_EQ(text(one("getPinValueFlags", {h(m_leaf), str("nothing at all")})), "");
    EXPECT_EQ(one("_getPropertyAsInt", {h(m_leaf), str("nothing at all")}), 0u);
    const std::vector<uint32_t> wide = node("_getPropertyAsDouble", {h(m_leaf), str("Visible")});
    ASSERT_EQ(wide.size(), 2u) << "a double takes two slots";
    double value;
    // The first slot is the low word. For 1.0, whose bits are 0x3FF0000000000000, the slots are 0
    // and 0x3FF00000.
    const uint64_t both = uint64_t(wide[0]) | (uint64_t(wide[1]) << 32);
    std::memcpy(&value, &both, sizeof value);
    EXPECT_EQ(value, 1.0);

    // Receiver 0: each setter's own rule.
    CapturedLog captured;
    node("setPinValue", {0, str("Visible"), str("0")});
    node("setPinValueInt", {0, str("Visible"), 0});
    node("setPinValueFloat", {0, str("Visible"), bits(0)});
    const std::vector<std::string> lines = captured.linesWith("NULL Passed!");
    // Three calls but two lines: one of the setters accepts receiver 0 without logging, and none
    // of them throws.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("setPinValue"), std::string::npos);
}

TEST_F(NodeNatives, VariantsOfProperties) {
    const uint32_t variant = one("_getProperty", {h(m_leaf), str("Visible")});
    // Points at the very variant behind the handle, so assigning through held changes what the
    // next native call with that handle sees.
    auto* held = static_cast<IVariant*>(bridge().m_resources.getPointer<ScriptHandles::kVariant>(int32_t(variant)));
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->toBool());
    auto* nothing = static_cast<IVariant*>(
        bridge().m_resources.getPointer<ScriptHandles::kVariant>(int32_t(one("_getProperty", {h(m_leaf), str("Nope")}))));
    // An unknown property gives a handle to a null variant, not handle 0, so the result can be
    // passed on without a check.
    ASSERT_NE(nothing, nullptr);
    EXPECT_TRUE(nothing->isNull());

    *held = IVariant(0);
    node("_setProperty", {h(m_leaf), str("Visible"), variant});
    EXPECT_FALSE(m_leaf->IsVisible());
    // A script object reference to a node becomes the node's pointer, in the Variant itself.
    held->setKexRef(int32_t(h(m_second)));
    // The pin does not exist, which shows that the reference is converted before the property is
    // looked up. The script's variant is changed even though nothing is set.
    node("_setProperty", {h(m_leaf), str("NoSuchPin"), variant});
    EXPECT_EQ(held->type(), IVariant::kPointer);
    EXPECT_EQ(held->toIPtr(), static_cast<void*>(m_second));
    // Through a node-valued property the integer is taken as a handle.
    const _data_member_info* nodeProp = IClassDescription::GetPropertyInfoById(6);
    ASSERT_NE(nodeProp, nullptr);
    node("_exposeLocalProperty", {h(m_leaf), str("target"), str(std::string(*nodeProp->name)), 3});
    *held = IVariant(int(h(m_a)));
    // The same integer would stay a number for an ordinary property; here it is resolved through
    // the handle table, and the variant ends up holding the joint's pointer.
    node("_setProperty", {h(m_leaf), str("target"), variant});
    EXPECT_EQ(held->toIPtr(), static_cast<void*>(m_a));
    EXPECT_NE(failure([&] { node("_setProperty", {h(m_leaf), str("Visible"), h(m_a)}); }), "") << "a node is no Variant";
}

TEST_F(NodeNatives, PropertiesSizesAndWarpPoints) {
    EXPECT_EQ(one("getProp", {h(m_leaf), str("NoClassDefinesThis")}), 0u) << "null";
    node("setProp", {h(m_leaf), str("Visible"), str("0")});
    EXPECT_FALSE(m_leaf->IsVisible()) << "the text converted by the property's own conversion";
    EXPECT_EQ(text(one("getProp", {h(m_leaf), str("Visible")})), "false") << "the text of the boolean value";
    {
        CapturedLog captured;
        node("setProp", {0, str("Visible"), str("1")});
        EXPECT_EQ(captured.linesWith("Node.setProp FAILED, NULL Pointer on scene graph node.").size(), 1u);
    }
    EXPECT_FALSE(m_leaf->IsVisible());
    EXPECT_EQ(one("getWidth", {h(m_leaf)}), 0u) << "no Dims property";
    EXPECT_EQ(one("getHeight", {h(m_leaf)}), 0u);

    // Warp points: corners 0 to 3 of a node with an envelope; others, and nodes without one, change nothing.
    auto* image = new IVisualImage("image");
    m_root->InsertChild(image, -1);
    // After the node and the corner number come x, y, z and the texture coordinates u and v. Five
    // different values make a mixed-up argument show.
    node("_warpPointTexture", {h(image), 2, bits(5), bits(6), bits(0.5f), bits(0.25f), bits(0.75f)});
    const uint32_t corner = one("_getWarpPoint", {h(image), 2});
    EXPECT_EQ(fieldF(corner, "x"), 5.0f);
    EXPECT_EQ(fieldF(corner, "y"), 6.0f);
    EXPECT_EQ(fieldF(corner, "z"), 0.5f);
    EXPECT_EQ(fieldF(corner, "u"), 0.25f);
    EXPECT_EQ(fieldF(corner, "v"), 0.75f);
    // 4 is one past the last corner and -1 lies below the first. Writing there does nothing, and
    // reading gives a fresh point with x at zero.
    for (uint32_t bad : {4u, uint32_t(-1)}) {
        node("_warpPoint", {h(image), bad, bits(9), bits(9), bits(9)});
        const uint32_t unfilled = one("_getWarpPoint", {h(image), bad});
        ASSERT_NE(unfilled, 0u) << "a new TexturedPoint";
        EXPECT_EQ(fieldF(unfilled, "x"), 0.0f);
    }
    // Corner 2 still has its 5, so the refused writes of 9 did not land on a neighbouring corner.
    EXPECT_EQ(fieldF(one("_getWarpPoint", {h(image), 2}), "x"), 5.0f);
    // The leaf has no envelope; these calls pass if they return without a fault.
    node("_warpPoint", {h(m_leaf), 0, bits(1), bits(1), bits(1)});
    node("_warpResetPoints", {h(m_leaf)});

    // A location property carried into another node's space.
    EXPECT_NE(failure([&] { node("_getPropertyAsPointTransformed", {h(m_leaf), str("Location"), 0, 0}); }), "")
        << "into the outer space of no node";
    // An unknown property gives a point at the origin instead of null, even though a target node
    // is named.
    const uint32_t none = one("_getPropertyAsPointTransformed", {h(m_leaf), str("NoSuchThing"), h(m_second), 0});
    EXPECT_EQ(fieldF(none, "x"), 0.0f);
    EXPECT_EQ(fieldF(none, "y"), 0.0f);
}

// A node that notes the action requests it gets.
class Listener : public ISceneGNode {
public:
    using ISceneGNode::ISceneGNode;
    // Keeps the request's name and both values as one text, so a test can compare everything
    // heard, in order, with a single list.
    void OnActionRequest(IActionRequest& request) override {
        m_heard.push_back(std::string(request.m_name) + " " + std::to_string(request.m_value1) + " " +
                          std::to_string(request.m_value2));
    }
    std::vector<std::string> m_heard;
};

// Runs the animators by hand through the scene's list, with times chosen by the test, so nothing
// depends on a clock.
TEST_F(NodeNatives, NumericAnimatorsReportTheirEnd) {
    IScene scene;
    auto* listener = new Listener("listener");
    scene.InsertChild(listener, -1);
    // Animates Visible from a fixed set of values; just the target, the id to report and the owner
    // vary between calls.
    const auto animate = [&](uint32_t target, int32_t id, uint32_t owner) {
        node("_addNumericAnimator", {target, str("Visible"), bits(0), bits(1), bits(1.0f), 0, uint32_t(id), bits(0),
                                     owner});
    };
    node("_exposeLocalProperty", {h(listener), str("Visible"), str("Visible"), 3});
    animate(h(listener), 7, 0);
    animate(h(listener), 0, 0);
    EXPECT_EQ(scene.GetAnimatorList().size(), 2u);
    // The times run past the end of both animators. The one with id 7 reports itself once, not
    // again on the later updates.
    for (float now : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f})
        scene.GetAnimatorList().Update(now);
    EXPECT_EQ(listener->m_heard, (std::vector<std::string>{"_animator_finished 7 0"})) << "id 0 sends nothing";

    // Receiver 0 is reported; a node outside a scene starts nothing.
    CapturedLog captured;
    animate(0, 3, 0);
    EXPECT_EQ(captured.linesWith("NULL Passed!").size(), 1u);
    animate(h(m_leaf), 3, h(listener));
    // The owner is in the scene, but the target leaf is not, so nothing is added. The zero also
    // shows that the two finished animators have left the list.
    EXPECT_EQ(scene.GetAnimatorList().size(), 0u);
}

TEST_F(NodeNatives, PointConversionsAgreeWithCairo) {
    const std::string reference = testsupport::dataPath("Interp/point_transform_reference.py");
    const char* jointA = "10,20,30,2,0.5";
    const char* jointB = "-5,3,-45,1,3";
    const std::vector<std::pair<float, float>> points = {{0, 0}, {1, 2}, {-7.5f, 3.25f}, {100, -40}};
    // Runs the reference script on a chain of joints and the test points. Per point it reads four
    // numbers: the point carried out of the chain, then the same point carried into it.
    const auto cairo = [&](std::vector<std::string> chain) {
        std::vector<std::string> args = {"/usr/bin/python3", reference};
        args.insert(args.end(), chain.begin(), chain.end());
        // The six decimals of to_string hold these points exactly, so the script works on the same
        // input as the natives.
        for (const auto& [x, y] : points)
            args.push_back(std::to_string(x) + "," + std::to_string(y));
        std::istringstream out(testsupport::runProgram(args));
        std::vector<std::pair<float, float>> forward, inverse;
        for (size_t i = 0; i < points.size(); ++i) {
            float fx, fy, ix, iy;
            out >> fx >> fy >> ix >> iy;
            forward.emplace_back(fx, fy);
            inverse.emplace_back(ix, iy);
        }
        return std::make_pair(forward, inverse);
    };
    // The outer space of b is the inner space of a, hence a chain with a alone; the inner space of
    // b adds b's own transform.
    const auto outer = cairo({jointA});
    const auto inner = cairo({jointA, jointB});
    // The tolerance is 1e-5 for values up to 1 and grows with larger ones: for 200 it is 0.002,
    // since float precision is relative. A null handle ends this one check, not the loop around
    // it.
    const auto check = [&](uint32_t object, std::pair<float, float> want, const std::string& what) {
        ASSERT_NE(object, 0u) << what;
        EXPECT_NEAR(fieldF(object, "x"), want.first, 1e-5 * std::max(1.0f, std::fabs(want.first))) << what;
        EXPECT_NEAR(fieldF(object, "y"), want.second, 1e-5 * std::max(1.0f, std::fabs(want.second))) << what;
    };
    for (size_t i = 0; i < points.size(); ++i) {
        const uint32_t x = bits(points[i].first), y = bits(points[i].second);
        const std::string at = " at point " + std::to_string(i);
        // The last argument chooses the space the point is given in: 1 for the inner space of b, 0
        // for its outer space. The two calls therefore need different references.
        check(one("_convertToCanvasFromNode", {h(m_b), x, y, 1}), inner.first[i], "inner to canvas" + at);
        check(one("_convertToCanvasFromNode", {h(m_b), x, y, 0}), outer.first[i], "outer to canvas" + at);
        check(one("_convertFromCanvasToChildOf", {h(m_b), x, y}), inner.second[i], "canvas to inner" + at);
        check(one("convertFromCanvasToLocalW", {h(m_b), x, y}), outer.second[i], "canvas to outer" + at);
        // The leaf's outer space is b's inner space; root's outer space is canvas space.
        check(one("convertPtToLocalW", {h(m_leaf), point(points[i].first, points[i].second), h(m_second)}),
              inner.first[i], "leaf to a sibling of a" + at);
        check(one("convertPtToLocalWExt", {h(m_leaf), point(points[i].first, points[i].second), h(m_b), 1}),
              points[i], "leaf to its parent's inner space" + at);
    }
    // The point is valid here, so the null comes from the missing target; in the next line the
    // point is null as well, and that still raises no fault.
    EXPECT_EQ(one("convertPtToLocalW", {h(m_leaf), point(1, 2), 0}), 0u) << "no other node: null";
    EXPECT_EQ(one("convertPtToLocalW", {h(m_leaf), 0, 0}), 0u) << "checked before the point is read";
    ISceneGNode lone("lone");
    // With no scene above it the node has no coordinates to convert, and the result is a real
    // point at the origin, not null.
    check(one("convertToSceneCoords", {h(&lone)}), {0, 0}, "a node outside any scene");
}

} // namespace scenebindingstest
