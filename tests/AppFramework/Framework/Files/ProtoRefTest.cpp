// Prototype references: loading a bag's component by copy or by hooking the shared content group, reloading
// on changes of the description, failures that leave the reference empty, external references, lending pins,
// records (also those of older files) and copies; prototype nodes.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/StubRuntimeHost.h"
#include "Net/Transport/NetApp.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ScopedValue.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace protoreftest {

// Interned text. The tests compare these pointers directly, as in GetKey() == U("Cup"), so they
// rely on equal texts yielding one pointer.
const QXString<char>* U(const char* text) {
    return UniqueString::Get(text);
}

// Makes itself the runtime host for as long as it lives. The destructor installs null and not the
// host that was there before, so two of these must not overlap: the first to go would leave the
// other uninstalled.
class ProtoRuntime : public testsupport::StubRuntimeHost {
public:
    ProtoRuntime() { NodeRuntimeHost::install(this); }
    ~ProtoRuntime() override { NodeRuntimeHost::install(nullptr); }
};

// The names come in child order, so comparing with a Names list checks the order as well as the
// set. Each child must have a name, since the pointer is dereferenced.
std::vector<QXString<char>> childNames(const MGroup* group) {
    std::vector<QXString<char>> names;
    for (ISceneGNode* child : group->GetChildren())
        names.push_back(*child->GetName());
    return names;
}

using Names = std::vector<QXString<char>>;

// Wraps one value in a list, because Set works on a range of properties. The result is Set's own,
// and the tests expect 1 when the one property was taken.
unsigned int setProperty(ISceneGNode& node, const _data_member_info* info, const IVariant& value) {
    IPropertyList list{IProperty(nullptr, info, value)};
    auto it = list.begin();
    auto end = list.end();
    return node.Set(it, end);
}

// Yields an empty variant when the node reports nothing for the property, so a missing value shows
// up as a failed comparison and not as a read from an empty list.
IVariant getProperty(ISceneGNode& node, const _data_member_info* info) {
    IPropertyList out;
    node.Get(info, out, ISceneGNode::kValueAsHeld);
    return out.empty() ? IVariant() : out.front().value;
}

// The bag Reading/Kit, written by our writer into a directory store: its content "Contents" is a prototype
// node whose first (active) entry Ball holds Shape and the sub-key groups en and fr; Cup holds Handle.
class ProtoRefs : public ::testing::Test {
protected:
    // the bags are the installation's own files, not packs
    testsupport::ScopedValue<std::atomic<bool>> m_packFiles{NetApp::sm_usePackFiles, false};

    // Builds the bag in memory, writes it to disk and then makes the directory reachable as the
    // default path. The tests therefore load through the real file route and share nothing with
    // the bag built here, which is gone when the constructor ends.
    ProtoRefs() {
        IAssetBag written("Kit");
        written.SetProject(U("Reading"));
        written.SetVersion(7);
        auto* contents = new IProtoNode("Contents");
        written.InsertChild(contents, -1);
        written.SetContentNode(contents);
        auto* ball = new MGroup("Ball");
        ball->InsertChild(new MGroup("Shape"), -1);
        // Each group's single child carries the key in its name, so the loaded children tell which
        // group was copied: "fr" gives frPage.
        for (const char* key : {"en", "fr"}) {
            auto* sub = new MGroup(key);
            sub->InsertChild(new MGroup((std::string(key) + "Page").c_str()), -1);
            ball->InsertChild(sub, -1);
        }
        // The location belongs to the entry Ball. The clone test looks for its x of 3 on the
        // reference, which shows that loading carries it over.
        ball->SetGLocation(3, 4);
        contents->InsertChild(ball, -1);
        auto* cup = new MGroup("Cup");
        cup->InsertChild(new MGroup("Handle"), -1);
        contents->InsertChild(cup, -1);
        written.RegisterWithFileBase(&written);
        for (ISceneGNode* child : written.GetChildren())
            child->RegisterWithFileBase(&written);
        MemStorage out(true);
        written.Write(out);

        // The / binds tighter than the +, so the path is joined first and then put after the
        // command. Bags are found as QX/project/bag.iab, hence the directory named after the
        // project Reading.
        EXPECT_EQ(system(("mkdir -p " + m_dir / "QX/Reading").c_str()), 0);
        testsupport::writeFile(
            m_dir / "QX/Reading/Kit.iab",
            std::string(reinterpret_cast<const char*>(out.m_buffer.data()), out.m_buffer.size()));
        // A file that exists but cannot be parsed, as opposed to the bag Missing, for which there
        // is no file at all.
        testsupport::writeFile(m_dir / "QX/Reading/Broken.iab", "not a bag at all");
        // Kept in a member because the destructor needs the same store to unregister it. The path
        // registered below refers to the store by the name "protoTree", so the store is registered
        // first.
        m_store = CountedPointer<AssetStore>(new ASFileSystem(QXString<char>(m_dir.path().c_str()), 0));
        AssetStoreMgr::registerStore("protoTree", m_store.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "protoTree", config);
    }
    // The scene goes first, while the bags its references hold, the store, the runtime host and
    // the factory still exist. Path and store are then unregistered in the reverse order of their
    // registration.
    ~ProtoRefs() override {
        delete m_scene;
        FileBase::RemoveAllFileBases();
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(m_store.get());
    }

    // Returns a reference owned by m_scene. It is only described here, not loaded: the last
    // argument of SetProperties is false and the reference is inactive, so it has no children
    // until something asks for them.
    IProtoRef* addRef(const char* name, const char* key, bool component = false) {
        auto* ref = new IProtoRef(name);
        if (component)
            setProperty(*ref, &g_PropDef_IsComponent, IVariant(true));
        ref->SetProperties(U("Reading"), U("Kit"), U(key), false);
        m_scene->InsertChild(ref, -1);
        return ref;
    }
    // Holds the bag for the test, so that it outlives the references' releases.
    IAssetBag* kit() {
        // Takes one counted hold and keeps it, however often it is called. That hold is the 1 from
        // which the component test counts its references.
        if (m_kit == nullptr)
            m_kit = IAssetBag::dupl(IAssetBag::FindAssetBag(U("Reading"), U("Kit"), nullptr));
        return m_kit;
    }

    ISceneGraphFactory m_factory;
    ProtoRuntime m_runtime;
    testsupport::ScopedTempDir m_dir;
    CountedPointer<AssetStore> m_store;
    // A plain pointer, deleted in the destructor's body and so before any member is destroyed. A
    // reference that a test takes out of the scene must be deleted by that test.
    FileBase* m_scene = new FileBase("Scene");
    IAssetBag* m_kit = nullptr;
};

// One reference goes through all the steps, and each step starts from the key, sub-key and active
// state the one before it left, so their order matters.
TEST_F(ProtoRefs, CloneModeLoadsOnceAndFollowsChangesOfTheDescription) {
    IProtoRef* ref = addRef("Ref", "Ball");
    EXPECT_TRUE(ref->NeedsLoad());
    EXPECT_EQ(ref->GetNumChildren(), 0);

    ref->onActiveTraversal(true);
    EXPECT_FALSE(ref->NeedsLoad());
    EXPECT_EQ(childNames(ref), (Names{"Shape", "en", "fr"}));
    ASSERT_NE(ref->GetHeldBag(), nullptr);
    // The same object, not an equal one: looking up project and bag again finds the bag the
    // reference already holds.
    EXPECT_EQ(ref->GetHeldBag(), kit());
    // The description given in addRef names no version; the 7 comes from the loaded bag.
    EXPECT_EQ(ref->GetBagVersion(), 7u);
    EXPECT_EQ(ref->GetGLocation().x, 3.0f);
    EXPECT_TRUE(ref->GetNthChild(0)->IsActive());
    EXPECT_FALSE(ref->GetNthChild(0)->IsSaveable());
    // The copies are the reference's own: the bag's entry keeps its children.
    EXPECT_NE(ref->GetNthChild(0),
              kit()->GetContentGroup()->GetNthChild(0)->GetGroupInterface()->GetNthChild(0));

    // Activated again: nothing is loaded twice.
    ref->onActiveTraversal(false);
    ref->onActiveTraversal(true);
    EXPECT_EQ(childNames(ref), (Names{"Shape", "en", "fr"}));
    // Null here means that there was nothing to load, although the children are present. The same
    // result stands for a failed load in the next test, so null alone does not tell the two apart.
    EXPECT_EQ(ref->LoadDependency(), nullptr);

    // The project alone: stored, no reload.
    EXPECT_EQ(setProperty(*ref, &g_PropDef_ProtoProj, IVariant("Other")), 1u);
    EXPECT_EQ(ref->GetProject(), U("Other"));
    EXPECT_EQ(childNames(ref), (Names{"Shape", "en", "fr"}));
    EXPECT_EQ(getProperty(*ref, &g_PropDef_ProtoProj).toUnstr(), U("Other"));
    setProperty(*ref, &g_PropDef_ProtoProj, IVariant("Reading"));

    // A new key on an active reference: emptied and loaded at once.
    EXPECT_EQ(setProperty(*ref, &g_PropDef_ProtoKey, IVariant("Cup")), 1u);
    // Handle and not Cup: the entry named by the key is not copied itself, only its children are.
    EXPECT_EQ(childNames(ref), (Names{"Handle"}));
    EXPECT_TRUE(ref->GetNthChild(0)->IsActive());
    EXPECT_EQ(getProperty(*ref, &g_PropDef_ProtoKey).toUnstr(), U("Cup"));

    // A sub-key copies that group's children instead.
    ref->SetSubkey(U("fr"));
    // Null arguments leave project and bag as they were; frPage could not be loaded from
    // Reading/Kit otherwise. True asks for the reload at once.
    ref->SetProperties(nullptr, nullptr, U("Ball"), true);
    EXPECT_EQ(childNames(ref), (Names{"frPage"}));

    // Its total time loads it first.
    ref->onActiveTraversal(false);
    // The sub-key is cleared because Cup has no group "fr". With the reference inactive and the
    // last argument false, the next call drops the old children without loading new ones, which
    // gives the count of 0.
    ref->SetSubkey(nullptr);
    ref->SetProperties(nullptr, nullptr, U("Cup"), false);
    EXPECT_EQ(ref->GetNumChildren(), 0);
    // Called for its side effect; the time itself is not checked. A caller can thus change the
    // children of an inactive reference just by asking for its duration.
    ref->GetTotalTime();
    EXPECT_EQ(childNames(ref), (Names{"Handle"}));

    // The copy has the description, not the children, nor the held bag.
    std::unique_ptr<ISceneGNode> copy(ref->Clone());
    auto* cloned = dynamic_cast<IProtoRef*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->GetNumChildren(), 0);
    EXPECT_EQ(cloned->GetKey(), U("Cup"));
    EXPECT_EQ(cloned->GetSubkey(), nullptr);
    // The version is copied as part of the description, so it stays 7 although the copy holds no
    // bag.
    EXPECT_EQ(cloned->GetBagVersion(), 7u);
    EXPECT_EQ(cloned->GetHeldBag(), nullptr);
    EXPECT_TRUE(cloned->NeedsLoad());
}

TEST_F(ProtoRefs, IncompleteOrMissingBagsLeaveTheReferenceEmpty) {
    struct Case {
        const char* project;
        const char* bag;
        const char* key;
        bool holdsBag; // found, but failed to load
    };
    // A null project or key, or an empty bag name, ends the attempt with no bag held. With a
    // complete description the reference keeps a bag object even when its file is missing or
    // unreadable, so a held bag is no proof of a successful load.
    const Case cases[] = {
        {nullptr, "Kit", "Ball", false},     {"Reading", "Kit", nullptr, false},
        {"Reading", "", "Ball", false},      {"Reading", "Missing", "Ball", true},
        {"Reading", "Broken", "Ball", true},
    };
    for (const Case& c : cases) {
        // A fresh reference for each case, outside any scene, so no bag held by an earlier case
        // can affect the result.
        IProtoRef ref("Ref");
        ref.SetProperties(c.project != nullptr ? U(c.project) : nullptr, U(c.bag),
                          c.key != nullptr ? U(c.key) : nullptr, false);
        EXPECT_EQ(ref.LoadDependency(), nullptr) << c.bag;
        EXPECT_EQ(ref.GetNumChildren(), 0) << c.bag;
        EXPECT_EQ(ref.GetHeldBag() != nullptr, c.holdsBag) << c.bag;
        EXPECT_EQ(ref.GetPinPackage(), nullptr) << c.bag;
    }
}

TEST_F(ProtoRefs, ComponentModeHooksTheSharedContentGroup) {
    // Taken before either reference loads, so the bag's count can be followed: 1 for the test, 2
    // with first, 3 with second, 2 after first lets go, and 1 once second is destroyed.
    IAssetBag* bag = kit();
    IProtoRef* first = addRef("First", "Ball", true);
    IProtoRef* second = addRef("Second", "Ball", true);
    EXPECT_EQ(getProperty(*first, &g_PropDef_IsComponent).toBool(), true);

    ASSERT_NE(first->LoadDependency(), nullptr);
    MGroup* content = bag->GetContentGroup();
    ASSERT_NE(content, nullptr);
    // 76 is the type of a prototype node, the same number the clone in the ProtoNodes test
    // reports.
    EXPECT_EQ(content->GetType(), 76);
    // The bag's own group and not a copy, unlike in clone mode. While it is hooked its parent is
    // the reference, and changes to it are seen by all users of the bag.
    EXPECT_EQ(first->GetNthChild(0), content);
    EXPECT_EQ(content->GetParent(), first);
    EXPECT_FALSE(content->IsSaveable());
    EXPECT_EQ(bag->GetRefCount(), 2);
    // The component's root lends its pins: the first child of the prototype node's active entry.
    ISceneGNode* shape = content->GetNthChild(0)->GetGroupInterface()->GetNthChild(0);
    EXPECT_EQ(*shape->GetName(), "Shape");
    EXPECT_EQ(first->GetPinPackage(), shape->GetPinPackage());

    // The second hooking moves the content group under the second reference.
    ASSERT_NE(second->LoadDependency(), nullptr);
    // A node has one parent, so the second hooking takes the group away from the first reference.
    // The first still holds the bag, which is why the count rises to 3 and does not stay at 2.
    EXPECT_EQ(content->GetParent(), second);
    EXPECT_EQ(bag->GetRefCount(), 3);

    // Unhooking the first, which no longer owns it, leaves it where it is.
    first->RemoveKids();
    // Being emptied releases the bag, 3 to 2, but must not hand the group back to the bag: that
    // would pull it from under second, which is using it.
    EXPECT_EQ(first->GetNumChildren(), 0);
    EXPECT_EQ(first->GetHeldBag(), nullptr);
    EXPECT_EQ(content->GetParent(), second);
    EXPECT_FALSE(content->IsSaveable());
    EXPECT_EQ(bag->GetRefCount(), 2);

    // An active owner gives it back deactivated and saveable; destroying a reference unhooks as well.
    second->onActiveTraversal(true);
    EXPECT_TRUE(content->IsActive());
    // Succeeds as well when the group is already under this reference, and leaves it there.
    ASSERT_TRUE(second->ReacquireComponent());
    EXPECT_EQ(content->GetParent(), second);
    // With false the scene lets go of the reference without deleting it, so the delete below is
    // the only one.
    m_scene->RemoveChild(second, false);
    delete second;
    EXPECT_EQ(content->GetParent(), bag);
    EXPECT_TRUE(content->IsSaveable());
    EXPECT_FALSE(content->IsActive());
    // What remains is the hold taken by kit(). Without it the bag could be gone by now and the
    // checks on bag and content would read freed memory.
    EXPECT_EQ(bag->GetRefCount(), 1);
    EXPECT_EQ(bag->GetContentGroup(), content);
    // Unhooking a reference that holds nothing any more has to be harmless.
    first->RemoveKids();

    // Outside component mode there is nothing to reacquire.
    IProtoRef* copyMode = addRef("Copy", "Ball");
    EXPECT_FALSE(copyMode->ReacquireComponent());
}

TEST_F(ProtoRefs, ExternalReferencesNeverResolveToTheReferenceOrAnAncestor) {
    // The tree is Contents with Holder and Provider side by side, and the reference inside Holder.
    // Holder is thus an ancestor that must be refused, while Provider is a valid target.
    ISceneGraph* scene = new ISceneGraph("Ext");
    auto* contents = new MGroup("Contents");
    scene->InsertChild(contents, -1);
    scene->SetContentNode(contents);
    auto* holder = new MGroup("Holder");
    contents->InsertChild(holder, -1);
    auto* ref = new IProtoRef("Ref");
    holder->InsertChild(ref, -1);
    auto* provider = new MGroup("Provider");
    contents->InsertChild(provider, -1);
    scene->GetGlobalReferences().AddReference(U("Thing"), provider, nullptr, 0);
    scene->GetGlobalReferences().AddReference(U("Up"), holder, nullptr, 0);

    struct Case {
        const char* text;
        const char* reported; // GetExtReference
        bool global;
        ISceneGNode* resolved;
    };
    // A global name is G, one separator and the name, and it is reported with a blank whichever
    // separator was given. Other texts are paths that start below the content group. "G Up" shows
    // that the global flag follows the form of the text and not the outcome: it is set although
    // nothing is resolved.
    const Case cases[] = {
        {"G Thing", "G Thing", true, provider},
        {"G:Thing", "G Thing", true, provider},
        {"G Up", "G Up", true, nullptr}, // an ancestor
        {"/Provider", "/Provider", false, provider},
        {"/Holder", "/Holder", false, nullptr},         // an ancestor
        {"/Holder/Ref", "/Holder/Ref", false, nullptr}, // itself
        {"Gx", "Gx", false, nullptr},                   // too short for a global name
        {"/Nowhere", "/Nowhere", false, nullptr},
    };
    for (const Case& c : cases) {
        ref->SetExtReference(c.text);
        EXPECT_EQ(ref->GetExtReference(), c.reported) << c.text;
        EXPECT_EQ((ref->GetSubclassWord() & IProtoRef::kGlobalExtRef) != 0, c.global) << c.text;
        EXPECT_EQ(ref->GetExternallyReferencedNode(), c.resolved) << c.text;
    }
    ref->SetExtReference("");
    EXPECT_EQ(ref->GetExtReference(), "");
    EXPECT_EQ(ref->GetExternallyReferencedNode(), nullptr);

    // The provider lends its pins (no bag needed) and is what the reference's scene lookups go to.
    setProperty(*ref, &g_PropDef_ProtoExtRef, IVariant("G Thing"));
    EXPECT_EQ(getProperty(*ref, &g_PropDef_ProtoExtRef).toString(), "G Thing");
    ref->SetProperties(U("Reading"), U("Kit"), U("Ball"), false);
    // The external reference wins over the bag: the description is complete, yet asking for pins
    // loads no children and holds no bag.
    EXPECT_EQ(ref->GetPinPackage(), provider->GetPinPackage());
    EXPECT_EQ(ref->GetNumChildren(), 0);
    EXPECT_EQ(ref->GetHeldBag(), nullptr);
    EXPECT_EQ(ref->GetSceneOrAssetBag(), scene);
    delete scene;
}

TEST_F(ProtoRefs, RecordWrittenAndReadBack) {
    IProtoRef* ref = addRef("Ref", "Ball");
    ref->SetSubkey(U("en"));
    ref->SetExtReference("G Thing");
    setProperty(*ref, &g_PropDef_PRNeedsBag, IVariant(true));
    EXPECT_TRUE(getProperty(*ref, &g_PropDef_PRNeedsBag).toBool());
    ref->SetGLocation(1.5f, -2);
    // Done before Write, and with the same scene that Read is given below, so that both sides work
    // against one file base.
    ref->RegisterSharedResources(*m_scene);
    MemStorage out(true);
    ref->Write(out);
    // An exact comparison, so it also proves that the remaining flag among the low four bits is
    // clear. Higher bits are masked out and not checked.
    EXPECT_EQ(ref->GetSubclassWord() & 0x0F,
              IProtoRef::kHasExtRef | IProtoRef::kNeedsBag | IProtoRef::kGlobalExtRef);

    // 77 is the type number for which the factory makes an IProtoRef.
    std::unique_ptr<ISceneGNode> made(m_factory.CreateNode(77, nullptr));
    auto* read = dynamic_cast<IProtoRef*>(made.get());
    ASSERT_NE(read, nullptr);
    MemStorage in(out.m_buffer, false);
    // Write puts the id and the name index in front of the record, but Read does not consume them.
    // They have to be taken off first, or each later field would be read from the wrong place.
    uint32_t id, nameIndex;
    in >> id >> nameIndex;
    read->Read(m_scene, in);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(read->GetKey(), U("Ball"));
    EXPECT_EQ(read->GetSubkey(), U("en"));
    EXPECT_EQ(read->GetBag(), U("Kit"));
    EXPECT_EQ(read->GetProject(), U("Reading"));
    EXPECT_EQ(read->GetExtReference(), "G Thing");
    EXPECT_FALSE(read->IsComponent());
    // The record holds the description and no children, so a reference just read still has to
    // load.
    EXPECT_TRUE(read->NeedsLoad());
    EXPECT_EQ(read->GetGLocation().x, 1.5f);
    EXPECT_EQ(read->GetGLocation().y, -2.0f);
    EXPECT_EQ(read->GetPropertyOverrides(), nullptr);
}

// Records as files of older format versions hold them (node record: subclass word and stored flags only).
TEST_F(ProtoRefs, OlderRecordsRenameProjectsAndCarryOverrides) {
    for (const char* text : {"Ball", "", "Kit", "Special_Effects", "Components", "LettrRecogExploreVisuals"})
        m_scene->GetStringTable().RegisterString(U(text));
    // The records hold string table indices in place of texts, so each text used below must be
    // registered beforehand, including the empty one that stands for no sub-key.
    auto idx = [&](const char* text) { return m_scene->GetStringTable().GetID(U(text)); };
    struct Case {
        uint32_t version;
        const char* project;
        const char* expectedProject;
        bool component;
        int overrides;
    };
    // The first and third cases sit on either side of a limit: 0x8000C still renames
    // Special_Effects to Props, 0x8000D keeps it. The subclass word is written as 0 in all cases,
    // so the component mode of the fourth comes from reading the old record and not from a stored
    // flag.
    const Case cases[] = {
        {0x8000C, "Special_Effects", "Props", false, 0},
        {0x8000C, "LettrRecogExploreVisuals", "LetterRecognition", false, 0},
        {0x8000D, "Special_Effects", "Special_Effects", false, 0},
        {0x80001, "Components", "Components", true, 0}, // no override count in so old a file
        {0x80010, "Kit", "Kit", false, 2},
    };
    for (const Case& c : cases) {
        // Read takes the layout from the version of the scene it is given, so this must be set
        // before the call.
        m_scene->SetFormatVersion(c.version);
        MemStorage out(true);
        out << static_cast<uint16_t>(0) << static_cast<uint16_t>(0);
        // Key, sub-key, bag and project, then the bag version, checked below as 3, and two floats.
        out << idx("Ball") << idx("") << idx("Kit") << idx(c.project) << 3u << 0.0f << 0.0f;
        // From 0x80002 on the count byte is present even when it is 0. A record of 0x80001 ends
        // before it, and the check on Remaining fails if Read gets this wrong.
        if (c.version >= 0x80002) {
            out << static_cast<uint8_t>(c.overrides);
            for (int i = 0; i < c.overrides; ++i) {
                const _data_member_info* info = i == 0 ? &g_PropDef_Visible : &g_PropDef_InputEnabled;
                // An override is the property's id in one byte, a zero word and the value. Both
                // are false here, so that they differ from the state the loaded children otherwise
                // have.
                out << static_cast<uint8_t>(info->id) << 0u << IVariant(false);
            }
        }
        IProtoRef* ref = new IProtoRef();
        m_scene->InsertChild(ref, -1);
        MemStorage in(out.m_buffer, false);
        ref->Read(m_scene, in);
        EXPECT_EQ(in.Remaining(), 0u) << c.project;
        EXPECT_EQ(*ref->GetProject(), c.expectedProject);
        EXPECT_EQ(ref->IsComponent(), c.component) << c.project;
        EXPECT_EQ(ref->GetBagVersion(), 3u);
        if (c.overrides == 0) {
            EXPECT_EQ(ref->GetPropertyOverrides(), nullptr);
            continue;
        }
        ASSERT_NE(ref->GetPropertyOverrides(), nullptr);
        EXPECT_EQ(ref->GetPropertyOverrides()->size(), 2u);
        // Applied once to the first child on activation, then forgotten.
        ref->SetProperties(U("Reading"), nullptr, nullptr, false);
        // The record named the project Kit, under which there is no bag, so the project was set to
        // Reading before this activation. Key and bag stay as they were read.
        ref->onActiveTraversal(true);
        ASSERT_EQ(childNames(ref), (Names{"Shape", "en", "fr"}));
        EXPECT_FALSE(ref->GetNthChild(0)->IsVisible());
        EXPECT_FALSE(ref->GetNthChild(0)->IsInputEnabled());
        EXPECT_TRUE(ref->GetNthChild(1)->IsVisible());
        EXPECT_EQ(ref->GetPropertyOverrides(), nullptr);
    }
}

TEST(ProtoNodes, SetActiveChildAndTheBagsContents) {
    ISceneGraphFactory factory;
    IProtoNode node("Protos");
    auto* a = new MGroup("A");
    auto* b = new MGroup("B");
    node.InsertChild(a, -1);
    node.InsertChild(b, -1);
    // Chosen before the node is activated, so that the traversal finds A as the child to activate.
    node.SetActiveChildIndex(0, true);
    node.onActiveTraversal(true);
    ASSERT_TRUE(a->IsActive());

    // The active child: true and nothing happens, even when forced.
    a->onActiveTraversal(false);
    EXPECT_TRUE(node.SetActiveChildByNode(a, true));
    // A was switched off by hand above, so a call that activated it again would show here.
    EXPECT_FALSE(a->IsActive());
    EXPECT_TRUE(node.SetActiveChildByNode(b, false));
    EXPECT_EQ(node.GetActiveIndex(), 1);
    EXPECT_TRUE(b->IsActive());
    // Never inserted into the node, so the call must fail even when forced and leave the index at
    // 1.
    MGroup stranger("Stranger");
    EXPECT_FALSE(node.SetActiveChildByNode(&stranger, true));
    EXPECT_EQ(node.GetActiveIndex(), 1);

    std::unique_ptr<ISceneGNode> copy(node.Clone());
    // Unlike a copied reference, a copied prototype node brings its children along.
    EXPECT_EQ(copy->GetType(), 76);
    EXPECT_EQ(childNames(copy->GetGroupInterface()), (Names{"A", "B"}));
    EXPECT_TRUE(node.CanParentChildOfType(5));
    // 77 is the type of a prototype reference, which may therefore not stand directly under a
    // prototype node.
    EXPECT_FALSE(node.CanParentChildOfType(77));

    // A new bag gets a prototype node as its content.
    IAssetBag bag("Fresh");
    // The content node is made in this step, which the fixture skips: it builds its bag by hand
    // and sets the content itself.
    bag.onPostCreate(false);
    ASSERT_NE(bag.GetContentGroup(), nullptr);
    EXPECT_NE(dynamic_cast<IProtoNode*>(bag.GetContentGroup()), nullptr);
    EXPECT_EQ(*bag.GetContentGroup()->GetName(), "Contents");
}

} // namespace protoreftest
