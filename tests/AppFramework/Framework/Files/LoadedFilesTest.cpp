// The registry of loaded file bases ((name, project) by identity, one object per pair, also across threads),
// removal with all nodes, the two dependency passes and their ready states, failures inside a pass, copies,
// and clearing prototype references below groups.
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "Utils/Values/IException.h"

namespace loadedfilestest {

// Covers the process-wide registry of file bases and the work done on a file base's nodes.
// AddFileBase() creates or finds an object by project and name, nodes get resource ids when they
// are registered with it, and the load and deserialize passes visit them by id. Small node classes
// record those visits, count deletions or pose as another class. Because the registry, the scene
// create function and the prototype clearer are static, the fixture restores them after each test.
const QXString<char>* interned(const char* text) {
    return UniqueString::Get(QXString<char>(text));
}

// A scene that reports the IScene class, which the fixture installs as the product of that class's
// create function.
class SceneForTest : public ISceneGraph {
public:
    SceneForTest() = default;
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return NodeClasses::IScene; }
};

// Counts destroyed DependentNode objects over the whole program, so a test has to reset it just
// before the step it measures.
std::atomic<int> g_deleted{0};

// A node whose dependency operations record their order and may throw.
class DependentNode : public MGroup {
public:
    enum Failure { kNone, kIException, kOther };
    explicit DependentNode(std::vector<int>* log, Failure failure = kNone) : m_log(log), m_failure(failure) {}
    ~DependentNode() override { ++g_deleted; }
    Resource* LoadDependency() override {
        record(1);
        // Null is returned even for a visit that went well, and the pass still succeeds:
        // LoadDependencies() does not treat a null result as a failure.
        return nullptr;
    }
    int DeserializeDependency() override {
        record(2);
        return 0;
    }

private:
    void record(int pass) {
        // Logged before any throw, so a failing node still appears in the list.
        m_log->push_back(pass * 100 + int(GetResID()));
        if (m_failure == kIException)
            throw IException(IException::kGeneral, "dependency missing");
        if (m_failure == kOther)
            throw std::runtime_error("broken");
    }
    // Not owned; the vector has to outlive the calls made on the node.
    std::vector<int>* m_log;
    Failure m_failure;
};

// Behaves as a plain group and differs only in the class it reports, which is enough for the walk
// in ClearAllProtos() to single it out.
class ProtoRefForTest : public MGroup {
public:
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return NodeClasses::IProtoRef; }
};
// Also a plain group in behaviour; reporting the camera class makes the same walk stop above its
// children.
class CameraForTest : public MGroup {
public:
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return NodeClasses::ICamera; }
};

// Global so that the clearer, a lambda without captures, can reach it. It keeps its contents
// between tests, so a test clears it first.
std::vector<ISceneGNode*> g_cleared;

class LoadedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved so that TearDown() can put the former create function back for tests outside this
        // fixture.
        m_sceneCreate = NodeClasses::IScene.m_pfnCreate;
        // The cast to ISceneGNode* comes before the conversion to void*, because a void pointer
        // can only be turned back safely into the type it was made from.
        NodeClasses::IScene.SetCreateFunction(
            []() -> void* { return static_cast<ISceneGNode*>(new SceneForTest()); });
    }
    void TearDown() override {
        // File bases go first, while the fixture's factory and create function are still in place.
        FileBase::RemoveAllFileBases();
        NodeClasses::IScene.SetCreateFunction(m_sceneCreate);
        FileBase::SetProtoRefClearer(nullptr);
    }
    ISceneGraphFactory m_factory;
    IClassDescription::CreateFn m_sceneCreate = nullptr;
};

TEST_F(LoadedFiles, OneFileBasePerNameAndProject) {
    // The arguments are project, name and type. The two names are interned pointers, so a null
    // project and the empty string are different keys.
    FileBase* a = FileBase::AddFileBase(interned("Reading"), interned("Bag"), 3);
    EXPECT_EQ(FileBase::AddFileBase(interned("Reading"), interned("Bag"), 3), a);
    EXPECT_EQ(*a->GetName(), "Bag");
    EXPECT_EQ(a->GetProject(), interned("Reading"));
    FileBase* noProject = FileBase::AddFileBase(nullptr, interned("Bag"), 3);
    EXPECT_NE(noProject, a);
    EXPECT_NE(FileBase::AddFileBase(UniqueString::GetEmpty(), interned("Bag"), 3), noProject)
        << "the empty project is not no project";
    FileBase* unnamed1 = FileBase::AddFileBase(nullptr, nullptr, 80);
    EXPECT_NE(FileBase::AddFileBase(nullptr, nullptr, 80), unnamed1) << "no name: always new";

    const size_t before = FileBase::RegisteredCount();
    EXPECT_THROW(FileBase::AddFileBase(nullptr, interned("X"), 0), IException);
    EXPECT_THROW(FileBase::AddFileBase(nullptr, interned("X"), 89), IException);
    EXPECT_THROW(FileBase::AddFileBase(nullptr, interned("X"), 5), IException) << "a group is no file base";
    // The three rejected requests must throw before anything enters the registry, hence the
    // unchanged count.
    EXPECT_EQ(FileBase::RegisteredCount(), before);
}

TEST_F(LoadedFiles, ConcurrentRequestsGetTheSameFileBase) {
    // Sized before the threads start, so no reallocation happens while they run. Each thread
    // writes only its own slot, and the joins come before the slots are read.
    std::vector<FileBase*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back(
            [&got, i] { got[i] = FileBase::AddFileBase(interned("P"), interned("Shared"), 80); });
    for (std::thread& t : threads)
        t.join();
    for (FileBase* fb : got)
        EXPECT_EQ(fb, got[0]);
}

TEST_F(LoadedFiles, FirstFileBaseOfAType) {
    // Nothing of type 22 exists yet. The type 3 entry added next must be passed over, and of the
    // two matches the one added first is returned.
    EXPECT_EQ(FileBase::GetFirstFileBase(22), nullptr);
    FileBase::AddFileBase(nullptr, interned("Bag"), 3);
    FileBase* first = FileBase::AddFileBase(nullptr, interned("One"), 22);
    FileBase::AddFileBase(nullptr, interned("Two"), 22);
    EXPECT_EQ(static_cast<FileBase*>(FileBase::GetFirstFileBase(22)), first);
}

TEST_F(LoadedFiles, RemovalDeletesTheFileBaseAndItsNodes) {
    std::vector<int> log;
    FileBase* fb = FileBase::AddFileBase(interned("P"), interned("Gone"), 80);
    auto* group = new DependentNode(&log);
    group->InsertChild(new DependentNode(&log), -1);
    fb->InsertChild(group, -1);
    group->RegisterWithFileBase(fb);
    // Reset after the nodes are built, so the expected 2 stands for the group and its nested child
    // alone.
    g_deleted = 0;
    EXPECT_TRUE(FileBase::RemoveFileBase(interned("P"), interned("Gone")));
    EXPECT_EQ(g_deleted.load(), 2);
    EXPECT_FALSE(FileBase::RemoveFileBase(interned("P"), interned("Gone")));
    EXPECT_FALSE(FileBase::RemoveFileBase(interned("P"), nullptr));
}

TEST_F(LoadedFiles, DependencyPassesSetTheReadyState) {
    std::vector<int> log;
    FileBase fb;
    for (int i = 0; i < 3; ++i) {
        auto* node = new DependentNode(&log);
        fb.InsertChild(node, -1);
        node->RegisterWithFileBase(&fb);
    }
    // Starting from state 3, a successful load moves the file base to 6. A state already beyond
    // that, such as 7, is not lowered by loading again.
    fb.SetResourceState(3);
    EXPECT_TRUE(fb.LoadDependencies());
    EXPECT_EQ(fb.GetResourceState(), 6);
    EXPECT_TRUE(fb.DeserializeDependencies());
    EXPECT_EQ(log, (std::vector<int>{101, 102, 103, 201, 202, 203})) << "ascending resource ids";
    fb.SetResourceState(7);
    EXPECT_TRUE(fb.LoadDependencies());
    EXPECT_EQ(fb.GetResourceState(), 7) << "a later state stays";
}

TEST_F(LoadedFiles, FailuresInsideAPass) {
    std::vector<int> log;
    FileBase fb;
    const DependentNode::Failure failures[] = {DependentNode::kNone, DependentNode::kOther,
                                               DependentNode::kNone};
    for (DependentNode::Failure f : failures) {
        auto* node = new DependentNode(&log, f);
        fb.InsertChild(node, -1);
        node->RegisterWithFileBase(&fb);
    }
    // The second node throws a std::runtime_error. The third is still visited, which gives 103,
    // but the pass returns false and the state stays at 3 instead of advancing to 6.
    fb.SetResourceState(3);
    // Another failure is logged and fails the load; the other nodes still load and the program goes on.
    EXPECT_FALSE(fb.LoadDependencies());
    EXPECT_EQ(log, (std::vector<int>{101, 102, 103}));
    EXPECT_EQ(fb.GetResourceState(), 3);

    FileBase other;
    auto* bad = new DependentNode(&log, DependentNode::kIException);
    auto* after = new DependentNode(&log);
    other.InsertChild(bad, -1);
    other.InsertChild(after, -1);
    bad->RegisterWithFileBase(&other);
    after->RegisterWithFileBase(&other);
    // Leaves only the visits of the second file base, whose ids start again at 1.
    log.clear();
    EXPECT_THROW(other.DeserializeDependencies(), IException) << "passed on at once";
    // An IException ends the pass at the first node, so 202 never appears.
    EXPECT_EQ(log, (std::vector<int>{201}));
}

TEST_F(LoadedFiles, CopiesShareTheResourceMapEntries) {
    FileBase source;
    auto* node = new MGroup("N");
    source.InsertChild(node, -1);
    node->RegisterWithFileBase(&source);
    source.SetProject(interned("P"));
    source.SetVersion(9);
    FileBase* ref = FileBase::AddFileBase(nullptr, interned("R"), 80);
    source.AddRefedFileBase(ref);
    EXPECT_EQ(source.AddRefedFileBase(ref), ref);
    EXPECT_EQ(source.GetRefedFileBases().size(), 1u) << "no duplicates";
    FileBase copy;
    copy = source;
    // The assignment copies the map from ids to nodes and not the nodes, so id 1 leads to the very
    // same object.
    EXPECT_EQ(copy.GetResource(1), node);
    EXPECT_EQ(copy.GetProject(), interned("P"));
    EXPECT_EQ(copy.GetVersion(), 9u);
    EXPECT_EQ(copy.GetRefedFileBases(), source.GetRefedFileBases());
    // The copy's map names the source's nodes; forget them before both go.
    copy.ClearResourceList();
    EXPECT_EQ(copy.GetNextResID(), 1u);
    // Clearing also resets the id held by each listed node, which the source shares here.
    EXPECT_EQ(node->GetResID(), 0u);
}

TEST_F(LoadedFiles, ClearAllProtosStopsAtCameras) {
    FileBase::SetProtoRefClearer([](ISceneGNode* node) { g_cleared.push_back(node); });
    g_cleared.clear();
    // Has to be a registered file base, because ClearAllProtos() takes no argument and starts from
    // the registry.
    FileBase* fb = FileBase::AddFileBase(nullptr, interned("Protos"), 80);
    auto* outer = new MGroup("Outer");
    auto* inner = new MGroup("Inner");
    auto* deep = new ProtoRefForTest();
    auto* camera = new CameraForTest();
    auto* hidden = new ProtoRefForTest();
    fb->InsertChild(outer, -1);
    outer->InsertChild(inner, -1);
    inner->InsertChild(deep, -1);
    outer->InsertChild(camera, -1);
    camera->InsertChild(hidden, -1);
    FileBase::ClearAllProtos();
    // "deep" is found two groups down, while "hidden" lies below the camera and is not reached.
    EXPECT_EQ(g_cleared, (std::vector<ISceneGNode*>{deep}));
}

TEST_F(LoadedFiles, ClassDependencies) {
    FileBase fb;
    // The last argument decides whether the class counts as a dependency: "P.Klass" with true is
    // listed, "P.Bag" with false is not.
    fb.GetClassVersions().emplace_back(interned("P.Klass"), 4, true);
    fb.GetClassVersions().emplace_back(interned("P.Bag"), 1, false);
    FileVerRegistry registry;
    fb.BuildDependencyList(registry, nullptr);
    std::vector<FileVer> vers;
    registry.copyTo(vers);
    ASSERT_EQ(vers.size(), 1u);
    FileVer expected;
    // Builds the expected name with the same helper that makes script class file names, so the
    // test does not depend on their spelling.
    KeyAssetFile::BuildFileVer("P.Klass", 4, KeyAssetFile::kScriptClass, expected);
    EXPECT_EQ(vers[0].name, expected.name);
}

} // namespace loadedfilestest
