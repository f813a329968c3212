// The scene graph file base: file names, the qualified script class name and the script object, mesh assets
// and the generated cube, the viewer built through the widget interface (once), stage sizes, activation and
// deactivation, loading from a stream and the dependency list.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "Interp/Api/ScriptObjects.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/ScopedValue.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace scenegraphtest {

// The tests hand these pointers to lookups such as GetChildNamed and GetGlobalReference and to
// SetProject; going through UniqueString::Get gives them the shared string rather than a copy
// owned by the test.
const QXString<char>* interned(const char* text) {
    return UniqueString::Get(QXString<char>(text));
}

// A scene: class type 22, with its view group found by name.
class SceneForTest : public ISceneGraph {
public:
    explicit SceneForTest(const char* name = nullptr) : ISceneGraph(name) {}
    // SceneForTest and BagForTest differ only in their overrides, and FileNames expects .irt and
    // .aut from this one but .iab and .aab from the other.
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return NodeClasses::IScene; }
    KeyAssetFile::supportedType GetSigType() const override { return KeyAssetFile::kSceneRuntime; }
    // Looked up at each call rather than stored, so a test can insert the group after the scene is
    // constructed. The child must be named ViewGroup.
    ISceneGNode* GetViewGroup() override { return GetChildNamed(interned("ViewGroup")); }
};

class BagForTest : public ISceneGraph {
public:
    explicit BagForTest(const char* name = nullptr) : ISceneGraph(name) {}
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return NodeClasses::IAssetBag; }
};

// Widgets that build plain groups and record the layout calls.
class RecordingWidgets : public ViewerWidgets {
public:
    // Tests compare this list whole, so both the order and the text of the entries matter.
    // Creating a form and getting or replacing the client node leave no entry.
    std::vector<std::string> m_calls;
    // Kept apart from m_calls so that the totals outlast m_calls.clear(): the viewer test clears
    // the list between runs and still expects one window and one form.
    int m_windows = 0, m_forms = 0;

    MGroup* CreateWindow(const char* name, float w, float h) override {
        ++m_windows;
        // The casts to int keep the text short: 800.0f gives "800", where std::to_string on the
        // float would give "800.000000".
        m_calls.push_back("window " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
        return new MGroup(name);
    }
    MGroup* CreateScrollingForm(const char* name) override {
        ++m_forms;
        return new MGroup(name);
    }
    // The old children go first, which leaves the form as the window's only child and therefore at
    // the front, where GetClientNode looks for it.
    void ReplaceClientNode(MGroup* window, MGroup* form) override {
        window->RemoveChildren();
        window->InsertChild(form, -1);
    }
    // Returns null for a window with no children, since front() on an empty container is
    // undefined.
    MGroup* GetClientNode(MGroup* window) override {
        return window->GetChildren().empty() ? nullptr : window->GetChildren().front()->GetGroupInterface();
    }
    void SetInitialScrollLocation(MGroup*, int l) override {
        m_calls.push_back("initial " + std::to_string(l));
    }
    void UseInertialScrolling(MGroup*, bool on) override {
        m_calls.push_back(on ? "inertia on" : "inertia off");
    }
    // The flag is left out of the entry here and in the next method, so the tests fix that the
    // call is made and where it comes in the order, not the value passed.
    void SetAutoScrollToKeepContentInView(MGroup*, bool) override { m_calls.push_back("autoscroll"); }
    void SetKeepViewerWithinContent(MGroup*, bool) override { m_calls.push_back("keep"); }
    void ScrollTo(MGroup*, float x, float y) override {
        m_calls.push_back("scroll " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void SetSizeTo(ISceneGNode*, int) override { m_calls.push_back("size"); }
    void SetJointPivotXY(ISceneGNode* n, float, float) override { m_calls.push_back("pivot " + name(n)); }
    void SetJointTranslation(ISceneGNode* n, float, float, float) override {
        m_calls.push_back("translate " + name(n));
    }
    // Only the third and fourth numbers are recorded, as in "rect DefaultView 800x600"; a change
    // to the first two would not show in the list.
    void SetWorldRect(ISceneGNode* n, float, float, float r, float b, bool) override {
        m_calls.push_back("rect " + name(n) + " " + std::to_string(int(r)) + "x" + std::to_string(int(b)));
    }
    // The node must have a name, because the pointer from GetName is dereferenced without a check.
    static std::string name(ISceneGNode* n) { return n->GetName()->c_str(); }
};

// Stands in for the script machine. m_stopped and m_throw are switches a test sets before the call
// they should affect, and m_calls keeps the order of creation, notification and unregistering.
class FakeScript : public ScriptObjects {
public:
    std::vector<std::string> m_calls;
    bool m_stopped = false;
    bool m_throw = false;
    // Forwards with an empty argument and class list, so an object made this way is recorded as
    // "classes 0" and cannot match the "classes 1" that the lifecycle test expects.
    int NewObj(const QXString<char>* cls, bool, const IVariant&) override {
        return NewObj(cls, true, IVariant(), {});
    }
    int NewObj(const QXString<char>* cls, bool, const IVariant& arg, const ClassVersions& classes) override {
        // Thrown before anything is recorded, so a failed creation leaves no "new" entry.
        if (m_throw)
            throw IException(IException::kScript, "no such class");
        // The suffix shows that the argument carries a node. One class version and a graph passed
        // for Reading.Intro give "new Reading.Intro classes 1 with graph".
        m_calls.push_back("new " + std::string(cls->c_str()) + " classes " + std::to_string(classes.size()) +
                          (NodeProps::NodeFromValue(arg) != nullptr ? " with graph" : ""));
        // A fixed handle other than 0, because the tests read a script object of 0 as no object.
        // The same 42 must come back in the notify and unregister entries.
        return 42;
    }
    // Leaves no entry, so a script method called during activation would not disturb the lists the
    // tests compare.
    IVariant InvokeMethod(int, const QXString<char>*, const std::vector<IVariant>&, bool) override {
        return IVariant();
    }
    void UnregisterObjref(int ref) override { m_calls.push_back("unregister " + std::to_string(ref)); }
    void NotifyObject(const QXString<char>* scene, int ref) override {
        m_calls.push_back("notify " + std::string(scene->c_str()) + " " + std::to_string(ref));
    }
    bool IsStopped() override { return m_stopped; }
};

// Each test gets a new fixture, so the recorders start empty. Graphs are locals of the test body
// and are destroyed before TearDown, while the fakes are still installed.
class SceneGraphFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ViewerWidgets::install(&m_widgets);
        ScriptObjects::install(&m_script);
    }
    // The installed pointers refer to members of this fixture, so they are cleared before those
    // members are destroyed.
    void TearDown() override {
        ViewerWidgets::install(nullptr);
        ScriptObjects::install(nullptr);
    }
    // the installation's own file names, unless a test asks for packs
    testsupport::ScopedValue<std::atomic<bool>> m_packFiles{NetApp::sm_usePackFiles, false};
    ISceneGraphFactory m_factory;
    RecordingWidgets m_widgets;
    FakeScript m_script;
};

TEST_F(SceneGraphFixture, FileNames) {
    SceneForTest scene("Intro");
    BagForTest bag("Intro");
    scene.SetProject(interned("Reading"));
    bag.SetProject(interned("Reading"));
    EXPECT_EQ(bag.GetFileName(false), "QX\\Reading\\Intro.iab");
    EXPECT_EQ(bag.GetFileName(true), "QX\\Reading\\Intro.aab");
    EXPECT_EQ(scene.GetFileName(false), "QX\\Reading\\Intro.irt");
    EXPECT_EQ(scene.GetFileName(true), "QX\\Reading\\Intro.aut");
    // The flag takes effect at the next call, not at construction: the bag that gave an
    // installation name above now gives a pack name, in lower case with project and name joined by
    // an underscore.
    NetApp::sm_usePackFiles = true;
    EXPECT_EQ(bag.GetFileName(false), "scenegraphs\\reading_intro.iab");
    EXPECT_EQ(bag.GetSourceFileName(false), "QX\\Reading\\Intro.iab") << "source names never use packs";
    // Without a project both schemes use the same placeholder in its place; only the installation
    // name keeps the capital of Loose.
    BagForTest loose("Loose");
    EXPECT_EQ(loose.GetFileName(false), "scenegraphs\\<no project>_loose.iab");
    NetApp::sm_usePackFiles = false;
    EXPECT_EQ(loose.GetFileName(false), "QX\\<no project>\\Loose.iab");
    bag.SetProject(interned("Ends\\"));
    EXPECT_EQ(bag.GetFileName(false), "QX\\Ends\\Intro.iab") << "no doubled backslash";
}

// Adds the conditions for a script object one at a time: project, class versions, running machine.
// Until all hold, createKexClassRef still returns true, as having nothing to make is no failure;
// false is expected only when the script layer throws.
TEST_F(SceneGraphFixture, ScriptObjectLifecycle) {
    SceneForTest loose("Loose");
    loose.GetClassVersions().emplace_back(interned("X.Loose"), 1, true);
    EXPECT_TRUE(loose.GetQualifiedName().empty());
    EXPECT_TRUE(loose.createKexClassRef());
    EXPECT_TRUE(m_script.m_calls.empty()) << "no project: no object";

    SceneForTest scene("Intro");
    scene.SetProject(interned("Reading"));
    EXPECT_TRUE(scene.createKexClassRef());
    EXPECT_TRUE(m_script.m_calls.empty()) << "no class versions: no object";
    scene.GetClassVersions().emplace_back(interned("Reading.Intro"), 2, true);
    // Project and class versions are both set by now, so the stopped machine is the only thing
    // left that can prevent the object.
    m_script.m_stopped = true;
    EXPECT_TRUE(scene.createKexClassRef());
    EXPECT_EQ(scene.GetScriptObject(), 0) << "a stopped machine makes nothing";
    m_script.m_stopped = false;

    // Activation makes the object itself. The list compared below is complete, so it also proves
    // that none of the earlier calls reached NewObj, and that the notification follows the
    // creation with the handle it returned.
    scene.ActivateScene(true);
    EXPECT_TRUE(scene.IsActivated());
    EXPECT_EQ(scene.GetScriptObject(), 42);
    EXPECT_EQ(m_script.m_calls,
              (std::vector<std::string>{"new Reading.Intro classes 1 with graph", "notify Intro 42"}));
    EXPECT_EQ(scene.GetTimeScaleFactor(), 1.0f);

    // Demo mode, a global reference and the generated cube are set up first, so that the checks
    // after DeactivateScene show them being cleared rather than never having been there.
    scene.SetDemoMode(true);
    scene.GetGlobalReferences().AddReference(interned("X"), &scene, nullptr, 0);
    ASSERT_NE(scene.FindMeshAsset("defaultcube"), nullptr);
    scene.DeactivateScene();
    EXPECT_FALSE(scene.IsDemoMode());
    EXPECT_EQ(scene.GetGlobalReferences().size(), 0u);
    EXPECT_EQ(scene.MeshAssetCount(), 0u);
    EXPECT_EQ(scene.GetScriptObject(), 0);
    EXPECT_FALSE(scene.IsActivated());
    EXPECT_EQ(m_script.m_calls.back(), "unregister 42");

    // Returning false means that NewObj was reached, so the project and class versions outlast
    // deactivation; without them the call would return true, as it did above.
    m_script.m_throw = true;
    EXPECT_FALSE(scene.createKexClassRef()) << "a script exception fails the creation";
    EXPECT_EQ(scene.GetScriptObject(), 0);
}

TEST_F(SceneGraphFixture, MeshAssets) {
    SceneForTest scene("S");
    // Nothing has created this asset: the lookup builds it on demand and stores it under the
    // lower-case name. The later lookup must return the same pointer, not a second cube.
    MeshAsset* cube = scene.FindMeshAsset("DefaultCube");
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->m_name, "defaultcube");
    // 6 faces of 2 triangles with 3 corners each make 36 positions; without indices, shared
    // corners are repeated.
    EXPECT_EQ(cube->m_positions.size(), 36u);
    EXPECT_EQ(cube->GetValidPrimitiveCount(), 12u);
    EXPECT_FALSE(cube->IsIndexed());
    EXPECT_EQ(scene.FindMeshAsset("defaultcube"), cube);
    // Every corner at +-0.5, and every face wound outwards (the normal points away from the centre).
    for (size_t t = 0; t < 12; ++t) {
        const Point3f& a = cube->m_positions[3 * t];
        const Point3f& b = cube->m_positions[3 * t + 1];
        const Point3f& c = cube->m_positions[3 * t + 2];
        for (const Point3f* p : {&a, &b, &c})
            for (float v : {p->x, p->y, p->z})
                EXPECT_EQ(std::abs(v), 0.5f);
        const float u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        const float w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        // The cross product of two edges gives the normal. For (-0.5,-0.5,0.5), (0.5,-0.5,0.5),
        // (0.5,0.5,0.5) the edges are (1,0,0) and (1,1,0), the normal is (0,0,1), and its product
        // with the triangle's centre is 0.5. Swapping two corners gives -0.5. The test works
        // because the cube is centred on the origin.
        const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const float centre[3] = {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
        EXPECT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0.0f);
    }
    // The cube made by the lookup already holds this name, and names are compared without regard
    // to case, so creation is refused with null.
    EXPECT_EQ(scene.CreateMeshAsset("DEFAULTCUBE"), nullptr);
    // Only the default cube is made on demand; other names must be created first.
    EXPECT_EQ(scene.FindMeshAsset("Teapot"), nullptr);
    MeshAsset* teapot = scene.CreateMeshAsset("Teapot");
    ASSERT_NE(teapot, nullptr);
    EXPECT_EQ(teapot->m_name, "teapot");
    EXPECT_EQ(scene.CreateMeshAsset("teaPOT"), nullptr);
    EXPECT_EQ(scene.FindMeshAsset("TEAPOT"), teapot);
    // The cube's count is saved and compared relatively, while the new teapot is checked against
    // 2: one step from DirtyMeshAssets on top of a starting count of 1.
    const int32_t cubeCount = cube->m_changeCount;
    scene.DirtyMeshAssets();
    EXPECT_EQ(teapot->m_changeCount, 2);
    EXPECT_EQ(cube->m_changeCount, cubeCount + 1);
}

TEST_F(SceneGraphFixture, ViewerIsBuiltOnceAndLaidOut) {
    SceneForTest scene("S");
    auto* viewGroup = new MGroup("ViewGroup");
    auto* contents = new MGroup("Contents");
    scene.InsertChild(viewGroup, -1);
    scene.InsertChild(contents, -1);
    scene.SetContentNode(contents);
    // Gives setupViewer something to remove, so that the single child checked below must be the
    // new window.
    viewGroup->InsertChild(new MGroup("Leftover"), -1);
    scene.setupViewer();
    EXPECT_EQ(m_widgets.m_windows, 1);
    EXPECT_EQ(m_widgets.m_forms, 1);
    ASSERT_EQ(viewGroup->GetChildren().size(), 1u) << "the old children are gone";
    MGroup* window = viewGroup->GetChildren().front()->GetGroupInterface();
    EXPECT_EQ(*window->GetName(), "DefaultView");
    MGroup* form = window->GetChildren().front()->GetGroupInterface();
    EXPECT_EQ(*form->GetName(), "ClientArea");
    ASSERT_EQ(form->GetChildren().size(), 1u);
    EXPECT_STREQ(form->GetChildren().front()->GetClassInfoV().m_name, "ICamera");
    auto* camera = dynamic_cast<ICamera*>(form->GetChildren().front());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(*camera->GetName(), "Camera");
    IPropertyList values;
    // The property holds the target as a path string, so it is compared with the content group's
    // path; GetViewNode below checks the node that it resolves to.
    ASSERT_EQ(camera->Get(&g_PropDef_Node, values, ISceneGNode::kValueAsHeld), 1u);
    EXPECT_EQ(values[0].value.toString(), contents->GetPath()) << "the camera views the content group";
    EXPECT_EQ(camera->GetViewNode(), contents) << "not the view group, which holds the camera itself";
    EXPECT_NE(window->GetResID(), 0u) << "registered with the file base";
    // The window is created and laid out before the form. The scroll position is minus half the
    // stage size: 800 x 600 gives -400,-300.
    EXPECT_EQ(m_widgets.m_calls,
              (std::vector<std::string>{"window 800x600", "pivot DefaultView", "translate DefaultView",
                                        "rect DefaultView 800x600", "initial 6", "inertia off", "autoscroll",
                                        "keep", "size", "pivot ClientArea", "translate ClientArea",
                                        "scroll -400,-300", "rect ClientArea 800x600"}));

    m_widgets.m_calls.clear();
    scene.setupViewer();
    EXPECT_EQ(m_widgets.m_windows, 1);
    EXPECT_EQ(m_widgets.m_forms, 1);
    EXPECT_EQ(form->GetChildren().size(), 1u) << "no second camera";
    EXPECT_EQ(m_widgets.m_calls.front(), "initial 6") << "only the form is laid out again";

    m_widgets.m_calls.clear();
    // A new stage size lays out the existing window and form again, with no creation or translate
    // entries; the scroll becomes -512,-384, half of 1024 x 768.
    EXPECT_TRUE(scene.SetStageSize({1024, 768}));
    EXPECT_EQ(m_widgets.m_calls,
              (std::vector<std::string>{"pivot DefaultView", "rect DefaultView 1024x768", "initial 6",
                                        "inertia off", "autoscroll", "keep", "size", "pivot ClientArea",
                                        "scroll -512,-384", "rect ClientArea 1024x768"}));

    scene.addDefaultGlobalReferences();
    EXPECT_EQ(scene.GetGlobalReference(interned("Contents")), contents);
    EXPECT_EQ(scene.GetGlobalReference(interned("ViewGroup")), viewGroup);
    EXPECT_EQ(scene.GetGlobalReferences().size(), 3u);
}

TEST_F(SceneGraphFixture, WithoutWidgetsThereIsNoViewer) {
    // Undoes what SetUp installed. setupViewer must then leave the view group empty, and
    // SetStageSize must return false and keep the width of 800.
    ViewerWidgets::install(nullptr);
    SceneForTest scene("S");
    scene.InsertChild(new MGroup("ViewGroup"), -1);
    scene.setupViewer();
    EXPECT_TRUE(scene.GetViewGroup()->GetGroupInterface()->GetChildren().empty());
    EXPECT_FALSE(scene.SetStageSize({10, 10})) << "refused without a viewer";
    EXPECT_EQ(scene.GetStageSize().width, 800);
}

TEST_F(SceneGraphFixture, DeserializeAndDependencyList) {
    SceneForTest scene("Intro");
    scene.SetProject(interned("Reading"));
    scene.SetVersion(7);
    auto* contents = new MGroup("Contents");
    scene.InsertChild(contents, -1);
    contents->RegisterWithFileBase(&scene);
    scene.GetClassVersions().emplace_back(interned("Reading.Intro"), 3, true);
    // The last argument is false here and true for Reading.Intro, which is why only Reading.Intro
    // appears in the dependency list.
    scene.GetClassVersions().emplace_back(interned("Reading.Bag"), 2, false);
    MemStorage out(true);
    scene.Write(out);
    scene.IOFinished();

    SceneForTest back("Intro");
    // Set beforehand so that the check after Deserialize shows the flag being reset by loading.
    back.SetActivated(true);
    MemStorage in(out.m_buffer, false);
    EXPECT_TRUE(back.Deserialize(in));
    EXPECT_FALSE(back.IsActivated());
    EXPECT_EQ(back.GetResourceState(), 6) << "read (3), then the dependency pass";
    EXPECT_TRUE(back.Ready());
    EXPECT_EQ(back.GetVersion(), 7u);

    // The graph read back was never given a project or version directly, so the expected
    // "QX\\Reading\\Intro.irt@7" also shows that both came from the stream.
    FileVerRegistry registry;
    back.BuildDependencyList(registry, nullptr);
    std::vector<FileVer> vers;
    registry.copyTo(vers);
    std::vector<std::string> names;
    for (const FileVer& v : vers)
        names.push_back(std::string(v.name.c_str()) + "@" + std::to_string(v.revision));
    // The expected class file name comes from BuildFileVer, so this test does not depend on how
    // such names are formed.
    FileVer classFile;
    KeyAssetFile::BuildFileVer("Reading.Intro", 3, KeyAssetFile::kScriptClass, classFile);
    EXPECT_EQ(names.size(), 2u) << "the graph's own file and its one flagged class";
    EXPECT_NE(std::find(names.begin(), names.end(), "QX\\Reading\\Intro.irt@7"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(classFile.name.c_str()) + "@3"), names.end());

    // Half of the stream is enough to start reading but not to finish. Deserialize reports this by
    // returning false, and the resource state stays below 3, the value for a graph that has been
    // read.
    ByteString cut = out.m_buffer;
    cut.resize(cut.size() / 2);
    SceneForTest partial("Intro");
    MemStorage shortIn(cut, false);
    EXPECT_FALSE(partial.Deserialize(shortIn));
    EXPECT_LT(partial.GetResourceState(), 3);
}

} // namespace scenegraphtest
