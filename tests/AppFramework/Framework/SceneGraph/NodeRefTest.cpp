// Node pointers and counted node references: shared entries, re-resolution after a node is deleted and made
// again, id reuse, and the records of both.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/INodeRef.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace nodereftest {

// Exercises counted references (INodeRef), whose shared entries live in the file base's
// INodeRefTable, and relative node pointers (iNodePtr), against the small tree //G.T that the
// fixture builds. The tests make references, then change the tree or pass records through
// MemStorage, and check which node each reference ends at. gtest builds a new fixture for each
// test, so the entry ids and counts start afresh every time.
class NodeRefs : public ::testing::Test {
protected:
    NodeRefs() {
        m_file.InsertChild(m_group, -1);
        m_group->InsertChild(m_target, -1);
        // A reference finds its table through the node's file base, so both nodes are registered
        // before a test makes references to them.
        for (ISceneGNode* n : {static_cast<ISceneGNode*>(m_group), static_cast<ISceneGNode*>(m_target)})
            n->RegisterWithFileBase(&m_file);
    }

    // Removes the target from the tree and the file base, as the file base does when a node is deleted.
    void deleteTarget() {
        m_group->RemoveAndDeleteChild(m_target);
        // The node is freed by now; clearing the pointer keeps a test from using it after the
        // delete.
        m_target = nullptr;
    }

    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
    MGroup* m_group = new MGroup("G");
    MGroup* m_target = new MGroup("T");
};

// However many references name a node, the table holds one entry for it. Here the node's count
// goes 2, 1, 0 while the table's size stays at 1 until the last reference lets go.
TEST_F(NodeRefs, ReferencesShareOneEntry) {
    auto first = std::make_unique<INodeRef>(m_target);
    INodeRef second(*first);
    EXPECT_EQ(first->GetTracker(), second.GetTracker());
    EXPECT_EQ(m_target->m_refCount, 2);
    EXPECT_EQ(m_file.GetNodeRefTable().size(), 1u);
    first.reset();
    EXPECT_EQ(m_file.GetNodeRefTable().size(), 1u);
    EXPECT_EQ(m_target->m_refCount, 1);
    // Setting a null node gives up the last reference, which takes the entry out of the table as
    // well as lowering the count.
    second.SetNode(nullptr, nullptr);
    EXPECT_EQ(m_file.GetNodeRefTable().size(), 0u);
    EXPECT_EQ(m_target->m_refCount, 0);
    ISceneGNode nobody("nobody");
    INodeRef loose(&nobody);
    EXPECT_EQ(loose.GetTracker(), nullptr) << "a node without a file base gives no entry";
}

// An entry keeps the path of a deleted node and looks it up again when asked. Both references
// share the entry, so the new node is counted for the pair.
TEST_F(NodeRefs, ReResolveAfterDeleteAndRecreate) {
    INodeRef a(m_target);
    INodeRef b(m_target);
    deleteTarget();
    EXPECT_EQ(a.GetNode(), nullptr);
    EXPECT_EQ(a.GetTracker()->GetPath(), "//G.T");
    // A node of another type at the same path does not resolve the entry.
    auto* wrongType = new ISceneGNode("T");
    m_group->InsertChild(wrongType, -1);
    EXPECT_EQ(a.GetNode(), nullptr);
    // The wrong node has to leave before the next T goes in, or two children would share the path
    // //G.T.
    m_group->RemoveAndDeleteChild(wrongType);
    auto* again = new MGroup("T");
    m_group->InsertChild(again, -1);
    EXPECT_EQ(a.GetNode(), again);
    EXPECT_EQ(b.GetNode(), again);
    EXPECT_EQ(again->m_refCount, 2);
}

TEST_F(NodeRefs, IdsAreReusedSmallestFirst) {
    INodeRefTable& table = m_file.GetNodeRefTable();
    auto* n1 = new MGroup("n1");
    auto* n2 = new MGroup("n2");
    m_group->InsertChild(n1, -1);
    m_group->InsertChild(n2, -1);
    INodeRef r0(m_target);
    auto r1 = std::make_unique<INodeRef>(n1);
    INodeRef r2(n2);
    EXPECT_EQ(r0.GetTracker()->GetID(), 0);
    EXPECT_EQ(r1->GetTracker()->GetID(), 1);
    EXPECT_EQ(r2.GetTracker()->GetID(), 2);
    r1.reset();
    // Ids 0 and 2 are still held, so the free id 1 is given out before 3.
    EXPECT_EQ(table.addEntry(nullptr)->GetID(), 1);
}

// Writes the table and three references, checks the raw fields to fix the layout, then loads the
// same bytes into a second file base that has the same paths.
TEST_F(NodeRefs, TableAndReferenceRecordsRoundTrip) {
    auto* unsaved = new ISceneGNode("U");
    m_group->InsertChild(unsaved, -1);
    unsaved->SetIsAuthoringOnlyNode(true);
    INodeRef toTarget(m_target);
    INodeRef toUnsaved(unsaved);
    INodeRef other(m_target);
    INodeRef empty;
    m_file.GetNodeRefTable().addEntry(m_group); // no references: not written
    auto* notPersistent = new MGroup("NP");
    m_group->InsertChild(notPersistent, -1);
    INodeRef hidden(notPersistent);
    // Kept out of the written table although a reference still holds the entry.
    hidden.GetTracker()->SetPersistent(0);

    MemStorage out(true);
    // The table goes first because a reference's record is only an id into it, and reading has to
    // find the entries already there.
    m_file.GetNodeRefTable().Write(&m_file, out);
    toTarget.Write(&m_file, out);
    toUnsaved.Write(&m_file, out);
    empty.Write(&m_file, out);

    MemStorage in(out.m_buffer, false);
    uint32_t count;
    in >> count;
    // Entries were made for T, U, G and NP. G has no references and NP is not persistent, which
    // leaves T and U; the second reference to T adds no entry.
    EXPECT_EQ(count, 2u);
    int32_t id;
    uint8_t persistent;
    short type;
    uint32_t resID;
    in >> id >> persistent >> type >> resID;
    EXPECT_EQ(type, 5);
    EXPECT_EQ(resID, m_target->GetResID());
    in >> id >> persistent >> type >> resID;
    EXPECT_EQ(resID, 0u) << "not saved: written by path";
    QXString<char> path;
    in >> path;
    EXPECT_EQ(path, "//G.U");

    FileBase loaded("Scene");
    auto* g = new MGroup("G");
    auto* t = new MGroup("T");
    auto* u = new ISceneGNode("U");
    loaded.InsertChild(g, -1);
    g->InsertChild(t, -1);
    g->InsertChild(u, -1);
    // T's entry is stored by resource id, so t has to carry the id T had; registering in the
    // fixture's order, G then T, keeps them alike. U is found by path and needs no registration
    // here.
    g->RegisterWithFileBase(&loaded);
    t->RegisterWithFileBase(&loaded);
    MemStorage back(out.m_buffer, false);
    loaded.GetNodeRefTable().Read(&loaded, back);
    INodeRef r1, r2, r3;
    r1.Read(&loaded, back);
    r2.Read(&loaded, back);
    r3.Read(&loaded, back);
    EXPECT_EQ(back.Tell(), back.Size());
    EXPECT_EQ(r1.GetNode(), t);
    EXPECT_EQ(r2.GetNode(), u);
    EXPECT_EQ(r3.GetTracker(), nullptr);

    MemStorage bad(true);
    // No entry has the id 77, so reading the reference must throw rather than leave it empty.
    bad << int32_t(77);
    MemStorage badIn(bad.m_buffer, false);
    try {
        r1.Read(&loaded, badIn);
        ADD_FAILURE();
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), 5120);
        EXPECT_EQ(std::string(e.message()), "Error reading in NodeRef Table");
    }
}

// Builds the older layout by hand: an id, a 32-bit field and a kind byte that decides what
// follows. Kind 0 has nothing after it, 255 a path, and a node type such as 5 a resource id.
TEST_F(NodeRefs, OlderTableForm) {
    MemStorage out(true);
    out << uint32_t(3);
    out << int32_t(0) << uint32_t(0) << static_cast<unsigned char>(0);
    out << int32_t(1) << uint32_t(0) << static_cast<unsigned char>(255) << QXString<char>("//G.T");
    out << int32_t(2) << uint32_t(0) << static_cast<unsigned char>(5) << m_target->GetResID();
    // The version selects the layout, so it is set before the table is read.
    m_file.SetFormatVersion(0x90011);
    MemStorage in(out.m_buffer, false);
    m_file.GetNodeRefTable().Read(&m_file, in);
    EXPECT_EQ(in.Tell(), in.Size());
    EXPECT_EQ(m_file.GetNodeRefTable().findEntry(2)->GetNode(), m_target);
    EXPECT_EQ(m_file.GetNodeRefTable().findEntry(1)->GetNodeType(), 0) << "the older form keeps no type";
    EXPECT_EQ(m_file.GetNodeRefTable().findEntry(0)->GetNode(), nullptr);
}

TEST_F(NodeRefs, NodePointers) {
    iNodePtr p;
    p.SetBase(m_group);
    p.Set(QXString<char>("T"));
    EXPECT_EQ(p.Get(), m_target);
    // The record of an unresolved pointer holds an index into the string table, so the name must
    // be registered before the write.
    m_file.GetStringTable().RegisterString(UniqueString::Get("Missing"));
    MemStorage out(true);
    p.Write(&m_file, out); // resolves: type and resource id
    iNodePtr missing;
    missing.SetBase(m_group);
    missing.Set(QXString<char>("Missing"));
    missing.Write(&m_file, out); // kind 255 and the string index
    iNodePtr empty;
    empty.Write(&m_file, out);
    out << static_cast<unsigned char>(7) << uint32_t(0);

    MemStorage in(out.m_buffer, false);
    iNodePtr r1, r2, r3, r4;
    r1.Read(&m_file, in);
    r2.Read(&m_file, in);
    r3.Read(&m_file, in);
    r4.Read(&m_file, in);
    EXPECT_EQ(in.Tell(), in.Size());
    EXPECT_EQ(r1.Get(), m_target);
    // r2 was given no base, so its path is compared instead of a node.
    EXPECT_EQ(r2.GetRelPath(), UniqueString::Get("Missing"));
    EXPECT_EQ(r3.Get(), nullptr);
    EXPECT_EQ(r3.GetRelPath(), nullptr);
    EXPECT_EQ(r4.Get(), nullptr) << "a type with resource id 0 is empty";

    iNodePtr byNode;
    byNode.SetBase(m_file.GetGroupInterface());
    byNode.Set(m_target);
    EXPECT_EQ(std::string(*byNode.GetRelPath()), "//G.T") << "from the file base: the absolute path";
    // A copy takes over the path but not the base, and resolves only once it has been given one.
    iNodePtr copy(byNode);
    EXPECT_EQ(copy.Get(), nullptr) << "no base yet";
    copy.SetBase(&m_file);
    EXPECT_EQ(copy.Get(), m_target);
    EXPECT_EQ(std::string(*copy.GetPath()), "//G.T");
}

// Reading a pointer to a node that has not been read yet makes a node of the stored type under
// that id. A later request for id 40 gets the same object, so pointers read early and the node's
// own record meet in one place.
TEST_F(NodeRefs, PlaceholdersForNodesReadLater) {
    MemStorage out(true);
    out << static_cast<unsigned char>(5) << uint32_t(40);
    MemStorage in(out.m_buffer, false);
    iNodePtr p;
    p.Read(&m_file, in);
    ASSERT_NE(p.Get(), nullptr);
    EXPECT_EQ(p.Get()->GetType(), 5);
    EXPECT_EQ(p.Get()->GetResourceState(), 2);
    EXPECT_EQ(m_file.PreReadResource(5, 40), p.Get()) << "one node per id";
    EXPECT_EQ(m_file.PreReadResource(11, 41), nullptr) << "a type without a class";
}

} // namespace nodereftest
