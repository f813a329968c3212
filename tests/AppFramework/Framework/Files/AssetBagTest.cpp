// Asset bags: found once per project and name, held by a count of users, loaded from the asset stores (and
// reloaded), the entries and their sub-key groups, and copying an entry into a user's group.
#include <algorithm>
#include <cstdlib>
#include <list>
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "Net/Transport/NetApp.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ScopedValue.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace assetbagtest {

const QXString<char>* name(const char* text) {
    return UniqueString::Get(text);
}

// Stands in for the script runtime while a test runs: it installs itself on construction,
// uninstalls on destruction, and records what the bags ask of it so that the tests can compare the
// lists.
class BagRuntime : public NodeRuntimeHost {
public:
    BagRuntime() { NodeRuntimeHost::install(this); }
    ~BagRuntime() override { NodeRuntimeHost::install(nullptr); }
    bool HasMethod(const QXString<char>*, const FileBase*) override { return false; }
    // Calls through this overload are not recorded; the tests count on routed commands using the
    // one that takes a vector.
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>* method, const FileBase*,
                          const std::vector<IVariant>& arguments, bool) override {
        // A null method name is recorded as an empty string, so the call still shows up in the
        // count.
        m_calls.push_back(method != nullptr ? *method : QXString<char>());
        m_arguments = arguments;
        return m_answer;
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    void ScheduleSceneToRun(FileBase* scene) override { m_scheduled.push_back(scene); }
    void AddSceneToReadyToRunList(FileBase* scene) override { m_ready.push_back(scene); }
    void RecoverableError(const QXString<char>& text) override { m_errors.push_back(text); }

    std::vector<FileBase*> m_scheduled, m_ready;
    std::vector<QXString<char>> m_errors;
    std::vector<QXString<char>> m_calls;
    std::vector<IVariant> m_arguments;
    // Returned from each recorded call; a test sets it beforehand to play the script's result.
    IVariant m_answer;
};

// A node that records its dependency passes and activations, and can fail its load.
class PassNode : public ISceneGNode {
public:
    PassNode(const char* name, std::vector<QXString<char>>& log) : ISceneGNode(name), m_log(log) {}
    Resource* LoadDependency() override {
        // Logged before the possible throw, so a failing node still appears in the log as tried.
        m_log.push_back(*GetName() + " load");
        if (m_fails)
            throw IException(IException::kGeneral, "load failed");
        return this;
    }
    int DeserializeDependency() override {
        m_log.push_back(*GetName() + " deserialize");
        return 1;
    }
    void onActiveTraversal(bool active) override {
        m_log.push_back(*GetName() + (active ? " on" : " off"));
        ISceneGNode::onActiveTraversal(active);
    }
    // Held by reference and shared by the nodes of a test, which gives one sequence across all of
    // them. The tests declare the log ahead of the bag so that it outlives the nodes.
    std::vector<QXString<char>>& m_log;
    bool m_fails = false;
};

std::list<QXString<char>> keysOf(IAssetBag& bag) {
    std::list<QXString<char>> keys;
    bag.GetKeys(keys);
    return keys;
}

// A null node or one that is not a group gives an empty list, so callers need no check of their
// own.
std::vector<QXString<char>> childNames(ISceneGNode* node) {
    std::vector<QXString<char>> names;
    if (MGroup* group = node != nullptr ? node->GetGroupInterface() : nullptr)
        for (ISceneGNode* child : group->GetChildren())
            names.push_back(*child->GetName());
    return names;
}

// Entries Ball (a shape and the sub-key groups en and fr, each with a page) and Cup.
MGroup* addEntries(MGroup* contents) {
    auto* ball = new MGroup("Ball");
    ball->InsertChild(new MGroup("Shape"), -1);
    // Each sub-key group gets one page named after it, enPage and frPage, so a copy shows which
    // group it came from.
    for (const char* key : {"en", "fr"}) {
        auto* sub = new MGroup(key);
        sub->InsertChild(new MGroup((std::string(key) + "Page").c_str()), -1);
        ball->InsertChild(sub, -1);
    }
    // A position other than the default, so that the copy test can see it arrive at the target.
    ball->SetGLocation(3, 4);
    contents->InsertChild(ball, -1);
    contents->InsertChild(new MGroup("Cup"), -1);
    return ball;
}

class AssetBags : public ::testing::Test {
protected:
    // The bags go here, in the destructor's body, while the members are still alive: deleting them
    // may still reach the installed runtime and the factory.
    ~AssetBags() override { FileBase::RemoveAllFileBases(); }

    // the bags lie under their installation names
    testsupport::ScopedValue<std::atomic<bool>> m_packFiles{NetApp::sm_usePackFiles, false};

    ISceneGraphFactory m_factory;
    BagRuntime m_runtime;
};

TEST_F(AssetBags, FoundOnceAndHeldByItsUsers) {
    // Counts are compared with this starting value, so the test does not depend on what else is
    // registered.
    const size_t before = FileBase::RegisteredCount();
    IAssetBag* bag = IAssetBag::FindAssetBag(name("Reading"), name("Kit"), nullptr);
    ASSERT_NE(bag, nullptr);
    ISGMgr* manager = bag->GetSGMgr();
    ASSERT_NE(manager, nullptr);
    // The same project and name must give the same object, and the registry must have grown by one
    // only.
    EXPECT_EQ(IAssetBag::FindAssetBag(name("Reading"), name("Kit"), nullptr), bag);
    EXPECT_EQ(bag->GetSGMgr(), manager);
    EXPECT_EQ(FileBase::RegisteredCount(), before + 1);
    // Finding a bag does not count as using it: with no users yet it is open to automatic
    // deletion, and the first dupl ends that.
    EXPECT_TRUE(bag->IsAutoDelete());

    IAssetBag::dupl(bag);
    IAssetBag::dupl(bag);
    EXPECT_FALSE(bag->IsAutoDelete());
    // Two users were added, so this release leaves one and the bag stays registered. The next one
    // brings the count to zero, after which the pointer must not be used.
    IAssetBag::release(bag);
    EXPECT_EQ(bag->GetRefCount(), 1);
    EXPECT_EQ(FileBase::RegisteredCount(), before + 1);
    IAssetBag::release(bag); // the last user: the runtime deletes it
    EXPECT_EQ(FileBase::RegisteredCount(), before);
    // Releasing null is allowed and does nothing.
    IAssetBag::release(nullptr);
}

TEST_F(AssetBags, LoadedFromTheStoresReloadedAndCopied) {
    // Our writer makes the file; the store chain finds it under the bag's run-time file name.
    IAssetBag written("Kit");
    written.SetProject(name("Reading"));
    auto* contents = new MGroup("Contents");
    written.InsertChild(contents, -1);
    // Inserting the group does not by itself make it the content node; that is set separately.
    written.SetContentNode(contents);
    addEntries(contents);
    // The bag is registered ahead of its children, and all of it before Write.
    written.RegisterWithFileBase(&written);
    for (ISceneGNode* child : written.GetChildren())
        child->RegisterWithFileBase(&written);
    written.SetSubkeys({"en", "fr"});
    MemStorage out(true);
    written.Write(out);

    testsupport::ScopedTempDir dir;
    // The file path is made of the project and the bag's name: QX, then Reading, then Kit.iab.
    // FindAssetBag is later given the same two names.
    ASSERT_EQ(system(("mkdir -p " + dir / "QX/Reading").c_str()), 0);
    testsupport::writeFile(
        dir / "QX/Reading/Kit.iab",
        std::string(reinterpret_cast<const char*>(out.m_buffer.data()), out.m_buffer.size()));
    testsupport::writeFile(dir / "QX/Reading/Broken.iab", "not a bag at all");
    CountedPointer<AssetStore> store(new ASFileSystem(QXString<char>(dir.path().c_str()), 0));
    // The path "default" refers to the store by the name given here, so the store is registered
    // first.
    AssetStoreMgr::registerStore("bagTree", store.get());
    AssetStoreMgr::StoreConfig config;
    AssetStoreMgr::registerPath("default", "bagTree", config);

    IAssetBag* bag = IAssetBag::FindAssetBag(name("Reading"), name("Kit"), nullptr);
    // The bag object exists since FindAssetBag, but its content is read only by this call. Success
    // shows as state 3, a finished post-create and one entry in the runtime's ready list.
    ASSERT_TRUE(bag->LoadAssetBag(nullptr, true));
    EXPECT_EQ(bag->GetResourceState(), 3);
    EXPECT_TRUE(bag->IsPostCreated());
    EXPECT_EQ(m_runtime.m_ready, std::vector<FileBase*>{bag});
    EXPECT_EQ(keysOf(*bag), (std::list<QXString<char>>{"Ball", "Cup"}));
    // The sub-keys come from the file: they were set on the written bag, not on this one.
    EXPECT_EQ(bag->GetSubkeys(), (std::list<QXString<char>>{"en", "fr"}));
    ASSERT_NE(bag->GetContentGroup(), nullptr);
    EXPECT_EQ(*bag->GetContentGroup()->GetName(), "Contents");
    EXPECT_NE(bag->GetViewGroup(), nullptr); // made after loading
    // The written bag had no such child either, so loading has to add it.
    EXPECT_NE(bag->GetChildNamed(name("Shortcuts")), nullptr);
    // Kept to show that neither a second load nor a reload adds the children once more.
    const size_t children = bag->GetChildren().size();

    // Loaded already: only scheduled, nothing read again.
    EXPECT_TRUE(bag->LoadAssetBag(nullptr, true));
    EXPECT_EQ(m_runtime.m_scheduled.size(), 1u);
    EXPECT_EQ(bag->GetChildren().size(), children);

    // Set on the group that the reload replaces and checked afterwards: the visible flag has to be
    // carried over to the newly read group.
    bag->GetContentGroup()->SetVisible(true);
    EXPECT_TRUE(bag->reload(nullptr, false));
    EXPECT_EQ(keysOf(*bag), (std::list<QXString<char>>{"Ball", "Cup"}));
    EXPECT_EQ(bag->GetChildren().size(), children);
    EXPECT_TRUE(bag->GetContentGroup()->IsVisible());

    // An entry's name, a sub-key, and the names of the children that the target should gain from
    // them.
    struct Case {
        const char* key;
        const char* subkey;
        std::vector<QXString<char>> copied;
    };
    const Case cases[] = {
        {"Ball", "", {"Shape", "en", "fr"}},
        {"Ball", "fr", {"frPage"}},
        {"Ball", "de", {}},
        {"Nothing", "", {}},
        {"", "", {}},
    };
    // Without a sub-key the entry's children are copied: Ball gives Shape, en and fr. With "fr"
    // the children of that group are copied, not the group, which gives frPage. An unknown entry
    // or sub-key copies nothing and raises no error.
    for (const Case& c : cases) {
        MGroup target("Target");
        // A child the target already has must stay, and stay first; copies go after it.
        auto* own = new MGroup("Own");
        target.InsertChild(own, -1);
        bag->CloneDependent(name(c.key), name(c.subkey), &target, false);
        std::vector<QXString<char>> expected{"Own"};
        expected.insert(expected.end(), c.copied.begin(), c.copied.end());
        EXPECT_EQ(childNames(&target), expected) << c.key << "." << c.subkey;
        EXPECT_TRUE(target.IsSaveable()); // the target keeps its own flag
        // The check covers Own as well, and also the cases that copy nothing: the flag is cleared
        // on each child of the target, not only on the copies.
        for (ISceneGNode* child : target.GetChildren())
            EXPECT_FALSE(child->IsSaveable()) << *child->GetName();
        // Only the whole-entry case copies three nodes. The target then takes over Ball's
        // position, 3 by 4. Its children are Own, Shape, en and fr, so child 2 is en and its first
        // child enPage, which shows that the flag is cleared below the top level too.
        if (c.copied.size() == 3) {
            EXPECT_EQ(target.GetGLocation().x, 3.0f);
            EXPECT_FALSE(target.GetNthChild(2)->GetGroupInterface()->GetNthChild(0)->IsSaveable());
        }
    }

    // No store has it, or it does not read: not loaded.
    IAssetBag* missing = IAssetBag::FindAssetBag(name("Reading"), name("Missing"), nullptr);
    // FindAssetBag makes a bag for any name, so a missing file shows only when loading.
    EXPECT_FALSE(missing->LoadAssetBag(nullptr, false));
    IAssetBag* broken = IAssetBag::FindAssetBag(name("Reading"), name("Broken"), nullptr);
    EXPECT_FALSE(broken->LoadAssetBag(nullptr, false));
    EXPECT_EQ(broken->GetResourceState(), 0);
    // A bag without content cannot copy: a recoverable error names it.
    MGroup target("Target");
    broken->CloneDependent(name("Ball"), nullptr, &target, false);
    // Exactly one error in the whole test: the failed loads and the unknown entries above reported
    // none.
    ASSERT_EQ(m_runtime.m_errors.size(), 1u);
    EXPECT_EQ(m_runtime.m_errors[0], "Asset Bag 'Reading.Broken' not found");

    // Taken down in reverse: the path first, then the store it refers to.
    AssetStoreMgr::unregisterPath("default");
    AssetStoreMgr::unregisterStore(store.get());
}

TEST_F(AssetBags, SubkeysAddAndRemoveGroupsInEveryEntry) {
    IAssetBag* bag = IAssetBag::FindAssetBag(name("Reading"), name("Keys"), nullptr);
    auto* contents = new MGroup("Contents");
    bag->InsertChild(contents, -1);
    // No SetContentNode here: the post-create step has to pick up the group inserted above as the
    // content group.
    bag->onPostCreate(false);
    ASSERT_EQ(bag->GetContentGroup(), contents);
    auto* first = new MGroup("First");
    auto* second = new MGroup("Second");
    for (MGroup* entry : {first, second}) {
        contents->InsertChild(entry, -1);
        entry->InsertChild(new MGroup("B"), -1);
        entry->InsertChild(new MGroup("c"), -1);
    }
    contents->InsertChild(new ISceneGNode("Leaf"), -1); // not a group: left alone
    // The starting list matches the groups made above, so the next change has both a key to drop
    // and keys to add.
    bag->SetSubkeys({"B", "c"});

    IPropertyList list{IProperty(nullptr, &g_PropDef_SubkeyList, IVariant("a,b"))};
    auto it = list.begin();
    auto end = list.end();
    // Going from B,c to a,b drops group c and adds group a. For "b" the existing B counts as
    // present, so it stays in place and no second group is made: each entry ends as B, a.
    EXPECT_EQ(bag->Set(it, end), 1u);
    EXPECT_EQ(bag->GetSubkeys(), (std::list<QXString<char>>{"a", "b"}));
    for (MGroup* entry : {first, second})
        EXPECT_EQ(childNames(entry), (std::vector<QXString<char>>{"B", "a"}));

    IPropertyList out;
    ASSERT_EQ(bag->Get(&g_PropDef_SubkeyList, out, ISceneGNode::kValueAsHeld), 1u);
    // Reading the property joins the list with commas again.
    EXPECT_EQ(out[0].value.toString(), "a,b");
    // An empty list takes away group a, while B stays because its spelling differs from the listed
    // "b".
    bag->SetSubkeyList("");
    out.clear();
    bag->Get(&g_PropDef_SubkeyList, out, ISceneGNode::kValueAsHeld);
    EXPECT_EQ(out[0].value.toString(), "");
    EXPECT_EQ(childNames(first), (std::vector<QXString<char>>{"B"})); // "b" matched B without regard to case

    // The nested layout leaves sub-keys alone.
    IAssetBag* nested = IAssetBag::FindAssetBag(name("Reading"), name("Nested"), nullptr);
    // Must come before the list is set, since the layout decides whether the list is accepted at
    // all.
    nested->SetSubclassWord(IAssetBag::kNestedLayout);
    nested->SetSubkeyList("x");
    EXPECT_TRUE(nested->GetSubkeys().empty());
}

TEST_F(AssetBags, ClockActivationAndRewind) {
    std::vector<QXString<char>> log;
    IAssetBag bag("Clocked");
    auto* contents = new MGroup("Contents");
    bag.InsertChild(contents, -1);
    contents->InsertChild(new PassNode("Leaf", log), -1);
    bag.InsertChild(new PassNode("Direct", log), -1);
    // Returns the log sorted and empties it. Sorting keeps the checks free of the traversal order,
    // and emptying means each check sees only what happened since the previous one.
    auto sorted = [&log]() {
        std::vector<QXString<char>> copy = log;
        std::sort(copy.begin(), copy.end());
        log.clear();
        return copy;
    };

    EXPECT_TRUE(bag.IsPlaying());
    EXPECT_TRUE(bag.Pause(false));
    EXPECT_TRUE(bag.Pause(true));
    EXPECT_TRUE(bag.IsPaused());
    // Two pauses were made, so one resume leaves one of them in force. Play then ends the pause
    // whatever the depth.
    EXPECT_TRUE(bag.Resume(false, 1));
    EXPECT_TRUE(bag.IsPaused()) << "pauses nest";
    EXPECT_TRUE(bag.Play(1));
    EXPECT_TRUE(bag.IsPlaying());
    EXPECT_TRUE(bag.Stop());
    EXPECT_FALSE(bag.IsPlaying());
    // The clock runs again from here, so the activation checks below do not start from a stopped
    // bag.
    bag.Play(1);

    bag.onActiveTraversal(true);
    EXPECT_TRUE(bag.IsActive());
    EXPECT_EQ(sorted(), (std::vector<QXString<char>>{"Direct on", "Leaf on"}));
    // Activating an active bag runs the bag's own pass again (its active groups skip theirs); a rewind is a
    // full deactivation and activation.
    bag.onActiveTraversal(true);
    // Direct is a child of the bag itself and is told again; Leaf sits in Contents, which is
    // already active and passes nothing on.
    EXPECT_EQ(sorted(), (std::vector<QXString<char>>{"Direct on"}));
    EXPECT_TRUE(bag.Rewind());
    EXPECT_EQ(sorted(), (std::vector<QXString<char>>{"Direct off", "Direct on", "Leaf off", "Leaf on"}));
    EXPECT_TRUE(bag.IsActive());
    // Starts at -1 so that a 0 can only come from the call: the rewind has put the time back to
    // the start.
    int now = -1;
    bag.GetSimulationTime(now);
    EXPECT_EQ(now, 0);
    bag.onActiveTraversal(false);
    EXPECT_FALSE(bag.IsActive());

    // The copy has a clock of its own.
    bag.Pause(false);
    std::unique_ptr<ISceneGNode> copy(bag.Clone());
    EXPECT_TRUE(static_cast<IAssetBag*>(copy.get())->IsPlaying());
}

TEST_F(AssetBags, DependencyPassesGoThroughTheResourceMapInIdOrder) {
    std::vector<QXString<char>> log;
    IAssetBag bag("Passes");
    auto* contents = new MGroup("Contents");
    bag.InsertChild(contents, -1);
    auto* b = new PassNode("B", log);
    auto* a = new PassNode("A", log);
    contents->InsertChild(b, -1);
    contents->InsertChild(a, -1);
    // Ids follow the order of registration. A is registered first but inserted last, so a pass in
    // child order would log B first and fail the test.
    a->RegisterWithFileBase(&bag); // the lower id, though the later child
    b->RegisterWithFileBase(&bag);
    EXPECT_TRUE(bag.LoadDependencies());
    EXPECT_EQ(log, (std::vector<QXString<char>>{"A load", "B load"}));
    EXPECT_EQ(bag.GetResourceState(), 6);
    log.clear();
    EXPECT_TRUE(bag.DeserializeDependencies());
    EXPECT_EQ(log, (std::vector<QXString<char>>{"A deserialize", "B deserialize"}));

    // No failure handling: the first exception ends the pass and reaches the caller.
    log.clear();
    // A comes first in id order, so B must not appear in the log at all.
    a->m_fails = true;
    EXPECT_THROW(bag.LoadDependencies(), IException);
    EXPECT_EQ(log, (std::vector<QXString<char>>{"A load"}));
}

TEST_F(AssetBags, RoutedCommandsGoToTheScriptWhenTheBagHasClasses) {
    IAssetBag bag("Commands");
    // The property holds the name of the script method that is to receive routed commands.
    IPropertyList list{IProperty(nullptr, &g_PropDef_OnCommandDelegate, IVariant("HandleIt"))};
    auto it = list.begin();
    auto end = list.end();
    bag.Set(it, end);
    ISceneGNode source("Button");
    // The text is split at the semicolon: "Go" is the command and "x=1" its argument text.
    ICommandSGRoutedRequest request("Go;x=1", &source);

    m_runtime.m_answer = IVariant(true);
    // The script's answer is set to true, so a false result together with an empty call list shows
    // that the script was not asked.
    EXPECT_FALSE(bag.OnCommand(request)) << "no script classes: the runtime's answer";
    EXPECT_TRUE(m_runtime.m_calls.empty());

    // One class version entry is enough for the bag to count as scripted.
    bag.GetClassVersions().push_back(ClassVersion(name("Commands.Script"), 1, true));
    EXPECT_TRUE(bag.OnCommand(request));
    ASSERT_EQ(m_runtime.m_calls, (std::vector<QXString<char>>{"HandleIt"}));
    // The method receives the command, the node that sent it and the argument text, in this order.
    ASSERT_EQ(m_runtime.m_arguments.size(), 3u);
    EXPECT_EQ(m_runtime.m_arguments[0].toString(), "Go");
    EXPECT_EQ(NodeProps::NodeFromValue(m_runtime.m_arguments[1]), &source);
    EXPECT_EQ(m_runtime.m_arguments[2].toString(), "x=1");
    // The script's result is handed back as it is, so a script can decline a command.
    m_runtime.m_answer = IVariant(false);
    EXPECT_FALSE(bag.OnCommand(request)) << "not handled by the script";
}

} // namespace assetbagtest
