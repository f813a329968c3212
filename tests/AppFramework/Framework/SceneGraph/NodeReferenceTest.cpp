// Asset reference nodes: the listed nodes, re-targeting the listed prototype references whose assets exist,
// the flag properties, the record and the entry in a written file's node-reference table.
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Packs/PackManager.h"
#include "Res/Packs/PackStore.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace nodereferencetest {

// Checks INodeReference, a node that lists other nodes and points the prototype references among
// them at another project, bag or key. The fixture installs a pack manager that answers from the
// set knownPacks(), so a test decides which assets exist by editing that set before it calls
// SetProperties. The remaining tests cover the flags as properties, the node's own record, and the
// entry it leaves in the header of a written scene.
const QXString<char>* U(const char* text) {
    return UniqueString::Get(text);
}

// The packs that exist, as "project/bag/key".
std::set<std::string>& knownPacks() {
    // The set outlives each test; the fixture's constructor assigns it anew, which undoes what an
    // earlier test inserted or erased.
    static std::set<std::string> packs;
    return packs;
}

// Only PackFileExists answers from data. The other overrides do nothing or give a fixed reply:
// offline, manifest loaded, no asset present.
class KnownPacksManager : public PackManager {
public:
    void ResetContext(const QXString<char>&, const std::vector<CountedPointer<AssetStoreProxy>>&,
                      LocalStore*) override {}
    bool LoadGlobalManifest() override { return true; }
    bool AssetExists(const QXString<char>&) override { return false; }
    bool ReadAssetBytes(const QXString<char>&, std::vector<unsigned char>&) override { return false; }
    bool isOffline() const override { return true; }
    bool PackFileExists(const QXString<char>& project, const QXString<char>& bag, const QXString<char>& key,
                        bool) override {
        // The names are joined just as the set spells them, so Reading, Kit and Ball are looked up
        // as "Reading/Kit/Ball". The match is exact, including case.
        return knownPacks().count(std::string(project.c_str()) + "/" + bag.c_str() + "/" + key.c_str()) != 0;
    }
};

class NodeReferences : public ::testing::Test {
protected:
    NodeReferences() {
        // Installed before the PackStore is made, so that a manager created for the store is the
        // one above.
        PackManager::installFactory([](const QXString<char>&, unsigned long, unsigned long) {
            return std::unique_ptr<PackManager>(new KnownPacksManager);
        });
        m_packs = CountedPointer<AssetStore>(new PackStore("packs", 0, 0, nullptr));
        AssetStoreMgr::registerStore("knownPacks", m_packs.get());
        AssetStoreMgr::StoreConfig config;
        // The path refers to the store by name, so the store is registered first.
        AssetStoreMgr::registerPath("default", "knownPacks", config);
        // Maths starts with Kit/Ball alone, which is why a change to Maths/Toys/Cup fails in the
        // table of cases below.
        knownPacks() = {"Reading/Kit/Ball", "Reading/Kit/Cup", "Maths/Kit/Ball", "Reading/Toys/Cup"};
        for (IProtoRef* ref : {m_a, m_b}) {
            ref->SetProperties(U("Reading"), U("Kit"), U("Ball"), false);
            m_scene->InsertChild(ref, -1);
        }
        m_scene->InsertChild(m_plain, -1);
    }
    // The registrations are global and would reach the next test, so they are undone here, the
    // path before the store it names. The scene is deleted first, while its nodes can still reach
    // the store.
    ~NodeReferences() override {
        delete m_scene;
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(m_packs.get());
        PackManager::installFactory(nullptr);
    }

    ISceneGraphFactory m_factory;
    CountedPointer<AssetStore> m_packs;
    ISceneGraph* m_scene = new ISceneGraph("Scene");
    IProtoRef* m_a = new IProtoRef("A");
    IProtoRef* m_b = new IProtoRef("B");
    MGroup* m_plain = new MGroup("Plain");
};

// AddNode and RemoveNode return whether the list changed, so adding a node twice or removing an
// absent one gives false.
TEST_F(NodeReferences, ListedNodes) {
    INodeReference reference("Shortcut");
    EXPECT_EQ(reference.GetReferenceFlags(), INodeReference::kExported);
    EXPECT_TRUE(reference.AddNode(m_a));
    EXPECT_FALSE(reference.AddNode(m_a));
    EXPECT_TRUE(reference.AddNode(m_b));
    EXPECT_TRUE(reference.HasReference(m_b));
    EXPECT_TRUE(reference.RemoveNode(m_a));
    EXPECT_FALSE(reference.RemoveNode(m_a));
    EXPECT_FALSE(reference.HasReference(m_a));
    EXPECT_EQ(reference.GetReferencedNodes(), std::vector<ISceneGNode*>{m_b});
    // From here two listings hold m_b, and a deleted node has to leave both.
    std::unique_ptr<ISceneGNode> copy(reference.Clone());
    EXPECT_TRUE(static_cast<INodeReference*>(copy.get())->HasReference(m_b)) << "the copy controls them too";

    // A node that is deleted leaves every listing (no reference keeps a freed node).
    auto* doomed = new MGroup("Doomed");
    reference.AddNode(doomed);
    static_cast<INodeReference*>(copy.get())->AddNode(doomed);
    delete doomed;
    EXPECT_EQ(reference.GetReferencedNodes(), std::vector<ISceneGNode*>{m_b});
    EXPECT_EQ(static_cast<INodeReference*>(copy.get())->GetReferencedNodes(), std::vector<ISceneGNode*>{m_b});
    copy.reset();
    // Detached without being deleted, so that the delete below is the only one and the fixture's
    // scene does not keep a freed child.
    m_scene->RemoveChild(m_b, false);
    delete m_b;
    m_b = nullptr;
    EXPECT_TRUE(reference.GetReferencedNodes().empty());
}

TEST_F(NodeReferences, SetPropertiesRetargetsWhatExists) {
    INodeReference reference("Shortcut");
    reference.AddNode(m_a);
    reference.AddNode(m_plain); // not a prototype reference: skipped
    reference.AddNode(m_b);

    struct Case {
        uint32_t flags;
        const char *project, *bag, *key;
        bool result;
        const char *project_, *bag_, *key_; // both references afterwards
    };
    // The rows run in order on the same two references, so each starts from the names the row
    // before left, and moving a row changes what later ones expect. Bit 1 alone lets only the
    // project through, bit 2 adds the bag and bit 4 the key. The last row has flags 3: from
    // Reading/Toys/Cup it takes the bag Kit but not the key Ball, giving Reading/Kit/Cup.
    const Case cases[] = {
        // Only the project unless the flags ask for more.
        {1, "Maths", "Toys", "Cup", true, "Maths", "Kit", "Ball"},
        {1, "Reading", "Toys", "Cup", true, "Reading", "Kit", "Ball"},
        {7, "", "Kit", "Cup", true, "Reading", "Kit", "Cup"}, // an empty project keeps their own
        {7, "Reading", "Toys", "", true, "Reading", "Toys", "Cup"},
        {7, "Maths", "Toys", "Cup", false, "Reading", "Toys", "Cup"}, // no such pack: unchanged
        {3, "Reading", "Kit", "Ball", true, "Reading", "Kit", "Cup"},
    };
    for (const Case& c : cases) {
        reference.SetReferenceFlags(c.flags);
        EXPECT_EQ(reference.SetProperties(c.project, c.bag, c.key, false), c.result) << c.flags << c.bag;
        for (IProtoRef* ref : {m_a, m_b}) {
            EXPECT_EQ(*ref->GetProject(), c.project_) << c.flags << c.bag;
            EXPECT_EQ(*ref->GetBag(), c.bag_) << c.flags << c.bag;
            EXPECT_EQ(*ref->GetKey(), c.key_) << c.flags << c.bag;
        }
    }

    // One missing asset fails the call; the others are still re-targeted.
    knownPacks().insert("Maths/Kit/Cup");
    // The two references now differ. Empty arguments let each keep its own names, so m_b asks for
    // Maths/Kit/Cup, just inserted, and m_a for Reading/Kit/Cup, which is erased before the call.
    m_b->SetProperties(U("Maths"), U("Kit"), U("Cup"), false);
    m_a->SetProperties(U("Reading"), U("Kit"), U("Cup"), false);
    reference.SetReferenceFlags(7);
    knownPacks().erase("Reading/Kit/Cup");
    // m_a is listed first, so its failure must not end the walk before m_b has had its turn.
    EXPECT_FALSE(reference.SetProperties("", "", "", false));
    EXPECT_EQ(*m_b->GetProject(), "Maths");
    EXPECT_TRUE(m_b->NeedsLoad());
    // With nothing listed nothing can fail, so the call succeeds.
    EXPECT_TRUE(INodeReference("Empty").SetProperties("Reading", "Kit", "Ball", false));
}

// AutoSaveGame and SupervisorControlled reach the same flag: clearing it through the second makes
// the first read 0. TransferScenes and NumTransfers between them set the bag and key flags.
TEST_F(NodeReferences, FlagProperties) {
    INodeReference reference("Shortcut");
    auto get = [&](const _data_member_info* info) {
        IPropertyList out;
        EXPECT_EQ(reference.Get(info, out, ISceneGNode::kValueAsHeld), 1u);
        // -1 stands for an empty result and cannot be taken for a flag's 0 or 1.
        return out.empty() ? -1 : out.front().value.toInt32();
    };
    auto set = [&](const _data_member_info* info, bool value) {
        IPropertyList in{IProperty(nullptr, info, IVariant(value))};
        auto it = in.begin();
        auto end = in.end();
        EXPECT_EQ(reference.Set(it, end), 1u);
        // The list holds one property, so reaching the end shows that Set took it up.
        EXPECT_TRUE(it == end);
    };
    EXPECT_EQ(get(&g_PropDef_AutoSaveGame), 1);
    EXPECT_EQ(get(&g_PropDef_TransferScenes), 0);
    set(&g_PropDef_SupervisorControlled, false);
    EXPECT_EQ(get(&g_PropDef_AutoSaveGame), 0);
    set(&g_PropDef_TransferScenes, true);
    set(&g_PropDef_NumTransfers, true);
    EXPECT_EQ(reference.GetReferenceFlags(), INodeReference::kNeedsBagName | INodeReference::kNeedsKeyName);
    EXPECT_EQ(get(&g_PropDef_NumTransfers), 1);
}

TEST_F(NodeReferences, RecordListsTheSameNodes) {
    // Registered before the write, because the read below has to turn what the record holds back
    // into these same node objects.
    m_scene->RegisterWithFileBase(m_scene);
    for (ISceneGNode* child : m_scene->GetChildren())
        child->RegisterWithFileBase(m_scene);
    INodeReference reference("Shortcut");
    reference.SetReferenceFlags(5);
    reference.AddNode(m_a);
    reference.AddNode(m_b);
    MemStorage out(true);
    reference.Write(out);

    // The factory makes an INodeReference for type number 30, which the cast confirms.
    std::unique_ptr<ISceneGNode> made(m_factory.CreateNode(30, nullptr));
    auto* read = dynamic_cast<INodeReference*>(made.get());
    ASSERT_NE(read, nullptr);
    MemStorage in(out.m_buffer, false);
    // Write puts the resource id and the name index ahead of the part that Read takes, so they are
    // consumed here first.
    uint32_t id, nameIndex;
    in >> id >> nameIndex;
    read->Read(m_scene, in);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(read->GetReferenceFlags(), 5u);
    EXPECT_EQ(read->GetReferencedNodes(), (std::vector<ISceneGNode*>{m_a, m_b}));
}

// Written with the scene: an exported reference enters the header's node-reference table with its flags.
TEST_F(NodeReferences, ExportedReferencesEnterTheHeaderTable) {
    struct Case {
        uint32_t flags;
        bool listed;
        uint32_t stored;
    };
    // Bit 1, the exported flag, decides whether there is an entry. 7 and 3 contain it and are
    // stored whole; 6 has only the bag and key bits, so no entry is expected and its stored value
    // goes unused.
    for (const Case& c : {Case{1, true, 1}, Case{7, true, 7}, Case{3, true, 3}, Case{6, false, 0}}) {
        ISceneGraph scene("Written");
        auto* shortcuts = new MGroup("Shortcuts");
        scene.InsertChild(shortcuts, -1);
        auto* reference = new INodeReference("Jump");
        reference->SetReferenceFlags(c.flags);
        shortcuts->InsertChild(reference, -1);
        scene.RegisterWithFileBase(&scene);
        for (ISceneGNode* child : scene.GetChildren())
            child->RegisterWithFileBase(&scene);
        MemStorage out(true);
        scene.Write(out);
        scene.IOFinished();

        MemStorage in(out.m_buffer, false);
        KeyAssetFile file(in, 0, scene.GetSigType());
        bool found = false;
        for (const KeyAssetFile::NodeRef& entry : file.nodeRefs()) {
            // An entry may come without a name, so the pointer is tested before the comparison.
            if (entry.name != nullptr && *entry.name == "Jump") {
                found = true;
                EXPECT_EQ(entry.flags, c.stored) << c.flags;
            }
        }
        // Compared after the loop, so an entry that should not be there fails the test just as a
        // missing one does.
        EXPECT_EQ(found, c.listed) << c.flags;
    }
}

} // namespace nodereferencetest
