// Node paths: building them, resolving them both ways, relative paths and global references.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Text/UniqueString.h"

namespace nodepathstest {

// A file base that answers one global reference.
class ReferencingFile : public FileBase {
public:
    using FileBase::FileBase;
    // Compares pointers, so it matches only when the caller passes the interned string that
    // UniqueString::Get returns for the same text. Another name, such as Villain, gets null.
    ISceneGNode* GetGlobalReference(const QXString<char>* name) override {
        return name == UniqueString::Get("Hero") ? m_hero : nullptr;
    }
    // Not owned. It stays null until a test sets it, and until then even Hero answers null.
    ISceneGNode* m_hero = nullptr;
};

// file "Scene": Content { A { B { E }, D }, A2 }, Shortcuts { X }
class NodePaths : public ::testing::Test {
protected:
    // Index -1 appends, so children keep the order of these calls. Content goes into the file base
    // before it is named as the content node; Shortcuts sits beside it as a second root.
    NodePaths() {
        m_file.InsertChild(m_content, -1);
        m_file.SetContentNode(m_content);
        m_content->InsertChild(m_a, -1);
        m_content->InsertChild(m_a2, -1);
        m_a->InsertChild(m_b, -1);
        m_a->InsertChild(m_d, -1);
        m_b->InsertChild(m_e, -1);
        m_file.InsertChild(m_shortcuts, -1);
        m_shortcuts->InsertChild(m_x, -1);
    }

    std::string path(const ISceneGNode* node) { return node->GetPath(); }
    std::string relative(const ISceneGNode* from, ISceneGNode* to) {
        QXString<char> out;
        from->GetRelativePath(out, to);
        return out;
    }

    // Members are built in this order before the constructor body runs, so the nodes exist when it
    // links them. The fixture never deletes them: once inserted they are left to the tree.
    ReferencingFile m_file{"Scene"};
    MGroup* m_content = new MGroup("Content");
    MGroup* m_a = new MGroup("A");
    MGroup* m_a2 = new MGroup("A2");
    MGroup* m_b = new MGroup("B");
    ISceneGNode* m_d = new ISceneGNode("D");
    ISceneGNode* m_e = new ISceneGNode("E");
    MGroup* m_shortcuts = new MGroup("Shortcuts");
    ISceneGNode* m_x = new ISceneGNode("X");
};

TEST_F(NodePaths, PathsStartAtTheContentNodeOrTheFileBase) {
    EXPECT_EQ(path(m_content), "/");
    // The content node is the root of paths with one slash and its own name is left out: B gives
    // /A.B, not /Content.A.B.
    EXPECT_EQ(path(m_a), "/A");
    EXPECT_EQ(path(m_b), "/A.B");
    EXPECT_EQ(path(m_e), "/A.B.E");
    // Shortcuts lies outside the content node, so the path starts at the file base with two
    // slashes and keeps the name Shortcuts.
    EXPECT_EQ(path(m_x), "//Shortcuts.X");
    EXPECT_EQ(path(&m_file), "//Scene");
    ISceneGNode detached("Loose");
    EXPECT_EQ(path(&detached), "<no parent>/Loose");
}

TEST_F(NodePaths, ResolvingPaths) {
    struct Case {
        ISceneGNode* from;
        const char* path;
        ISceneGNode* expected;
    };
    // Each entry is a start, a path and the node expected. One leading slash starts at the content
    // node, two at the file base, a path without one at the start itself, and both dot and slash
    // separate steps. From E, ../../D climbs to B, then to A, and takes its child D. From Content,
    // ../../../ climbs past the file base and gives null.
    const std::vector<Case> cases = {
        {m_x, "/A.B", m_b},
        {m_d, "/A.B", m_b},
        {m_content, "A/B", m_b},
        {m_content, "A.B.E", m_e},
        {m_b, "../", m_a},
        {m_e, "../../D", m_d},
        {m_b, "", m_b},
        {m_content, "./A", m_a},
        {m_a, ".", nullptr},
        {m_a, ".x", nullptr},
        {m_e, "//Shortcuts.X", m_x},
        {m_e, "/", m_content},
        {m_e, "//", &m_file},
        {m_content, "Nope", nullptr},
        {m_content, "A.Nope", nullptr},
        {m_d, "X", nullptr},
        {m_content, "../../../", nullptr},
        {m_a, "B.", m_b},
        {m_content, "A2", m_a2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from->GetNodeFromPath(c.path), c.expected) << c.path << " from " << path(c.from);
    ISceneGNode detached("Loose");
    EXPECT_EQ(detached.GetNodeFromPath("/A"), nullptr) << "no file base";
}

TEST_F(NodePaths, AStepThroughANodeThatIsNoGroupIsLogged) {
    CapturedLog log;
    // D is a plain node, so the step to Q cannot go down from it. A missing child of a group, as
    // in A.Nope above, also gives null.
    EXPECT_EQ(m_content->GetNodeFromPath("A.D.Q"), nullptr);
    const auto lines = log.linesWith("is NOT a Group node");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("UI: From (ISceneGNode::GetNodeFromPath): A.D.Q' is NOT a Group node"),
              std::string::npos)
        << lines[0];
}

TEST_F(NodePaths, RelativePaths) {
    // From /A.B to its sibling /A.D, and the published examples.
    EXPECT_EQ(relative(m_b, m_d), "../D");
    EXPECT_EQ(relative(m_e, m_d), "../../D");
    EXPECT_EQ(relative(m_a, m_b), "B");
    EXPECT_EQ(relative(m_e, m_b), "../");
    EXPECT_EQ(relative(m_a, m_a2), "../A2");
    EXPECT_EQ(relative(m_a2, m_a), "../A");
    EXPECT_EQ(relative(m_b, m_b), "");
    // Across roots, to a root and to the file base: a path that resolves from anywhere in the file.
    EXPECT_EQ(relative(m_b, m_x), "//Shortcuts.X");
    EXPECT_EQ(relative(m_x, m_b), "/A.B");
    EXPECT_EQ(relative(m_b, m_content), "/");
    // The content node counts as a root here, so even its own child gets an absolute path instead
    // of plain A.
    EXPECT_EQ(relative(m_content, m_a), "/A");
    EXPECT_EQ(relative(m_b, &m_file), "//");
}

TEST_F(NodePaths, EveryRelativePathResolvesBack) {
    const std::vector<ISceneGNode*> nodes = {m_content, m_a, m_a2, m_b, m_d, m_e, m_x, m_shortcuts, &m_file};
    for (ISceneGNode* from : nodes)
        for (ISceneGNode* to : nodes) {
            if (to != &m_file) { // its path names it, but it is no child of anything
                EXPECT_EQ(from->GetNodeFromPath(path(to)), to) << path(to) << " from " << path(from);
            }
            if (from->GetGroupInterface() == nullptr)
                continue; // a relative path is walked from a group
            const std::string rel = relative(from, to);
            EXPECT_EQ(from->GetNodeFromPath(rel), to)
                << "'" << rel << "' from " << path(from) << " to " << path(to);
        }
}

TEST_F(NodePaths, DuplicateNamesFindTheFirstSibling) {
    // Appended after the D from the fixture, so the lookup meets that one first; this path cannot
    // reach the twin.
    auto* twin = new ISceneGNode("D");
    m_a->InsertChild(twin, -1);
    EXPECT_EQ(m_content->GetNodeFromPath("A.D"), m_d);
}

TEST_F(NodePaths, GlobalReferences) {
    // G and a space hand the rest of the path, Hero, to GetGlobalReference of the file base above
    // the node, so E is found without walking from D.
    m_file.m_hero = m_e;
    EXPECT_EQ(m_d->GetNodeFromPath("G Hero"), m_e);
    EXPECT_EQ(m_d->GetNodeFromPath("G Villain"), nullptr);
    EXPECT_EQ(m_content->GetNodeFromPath("G "), nullptr) << "too short for a global reference";
    ISceneGNode detached("Loose");
    EXPECT_EQ(detached.GetNodeFromPath("G Hero"), nullptr);
}

TEST(NodePathsWithoutContentNode, StartAtTheFileBaseAndResolveBack) {
    // file "Lesson" without a content node: A { B { C } }, D
    FileBase file("Lesson");
    auto* a = new MGroup("A");
    auto* b = new MGroup("B");
    auto* c = new ISceneGNode("C");
    auto* d = new ISceneGNode("D");
    // With no content node set, children of the file base are the first step after two slashes,
    // and a single slash has nowhere to start.
    file.InsertChild(a, -1);
    file.InsertChild(d, -1);
    a->InsertChild(b, -1);
    b->InsertChild(c, -1);
    EXPECT_EQ(file.GetPath(), "//Lesson");
    EXPECT_EQ(a->GetPath(), "//A");
    EXPECT_EQ(b->GetPath(), "//A.B");
    EXPECT_EQ(c->GetPath(), "//A.B.C");
    EXPECT_EQ(d->GetPath(), "//D");
    EXPECT_EQ(b->GetNodeFromPath("/"), nullptr) << "no content node to start at";
    EXPECT_EQ(b->GetNodeFromPath("/A.B"), nullptr);
    const std::vector<ISceneGNode*> nodes = {a, b, c, d};
    for (ISceneGNode* from : nodes)
        for (ISceneGNode* to : nodes) {
            EXPECT_EQ(from->GetNodeFromPath(to->GetPath()), to)
                << to->GetPath() << " from " << from->GetPath();
            if (from->GetGroupInterface() == nullptr)
                continue;
            QXString<char> rel;
            from->GetRelativePath(rel, to);
            EXPECT_EQ(from->GetNodeFromPath(rel), to) << "'" << rel << "' from " << from->GetPath();
        }
}

} // namespace nodepathstest
