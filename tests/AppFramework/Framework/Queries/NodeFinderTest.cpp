// Node queries: conditions compared as text, ancestor and breadth-first descendant searches with match
// numbers and depths, global references, paths, AND/OR groups and the stored form.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Queries/NodeFinder.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IClassDescription.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace nodefindertest {

// A group that answers HoldCount with a score of its own.
class ScoredGroup : public MGroup {
public:
    ScoredGroup(const char* name, int score) : MGroup(name), m_score(score) {}
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override {
        if (info != &g_PropDef_HoldCount)
            return MGroup::Get(info, out, as);
        out.emplace_back(nullptr, info, IVariant(m_score));
        return 1;
    }
    int m_score;
};

class QueryFile : public FileBase {
public:
    using FileBase::FileBase;
    ISceneGNode* GetGlobalReference(const QXString<char>* name) override {
        return name == UniqueString::Get("Contents") ? GetContentNode() : nullptr;
    }
};

// Scene: Content { Top(1) { Mid(10) { Leaf(9) }, Sw(switch) { Deep(2) } }, Hidden(3) }
class NodeFinderQueries : public ::testing::Test {
protected:
    NodeFinderQueries() {
        m_file.InsertChild(m_content, -1);
        m_file.SetContentNode(m_content);
        m_content->InsertChild(m_top, -1);
        m_content->InsertChild(m_hidden, -1);
        m_top->InsertChild(m_mid, -1);
        m_top->InsertChild(m_switch, -1);
        m_mid->InsertChild(m_leaf, -1);
        m_switch->InsertChild(m_deep, -1);
        m_hidden->SetVisible(false);
    }

    static nodeFinderCondition cond(const char* property, const IVariant& value,
                                    nodeFinderCondition::LogicalOps op = nodeFinderCondition::kEqual) {
        return nodeFinderCondition(property, value, op);
    }

    ISceneGraphFactory m_factory; // registers the property names
    QueryFile m_file{"Scene"};
    MGroup* m_content = new MGroup("Content");
    ScoredGroup* m_top = new ScoredGroup("Top", 1);
    ScoredGroup* m_mid = new ScoredGroup("Mid", 10);
    ScoredGroup* m_leaf = new ScoredGroup("Leaf", 9);
    ISwitchNode* m_switch = new ISwitchNode("Sw");
    ScoredGroup* m_deep = new ScoredGroup("Deep", 2);
    ScoredGroup* m_hidden = new ScoredGroup("Hidden", 3);
};

TEST_F(NodeFinderQueries, ConditionsCompareText) {
    using Op = nodeFinderCondition::LogicalOps;
    struct Case {
        const char* property;
        IVariant value;
        Op op;
        ISceneGNode* node;
        bool met;
    };
    const Case cases[] = {
        {"Visible", IVariant(true), Op::kEqual, m_top, true},
        {"Visible", IVariant("true"), Op::kEqual, m_top, true},
        {"Visible", IVariant(true), Op::kEqual, m_hidden, false},
        {"Visible", IVariant(true), Op::kNotEqual, m_hidden, true},
        // Text order: "10" sorts before "9".
        {"HoldCount", IVariant(9), Op::kLess, m_mid, true},
        {"HoldCount", IVariant(9), Op::kGreater, m_mid, false},
        {"HoldCount", IVariant(9), Op::kLessOrEqual, m_leaf, true},
        {"HoldCount", IVariant(9), Op::kGreaterOrEqual, m_leaf, true},
        {"HoldCount", IVariant(9), Op::kLess, m_leaf, false},
        {"HoldCount", IVariant(1), Op::kLess, m_mid,
         false}, // "1" is a prefix of "10": the shorter sorts first
        {"HoldCount", IVariant(1), Op::kGreater, m_mid, true},
        {"HoldCount", IVariant(1), static_cast<Op>(9), m_top, false},
        // A property the table lacks, or the node lacks: not met.
        {"NoSuchProperty", IVariant(1), Op::kEqual, m_top, false},
        {"HoldCount", IVariant(0), Op::kGreaterOrEqual, m_content, false},
        // NodeType tests equality with the type's text whatever the operator; only a string can match.
        {"NodeType", IVariant("Group"), Op::kNotEqual, m_content, true},
        {"NodeType", IVariant("Group"), Op::kEqual, m_switch, false},
        {"NodeType", IVariant(5), Op::kEqual, m_content, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cond(c.property, c.value, c.op).meetsCondition(c.node), c.met)
            << c.property << " " << c.value.toString() << " op " << c.op << " on " << c.node->GetPath();
}

TEST_F(NodeFinderQueries, AncestorSearchCountsUpwards) {
    nodeFinderOpAncestor up;
    up.m_conditions.push_back(cond("NodeType", "Group"));
    EXPECT_EQ(up.Find(m_leaf), m_mid);
    EXPECT_EQ(up.Find(m_content), nullptr); // the file base above is no Group
    up.m_matchNumber = 2;
    EXPECT_EQ(up.Find(m_leaf), m_top);
    up.m_matchNumber = 1;
    up.m_minDepth = 0;
    EXPECT_EQ(up.Find(m_leaf), m_leaf);
    up.m_minDepth = 2;
    EXPECT_EQ(up.Find(m_leaf), m_top);
    up.m_maxDepth = 1;
    EXPECT_EQ(up.Find(m_leaf), nullptr);
    up.m_minDepth = -1;
    up.m_maxDepth = 100;
    EXPECT_EQ(up.Find(m_leaf), nullptr);
    up.m_minDepth = 9; // climbs past the top
    EXPECT_EQ(up.Find(m_leaf), nullptr);
}

TEST_F(NodeFinderQueries, DescendantSearchIsBreadthFirstWithCountsAlongPaths) {
    nodeFinderOpChild down;
    EXPECT_EQ(down.Find(m_content), m_top); // never the start node with the default minimum
    down.m_minDepth = 0;
    EXPECT_EQ(down.Find(m_content), m_content);
    down.m_minDepth = 1;
    down.m_conditions.push_back(cond("NodeType", "Group"));
    // Breadth first: Top, Hidden, Mid, Sw, Leaf, Deep. Top, Mid and Leaf are Groups on one path.
    EXPECT_EQ(down.Find(m_content), m_top);
    down.m_matchNumber = 2;
    EXPECT_EQ(down.Find(m_content), m_mid); // Hidden has one match (itself) on its path
    down.m_matchNumber = 3;
    EXPECT_EQ(down.Find(m_content), m_leaf);
    down.m_matchNumber = -1;
    EXPECT_EQ(down.Find(m_content), nullptr);
    down.m_matchNumber = 1;
    down.m_maxDepth = 0; // not consulted
    down.m_conditions = {cond("HoldCount", 2)};
    EXPECT_EQ(down.Find(m_content), m_deep);
}

TEST_F(NodeFinderQueries, MatchNumberTwoFollowsThePathNotTheOrder) {
    // start -> [a -> [c], b], all matching: 2 answers c, whose path holds a and c, not b.
    MGroup start("start");
    auto* a = new MGroup("a");
    auto* b = new MGroup("b");
    auto* c = new MGroup("c");
    start.InsertChild(a, -1);
    start.InsertChild(b, -1);
    a->InsertChild(c, -1);
    nodeFinderOpChild down;
    EXPECT_EQ(down.Find(&start), a);
    down.m_matchNumber = 2;
    EXPECT_EQ(down.Find(&start), c);
}

TEST_F(NodeFinderQueries, GlobalsPathsAndGroups) {
    nodeFinderOpGlobal global;
    global.m_refName = "Contents";
    EXPECT_EQ(global.Find(m_leaf), m_content);
    global.m_refName = "Missing";
    EXPECT_EQ(global.Find(m_leaf), nullptr);
    ScoredGroup loose("Loose", 0);
    global.m_refName = "Contents";
    EXPECT_EQ(global.Find(&loose), nullptr);

    nodeFinderOpPath path;
    path.m_path = "/Top.Sw.Deep";
    EXPECT_EQ(path.Find(m_leaf), m_deep);

    // OR: the first operation finds nothing, the second searches from the group's start node.
    nodeFinderOpGroup alternatives(1);
    auto* missing = new nodeFinderOpGlobal();
    missing->m_refName = "Missing";
    auto* visible = new nodeFinderOpChild();
    visible->m_conditions.push_back(cond("HoldCount", 9));
    alternatives.AddOp(missing);
    alternatives.AddOp(visible);
    EXPECT_EQ(alternatives.Find(m_top), m_leaf);

    // AND: an ancestor search, then a descendant search below what it found.
    NodeFinder sequence;
    auto* up = new nodeFinderOpAncestor();
    up->m_conditions.push_back(cond("HoldCount", 1));
    auto* down = new nodeFinderOpChild();
    down->m_conditions.push_back(cond("HoldCount", 2));
    sequence.AddOp(up);
    sequence.AddOp(down);
    EXPECT_EQ(sequence.Find(m_leaf), m_deep);
    EXPECT_EQ(sequence.Find(m_top), nullptr); // no ancestor scores 1

    NodeFinder empty;
    nodeFinderOpGroup emptyOr(1);
    EXPECT_EQ(empty.Find(m_leaf), m_leaf);
    EXPECT_EQ(emptyOr.Find(m_leaf), m_leaf);
}

TEST(NodeFinderStorage, WritesAndRefreshesATreeOfTheSameShape) {
    NodeFinder written;
    auto* down = new nodeFinderOpChild();
    for (int i = 0; i < 300; ++i)
        down->m_conditions.push_back(
            nodeFinderCondition("HoldCount", IVariant(i), nodeFinderCondition::kLess));
    down->m_matchNumber = 3;
    down->m_minDepth = 0;
    down->m_maxDepth = 7;
    auto* inner = new nodeFinderOpGroup(1);
    auto* global = new nodeFinderOpGlobal();
    global->m_refName = "Contents";
    auto* path = new nodeFinderOpPath();
    path->m_path = "../A";
    inner->AddOp(global);
    inner->AddOp(path);
    written.AddOp(down);
    written.AddOp(inner);
    MemStorage out(true);
    written.Write(nullptr, out);

    NodeFinder read;
    auto* readDown = new nodeFinderOpChild();
    auto* readInner = new nodeFinderOpGroup(0);
    auto* readGlobal = new nodeFinderOpGlobal();
    auto* readPath = new nodeFinderOpPath();
    readInner->AddOp(readGlobal);
    readInner->AddOp(readPath);
    read.AddOp(readDown);
    read.AddOp(readInner);
    MemStorage in(out.m_buffer, false);
    read.Read(nullptr, in);

    ASSERT_EQ(readDown->m_conditions.size(), 255u);
    EXPECT_EQ(readDown->m_conditions[254].m_property, "HoldCount");
    EXPECT_EQ(readDown->m_conditions[254].m_op, nodeFinderCondition::kLess);
    EXPECT_EQ(readDown->m_conditions[254].m_value, IVariant("254")); // values come back as text
    EXPECT_EQ(readDown->m_matchNumber, 3);
    EXPECT_EQ(readDown->m_minDepth, 0);
    EXPECT_EQ(readDown->m_maxDepth, 7);
    EXPECT_EQ(readInner->m_mode, 1);
    EXPECT_EQ(readGlobal->m_refName, "Contents");
    EXPECT_EQ(readPath->m_path, "../A");
}

} // namespace nodefindertest
