// Asset bags: found once per project and name, held by a count of users, loaded from the asset stores (and
// reloaded), the entries and their sub-key groups, and copying an entry into a user's group.
#include <cstdlib>
#include <list>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "Net/Transport/NetApp.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace assetbagtest {

const QXString<char>* name(const char* text) {
    return UniqueString::Get(text);
}

class BagRuntime : public NodeRuntimeHost {
public:
    BagRuntime() { NodeRuntimeHost::install(this); }
    ~BagRuntime() override { NodeRuntimeHost::install(nullptr); }
    bool HasMethod(const QXString<char>*, const FileBase*) override { return false; }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const std::vector<IVariant>&,
                          bool) override {
        return IVariant();
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    void ScheduleSceneToRun(FileBase* scene) override { m_scheduled.push_back(scene); }
    void AddSceneToReadyToRunList(FileBase* scene) override { m_ready.push_back(scene); }
    void RecoverableError(const QXString<char>& text) override { m_errors.push_back(text); }

    std::vector<FileBase*> m_scheduled, m_ready;
    std::vector<QXString<char>> m_errors;
};

std::list<QXString<char>> keysOf(IAssetBag& bag) {
    std::list<QXString<char>> keys;
    bag.GetKeys(keys);
    return keys;
}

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
    for (const char* key : {"en", "fr"}) {
        auto* sub = new MGroup(key);
        sub->InsertChild(new MGroup((std::string(key) + "Page").c_str()), -1);
        ball->InsertChild(sub, -1);
    }
    ball->SetGLocation(3, 4);
    contents->InsertChild(ball, -1);
    contents->InsertChild(new MGroup("Cup"), -1);
    return ball;
}

class AssetBags : public ::testing::Test {
protected:
    AssetBags() { NetApp::sm_usePackFiles = false; } // the bags lie under their installation names
    ~AssetBags() override {
        FileBase::RemoveAllFileBases();
        NetApp::sm_usePackFiles = true;
    }

    ISceneGraphFactory m_factory;
    BagRuntime m_runtime;
};

TEST_F(AssetBags, FoundOnceAndHeldByItsUsers) {
    const size_t before = FileBase::RegisteredCount();
    IAssetBag* bag = IAssetBag::FindAssetBag(name("Reading"), name("Kit"), nullptr);
    ASSERT_NE(bag, nullptr);
    ISGMgr* manager = bag->GetSGMgr();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(IAssetBag::FindAssetBag(name("Reading"), name("Kit"), nullptr), bag);
    EXPECT_EQ(bag->GetSGMgr(), manager);
    EXPECT_EQ(FileBase::RegisteredCount(), before + 1);
    EXPECT_TRUE(bag->IsAutoDelete());

    IAssetBag::dupl(bag);
    IAssetBag::dupl(bag);
    EXPECT_FALSE(bag->IsAutoDelete());
    IAssetBag::release(bag);
    EXPECT_EQ(bag->GetRefCount(), 1);
    EXPECT_EQ(FileBase::RegisteredCount(), before + 1);
    IAssetBag::release(bag); // the last user: the runtime deletes it
    EXPECT_EQ(FileBase::RegisteredCount(), before);
    IAssetBag::release(nullptr);
}

TEST_F(AssetBags, LoadedFromTheStoresReloadedAndCopied) {
    // Our writer makes the file; the store chain finds it under the bag's run-time file name.
    IAssetBag written("Kit");
    written.SetProject(name("Reading"));
    auto* contents = new MGroup("Contents");
    written.InsertChild(contents, -1);
    written.SetContentNode(contents);
    addEntries(contents);
    written.RegisterWithFileBase(&written);
    for (ISceneGNode* child : written.GetChildren())
        child->RegisterWithFileBase(&written);
    written.SetSubkeys({"en", "fr"});
    MemStorage out(true);
    written.Write(out);

    testsupport::ScopedTempDir dir;
    ASSERT_EQ(system(("mkdir -p " + dir / "QX/Reading").c_str()), 0);
    testsupport::writeFile(
        dir / "QX/Reading/Kit.iab",
        std::string(reinterpret_cast<const char*>(out.m_buffer.data()), out.m_buffer.size()));
    testsupport::writeFile(dir / "QX/Reading/Broken.iab", "not a bag at all");
    CountedPointer<AssetStore> store(new ASFileSystem(QXString<char>(dir.path().c_str()), 0));
    AssetStoreMgr::registerStore("bagTree", store.get());
    AssetStoreMgr::StoreConfig config;
    AssetStoreMgr::registerPath("default", "bagTree", config);

    IAssetBag* bag = IAssetBag::FindAssetBag(name("Reading"), name("Kit"), nullptr);
    ASSERT_TRUE(bag->LoadAssetBag(nullptr, true));
    EXPECT_EQ(bag->GetResourceState(), 3);
    EXPECT_TRUE(bag->IsPostCreated());
    EXPECT_EQ(m_runtime.m_ready, std::vector<FileBase*>{bag});
    EXPECT_EQ(keysOf(*bag), (std::list<QXString<char>>{"Ball", "Cup"}));
    EXPECT_EQ(bag->GetSubkeys(), (std::list<QXString<char>>{"en", "fr"}));
    ASSERT_NE(bag->GetContentGroup(), nullptr);
    EXPECT_EQ(*bag->GetContentGroup()->GetName(), "Contents");
    EXPECT_NE(bag->GetViewGroup(), nullptr); // made after loading
    EXPECT_NE(bag->GetChildNamed(name("Shortcuts")), nullptr);
    const size_t children = bag->GetChildren().size();

    // Loaded already: only scheduled, nothing read again.
    EXPECT_TRUE(bag->LoadAssetBag(nullptr, true));
    EXPECT_EQ(m_runtime.m_scheduled.size(), 1u);
    EXPECT_EQ(bag->GetChildren().size(), children);

    bag->GetContentGroup()->SetVisible(true);
    EXPECT_TRUE(bag->reload(nullptr, false));
    EXPECT_EQ(keysOf(*bag), (std::list<QXString<char>>{"Ball", "Cup"}));
    EXPECT_EQ(bag->GetChildren().size(), children);
    EXPECT_TRUE(bag->GetContentGroup()->IsVisible());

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
    for (const Case& c : cases) {
        MGroup target("Target");
        auto* own = new MGroup("Own");
        target.InsertChild(own, -1);
        bag->CloneDependent(name(c.key), name(c.subkey), &target, false);
        std::vector<QXString<char>> expected{"Own"};
        expected.insert(expected.end(), c.copied.begin(), c.copied.end());
        EXPECT_EQ(childNames(&target), expected) << c.key << "." << c.subkey;
        EXPECT_TRUE(target.IsSaveable()); // the target keeps its own flag
        for (ISceneGNode* child : target.GetChildren())
            EXPECT_FALSE(child->IsSaveable()) << *child->GetName();
        if (c.copied.size() == 3) {
            EXPECT_EQ(target.GetGLocation().x, 3.0f);
            EXPECT_FALSE(target.GetNthChild(2)->GetGroupInterface()->GetNthChild(0)->IsSaveable());
        }
    }

    // No store has it, or it does not read: not loaded.
    IAssetBag* missing = IAssetBag::FindAssetBag(name("Reading"), name("Missing"), nullptr);
    EXPECT_FALSE(missing->LoadAssetBag(nullptr, false));
    IAssetBag* broken = IAssetBag::FindAssetBag(name("Reading"), name("Broken"), nullptr);
    EXPECT_FALSE(broken->LoadAssetBag(nullptr, false));
    EXPECT_EQ(broken->GetResourceState(), 0);
    // A bag without content cannot copy: a recoverable error names it.
    MGroup target("Target");
    broken->CloneDependent(name("Ball"), nullptr, &target, false);
    ASSERT_EQ(m_runtime.m_errors.size(), 1u);
    EXPECT_EQ(m_runtime.m_errors[0], "Asset Bag 'Reading.Broken' not found");

    AssetStoreMgr::unregisterPath("default");
    AssetStoreMgr::unregisterStore(store.get());
}

TEST_F(AssetBags, SubkeysAddAndRemoveGroupsInEveryEntry) {
    IAssetBag* bag = IAssetBag::FindAssetBag(name("Reading"), name("Keys"), nullptr);
    auto* contents = new MGroup("Contents");
    bag->InsertChild(contents, -1);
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
    bag->SetSubkeys({"B", "c"});

    IPropertyList list{IProperty(nullptr, &g_PropDef_SubkeyList, IVariant("a,b"))};
    auto it = list.begin();
    auto end = list.end();
    EXPECT_EQ(bag->Set(it, end), 1u);
    EXPECT_EQ(bag->GetSubkeys(), (std::list<QXString<char>>{"a", "b"}));
    for (MGroup* entry : {first, second})
        EXPECT_EQ(childNames(entry), (std::vector<QXString<char>>{"B", "a"}));

    IPropertyList out;
    ASSERT_EQ(bag->Get(&g_PropDef_SubkeyList, out, ISceneGNode::kValueAsHeld), 1u);
    EXPECT_EQ(out[0].value.toString(), "a,b");
    bag->SetSubkeyList("");
    out.clear();
    bag->Get(&g_PropDef_SubkeyList, out, ISceneGNode::kValueAsHeld);
    EXPECT_EQ(out[0].value.toString(), "");
    EXPECT_EQ(childNames(first), (std::vector<QXString<char>>{"B"})); // "b" matched B without regard to case

    // The nested layout leaves sub-keys alone.
    IAssetBag* nested = IAssetBag::FindAssetBag(name("Reading"), name("Nested"), nullptr);
    nested->SetSubclassWord(IAssetBag::kNestedLayout);
    nested->SetSubkeyList("x");
    EXPECT_TRUE(nested->GetSubkeys().empty());
}

} // namespace assetbagtest
