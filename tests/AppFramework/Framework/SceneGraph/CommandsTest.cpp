// Scene-editing commands: unique names, insertion orders of adds and moves, refusals reported as failures,
// removal, property change requests with reversal, display strings and tokens.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/SGCommands.h"
#include "AppFramework/UI/Api/UIListBoxCells.h"
#include "Utils/Text/UniqueString.h"

namespace commandstest {


using Names = std::vector<std::string>;

// Lists child names in order, so comparing with an expected list checks positions as well as
// membership. It dereferences each name, so it is meant for groups whose children are all named.
Names names(const MGroup& g) {
    Names out;
    for (ISceneGNode* c : g.GetChildren())
        out.push_back(*c->GetName());
    return out;
}

// Keeps the nodes in the order given. The order matters, since adds and moves place nodes in
// selection order.
ISGSelection select(std::initializer_list<ISceneGNode*> nodes) {
    ISGSelection s;
    for (ISceneGNode* n : nodes)
        s.Add(n);
    return s;
}

TEST(UniqueNames, PostfixAndCandidates) {
    // A postfix is an underscore followed by digits at the very end, and only the last one is cut:
    // "Leaf_2_3" becomes "Leaf_2". "Leaf_" has no digits and "12" no underscore, so both stay
    // whole.
    const std::pair<const char*, const char*> cases[] = {{"Leaf_12", "Leaf"},    {"Leaf_", "Leaf_"},
                                                         {"Leaf12", "Leaf12"},   {"_7", ""},
                                                         {"Leaf_2_3", "Leaf_2"}, {"12", "12"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(std::string(removeUniquePostfix(in)), out) << in;
    MGroup g("G");
    g.InsertChild(new ISceneGNode("Leaf"), -1);
    g.InsertChild(new ISceneGNode("Leaf_1"), -1);
    ISceneGNode leaf("Leaf");
    EXPECT_TRUE(MakeNameUnique(&leaf, &g));
    // "Leaf" and "Leaf_1" are taken, so the first free number is 2.
    EXPECT_EQ(std::string(*leaf.GetName()), "Leaf_2");
    ISceneGNode one("Leaf_1");
    EXPECT_TRUE(MakeNameUnique(&one, &g));
    // The postfix is cut before counting, so "Leaf_1" becomes "Leaf_2" and not "Leaf_1_1".
    EXPECT_EQ(std::string(*one.GetName()), "Leaf_2");
    ISceneGNode free("Other");
    // False means the name was left alone, here because it was free already.
    EXPECT_FALSE(MakeNameUnique(&free, &g));

    MGroup full("Full");
    full.InsertChild(new ISceneGNode("A"), -1);
    // Takes "A_1" to "A_999" beside the plain "A", which uses up the numbers tried. The call then
    // gives up and returns false with the name unchanged, the same answer as for a free name, so
    // false doesn't prove uniqueness.
    for (int i = 1; i <= 999; ++i)
        full.InsertChild(new ISceneGNode(("A_" + std::to_string(i)).c_str()), -1);
    ISceneGNode a("A");
    EXPECT_FALSE(MakeNameUnique(&a, &full));
    EXPECT_EQ(std::string(*a.GetName()), "A");
}

TEST(AddCommand, OrderAndNames) {
    FileBase file("F");
    auto* target = new MGroup("T");
    file.InsertChild(target, -1);
    ISGAddNodeCmd appendAll(
        select({new ISceneGNode("first"), new ISceneGNode("second"), new ISceneGNode("third")}), target, -1,
        &file, true);
    appendAll.Execute();
    EXPECT_EQ(appendAll.GetState(), ACommand::kDone);
    EXPECT_EQ(names(*target), (Names{"first", "second", "third"})) << "appended in order";
    // The command was given the file, so the added nodes also received ids; a node outside a scene
    // has id 0.
    EXPECT_NE(target->GetNthChild(0)->GetResID(), 0u) << "registered with the scene";

    MGroup xy("XY");
    xy.InsertChild(new ISceneGNode("X"), -1);
    xy.InsertChild(new ISceneGNode("Y"), -1);
    // Inserting at 1 puts P, Q and the second X at 1, 2 and 3 and pushes Y to 4. The incoming X
    // clashes with the child already there and becomes "X_1".
    ISGAddNodeCmd atOne(select({new ISceneGNode("P"), new ISceneGNode("Q"), new ISceneGNode("X")}), &xy, 1,
                        nullptr, true);
    atOne.Execute();
    EXPECT_EQ(names(xy), (Names{"X", "P", "Q", "X_1", "Y"}));
    QXString<char> text;
    atOne.GetDisplayString(ACommand::kDisplayDo, text);
    // More than one node is shown as a count; a single node is shown by name, as the remove test
    // does.
    EXPECT_EQ(std::string(text), "Add '3 Objects'");
    EXPECT_EQ(std::string(atOne.GetName()), "SGAdd");

    // Reversing takes the nodes out again (without deleting them).
    const std::vector<ISceneGNode*> added = {xy.GetNthChild(1), xy.GetNthChild(2), xy.GetNthChild(3)};
    // Execute works as a toggle: on a command that is done, the second call undoes it and leaves
    // the state at kReversed.
    atOne.Execute();
    EXPECT_EQ(atOne.GetState(), ACommand::kReversed);
    EXPECT_EQ(names(xy), (Names{"X", "Y"}));
    for (ISceneGNode* node : added) {
        EXPECT_EQ(node->GetParent(), nullptr);
        // The reversed add leaves the nodes without a parent, so the test has to free them.
        delete node;
    }
}

TEST(AddCommand, RefusedStepsFailTheCommand) {
    MGroup top("Top");
    auto* inner = new MGroup("Inner");
    top.InsertChild(inner, -1);
    auto* loose = new ISceneGNode("loose");
    // `top` holds the target: adding it under `inner` would make a cycle.
    ISGAddNodeCmd cycle(select({loose, &top}), inner, -1, nullptr, false);
    cycle.Execute();
    EXPECT_EQ(cycle.GetState(), ACommand::kFailed);
    EXPECT_EQ(loose->GetParent(), nullptr) << "nothing changed";
    ISGAddNodeCmd again(select({inner}), &top, -1, nullptr, false);
    again.Execute();
    EXPECT_EQ(again.GetState(), ACommand::kFailed) << "already a child";
    ICommandProcessor processor;
    // The processor turns the failed state into a false result. This is the same add that `again`
    // just tried.
    EXPECT_FALSE(processor.Execute(new ISGAddNodeCmd(select({inner}), &top, -1, nullptr, false)));
    EXPECT_TRUE(processor.Execute(new ISGAddNodeCmd(select({loose}), &top, -1, nullptr, false)));
    EXPECT_EQ(loose->GetParent(), &top);
}

TEST(MoveCommand, PositionsWithinAndAcrossGroups) {
    MGroup g("G");
    for (const char* n : {"a", "b", "c", "d"})
        g.InsertChild(new ISceneGNode(n), -1);
    // The target index counts positions before the nodes are taken out. Index 3 is d, so a and b
    // land just before it, although d has moved to index 1 by then.
    ISGMoveNodeCmd move(select({g.GetNthChild(0), g.GetNthChild(1)}), &g, 3, nullptr);
    move.Execute();
    EXPECT_EQ(move.GetState(), ACommand::kDone);
    EXPECT_EQ(names(g), (Names{"c", "a", "b", "d"}));

    MGroup other("O");
    // The nodes are given as d, then c, and arrive in that order rather than in the order they had
    // in `g`.
    ISGMoveNodeCmd toEnd(select({g.GetNthChild(3), g.GetNthChild(0)}), &other, -1, nullptr);
    toEnd.Execute();
    EXPECT_EQ(names(other), (Names{"d", "c"})) << "appended in order";
    QXString<char> text;
    toEnd.GetDisplayString(ACommand::kDisplayUndo, text);
    EXPECT_EQ(std::string(text), "Move back to '2 Objects'");
    // Undoing has to run backwards. With only a and b left, d can't return to index 3 until c is
    // back at 0, which makes the group c, a, b.
    toEnd.Execute();
    EXPECT_EQ(toEnd.GetState(), ACommand::kReversed);
    EXPECT_EQ(names(g), (Names{"c", "a", "b", "d"})) << "back where they were";

    auto* sub = new MGroup("sub");
    g.InsertChild(sub, -1);
    auto* deeper = new MGroup("deeper");
    sub->InsertChild(deeper, -1);
    // `deeper` lies inside `sub`, so the move would make `sub` its own ancestor. It is refused and
    // `sub` stays where it was.
    ISGMoveNodeCmd intoOwn(select({sub}), deeper, -1, nullptr);
    intoOwn.Execute();
    EXPECT_EQ(intoOwn.GetState(), ACommand::kFailed);
    EXPECT_EQ(sub->GetParent(), &g);
}

// Lets a test choose which nodes count as the view and shortcut groups; both are null until set.
class SceneLike : public FileBase {
public:
    using FileBase::FileBase;
    ISceneGNode* GetViewGroup() override { return m_view; }
    MGroup* GetShortcutGroup() override { return m_shortcuts; }
    ISceneGNode* m_view = nullptr;
    MGroup* m_shortcuts = nullptr;
};

TEST(RemoveCommand, ProtectedNodesAndDeletion) {
    SceneLike scene("Scene");
    auto* content = new MGroup("Content");
    auto* view = new MGroup("View");
    auto* shortcuts = new MGroup("Shortcuts");
    for (MGroup* g : {content, view, shortcuts})
        scene.InsertChild(g, -1);
    scene.SetContentNode(content);
    scene.m_view = view;
    scene.m_shortcuts = shortcuts;
    // The scene itself and its content, view and shortcut groups are passed over, not refused: the
    // command still ends as done, and all three children remain. Adds and moves, in contrast, fail
    // on a node they can't take.
    ISGRemoveNodeCmd nothing(select({&scene, content, view, shortcuts}), &scene);
    nothing.Execute();
    EXPECT_EQ(nothing.GetState(), ACommand::kDone);
    EXPECT_EQ(scene.GetNumChildren(), 3);

    auto* doomed = new ISceneGNode("doomed");
    content->InsertChild(doomed, -1);
    // Registration gives the node the id under which GetPart finds it.
    doomed->RegisterWithFileBase(&scene);
    // Read before the removal, so the later lookup doesn't need to touch the removed node.
    const uint32_t id = doomed->GetResID();
    ASSERT_EQ(scene.GetPart(id), doomed);
    QXString<char> text;
    ISGRemoveNodeCmd remove(select({doomed}), &scene);
    remove.GetDisplayString(ACommand::kDisplayDo, text);
    EXPECT_EQ(std::string(text), "Remove 'doomed'");
    remove.Execute();
    EXPECT_EQ(content->GetNumChildren(), 0);
    EXPECT_EQ(scene.GetPart(id), nullptr);
}

TEST(PropertyRequest, UnchangedValuesFailAndChangesReverse) {
    MGroup g("G");
    auto* a = new MGroup("a");
    g.InsertChild(a, -1);
    ISGPropertyChangeRequestCmd same(select({a}), nullptr);
    // The node is visible already, so the request has no effect and counts as failed, leaving
    // nothing to reverse.
    same.AddProp(&g_PropDef_Visible, IVariant(true));
    same.Execute();
    EXPECT_EQ(same.GetState(), ACommand::kFailed) << "nothing changed";
    EXPECT_EQ(same.GetNotificationToken(), UniqueString::Get("PropChangeRequest"));
    // Listeners can tell a property change from a change to the tree by the token. It doesn't
    // depend on the command's contents, so an empty selection without a target is enough to read
    // it.
    EXPECT_EQ(ISGAddNodeCmd(ISGSelection(), nullptr, -1, nullptr, false).GetNotificationToken(),
              UniqueString::Get("SGChanged"));

    ISGPropertyChangeRequestCmd change(select({a}), nullptr);
    change.AddProp(&g_PropDef_Visible, IVariant(false));
    // A second property in the same command: both values are applied by one Execute and restored
    // by one reversal.
    change.AddPropFloat32(&g_PropDef_GroupLocation, 3, 4);
    change.Execute();
    EXPECT_EQ(change.GetState(), ACommand::kDone);
    EXPECT_FALSE(a->IsVisible());
    EXPECT_EQ(a->GetGLocation(), tPoint<float>(3, 4));
    QXString<char> text;
    change.GetDisplayString(ACommand::kDisplayDo, text);
    EXPECT_EQ(std::string(text), "Property(s) Change Request a'");
    change.Execute();
    EXPECT_EQ(change.GetState(), ACommand::kReversed);
    EXPECT_TRUE(a->IsVisible());
    // The reversal restores the values read from the node before the change: visible, and at the
    // origin.
    EXPECT_EQ(a->GetGLocation(), tPoint<float>(0, 0));
}

class Shortcut : public INodeReference {
public:
    Shortcut() : INodeReference("ref") {}
};

TEST(UnreferenceCommand, DropsAndRestores) {
    Shortcut ref;
    ISceneGNode target("t");
    ref.AddNode(&target);
    ISGSelection s;
    // The entry pairs the referring node with its target, since the command has to know which link
    // to drop.
    s.AddReference(&ref, &target);
    ISGUnreferenceCmd cmd(s, nullptr);
    // Only the link goes away. Both nodes live on the stack, so the command must not delete either
    // of them.
    cmd.Execute();
    EXPECT_FALSE(ref.HasReference(&target));
    cmd.Execute();
    EXPECT_TRUE(ref.HasReference(&target));
    EXPECT_EQ(std::string(cmd.GetName()), "SGUnreference");
}

// A list box whose cells hold one node each.
class ListBox : public MGroup, public UIListBoxCells {
public:
    explicit ListBox(const char* name) : MGroup(name) {}
    tSceneNodeType GetType() const override { return 29; }
    // Puts a node in a cell and takes it over from its present parent if needed. Negative
    // positions are refused before anything is changed.
    bool SetCell(int row, int column, ISceneGNode* node) override {
        if (row < 0 || column < 0)
            return false;
        // A node already in this box gets a new cell only; its place among the children stays the
        // same.
        if (node->GetParent() != this) {
            // Detached first so that it never sits in two groups, and with false, because the node
            // lives on in this box.
            if (MGroup* parent = node->GetParent())
                parent->RemoveChild(node, false);
            InsertChild(node, -1);
        }
        m_cells[node] = {row, column};
        return true;
    }
    // Both outputs are written in either case: the cell when the node is known, otherwise -1 and
    // -1 with a false result. Callers may therefore pass uninitialised variables.
    bool FindCell(ISceneGNode* node, int& row, int& column) const override {
        auto it = m_cells.find(node);
        row = it != m_cells.end() ? it->second.first : -1;
        column = it != m_cells.end() ? it->second.second : -1;
        return it != m_cells.end();
    }
    // Keyed by node, so placing a node again overwrites its earlier cell.
    std::map<ISceneGNode*, std::pair<int, int>> m_cells;
};

TEST(SetCellCommand, PlacesAndPutsBack) {
    MGroup from("From");
    ListBox box("Box");
    auto* a = new ISceneGNode("a");
    auto* b = new ISceneGNode("b");
    from.InsertChild(a, -1);
    from.InsertChild(b, -1);
    // The box is put in its own selection on purpose. It can't be placed inside itself, so the
    // command drops it and goes on with a and b.
    ISGSetCellCmd set(select({a, &box, b}), &box, 2, 3, nullptr);
    set.Execute();
    EXPECT_EQ(set.GetState(), ACommand::kDone);
    EXPECT_EQ(set.GetSelection().GetNodes().size(), 2u) << "the list box leaves its own selection";
    EXPECT_EQ(a->GetParent(), &box);
    int row, column;
    ASSERT_TRUE(box.FindCell(b, row, column));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 3);
    QXString<char> text;
    set.GetDisplayString(ACommand::kDisplayDo, text);
    EXPECT_EQ(std::string(text), "Set Cell '2 Objects'");
    // Reversing moves both nodes back to their former parent at indexes 0 and 1, so `from` owns
    // them again.
    set.Execute();
    EXPECT_EQ(set.GetState(), ACommand::kReversed);
    EXPECT_EQ(names(from), (Names{"a", "b"})) << "back at their indexes";
    EXPECT_EQ(std::string(set.GetName()), "SGSetCell");
}

} // namespace commandstest
