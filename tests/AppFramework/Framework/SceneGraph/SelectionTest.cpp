// Node selections and the default visitor.
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"

namespace selectiontest {

// Checks how ISGSelection is filled, changed, walked and cloned, and where the default IVisitor
// sends nodes. The tests share one small tree: the file base holds G, and G holds the plain nodes
// a and b and the group c, in that order. Expected lists are compared by pointer and order, so the
// order of the inserts matters. The heap nodes are handed to the tree by InsertChild, and no test
// deletes them itself.
class Selections : public ::testing::Test {
protected:
    Selections() {
        m_file.InsertChild(m_group, -1);
        m_group->InsertChild(m_a, -1);
        m_group->InsertChild(m_b, -1);
        m_group->InsertChild(m_c, -1);
    }
    FileBase m_file{"Scene"};
    MGroup* m_group = new MGroup("G");
    ISceneGNode* m_a = new ISceneGNode("a");
    ISceneGNode* m_b = new ISceneGNode("b");
    MGroup* m_c = new MGroup("c");
};

TEST_F(Selections, BuiltFromANodeOrItsChildren) {
    const ISGSelection children(m_group, true);
    EXPECT_EQ(children.GetNodes(), (std::vector<ISceneGNode*>{m_a, m_b, m_c}));
    EXPECT_EQ(children.GetFileBase(), &m_file);
    const ISGSelection self(m_group, false);
    EXPECT_EQ(self.GetNodes(), std::vector<ISceneGNode*>{m_group});
    // A leaf has no children to list, but the selection still takes its file base from the node.
    const ISGSelection leaf(m_a, true);
    EXPECT_TRUE(leaf.GetNodes().empty());
    EXPECT_EQ(leaf.GetFileBase(), &m_file);
    const ISGSelection none(nullptr, false);
    EXPECT_TRUE(none.GetNodes().empty());
    EXPECT_EQ(none.GetFileBase(), nullptr);
    const ISGSelection copy(children);
    EXPECT_EQ(copy.GetNodes(), children.GetNodes());
    EXPECT_EQ(copy.GetFileBase(), &m_file);
}

TEST_F(Selections, AddRemoveAndContainment) {
    ISGSelection s;
    EXPECT_TRUE(s.Add(m_a));
    // A selection made empty gets its file base from the node added to it.
    EXPECT_EQ(s.GetFileBase(), &m_file);
    EXPECT_FALSE(s.Add(m_a));
    EXPECT_FALSE(s.Add(nullptr));
    EXPECT_TRUE(s.Add(m_b));
    EXPECT_TRUE(s.Add(m_c));
    // G is the parent of the listed nodes but is not listed itself, so there is nothing to remove.
    EXPECT_FALSE(s.Remove(m_group));
    EXPECT_TRUE(s.Remove(m_b));
    EXPECT_EQ(s.GetNodes(), (std::vector<ISceneGNode*>{m_a, m_c}));
    auto* grandchild = new ISceneGNode("gc");
    m_c->InsertChild(grandchild, -1);
    // The way up from the new node is gc, c, G, Scene: the listed file base is three parents above
    // it.
    ISGSelection top(&m_file, false);
    EXPECT_TRUE(top.DoesIndirectlyContain(grandchild)) << "its grandparent's grandparent is listed";
    EXPECT_FALSE(s.DoesIndirectlyContain(m_b));
    EXPECT_FALSE(s.DoesIndirectlyContain(nullptr));
    auto* ref = reinterpret_cast<INodeReference*>(m_b); // only compared, never used
    // A reference counts as a duplicate only when both the reference and the node match: (ref, a)
    // is refused the second time, (ref, b) is accepted, which makes two.
    EXPECT_TRUE(s.AddReference(ref, m_a));
    EXPECT_FALSE(s.AddReference(ref, m_a));
    EXPECT_FALSE(s.AddReference(nullptr, m_a));
    EXPECT_TRUE(s.AddReference(ref, m_b));
    EXPECT_EQ(s.GetReferences().size(), 2u);
}

TEST_F(Selections, ForEachStopsAtFalse) {
    ISGSelection s(m_group, true);
    std::vector<ISceneGNode*> seen;
    s.ForEach(
        [](ISceneGNode* node, void* data) {
            auto* list = static_cast<std::vector<ISceneGNode*>*>(data);
            list->push_back(node);
            // False after the second node: a makes the size 1 and the walk goes on, b makes it 2
            // and c is not reached.
            return list->size() < 2;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<ISceneGNode*>{m_a, m_b}));
}

TEST_F(Selections, CloneMakesInactiveCopies) {
    // The originals must be active, or finding the copies inactive would prove nothing.
    m_group->onActiveTraversal(true);
    ISGSelection s;
    // c goes in before its parent, so index 1 of the copies is the copy of G.
    s.Add(m_c);
    s.Add(m_group);
    s.Clone(s);
    EXPECT_EQ(s.GetNodes().size(), 2u) << "onto itself: nothing changes";
    ISGSelection copies;
    // A node already listed shows that Clone replaces the content: the size is 2 afterwards, not
    // 3.
    copies.Add(m_a);
    copies.Clone(s);
    ASSERT_EQ(copies.GetNodes().size(), 2u);
    for (ISceneGNode* copy : copies.GetNodes()) {
        EXPECT_FALSE(copy->IsActive());
        EXPECT_NE(copy, m_c);
        EXPECT_NE(copy, m_group);
    }
    // Deep: the group's copy holds a copy of c (a and b are plain nodes, which have no copies of their own).
    ASSERT_EQ(copies.GetNodes()[1]->GetGroupInterface()->GetNumChildren(), 1);
    EXPECT_NE(copies.GetNodes()[1]->GetGroupInterface()->GetNthChild(0), m_c);
    EXPECT_TRUE(m_c->IsActive()) << "the originals are untouched";
    // The copies were put into no tree, so the test has to delete them.
    for (ISceneGNode* copy : copies.GetNodes())
        delete copy;
}

class Collector : public IVisitor {
public:
    void Visit_General(ISceneGNode* node) override { m_seen.push_back(node); }
    std::vector<ISceneGNode*> m_seen;
};

TEST_F(Selections, DefaultVisitorSendsEveryNodeToTheCatchAll) {
    // A group, a plain node and a file base each reach Visit_General through their own Visit; a is
    // seen once, from its own call and not from G's.
    Collector visitor;
    m_group->Visit(visitor);
    m_a->Visit(visitor);
    m_file.Visit(visitor);
    EXPECT_EQ(visitor.m_seen, (std::vector<ISceneGNode*>{m_group, m_a, &m_file}))
        << "a group visits itself only";
}

} // namespace selectiontest
