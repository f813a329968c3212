// The listener node (script flags, the event handlers and their rules, commands, messages, cursor and focus),
// the method node (activation calls, old files' names) and the bare behaviour node.
#include <set>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Behaviours/ABehaviorNode.h"
#include "AppFramework/Framework/Behaviours/IListenerNode.h"
#include "AppFramework/Framework/Behaviours/IMethod.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"

namespace behaviournodestest {

using runtimefakes::makeLoadedScene;

// A script host that knows a set of method names (when the scene has a script object) and records calls as
// "<method>/<number of values>".
class ScriptHost : public NodeRuntimeHost {
public:
    // Installing the host routes the nodes' script calls here; the destructor uninstalls it so
    // that no pointer to a destroyed host remains.
    ScriptHost() { install(this); }
    ~ScriptHost() override { install(nullptr); }
    // Without a script object the answer is false whatever m_methods holds. A null file or one
    // that is not a scene graph fails the cast and also gives false.
    bool HasMethod(const QXString<char>* name, const FileBase* scene) override {
        const auto* graph = dynamic_cast<const ISceneGraph*>(scene);
        return graph != nullptr && graph->GetScriptObject() != 0 && m_methods.count(name->c_str()) != 0;
    }
    // This overload carries a single value, hence the fixed "/1"; the vector overload below writes
    // the real count, such as "Over/4" for four values.
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const char*, IVariant, bool) override {
        m_calls.push_back(std::string(name->c_str()) + "/1");
        return m_result;
    }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const std::vector<IVariant>& values,
                          bool) override {
        m_calls.push_back(std::string(name->c_str()) + "/" + std::to_string(values.size()));
        return m_result;
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    // Swapping empties the record, so the next check sees just the calls made after this one.
    // Tests also call it to discard calls they do not care about.
    std::vector<std::string> take() {
        std::vector<std::string> calls;
        calls.swap(m_calls);
        return calls;
    }
    std::set<std::string> m_methods;
    std::vector<std::string> m_calls;
    // Every recorded call returns this value, so a test changes it to play a handler that refuses
    // or that answers with a number.
    IVariant m_result{true};
};

// A parent component with a settable canvas rectangle.
class Parent : public MGroup {
public:
    Parent() : MGroup("Parent") {}
    // Writes the inherited rectangle directly, so tests get exact bounds without running a layout.
    void SetCanvasRect(const tRect<int>& rect) { m_canvasRect = rect; }
};

class Listener : public ::testing::Test {
protected:
    // Builds scene, parent and listener as a chain, with the parent's rectangle at (10, 10, 50,
    // 50). Tests use (20, 20) as a point inside it and (5, 5) as one outside.
    Listener() {
        m_scene = makeLoadedScene(m_runtime, "Lesson");
        m_parent = new Parent();
        m_parent->SetCanvasRect(tRect<int>(10, 10, 50, 50));
        m_scene->GetContentGroup()->InsertChild(m_parent, -1);
        m_listener = new IListenerNode("Listener");
        m_parent->InsertChild(m_listener, -1);
        m_listener->setFileBaseLink(m_scene);
        // The names stand in the order of the Handler values. The loop reads kHandlerCount
        // entries, so a handler added to the enum needs a name at the matching place here, or the
        // loop reads past the array.
        const char* names[] = {"Msg", "Cmd", "Cursor", "Focus", "Event", "Button", "Enter", "Leave", "Over"};
        for (size_t i = 0; i < IListenerNode::kHandlerCount; ++i)
            m_listener->SetHandlerName(IListenerNode::Handler(i), QXString<char>(names[i]));
    }
    // The body runs before the members are destroyed, so the runtime and the script host still
    // exist while the scenes are purged.
    ~Listener() override {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
    }
    // The event lives on the stack and is handed over just for the call. Its subtype is the mouse
    // even when the key stands for a keyboard key.
    bool offer(tEventType type, tKey key, int x, int y) {
        IEvent event(type, IEvent::kSubtypeMouse, key, 0, false, x, y);
        return m_listener->HandleEvent(&event);
    }

    runtimefakes::RecordingMachine m_machine;
    runtimefakes::TestRuntime m_runtime;
    ScriptHost m_host;
    IScene* m_scene = nullptr;
    Parent* m_parent = nullptr;
    IListenerNode* m_listener = nullptr;
};

// No method names are registered, so HasMethod answers false throughout; the flags are set
// regardless because there is no script object to ask. Focus is the exception: its change is
// accepted without a script call, which is why the record holds no "Focus" entry.
TEST_F(Listener, FlagsWithoutAScriptObjectAttemptEveryHandlerButFocus) {
    EXPECT_EQ(m_listener->GetScriptFlags(), 0u); // never activated: no handler is called
    EXPECT_FALSE(offer(IEvent::kBrowseOver, 0, 20, 20));
    EXPECT_TRUE(m_host.take().empty());

    m_listener->onActiveTraversal(true);
    EXPECT_EQ(m_listener->GetScriptFlags(), ~IListenerNode::kHasFocusChange);
    EXPECT_TRUE(offer(IEvent::kBrowseOver, 0, 20, 20));
    EXPECT_TRUE(m_listener->OnBehaviorFocusChange(true));
    // The general event handler runs first, then the one for the event's type.
    EXPECT_EQ(m_host.take(), (std::vector<std::string>{"Event/2", "Over/4"}));
}

TEST_F(Listener, FlagsWithAScriptObjectFollowItsMethods) {
    m_scene->ActivateScene(true);
    ASSERT_NE(m_scene->GetScriptObject(), 0);
    m_host.m_methods = {"Focus", "Cursor"};
    // The flags are worked out on activation. The node is switched off and on again after
    // m_methods is filled, so that they reflect the new names.
    m_listener->onActiveTraversal(false);
    m_listener->onActiveTraversal(true);
    const uint32_t flags = m_listener->GetScriptFlags();
    EXPECT_TRUE(flags & IListenerNode::kHasFocusChange);
    EXPECT_TRUE(flags & IListenerNode::kHasSetCursor);
    // The command flag is set although "Cmd" is not among the known methods.
    EXPECT_TRUE(flags & IListenerNode::kHandlesCommands);
    EXPECT_FALSE(flags & IListenerNode::kHasBrowseOver);
    EXPECT_FALSE(flags & IListenerNode::kHasMessage);
    EXPECT_FALSE(flags & IListenerNode::kHasEvent);
    // Drops whatever activation recorded, so that the final comparison covers the calls below.
    m_host.take();

    // Neither the general nor the browse-over flag is set, so the event is refused without a
    // script call.
    EXPECT_FALSE(offer(IEvent::kBrowseOver, 0, 20, 20));
    m_host.m_result = IVariant(false);
    EXPECT_FALSE(m_listener->OnBehaviorFocusChange(true));
    m_host.m_result = IVariant(7);
    // The script's number is passed on as the cursor, while the focus answer above follows the
    // script's false.
    EXPECT_EQ(m_listener->OnBehaviorSetCursor(), 7);
    IActionRequest request;
    request.m_name = "Hello";
    m_listener->OnActionRequest(request); // no message handler
    EXPECT_EQ(m_host.take(), (std::vector<std::string>{"Focus/2", "Cursor/3"}));
}

TEST_F(Listener, KeysOutsideTheParentReachTheButtonHandlerOnlyWithKeyboardFocus) {
    m_listener->onActiveTraversal(true);
    struct Case {
        tKey key;
        int x, y;
        bool called;
    };
    // The rectangle includes its left and top edges and excludes the right and bottom ones: (10,
    // 10) is inside, x = 50 or y = 50 is outside.
    const Case cases[] = {
        {65, 20, 20, true}, {65, 10, 10, true}, {65, 50, 20, false}, {65, 20, 50, false},
        {65, 5, 5, false},  {1, 5, 5, true}, // the left button is never held to the rectangle
    };
    for (const Case& c : cases) {
        m_host.take();
        const bool taken = offer(IEvent::kButtonPressed, c.key, c.x, c.y);
        const std::vector<std::string> calls = m_host.take();
        EXPECT_EQ(taken, c.called) << c.key << " at " << c.x << "," << c.y;
        // Counts the button handler alone, because the record can also hold the general handler's
        // call.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Button/4"), c.called ? 1 : 0) << c.x << "," << c.y;
    }
    // With the focus on the parent, key 65 at (5, 5) is taken, the same input that the table
    // expects to be refused.
    m_runtime.SetKeyboardFocus(m_parent);
    EXPECT_TRUE(offer(IEvent::kButtonPressed, 65, 5, 5));
    // Clears the focus before teardown purges the scene that holds the parent.
    m_runtime.SetKeyboardFocus(nullptr);
}

TEST_F(Listener, EventTypesChooseTheirHandler) {
    m_listener->onActiveTraversal(true);
    // The same-actor variants share the handlers of the plain enter and leave events, and both a
    // typed character and a multi-click release go to the button handler.
    const std::pair<tEventType, const char*> cases[] = {
        {IEvent::kBrowseEnter, "Enter/4"},   {IEvent::kBrowseEnterSameActor, "Enter/4"},
        {IEvent::kBrowseLeave, "Leave/4"},   {IEvent::kBrowseLeaveSameActor, "Leave/4"},
        {IEvent::kKeyboardChar, "Button/4"}, {IEvent::kMultiClickReleased, "Button/4"},
    };
    for (const auto& [type, handler] : cases) {
        m_host.take();
        EXPECT_TRUE(offer(type, 1, 20, 20)) << type;
        EXPECT_EQ(m_host.take(), (std::vector<std::string>{"Event/2", handler})) << type;
    }
    // A scroll event is taken only when the event handler says so.
    m_host.m_result = IVariant(false);
    EXPECT_FALSE(offer(IEvent::kScrollWheel, 0, 20, 20));
    m_host.m_result = IVariant(true);
    // The result follows m_result both ways, so it is the script's answer that decides, not the
    // event type alone.
    EXPECT_TRUE(offer(IEvent::kScrollWheel, 0, 20, 20));
    // A node without input takes nothing.
    m_listener->SetInputEnabled(false);
    m_host.take();
    EXPECT_FALSE(offer(IEvent::kBrowseEnter, 0, 20, 20));
    EXPECT_TRUE(m_host.take().empty());
}

// The request is sent twice but "Msg/5" appears once, as the second one arrives with input
// disabled. The command's record, "Cmd/4", comes from the call made while input was still on.
TEST_F(Listener, CommandsAndMessagesAndInterfaces) {
    m_listener->onActiveTraversal(true);
    ICommandSGRoutedRequest command("Next;fast", m_parent);
    EXPECT_TRUE(m_listener->OnCommand(command));
    IActionRequest request;
    request.m_name = "Hello";
    m_listener->OnActionRequest(request);
    m_listener->SetInputEnabled(false);
    m_listener->OnActionRequest(request); // only while the node takes input
    EXPECT_EQ(m_host.take(), (std::vector<std::string>{"Cmd/4", "Msg/5"}));

    void* part = nullptr;
    ASSERT_EQ(m_listener->GetInterface(ACommandProcessor::kInterfaceId, &part), 0);
    // The cast matters: with several base classes a base part can lie at another address than the
    // node, and the interface must hand out that part's own address.
    EXPECT_EQ(part, static_cast<ACommandProcessor*>(m_listener));
    ASSERT_EQ(m_listener->GetInterface(MBehavior::kInterfaceId, &part), 0);
    EXPECT_EQ(part, static_cast<MBehavior*>(m_listener));
    // GetInterface returns 0 on success; an id the node does not offer gives a non-zero result.
    EXPECT_NE(m_listener->GetInterface(4, &part), 0);
}

TEST_F(Listener, OldFilesImplyHandlerNamesAndCopiesKeepThem) {
    m_listener->SetResID(5, m_scene);
    // 0x9003F is one below 0x90040, the version used further down, so the two Fixup calls test
    // both sides of the limit. On the old side the names set by the fixture are replaced.
    m_scene->SetFormatVersion(0x9003F);
    m_listener->Fixup(m_scene);
    EXPECT_EQ(m_listener->GetHandlerName(IListenerNode::kOnButton), QXString<char>("MFOnButton"));
    EXPECT_EQ(m_listener->GetHandlerName(IListenerNode::kOnBrowseOver), QXString<char>("MFOnBrowseOver"));
    // Clone returns a new node that the test must free, hence the unique_ptr.
    std::unique_ptr<ISceneGNode> copy(m_listener->Clone());
    EXPECT_EQ(static_cast<IListenerNode&>(*copy).GetHandlerName(IListenerNode::kOnMessage),
              QXString<char>("MFOnMessage"));
    // Newer files keep the names.
    m_listener->SetHandlerName(IListenerNode::kOnButton, QXString<char>("Pressed"));
    m_scene->SetFormatVersion(0x90040);
    m_listener->Fixup(m_scene);
    EXPECT_EQ(m_listener->GetHandlerName(IListenerNode::kOnButton), QXString<char>("Pressed"));
    // The map-based members round-trip.
    VDictionary members;
    m_listener->OnWriteMapBasedMembers(members);
    // A fresh node has none of the fixture's names, so "Pressed" can reach it through the
    // dictionary alone.
    IListenerNode read;
    read.OnReadMapBasedMembers(members);
    EXPECT_EQ(read.GetHandlerName(IListenerNode::kOnButton), QXString<char>("Pressed"));
}

// In an old file the activation handler gets the bare name "MF", while the deactivation handler
// gets a suffix. Both calls pass one value.
TEST_F(Listener, MethodNodeCallsItsHandlersOnlyInAnActivatedFile) {
    auto* method = new IMethod("Method");
    m_scene->GetContentGroup()->InsertChild(method, -1);
    method->SetResID(5, m_scene);
    m_scene->SetFormatVersion(0x90030);
    method->Fixup(m_scene);
    EXPECT_EQ(method->GetHandlerName(IMethod::kOnActivate), QXString<char>("MF"));
    EXPECT_EQ(method->GetHandlerName(IMethod::kOnDeactivate), QXString<char>("MFOnDeactivate"));

    // The same pair of traversals runs twice, first with the file inactive and then active. The
    // empty record in between shows that the file's state, not the node's, holds the calls back.
    m_scene->SetActivated(false);
    method->onActiveTraversal(true);
    method->onActiveTraversal(false);
    EXPECT_TRUE(m_host.take().empty());
    m_scene->SetActivated(true);
    method->onActiveTraversal(true);
    method->onActiveTraversal(false);
    EXPECT_EQ(m_host.take(), (std::vector<std::string>{"MF/1", "MFOnDeactivate/1"}));
    m_scene->SetActivated(false);
}

// The defaults are neutral: cursor 0 expresses no choice, focus changes are accepted in both
// directions, and commands are left unhandled.
TEST(BehaviourNode, BareNodeHasNoPreferences) {
    ABehaviorNode node;
    void* part = nullptr;
    ASSERT_EQ(node.GetInterface(MBehavior::kInterfaceId, &part), 0);
    // The cast from void* is valid because GetInterface stored an MBehavior pointer for this id;
    // casting to another type would misread the address.
    auto* behaviour = static_cast<MBehavior*>(part);
    ICommandSGRoutedRequest request("Anything", nullptr);
    EXPECT_EQ(behaviour->OnBehaviorSetCursor(), 0);
    EXPECT_TRUE(behaviour->OnBehaviorFocusChange(true));
    EXPECT_TRUE(behaviour->OnBehaviorFocusChange(false));
    EXPECT_FALSE(behaviour->OnBehaviorCommandReq(request));
    EXPECT_EQ(node.GetType(), 41);
}

TEST(BehaviourNode, FactoryMakesTheThreeClasses) {
    // No ScriptHost is made in this test, so the factory comes from whatever host installed()
    // returns without one.
    ISceneGraphFactory& factory = NodeRuntimeHost::installed().GetNodeFactory();
    for (const tSceneNodeType type : {41, 65, 82}) {
        std::unique_ptr<ISceneGNode> node(factory.CreateNode(type, "made"));
        // Stops the test on a null node, since the next line dereferences it.
        ASSERT_NE(node, nullptr) << type;
        EXPECT_EQ(node->GetType(), type);
    }
}

} // namespace behaviournodestest
