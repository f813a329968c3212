// Named global references of a scene graph: the "G " token, adding, rebinding and removing, lookups by node
// and id, pins, the stored form (persistent entries only, first name wins) and node paths that start with "G
// ".
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "Utils/Storage/MemStorage.h"

namespace globalreferencestest {

// Exercises the table that binds interned names to nodes. Names are compared by pointer, so text
// passes through interned() before it is used as a key. The fixture builds a small graph with two
// sibling groups, and its tests bind, rebind, delete and look up nodes through the table of that
// graph. The storage tests write a node reference table followed by the references and read them
// back in the same order, or feed the reader hand-made records.
const QXString<char>* interned(const char* text) {
    return UniqueString::Get(QXString<char>(text));
}

// A token is a capital G, one space and at least one more character. ToUnstr() removes exactly
// those two characters, so "G  Two" keeps its second space, and text without a token is interned
// unchanged.
TEST(GlobalReferences, Token) {
    struct Case {
        const char* text;
        bool token;
        const char* name;
    };
    const Case cases[] = {{"G Contents", true, "Contents"},
                          {"G  Two", true, " Two"},
                          {"G ", false, "G "},
                          {"g Contents", false, "g Contents"},
                          {"GContents", false, "GContents"},
                          {"G X", true, "X"},
                          {"", false, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(GlobalNodeReferences::ContainsGlobalRefToken(c.text), c.token) << c.text;
        EXPECT_EQ(GlobalNodeReferences::ToUnstr(c.text), interned(c.name)) << c.text;
    }
}

// The member initialisers create the graph and the three groups before the constructor body links
// them. Once inserted, the groups belong to the tree, and the raw pointers are only shortcuts to
// them.
class GlobalRefs : public ::testing::Test {
protected:
    GlobalRefs() {
        m_graph.InsertChild(m_contents, -1);
        m_graph.SetContentNode(m_contents);
        m_contents->InsertChild(m_a, -1);
        m_contents->InsertChild(m_b, -1);
        m_graph.RegisterWithFileBase(&m_graph);
        m_contents->RegisterWithFileBase(&m_graph);
    }
    ISceneGraphFactory m_factory;
    ISceneGraph m_graph{"Graph"};
    MGroup* m_contents = new MGroup("Contents");
    MGroup* m_a = new MGroup("A");
    MGroup* m_b = new MGroup("B");
    GlobalNodeReferences& refs() { return m_graph.GetGlobalReferences(); }
};

TEST_F(GlobalRefs, AddRebindRemoveAndLookups) {
    // With neither a name nor a node to take one from, there is nothing to bind.
    EXPECT_FALSE(refs().AddReference(nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(refs().AddReference(nullptr, m_a, nullptr, 7)) << "takes the node's name";
    EXPECT_EQ(refs().GetReference(interned("A")), m_a);
    EXPECT_TRUE(refs().AddReference(interned("A"), m_b, nullptr, 2)) << "rebinds";
    EXPECT_EQ(refs().GetReference(interned("A")), m_b);
    EXPECT_EQ(refs().GetEntry(interned("A"))->m_flags, 2u);
    INodeRef other(m_a);
    // The lower-case method also returns true for a name that is taken, so its result does not
    // tell whether the binding changed; the lookup below does.
    EXPECT_TRUE(refs().addReference(interned("A"), other, nullptr, 0));
    EXPECT_EQ(refs().GetReference(interned("A")), m_b) << "addReference keeps an existing name";
    EXPECT_EQ(refs().GetReference(interned("Missing")), nullptr);

    int id = 99;
    // This id belongs to the link and not to the node's address. It is kept because it is the
    // handle for repairing the entry after m_b is deleted.
    EXPECT_TRUE(refs().GetUID(m_b, id));
    EXPECT_GE(id, 0);
    int none = 99;
    EXPECT_FALSE(refs().GetUID(m_a, none));
    // A failed lookup overwrites the output with 0; it does not leave the caller's 99.
    EXPECT_EQ(none, 0);
    EXPECT_EQ(refs().GetReferencedName(m_b, nullptr), "A");
    EXPECT_EQ(refs().GetReferencedName(m_b, UniqueString::GetEmpty()), "A") << "the empty pin is no pin";
    // The entry was bound without a pin, so asking for a specific pin finds no name.
    EXPECT_EQ(refs().GetReferencedName(m_b, interned("Pin")), "");

    // The node goes: the entry keeps its name and answers null until it is bound again by id.
    m_contents->RemoveAndDeleteChild(m_b);
    EXPECT_EQ(refs().GetReference(interned("A")), nullptr);
    // No entry has this id, so nothing is repaired and the result is false.
    EXPECT_FALSE(refs().FixBrokenLink(id + 100, m_a));
    EXPECT_TRUE(refs().FixBrokenLink(id, m_a));
    EXPECT_EQ(refs().GetReference(interned("A")), m_a);
    // The id is found, so the result is true although the live link stays as it is. True therefore
    // means a matching entry, not a changed one.
    EXPECT_TRUE(
        refs().FixBrokenLink(refs().GetEntry(interned("A"))->m_ref.GetTracker()->GetID(), m_contents));
    EXPECT_EQ(refs().GetReference(interned("A")), m_a) << "a live link is not rebound";

    refs().RemoveReference(interned("A"));
    EXPECT_EQ(refs().size(), 0u);
}

TEST_F(GlobalRefs, NodePathsResolveTheGToken) {
    refs().AddReference(interned("Hero"), m_b, nullptr, 0);
    // m_b is a sibling of m_a and is called "B", so only the reference table can lead from this
    // path to it.
    EXPECT_EQ(m_a->GetNodeFromPath("G Hero"), m_b);
    EXPECT_EQ(m_a->GetNodeFromPath("G Nobody"), nullptr);
}

TEST_F(GlobalRefs, StoredFormKeepsPersistentEntriesAndPins) {
    // Flags 2 | 4 make 6, and this entry is stored; the one below with flag 1 is left out. In the
    // stream bit 7 marks that a pin name follows, so 6 is written as 0x86 and returns as 6.
    refs().AddReference(interned("Kept"), m_a, interned("Target"), 2 | 4);
    refs().AddReference(interned("Dropped"), m_b, nullptr, 1);
    m_graph.RegisterSharedResources();
    MemStorage out(true);
    // The node reference table goes first because the reference entries refer to it; the reader
    // below follows the same order.
    m_graph.GetNodeRefTable().Write(&m_graph, out);
    refs().Write(&m_graph, out);

    MemStorage in(out.m_buffer, false);
    ISceneGraph other("Other");
    // Names are stored as string table ids, so the reading graph needs the same table to turn them
    // back into text.
    other.GetStringTable() = m_graph.GetStringTable();
    other.GetNodeRefTable().Read(&other, in);
    GlobalNodeReferences back;
    // Gives the reader an earlier entry to discard: Read() replaces the contents and does not
    // merge into them.
    back.AddReference(interned("Stale"), nullptr, nullptr, 0);
    // The reference entries point at ids of the first graph; the reader only needs the ids to exist.
    back.Read(&other, in);
    EXPECT_EQ(back.size(), 1u);
    ASSERT_NE(back.GetEntry(interned("Kept")), nullptr);
    EXPECT_EQ(back.GetEntry(interned("Kept"))->m_flags, 6u) << "bit 7 is cleared";
    EXPECT_EQ(back.GetEntry(interned("Kept"))->m_pinName, interned("Target"));
    EXPECT_EQ(back.GetEntry(interned("Stale")), nullptr);
}

TEST(GlobalReferencesRead, FirstNameWinsAndBadIdsTakeTheEmptyName) {
    ISceneGraphFactory factory;
    ISceneGraph graph("G");
    graph.GetStringTable().RegisterString(interned("Twice"));
    const uint32_t twice = graph.GetStringTable().GetID(interned("Twice"));
    MemStorage out(true);
    // The stream is a count followed by records of name id, flags and node reference, where -1
    // means no node. A pin name id follows only when flag 0x80 is set, as in the third record.
    out << uint32_t(3);
    out << twice << uint32_t(2) << int32_t(-1);
    out << twice << uint32_t(6) << int32_t(-1);
    out << uint32_t(999) << uint32_t(2 | 0x80) << int32_t(-1) << uint32_t(998);
    MemStorage in(out.m_buffer, false);
    GlobalNodeReferences refs;
    refs.Read(&graph, in);
    // Three records leave two entries: the second "Twice" is dropped, so its flags 6 never replace
    // the 2, and the unknown id 999 becomes the empty name.
    EXPECT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs.GetEntry(interned("Twice"))->m_flags, 2u);
    ASSERT_NE(refs.GetEntry(UniqueString::GetEmpty()), nullptr);
    EXPECT_EQ(refs.GetEntry(UniqueString::GetEmpty())->m_pinName, UniqueString::GetEmpty());
    int id = 5;
    EXPECT_TRUE(refs.GetUID(nullptr, id)) << "an entry without a tracker fits a null node";
    EXPECT_EQ(id, -1);
}

} // namespace globalreferencestest
