// The node record: stored flags, pin packages, runtime-variable counts and map-based members across the
// format versions that added them; method prefixes and resource ids inside a file base.
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace noderecordtest {


// What the file base does around ISceneGNode::Read: the resource id and name index, then the record.
void readRecord(ISceneGNode& node, FileBase& file, Storage& in) {
    // The record proper starts at the subclass word, so the id and name index in front of it are
    // taken off here first. Both are 4 bytes, which is why the cuts in DamagedRecordsThrow begin
    // at 8.
    uint32_t id, nameIndex;
    in >> id >> nameIndex;
    node.SetResID(id, &file);
    node.ChangeName(*NodeProps::stringAt(&file, nameIndex));
    node.Read(&file, in);
}

ByteString written(ISceneGNode& node) {
    MemStorage out(true);
    node.Write(out);
    return out.m_buffer;
}

class NodeRecord : public ::testing::Test {
protected:
    // Hero becomes string 1 of the file's table, the index that olderRecord writes by hand.
    NodeRecord() {
        m_file.InsertChild(m_node, -1);
        m_file.GetStringTable().RegisterString(UniqueString::Get("Hero"));
        m_node->ChangeName("Hero");
    }

    ISceneGraphFactory m_factory; // registers the properties that pins name
    FileBase m_file{"Scene"};
    ISceneGNode* m_node = new ISceneGNode("Hero");
};

TEST_F(NodeRecord, RuntimeVariablesStoreOnlyTheirCount) {
    m_node->SetRuntimeVariable("a", IVariant(1));
    m_node->SetRuntimeVariable("b", IVariant(2));
    m_node->SetRuntimeVariable("c", IVariant(3));
    MemStorage in(written(*m_node), false);
    // Layout without pins: id, name index, subclass word, stored flags and at once the count, 12
    // bytes in.
    uint32_t id, nameIndex;
    uint16_t word, stored;
    int32_t count;
    in >> id >> nameIndex >> word >> stored >> count;
    EXPECT_EQ(count, 3);
    ISceneGNode copy;
    MemStorage again(written(*m_node), false);
    readRecord(copy, m_file, again);
    IVariant value;
    EXPECT_FALSE(copy.GetRuntimeVariable("a", value)) << "no dictionary";
}

TEST_F(NodeRecord, StoredFlags) {
    m_node->SetPersistence(true);
    m_node->SetIsBoundsContributor(false);
    m_node->GetPinPackage()->Add(
        IPin(nullptr, &g_PropDef_Visible, UniqueString::Get("Shown"), IPin::kOutput, nullptr, nullptr));
    ASSERT_TRUE(m_node->GetFlags() & ISceneGNode::kPinPackagePersistent);
    MemStorage in(written(*m_node), false);
    uint32_t id, nameIndex;
    uint16_t word, stored;
    in >> id >> nameIndex >> word >> stored;
    EXPECT_EQ(nameIndex, 1u);
    // The sum of 0x0100, 0x0080, 0x0010 and 0x0004. Disabling input below adds 0x0008, which makes
    // 0x019C, so that bit means off and not on.
    EXPECT_EQ(stored, 0x0194);
    m_node->SetInputEnabled(false);
    MemStorage again(written(*m_node), false);
    again >> id >> nameIndex >> word >> stored;
    EXPECT_EQ(stored, 0x019C);
}

TEST_F(NodeRecord, RoundTripsByteForByte) {
    m_node->SetSubclassWord(0x1234);
    m_node->SetVisible(false);
    m_node->SetOnFinishedDelegate("heroDone");
    IPinPackage* pins = m_node->GetPinPackage();
    IPin dynamic(nullptr, &g_PropDef_Visible, UniqueString::Get("Seek"), IPin::kInput | IPin::kDynamic,
                 UniqueString::Get("Target"), nullptr);
    dynamic.m_dynamicStartPath = UniqueString::Get("../");
    pins->Add(dynamic);
    IPin forward(nullptr, &g_PropDef_InputEnabled, nullptr, IPin::kForward, nullptr, nullptr);
    forward.m_forwardPin = UniqueString::Get("Inner");
    pins->Add(forward);
    // Strings are stored as table indexes, so the names used by the node and its pins have to be
    // in the table before Write looks them up.
    m_node->RegisterSharedResources(m_file);
    // Set after the names were registered: an authoring-only node registers none.
    m_node->SetIsAuthoringOnlyNode(true);
    const ByteString first = written(*m_node);

    ISceneGNode copy;
    MemStorage in(first, false);
    readRecord(copy, m_file, in);
    // A short or long read would leave the position off the end, even if the values checked below
    // came out right.
    EXPECT_EQ(in.Tell(), in.Size());
    EXPECT_EQ(copy.GetSubclassWord(), 0x1234);
    EXPECT_FALSE(copy.IsVisible());
    EXPECT_TRUE(copy.IsAuthoringOnlyNode());
    EXPECT_EQ(std::string(copy.GetOnFinishedDelegate()), "heroDone");
    ASSERT_NE(copy.GetPinPackageIfAny(), nullptr);
    ASSERT_EQ(copy.GetPinPackageIfAny()->GetPinCount(), 2);
    const IPin* seek = copy.GetPinPackage()->GetPin(UniqueString::Get("Seek"));
    ASSERT_NE(seek, nullptr);
    EXPECT_EQ(seek->m_childPath, UniqueString::Get("Target"));
    EXPECT_EQ(seek->m_dynamicStartPath, UniqueString::Get("../"));
    // The forward pin was made without a name, so it is found under the name of its property,
    // InputEnabled.
    EXPECT_EQ(copy.GetPinPackage()->GetPin(UniqueString::Get("InputEnabled"))->m_forwardPin,
              UniqueString::Get("Inner"));

    m_file.InsertChild(&copy, -1);
    // The id is part of the record, so the copy takes that of the original before the bytes are
    // compared.
    copy.SetResID(m_node->GetResID(), &m_file);
    EXPECT_EQ(written(copy), first);
    MGroup* group = m_file.GetGroupInterface();
    // The copy is a local and dies before m_file, so the file must not list it beyond this test.
    group->RemoveChild(group->GetChildsIndex(&copy), true);
}

// Writes a record as a file of `version` stores it: no count before 0x90015, no members before 0x90040.
ByteString olderRecord(uint32_t version, uint16_t stored, bool withPins) {
    // The parts follow in order: id 7, name index 1, subclass word 0x0080, stored flags, then
    // pins, count and members as far as the version has them. Callers set 0x0080 in the flags when
    // they ask for pins, as that bit announces the package.
    MemStorage out(true);
    out << uint32_t(7) << uint32_t(1) << uint16_t(0x0080) << stored;
    if (withPins) {
        out << static_cast<unsigned char>(1);
        out << uint32_t(1) << static_cast<unsigned char>(IPin::kOutput) << static_cast<unsigned char>(0)
            << uint32_t(0);
        // The property id is one byte up to and including 0x90015 and four bytes after that. The
        // count starts with 0x90015, so that version has both the count and the narrow id. Id 3
        // reads back as Visible.
        if (version <= 0x90015)
            out << static_cast<unsigned char>(3);
        else
            out << uint32_t(3);
    }
    if (version >= 0x90015)
        out << int32_t(5);
    if (version >= 0x90040) {
        std::map<QXString<char>, IVariant> members;
        members[QXString<char>("onFinishedDelegate")] = IVariant("custom");
        out << members;
    }
    return out.m_buffer;
}

TEST_F(NodeRecord, OlderFormatVersions) {
    struct Case {
        uint32_t version;
        bool authoringOnly;
        const char* delegate; // after Fixup
    };
    const Case cases[] = {
        {0x90011, false, "MHOnFinished"}, // stored bit 9 ignored, one-byte pin ids
        {0x90012, true, "MHOnFinished"},  // bit 9 honoured, still no count
        {0x90015, true, "MHOnFinished"},  // the count, one-byte pin ids
        {0x9003F, true, "MHOnFinished"},  // the count, no members: the delegate by the naming convention
        {0x90040, true, "custom"},        // members
        {0x90044, true, "custom"},
    };
    for (const Case& c : cases) {
        m_file.SetFormatVersion(c.version);
        ISceneGNode node;
        // 0x0284 is 0x0200, which is bit 9, plus 0x0080 for the pins and 0x0004 for visible.
        MemStorage in(olderRecord(c.version, 0x0284, true), false);
        readRecord(node, m_file, in);
        EXPECT_EQ(in.Tell(), in.Size()) << std::hex << c.version;
        EXPECT_EQ(node.IsAuthoringOnlyNode(), c.authoringOnly) << std::hex << c.version;
        EXPECT_TRUE(node.IsVisible());
        EXPECT_TRUE(node.DoesSendOnFinished());
        EXPECT_EQ(node.GetResourceState(), 2);
        ASSERT_NE(node.GetPinPackageIfAny(), nullptr);
        EXPECT_EQ(node.GetPinPackageIfAny()->GetPin(0)->m_info, &g_PropDef_Visible);
        // Runs after Read and takes the state from 2 to 3. A delegate that was not stored is named
        // from the method prefix: id 7 gives MH, hence MHOnFinished. A stored one such as custom
        // is kept.
        node.Fixup(&m_file);
        EXPECT_EQ(node.GetResourceState(), 3);
        EXPECT_EQ(std::string(node.GetOnFinishedDelegate()), c.delegate) << std::hex << c.version;
        EXPECT_EQ(std::string(node.GetMethodPrefix()), "MH");
    }
}

TEST_F(NodeRecord, ReadingTwiceFailsAndKeepsTheFirstRead) {
    ISceneGNode node;
    MemStorage in(olderRecord(0x90044, 0x0004, false), false);
    readRecord(node, m_file, in);
    // Differs from the first record in the visible bit, so a second read that got as far as the
    // flags would hide the node and fail the last check.
    MemStorage again(olderRecord(0x90044, 0x0000, false), false);
    try {
        readRecord(node, m_file, again);
        ADD_FAILURE() << "read twice";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(std::string(e.message()),
                  "Invalid node in file format. ::Read () has already been called for this node.");
    }
    EXPECT_TRUE(node.IsVisible());
}

TEST_F(NodeRecord, DamagedRecordsThrow) {
    const ByteString whole = olderRecord(0x90044, 0x0084, true);
    // The cuts leave the id and name index whole and run up to one byte short of the full record,
    // so pins, count and members are each broken off in turn.
    for (size_t cut = 8; cut < whole.size(); ++cut) {
        // A new node per cut: a second Read on the same node throws for that reason alone and
        // would hide a cut that was accepted.
        ISceneGNode node;
        MemStorage in(ByteString(whole.substr(0, cut)), false);
        EXPECT_THROW(readRecord(node, m_file, in), IException) << cut;
    }
    // A pin naming a property id that does not exist.
    MemStorage out(true);
    out << uint32_t(7) << uint32_t(1) << uint16_t(0) << uint16_t(0x0080) << static_cast<unsigned char>(1)
        << uint32_t(1) << static_cast<unsigned char>(0) << static_cast<unsigned char>(0) << uint32_t(0)
        << uint32_t(33);
    ISceneGNode node;
    MemStorage in(out.m_buffer, false);
    EXPECT_THROW(readRecord(node, m_file, in), IException);
}

TEST(NodeMethodPrefix, LettersPerHexDigitLowestFirst) {
    EXPECT_EQ(std::string(ISceneGNode::MakeMethodPrefix(1)), "MB");
    EXPECT_EQ(std::string(ISceneGNode::MakeMethodPrefix(16)), "MAB");
    EXPECT_EQ(std::string(ISceneGNode::MakeMethodPrefix(255)), "MPP");
    // The digits from the lowest are 4, 3, 2 and 1; with A for 0 they become E, D, C and B after
    // the leading M. In the same way 16 is hex 10 and gives A, then B.
    EXPECT_EQ(std::string(ISceneGNode::MakeMethodPrefix(0x1234)), "MEDCB");
    EXPECT_EQ(std::string(ISceneGNode::MakeMethodPrefix(0)), "MA");
    ISceneGNode loose;
    loose.SetResID(5, nullptr);
    EXPECT_EQ(std::string(loose.GetMethodPrefix()), "") << "no file base, no prefix";
    FileBase file;
    loose.SetResID(5, &file);
    EXPECT_EQ(std::string(loose.GetMethodPrefix()), "MF");
    // An address of all one bits means keep the current file base; it is a mark and is not to be
    // followed as a pointer.
    loose.SetResID(6, reinterpret_cast<FileBase*>(~uintptr_t(0)));
    EXPECT_EQ(std::string(loose.GetMethodPrefix()), "MG") << "the file base stays";
    loose.SetResID(0, nullptr);
    EXPECT_EQ(std::string(loose.GetMethodPrefix()), "");
}

TEST(NodeFileBase, RegisteringGivesSavedNodesIds) {
    FileBase file;
    auto* group = new MGroup("G");
    auto* saved = new ISceneGNode("S");
    auto* unsaved = new ISceneGNode("U");
    unsaved->SetSaveable(false, false);
    file.InsertChild(group, -1);
    group->InsertChild(saved, -1);
    group->InsertChild(unsaved, -1);
    // The order of the loop sets the ids: group takes 1 and saved 2, the unsaved node none, and 3
    // is next. The casts give the list one element type.
    for (ISceneGNode* n :
         {static_cast<ISceneGNode*>(&file), static_cast<ISceneGNode*>(group), saved, unsaved})
        n->RegisterWithFileBase(&file);
    EXPECT_EQ(file.GetResID(), 0u) << "the file base takes no id";
    EXPECT_EQ(group->GetResID(), 1u);
    EXPECT_EQ(saved->GetResID(), 2u);
    EXPECT_EQ(std::string(saved->GetMethodPrefix()), "MC");
    EXPECT_EQ(unsaved->GetResID(), 0u);
    EXPECT_EQ(file.GetPart(2), saved);
    EXPECT_EQ(file.GetNextResID(), 3u);
    saved->RegisterWithFileBase(&file);
    EXPECT_EQ(saved->GetResID(), 2u) << "a registered node keeps its id";

    // Takes the saved node below the group out as well: both places become null and its id goes
    // back to 0.
    group->RemoveFromResourceList(&file);
    EXPECT_EQ(file.GetPart(1), nullptr);
    EXPECT_EQ(file.GetPart(2), nullptr);
    EXPECT_EQ(saved->GetResID(), 0u);
    EXPECT_EQ(std::string(saved->GetMethodPrefix()), "");
}

TEST(NodeFileBase, AnotherFilesNodeListedByAGroupIsLeftAlone) {
    // The runtime lists a scene's camera in the desktop's client area; the two files number their nodes
    // independently, so the camera's id may be the client area's own.
    FileBase desktop("Desktop"), other("Other");
    auto* client = new MGroup("Client");
    desktop.InsertChild(client, -1);
    client->RegisterWithFileBase(&desktop);
    auto* camera = new MGroup("Camera");
    other.InsertChild(camera, -1);
    camera->RegisterWithFileBase(&other);
    // Both are 1, and the test means nothing unless the ids collide, hence the assertion.
    ASSERT_EQ(client->GetResID(), camera->GetResID());
    client->InsertChild(camera, -1);
    // Inserting made the client the parent; this puts the parent back while the client still lists
    // the camera, so the list and the parent now disagree.
    camera->setParent(&other);
    desktop.RemovePart(client->GetResID()); // ends (the camera's id led back to the client before)
    EXPECT_EQ(desktop.GetPart(1), nullptr);
    EXPECT_EQ(other.GetPart(1), camera) << "the other file keeps its node";
    EXPECT_EQ(camera->GetResID(), 1u);
    client->RegisterWithFileBase(&desktop);
    camera->RemoveFromResourceList(&desktop);
    EXPECT_EQ(desktop.GetPart(client->GetResID()), client) << "a foreign node's id removes nothing here";
    // The other file is destroyed before the desktop, so the client must stop listing the camera
    // before that happens. The parent is then set back to its own file.
    client->RemoveChild(camera, false);
    camera->setParent(&other);
}

TEST(NodeFileBase, AuthoringOnlySubtreesAreNotSaved) {
    MGroup group("G");
    auto* child = new ISceneGNode("C");
    auto* sub = new MGroup("Sub");
    auto* grandchild = new ISceneGNode("GC");
    group.InsertChild(child, -1);
    group.InsertChild(sub, -1);
    sub->InsertChild(grandchild, -1);
    group.SetIsAuthoringOnlyNode(true);
    for (ISceneGNode* n :
         {static_cast<ISceneGNode*>(&group), child, static_cast<ISceneGNode*>(sub), grandchild}) {
        EXPECT_TRUE(n->IsAuthoringOnlyNode());
        EXPECT_FALSE(FileBase::DoesNodeGetSaved(n));
    }
    // Already authoring-only: nothing changes, the children included.
    child->SetIsAuthoringOnlyNode(false);
    group.SetIsAuthoringOnlyNode(true);
    EXPECT_FALSE(child->IsAuthoringOnlyNode());
    // A child inserted later takes the group's flag.
    auto* late = new ISceneGNode("L");
    group.InsertChild(late, -1);
    EXPECT_TRUE(late->IsAuthoringOnlyNode());
}

TEST(NodeCopies, CopyKeepsStateButNotIdentity) {
    FileBase file;
    auto* node = new ISceneGNode("N");
    file.InsertChild(node, -1);
    node->RegisterWithFileBase(&file);
    node->onActiveTraversal(true);
    node->SetRuntimeVariable("v", IVariant(4));
    node->GetPinPackage(); // default pins: not persistent, so not copied
    // The copy takes over name, prefix and variables, but starts outside a tree, inactive and with
    // id 0. The prefix is thus kept although it no longer matches the id.
    ISceneGNode copy(*node);
    EXPECT_EQ(copy.GetResID(), 0u);
    EXPECT_EQ(copy.GetParent(), nullptr);
    EXPECT_FALSE(copy.IsActive());
    EXPECT_EQ(copy.GetName(), node->GetName());
    EXPECT_EQ(copy.GetMethodPrefix(), node->GetMethodPrefix());
    EXPECT_EQ(copy.GetPinPackageIfAny(), nullptr);
    IVariant v;
    ASSERT_TRUE(copy.GetRuntimeVariable("v", v));
    EXPECT_EQ(v.toInt32(), 4);
    copy.SetRuntimeVariable("v", IVariant(5));
    ASSERT_TRUE(node->GetRuntimeVariable("v", v));
    EXPECT_EQ(v.toInt32(), 4) << "the copy has a dictionary of its own";
}

TEST(NodeRuntimeVariables, AbsentNamesAndSharing) {
    ISceneGNode node;
    IVariant out(7);
    // Without a dictionary the lookup fails. Once y has created one, the same lookup of x
    // succeeds: it adds x with a null value and overwrites the 7 in out.
    EXPECT_FALSE(node.GetRuntimeVariable("x", out));
    EXPECT_EQ(node.GetRuntimeVariable(QXString<char>("x")), nullptr);
    node.SetRuntimeVariable("y", QXString<char>("text"));
    EXPECT_TRUE(node.GetRuntimeVariable("x", out));
    EXPECT_TRUE(out.isNull());
    EXPECT_EQ(node.GetRuntimeVariables()->count(QXString<char>("x")), 1u) << "the absent name was added";
    std::unique_ptr<QXString<char>> text(node.GetRuntimeVariable(QXString<char>("y")));
    EXPECT_EQ(std::string(*text), "text");
    VDictionary more;
    more["y"] = IVariant("other");
    more["z"] = IVariant(3);
    // Adds missing names and keeps present ones: y stays text instead of becoming other, and z
    // comes in as 3.
    node.AddToRuntimeVariables(&more);
    EXPECT_EQ(node.GetRuntimeVariables()->at(QXString<char>("y")).toString(), "text");
    EXPECT_EQ(node.GetRuntimeVariables()->at(QXString<char>("z")).toInt32(), 3);
    node.RemoveRuntimeVariable("z");
    EXPECT_EQ(node.GetRuntimeVariables()->count(QXString<char>("z")), 0u);
    CountedPointer<VDictionary> shared = node.GetRuntimeVariables();
    {
        ISceneGNode doomed;
        doomed.SetRuntimeVariable("k", IVariant(1));
        // The counted pointer keeps the dictionary alive past the end of the node, which shows
        // that the destructor empties it and does not just let go.
        shared = doomed.GetRuntimeVariables();
    }
    EXPECT_TRUE(shared->empty()) << "a destroyed node empties its dictionary";
}

TEST(NodeTree, MoveNodeAndSiblings) {
    MGroup from("From");
    MGroup to("To");
    auto* a = new ISceneGNode("a");
    auto* b = new ISceneGNode("b");
    from.InsertChild(a, -1);
    from.InsertChild(b, -1);
    EXPECT_EQ(a->GetNextSibling(), b);
    EXPECT_EQ(b->GetPrevSibling(), a);
    EXPECT_EQ(a->GetPrevSibling(), nullptr);
    EXPECT_FALSE(a->MoveNode(nullptr, -1));
    // The target has no children, so 0 is the highest index allowed, and a refused move leaves the
    // parent as it was.
    EXPECT_FALSE(a->MoveNode(&to, 1)) << "beyond the target's children";
    EXPECT_EQ(a->GetParent(), &from);
    // A false answer therefore does not prove that the node stayed where it was; the parent tells.
    EXPECT_FALSE(a->MoveNode(&to, 0)) << "outside a file base the move is direct and answers false";
    EXPECT_EQ(a->GetParent(), &to);
    EXPECT_EQ(from.GetNumChildren(), 1);
    FileBase file;
    auto* inFile = new MGroup("InFile");
    file.InsertChild(inFile, -1);
    EXPECT_TRUE(b->MoveNode(inFile, -1));
    EXPECT_EQ(b->GetParent(), inFile);
    // The second argument is a name and the third a type name; null accepts anything. When both
    // are given, one ancestor has to match both, and InFile is not a FileBase.
    EXPECT_EQ(b->SearchForAncestor(0, nullptr, UniqueString::Get("FileBase")), &file);
    EXPECT_EQ(b->SearchForAncestor(0, UniqueString::Get("InFile"), nullptr), inFile);
    EXPECT_EQ(b->SearchForAncestor(0, UniqueString::Get("InFile"), UniqueString::Get("FileBase")), nullptr);
    EXPECT_FALSE(inFile->InsertChild(&file, -1)) << "an ancestor never becomes a child";
}

TEST(NodeNames, EmptyNamesBecomeNode) {
    ISceneGNode unnamed;
    EXPECT_EQ(std::string(*unnamed.GetName()), "Node");
    ISceneGNode named("Ann");
    named.ChangeName("");
    EXPECT_EQ(std::string(*named.GetName()), "Node");
}

} // namespace noderecordtest
