// The natives' support routines: inserting a node twice (the second reported and refused), insertion and
// removal through a scene's commands and directly outside one, pin connections to script Connection objects
// and back, an object of another class refused, descriptors of a pin and of no pin, controllers by path, and
// the grid rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IDataTable.h"
#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Utils/Table2d.h"
#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Values/IException.h"

namespace nativesupporttest {

// Exercises the routines that natives lean on, calling them straight on the interpreter's native
// bridge instead of through script code. The fixture fills a class store, starts an interpreter
// over it, and reads fields back out of script objects by handle, so a test can compare what a
// conversion wrote with the runtime object it came from. Names are looked up through UniqueString
// before they reach the bridge. Ownership of nodes moves with insertion and removal, so the order
// of those calls matters. The controller and grid tests use no interpreter and stand outside the
// fixture.
const QXString<char>* nm(const char* text) {
    return UniqueString::Get(text);
}

class NativeSupport : public ::testing::Test {
protected:
    // The store is filled before InitInterpreter, and the two classes the conversions write to are
    // instantiated last. A failed ASSERT here keeps the test body from running, so the tests can
    // rely on a started machine.
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        m_store.addClass("com.orrindal.Connection");
        m_store.addClass("com.orrindal.ExposedPropertyDescriptor");
        m_store.addClass("oracle.Shape");
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
        // The script side has these classes loaded (with what they use) by the time the natives run.
        ASSERT_NE(m_machine.NewObj(nm("com.orrindal.Connection"), false, IVariant()), 0);
        ASSERT_NE(m_machine.NewObj(nm("com.orrindal.ExposedPropertyDescriptor"), false, IVariant()), 0);
    }
    NativeInterface& bridge() { return *m_machine.m_native; }
    // The object argument indexes the handle table directly, which is why tests assert that a
    // conversion gave a nonzero handle before they read its fields.
    QXString<char> text(int object, const char* field) {
        return bridge().getFieldString(m_machine.m_handles[object], nm(field), m_machine.m_handles);
    }
    // Gives the raw 32-bit slot of the field, so it suits int and flag fields; strings go through
    // text.
    uint32_t word(int object, const char* field) {
        return bridge().getField(m_machine.m_handles[object], nm(field));
    }

    // Declared before the machine, so the class store is set up first and is still there while the
    // interpreter is being destroyed.
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

// The groups live on the stack and the nodes on the heap: a node belongs to the group holding it.
// Index -1 appends on insertion.
TEST_F(NativeSupport, InsertingANodeThatHasAParentIsReportedAndRefused) {
    MGroup first("First"), second("Second");
    auto* node = new MGroup("Node");
    node->InsertChild(new MGroup("Inner"), -1);
    ASSERT_TRUE(first.InsertChild(node, -1));
    CapturedLog captured;
    EXPECT_FALSE(bridge().insertNode(&second, node, -1, false));
    EXPECT_EQ(
        captured
            .linesWith("The node you are trying to insert is already in the Scene.  You must remove the "
                       "node from its current location before you can insert it")
            .size(),
        1u);
    // The false keeps the node alive after it leaves the first group; the lines below go on using
    // it.
    ASSERT_TRUE(first.RemoveChild(node, false));
    EXPECT_TRUE(bridge().insertNode(&second, node, -1, false));
    EXPECT_EQ(node->GetParent(), &second);
    EXPECT_FALSE(node->IsSaveable());
    EXPECT_FALSE(node->GetNthChild(0)->IsSaveable()) << "descendants are not saved either";
    // Outside a scene removal deletes directly; an index outside the group is refused.
    EXPECT_FALSE(bridge().removeNode(&second, 1));
    // With one child, 0 is the sole valid index: 1 is one past the end, and -1, which appends on
    // insertion, has no such meaning for removal.
    EXPECT_FALSE(bridge().removeNode(&second, -1));
    EXPECT_TRUE(bridge().removeNode(&second, 0));
    EXPECT_EQ(second.GetNumChildren(), 0);
}

// The manager is given the scene before the content group is filled. After the removal just the
// child count is checked, since the node itself may no longer be touched.
TEST_F(NativeSupport, InASceneInsertionAndRemovalGoThroughItsCommands) {
    ISceneGraphFactory factory;
    ISceneGraph scene("Scene");
    ISGMgr manager(&factory);
    manager.SetSceneGraph(&scene);
    auto* content = new MGroup("Content");
    scene.InsertChild(content, -1);
    auto* node = new MGroup("Node");
    EXPECT_TRUE(bridge().insertNode(content, node, 0, false));
    EXPECT_EQ(node->GetParent(), content);
    EXPECT_TRUE(bridge().removeNode(content, 0));
    EXPECT_EQ(content->GetNumChildren(), 0);
    // Detaches the scene while both objects still exist; the locals then go in reverse order,
    // manager, scene, factory.
    manager.SetSceneGraph(nullptr);
}

TEST_F(NativeSupport, ConnectionsRoundTripThroughScriptObjects) {
    IPinConnectionLink link;
    link.SetOutput("Ball", "Location");
    // The target has an empty node name and is identified by the code set on the next line
    // instead, so the test covers both ways of naming an end: "Ball" by name, "G Hero" by code.
    link.SetInput("", "Mouth");
    link.ToCode("G Hero");
    // Two flags together show that the whole flag word is carried over, not a single bit.
    link.m_connFlags = IPinConnectionLink::kTwoWay | IPinConnectionLink::kSendOnConnect;
    link.m_scaleBy = 2.5f;
    link.m_offsetBy = -1.0f;
    link.m_expression = "x*2";
    link.m_formatSpecifier = "%d";
    const int object = bridge().runtimeConnectionToKex(&link, m_machine.m_handles);
    ASSERT_NE(object, 0);
    EXPECT_EQ(text(object, "m_fromNodeName"), "Ball");
    EXPECT_EQ(text(object, "m_fromPinPropName"), "Location");
    EXPECT_EQ(text(object, "m_toNodeCode"), "G Hero");
    EXPECT_EQ(text(object, "m_toNodeName"), "");
    EXPECT_EQ(text(object, "m_toPinPropName"), "Mouth");
    EXPECT_EQ(text(object, "m_expression"), "x*2");
    EXPECT_EQ(word(object, "m_connFlags"), link.m_connFlags);

    // The script changes the format; converting back keeps the script's (a round trip loses nothing).
    bridge().putFieldString(object, nm("m_formatSpecifier"), "%x", m_machine.m_handles);
    // The converted link is a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<IPinConnectionLink> back(
        bridge().kexConnectionToRuntime(m_machine.m_handles[object], m_machine.m_handles));
    EXPECT_EQ(back->m_toNodeCode, "G Hero");
    // An empty name may come back as a null pointer or as an empty string, so users of a converted
    // link must check the pointer before reading it.
    EXPECT_TRUE(back->m_toNodeName == nullptr || back->m_toNodeName->empty());
    EXPECT_EQ(*back->m_fromNodeName, "Ball");
    EXPECT_EQ(*back->m_toPinPropName, "Mouth");
    EXPECT_EQ(back->m_scaleBy, 2.5f);
    EXPECT_EQ(back->m_offsetBy, -1.0f);
    EXPECT_EQ(back->m_connFlags, link.m_connFlags);
    EXPECT_EQ(back->m_expression, "x*2");
    EXPECT_EQ(back->m_formatSpecifier, "%x");

    // A null link gives an empty object; an object of another class is a script fault.
    EXPECT_NE(bridge().runtimeConnectionToKex(nullptr, m_machine.m_handles), 0);
    const int shape = m_machine.NewObj(nm("oracle.Shape"), true, IVariant(3));
    try {
        // The delete matters just when no fault is raised: the unexpected link is then freed
        // before the failure is recorded.
        delete bridge().kexConnectionToRuntime(m_machine.m_handles[shape], m_machine.m_handles);
        ADD_FAILURE() << "no fault";
    } catch (const IException& e) {
        // 0x2000 is 8192, the code a script fault carries.
        EXPECT_EQ(int(e.code()), 0x2000);
    }
}

// SetUp has already instantiated both classes in m_machine, so a fresh interpreter is started
// after they leave the store. The conversions then answer handle 0 instead of throwing.
TEST_F(NativeSupport, MissingClassGivesHandleZeroWithoutWrites) {
    m_store.remove("com.orrindal.Connection");
    m_store.remove("com.orrindal.ExposedPropertyDescriptor");
    Interpreter fresh;
    ASSERT_TRUE(fresh.InitInterpreter(nullptr));
    IPinConnectionLink link;
    EXPECT_EQ(fresh.m_native->runtimeConnectionToKex(&link, fresh.m_handles), 0);
    EXPECT_EQ(fresh.m_native->createKexPropertyDescriptor(nullptr, fresh.m_handles), 0);
}

// Without a pin the descriptor is still a real object, holding placeholder names and a zero
// specifier, so scripts need not handle null.
TEST_F(NativeSupport, PropertyDescriptorsOfAPinAndOfNone) {
    const int none = bridge().createKexPropertyDescriptor(nullptr, m_machine.m_handles);
    ASSERT_NE(none, 0);
    EXPECT_EQ(text(none, "m_name"), "NO PIN NAME");
    EXPECT_EQ(text(none, "m_propName"), "NO PROP NAME");
    EXPECT_EQ(word(none, "m_onNodeSpecifier"), 0u);

    MGroup node("Ball");
    IPinPackage* package = node.GetPinPackage();
    package->Add(
        IPin(package, &g_PropDef_Location, nm("Where"), IPin::kInput | IPin::kOutput, nm("Child"), nullptr));
    // The pin's child path "Child" makes m_onNodeSpecifier 1, and kInput | kOutput arrives as
    // m_IODir 3.
    const int described =
        bridge().createKexPropertyDescriptor(package->GetPin(nm("Where")), m_machine.m_handles);
    ASSERT_NE(described, 0);
    EXPECT_EQ(text(described, "m_name"), "Where");
    EXPECT_EQ(text(described, "m_propName"), "Location");
    EXPECT_EQ(text(described, "m_childPath"), "Child");
    EXPECT_EQ(word(described, "m_onNodeSpecifier"), 1u);
    EXPECT_EQ(word(described, "m_propCompound"), 1u);
    EXPECT_EQ(word(described, "m_IODir"), 3u);
}

TEST_F(NativeSupport, DeferredMailWithNobodyLoggedInLogsTheErrorAndSendsNothing) {
    // The login is held by a shared instance, so it is cleared first, whatever state it was in.
    IAdmin::instance()->resetDefaults(); // nobody logged in
    try {
        bridge().sendMessageFunc("Ann", "Oak", "Hello", "Body");
        ADD_FAILURE() << "no error";
    } catch (const IException& e) {
        EXPECT_EQ(int(e.code()), 3072);
    }
    CapturedLog captured;
    // The same error that sendMessageFunc throws is turned into a log line and false here. The
    // capture starts after the first call, so the count of one belongs to the deferred send alone.
    EXPECT_FALSE(NativeInterface::sendMessageDeferred(77u, "Ann", "Oak", "Hello", "Body"));
    EXPECT_EQ(captured.linesWith("error 3072").size(), 1u);
}

TEST(NativeSupportControllers, PathsNeedANodeAndAPin) {
    ISceneGraphFactory factory;
    FileBase root("Root");
    auto* timeline = new ITimeline2("TL");
    root.InsertChild(timeline, -1);
    auto* actor = new MGroup("Actor");
    root.InsertChild(actor, -1);
    // The timeline knows the actor through a controller of one of its properties.
    auto* controller = new TLEventController(timeline);
    // The node is set on the controller before the list takes it; SearchControllerNode later finds
    // the actor by name through this entry.
    controller->SetNode(actor);
    controller->SetProperty(nm("Angle"), &g_PropDef_Angle);
    timeline->Controllers().push_back(controller);
    const size_t before = timeline->Controllers().size();
    // "Actor" has no dot and so names no pin; "Nobody.Mouth" has a pin part but a node the
    // timeline does not know. Both give false.
    EXPECT_EQ(NativeInterface::addControllerPath("Actor", timeline), false);
    EXPECT_EQ(NativeInterface::addControllerPath("Nobody.Mouth", timeline), false);
    ASSERT_EQ(timeline->SearchControllerNode("Actor"), actor);
    // The part before the dot finds the node and the rest is the pin name. The actor was given no
    // pin called Mouth, and the answer is still true.
    EXPECT_TRUE(NativeInterface::addControllerPath("Actor.Mouth", timeline)) << "with or without the pin";
    EXPECT_TRUE(NativeInterface::addController(nm("Mouth"), timeline, actor));
    EXPECT_EQ(timeline->Controllers().size(), before) << "the requests add nothing";
}

TEST(NativeSupportGrid, InsertRowsAppendsTemplateRows) {
    IDataGridNode grid("Grid");
    grid.pasteData(0, 0, "a,b,c,d;e,f,g,h;i,j,k,l", ";", ",");
    // Row and column count from 0, followed by the numbers of rows and columns: row 1 is e,f,g,h
    // and gives f-g, row 2 is i,j,k,l and gives j-k.
    EXPECT_EQ(grid.copyData(1, 1, 2, 2, "|", "-"), "f-g|j-k");
    Table2d& table = grid.GetGrid();
    ASSERT_EQ(table.GetNumRows(), 3);
    // -1 appends: the three rows become five, and the new ones, at 3 and 4, hold four empty cells
    // each, copied out as three commas.
    table.InsertRows(-1, 2);
    EXPECT_EQ(table.GetNumRows(), 5);
    EXPECT_EQ(table.CopyData(3, 0, 2, 4, ";", ","), ",,,;,,,");
    table.InsertRows(-7, 1);
    EXPECT_EQ(table.CopyData(0, 0, 1, 4, ";", ","), ",,,") << "below -1 clamps to the first row";
    Table2d empty;
    // A table without columns still gains a row; inserting rows does not create columns.
    empty.InsertRows(0, 1);
    EXPECT_EQ(empty.GetNumRows(), 1);
    EXPECT_EQ(empty.GetNumColumns(), 0);
}

} // namespace nativesupporttest
