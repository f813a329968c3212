// The node query language: the token rules, every operation and value form, the errors with their messages,
// and parsed queries run against a small scene.
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Queries/NodeFinderParser.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Text/UniqueString.h"

namespace nodefinderparsertest {

// A text description of a tree, so that a table can say what each query parses into.
std::string describe(const nodeFinderOpBase* op) {
    std::string out;
    // The finder that Parse returns passes this cast too, so the expected trees begin with AND{
    // even where the query is empty.
    if (const auto* group = dynamic_cast<const nodeFinderOpGroup*>(op)) {
        out = group->m_mode == 0 ? "AND{" : "OR{";
        for (size_t i = 0; i < group->m_ops.size(); ++i)
            out += (i ? " " : "") + describe(group->m_ops[i]);
        return out + "}";
    }
    if (const auto* conds = dynamic_cast<const nodeFinderOpWithConditions*>(op)) {
        // Ancestor and child operations share one class for their conditions, so the ID tells them
        // apart: 1 prints as A, anything else as C.
        out = op->UniqueID() == 1 ? "A(" : "C(";
        out += std::to_string(conds->m_matchNumber) + "," + std::to_string(conds->m_minDepth) + "," +
               std::to_string(conds->m_maxDepth) + ")";
        for (const nodeFinderCondition& c : conds->m_conditions) {
            // The type letter keeps apart values that print the same: true is s:true at the end of
            // a query but b:true when white space follows it.
            const char* kind = c.m_value.type() == IVariant::kString   ? "s"
                               : c.m_value.type() == IVariant::kInt32  ? "i"
                               : c.m_value.type() == IVariant::kDouble ? "d"
                               : c.m_value.type() == IVariant::kBool   ? "b"
                                                                       : "?";
            // The operator appears as its enum number; the table in ParsesTheLanguage has == as 0,
            // != as 1, < as 2, <= as 3, > as 4 and >= as 5.
            out += "[" + std::string(c.m_property) + " " + std::to_string(c.m_op) + " " + kind + ":" +
                   std::string(c.m_value.toString()) + "]";
        }
        return out;
    }
    if (const auto* global = dynamic_cast<const nodeFinderOpGlobal*>(op))
        return "G(" + std::string(global->m_refName) + ")";
    if (const auto* path = dynamic_cast<const nodeFinderOpPath*>(op))
        return "P(" + std::string(path->m_path) + ")";
    return "?";
}

// Parse hands over a tree that the caller must delete; the text is built first, since describe
// reads the tree's own nodes.
std::string parseToText(const char* query) {
    NodeFinderParser parser;
    NodeFinder* finder = parser.Parse(query);
    std::string text = describe(finder);
    delete finder;
    return text;
}

// Numbers after C or A fill the match number, minimum and maximum depth in turn, with 1, 1 and
// 2147483647 for those left out. A number or N standing alone leaves no trace in the tree. For
// 99999999999 the expected 1215752191 is what remains after taking off 23 times 4294967296.
TEST(NodeFinderParser, ParsesTheLanguage) {
    const struct {
        const char* query;
        const char* tree;
    } cases[] = {
        {"", "AND{}"},
        {"   \t\n", "AND{}"},
        {"123", "AND{}"},
        {"N N N", "AND{}"},
        {"C", "AND{C(1,1,2147483647)}"},
        {"C 3", "AND{C(3,1,2147483647)}"},
        {"C 3 0", "AND{C(3,0,2147483647)}"},
        {"A 1 1 3", "AND{A(1,1,3)}"},
        {"C -1", "AND{C(-1,1,2147483647)}"},
        {"C +-3", "AND{C(0,1,2147483647)}"},
        {"C 99999999999", "AND{C(1215752191,1,2147483647)}"}, // atoi's cut to 32 bits
        {"G Contents", "AND{G(Contents)}"},
        {"P ../A/B", "AND{P(../A/B)}"},
        {"P 5", "AND{P(5)}"},
        {"A COND NodeType == Group", "AND{A(1,1,2147483647)[NodeType 0 s:Group]}"},
        {"A 2 COND NodeType == Group", "AND{A(2,1,2147483647)[NodeType 0 s:Group]}"},
        {"C COND NodeType == Sequence COND Visible == true ",
         "AND{C(1,1,2147483647)[NodeType 0 s:Sequence][Visible 0 b:true]}"},
        {"C COND Visible == true",
         "AND{C(1,1,2147483647)[Visible 0 s:true]}"}, // a boolean needs white space after
        {"C COND Visible==false\t", "AND{C(1,1,2147483647)[Visible 0 b:false]}"},
        {"C COND Name==Leaf", "AND{C(1,1,2147483647)[Name 0 s:Leaf]}"},
        {"C CONDName!=Leaf", "AND{C(1,1,2147483647)[Name 1 s:Leaf]}"},
        {"C COND Width >= 10.5", "AND{C(1,1,2147483647)[Width 5 d:10.5]}"},
        {"C COND Width < -3", "AND{C(1,1,2147483647)[Width 2 i:-3]}"},
        {"C COND Width <= 1.2.3", "AND{C(1,1,2147483647)[Width 3 d:1.2]}"},
        {"C COND Width > 7", "AND{C(1,1,2147483647)[Width 4 i:7]}"},
        {"C COND Group.X == a.b/c,d", "AND{C(1,1,2147483647)[Group.X 0 s:a.b/c,d]}"},
        {"A COND NodeType == Group C COND Visible == true ",
         "AND{A(1,1,2147483647)[NodeType 0 s:Group] C(1,1,2147483647)[Visible 0 b:true]}"},
        {"OR { G Contents C 1 0 COND Visible == true }",
         "AND{OR{G(Contents) C(1,0,2147483647)[Visible 0 b:true]}}"},
        {"AND { A 1 1 3 COND NodeType == Scene N }", "AND{AND{A(1,1,3)[NodeType 0 s:Scene]}}"},
        {"AND{OR{}}", "AND{AND{OR{}}}"},
        {"C COND Visible == true }", "AND{C(1,1,2147483647)[Visible 0 b:true]}"},
        {"G Contents ! C", "AND{G(Contents)}"}, // the query ends where no word can be read
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseToText(c.query), c.tree) << "query |" << c.query << "|";
}

// The position is a zero-based index into the query, or -1 when the query has run out. In C COND
// Size = 3 the lone = stands at 12. For X COND a == b it is 1, just past X, because the word is
// read before it is rejected. Lower-case c fails too: operation letters are case-sensitive.
TEST(NodeFinderParser, ReportsErrors) {
    const struct {
        const char* query;
        const char* message;
        int64_t position;
    } cases[] = {
        {"X COND a == b", "Invalid Op code.", 1},
        {"c", "Invalid Op code.", -1},
        {"A5", "Invalid Op code.", -1},
        {"C 3X", "Invalid Op code.", -1},
        {"OR C", "Expecting '{'", 3},
        {"OR", "Expecting '{'", -1},
        {"OR { C", "Expecting '}'", -1},
        {"AND { C ]", "Expecting '}'", 8},
        {"C COND Visible", "parsing condition", -1},
        {"C COND Visible ==", "parsing condition", -1},
        {"C COND == 1", "parsing condition", 7},
        {"C COND Size = 3", "parsing condition", 12},
        {"C COND", "parsing condition", -1},
        {"C COND x == {", "parsing condition", 12},
        {"G 5", "parsing Global reference", 2},
        {"G", "parsing Global reference", -1},
        {"P", "parsing Path reference", -1},
        {"P {", "parsing Path reference", 2},
    };
    for (const auto& c : cases) {
        NodeFinderParser parser;
        try {
            delete parser.Parse(c.query);
            ADD_FAILURE() << "no error for |" << c.query << "|";
        } catch (const NodeFinderParser::NodeFinderParseException& e) {
            EXPECT_STREQ(e.what(), c.message) << "query |" << c.query << "|";
            EXPECT_EQ(e.m_query, c.query);
            EXPECT_EQ(e.m_position, c.position) << "query |" << c.query << "|";
        }
    }
}

// The first query fails with a group and a condition still open. The same parser must then read C
// 2 as one top-level operation, with nothing of the failed query in the tree.
TEST(NodeFinderParser, IsReusableAfterAnError) {
    NodeFinderParser parser;
    EXPECT_THROW(parser.Parse("AND { C COND"), NodeFinderParser::NodeFinderParseException);
    NodeFinder* finder = parser.Parse("C 2");
    EXPECT_EQ(describe(finder), "AND{C(2,1,2147483647)}");
    delete finder;
    EXPECT_THROW(parser.Parse("OR { OR { G"), NodeFinderParser::NodeFinderParseException);
}

// The finder's own outer group does not count towards the limit: kMaxGroupNesting groups written
// in the query are accepted, and one more around them throws.
TEST(NodeFinderParser, RefusesGroupsNestedBeyondTheLimit) {
    std::string deep;
    for (int i = 0; i < NodeFinderParser::kMaxGroupNesting; ++i)
        deep += "OR{";
    std::string closed = deep + std::string(NodeFinderParser::kMaxGroupNesting, '}');
    NodeFinderParser parser;
    delete parser.Parse(closed.c_str());
    const std::string tooDeep = "AND{" + closed + "}";
    EXPECT_THROW(parser.Parse(tooDeep.c_str()), NodeFinderParser::NodeFinderParseException);
    // 30000 groups that are never closed must end in the parser's exception and not in a stack
    // overflow from descending into them.
    std::string huge;
    for (int i = 0; i < 30000; ++i)
        huge += "OR{";
    EXPECT_THROW(parser.Parse(huge.c_str()), NodeFinderParser::NodeFinderParseException);
}

// Content { Top { Mid { Leaf }, Sw(switch) { Deep } }, Hidden(invisible) }
class ParsedQueries : public ::testing::Test {
protected:
    class ContentsFile : public FileBase {
    public:
        using FileBase::FileBase;
        // G queries resolve through this. The comparison is between pointers, so it relies on
        // UniqueString::Get giving one object for equal text; other names yield null, which an OR
        // group takes as nothing found.
        ISceneGNode* GetGlobalReference(const QXString<char>* name) override {
            return name == UniqueString::Get("Contents") ? GetContentNode() : nullptr;
        }
    };

    // Passing -1 adds each child after its siblings, so Mid stays ahead of Sw, and a breadth-first
    // search that could take either returns Mid.
    ParsedQueries() {
        m_file.InsertChild(m_content, -1);
        m_file.SetContentNode(m_content);
        m_content->InsertChild(m_top, -1);
        m_content->InsertChild(m_hidden, -1);
        m_top->InsertChild(m_mid, -1);
        m_top->InsertChild(m_switch, -1);
        m_mid->InsertChild(m_leaf, -1);
        m_switch->InsertChild(m_deep, -1);
        m_hidden->SetVisible(false);
        // With Top hidden as well, no visible node is left directly under Content, so a search for
        // Visible has to go one level deeper.
        m_top->SetVisible(false);
    }

    ISceneGNode* find(const char* query, ISceneGNode* start) {
        NodeFinderParser parser;
        NodeFinder* finder = parser.Parse(query);
        ISceneGNode* found = finder->Find(start);
        delete finder;
        return found;
    }

    ISceneGraphFactory m_factory; // registers the property names
    ContentsFile m_file{"Scene"};
    MGroup* m_content = new MGroup("Content");
    MGroup* m_top = new MGroup("Top");
    MGroup* m_mid = new MGroup("Mid");
    ISceneGNode* m_leaf = new ISceneGNode("Leaf");
    ISwitchNode* m_switch = new ISwitchNode("Sw");
    ISceneGNode* m_deep = new ISceneGNode("Deep");
    MGroup* m_hidden = new MGroup("Hidden");
};

TEST_F(ParsedQueries, FindNodes) {
    EXPECT_EQ(find("G Contents", m_leaf), m_content);
    EXPECT_EQ(find("A COND NodeType == Group", m_leaf), m_mid);
    EXPECT_EQ(find("A 2 COND NodeType == Group", m_leaf), m_top);
    // Deep's nearest ancestor is Sw, then Top. The result is Top because NodeType tests for
    // equality even when the operator is !=.
    EXPECT_EQ(find("A COND NodeType != Group", m_deep), m_top); // the switch is not a Group
    EXPECT_EQ(find("C COND Visible == true ", m_content), m_mid);
    EXPECT_EQ(find("C COND Visible == true", m_content), m_mid);
    EXPECT_EQ(find("A COND NodeType == Group C COND Visible == true ", m_leaf), m_leaf);
    // Missing resolves to null, so the second alternative runs from Mid, and its minimum depth of
    // 0 lets Mid match itself.
    EXPECT_EQ(find("OR { G Missing C 1 0 COND Visible == true }", m_mid), m_mid);
    EXPECT_EQ(find("OR { G Contents C 1 0 COND Visible == true }", m_mid), m_content);
    // The AND group climbs from Leaf past Mid to Top, the second Group, and the path is then
    // followed from Top.
    EXPECT_EQ(find("AND { A 2 1 3 COND NodeType == Group N } P Sw.Deep", m_leaf), m_deep);
    EXPECT_EQ(find("P ../Sw", m_mid), m_switch);
    EXPECT_EQ(find("", m_leaf), m_leaf);
    EXPECT_EQ(find("C -1", m_content), nullptr);
}

} // namespace nodefinderparsertest
