// The switch node: the active child through inserts and removes, selection by index, name, node, trigger and
// random draw, its traversals of the active child only, and its record.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IEvent.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace switchtest {


// A switch that counts the reports of its active child.
class CountingSwitch : public ISwitchNode {
public:
    using ISwitchNode::ISwitchNode;
    void OnChildNotification(ChildNotification& n) override { ISwitchNode::OnChildNotification(n); }
};

// A plain node that counts how often it is switched on, switched off and updated. Activation still
// goes on to the base class, so IsActive stays right; an update is only counted.
class Child : public ISceneGNode {
public:
    explicit Child(const char* name) : ISceneGNode(name) { m_subclassWord |= kSendsOnFinished; }
    void onActiveTraversal(bool active) override {
        (active ? m_activations : m_deactivations)++;
        ISceneGNode::onActiveTraversal(active);
    }
    void UpdateTraversal(const IUpdateContext&) override { ++m_updates; }
    int m_activations = 0, m_deactivations = 0, m_updates = 0;
};

// A switch with the children a, b and c at the indices 0, 1 and 2. m_children keeps the pointers
// in that first order, so a test can still name a child after its index in the switch has changed;
// a pointer must not be followed once its child has been deleted.
class SwitchFixture : public ::testing::Test {
protected:
    SwitchFixture() {
        for (const char* n : {"a", "b", "c"}) {
            m_children.push_back(new Child(n));
            m_switch.InsertChild(m_children.back(), -1);
        }
    }
    int reports(const _data_member_info* info) {
        int n = 0;
        for (const auto* p : m_reported)
            n += p == info;
        return n;
    }
    ISceneGraphFactory m_factory;
    ISwitchNode m_switch{"S"};
    std::vector<Child*> m_children;
    std::vector<const _data_member_info*> m_reported;
};

TEST_F(SwitchFixture, NothingActiveUntilSelected) {
    // -1 stands for no active child; inserting children does not select one.
    EXPECT_EQ(m_switch.GetActiveIndex(), -1);
    EXPECT_EQ(m_switch.GetProxyNode(), nullptr);
    void* proxy = nullptr;
    // 0 is the answer for an interface that was found, and it is found even while no child is
    // active.
    EXPECT_EQ(m_switch.GetInterface(10, &proxy), 0);
    EXPECT_NE(proxy, nullptr);
    // With three children the accepted range is -1 to 2. An index outside it returns false and
    // leaves the selection as it was.
    EXPECT_FALSE(m_switch.SetActiveChildIndex(3, false));
    EXPECT_FALSE(m_switch.SetActiveChildIndex(-2, false));
    EXPECT_EQ(m_switch.GetActiveIndex(), -1);
}

TEST_F(SwitchFixture, SelectingAndForcing) {
    // The switch is activated while nothing is selected, so the counts below come from the
    // selections alone.
    m_switch.onActiveTraversal(true);
    EXPECT_TRUE(m_switch.SetActiveChildIndex(1, false));
    EXPECT_EQ(m_switch.GetProxyNode(), m_children[1]);
    EXPECT_TRUE(m_children[1]->IsActive());
    EXPECT_EQ(m_children[1]->m_activations, 1);
    // Selecting the current child again still returns true, but without force it runs no
    // activation.
    EXPECT_TRUE(m_switch.SetActiveChildIndex(1, false));
    EXPECT_EQ(m_children[1]->m_activations, 1) << "no change";
    EXPECT_TRUE(m_switch.SetActiveChildIndex(1, true));
    EXPECT_EQ(m_children[1]->m_deactivations, 1) << "forced: off and on again";
    EXPECT_EQ(m_children[1]->m_activations, 2);
    // Clearing the selection is a valid choice and switches the old child off.
    EXPECT_TRUE(m_switch.SetActiveChildIndex(-1, false));
    EXPECT_FALSE(m_children[1]->IsActive());
    EXPECT_EQ(m_switch.GetProxyNode(), nullptr);
    EXPECT_FALSE(m_children[0]->IsActive()) << "only the active child is activated";
}

TEST_F(SwitchFixture, ActiveIndexFollowsInsertsAndRemoves) {
    m_switch.SetActiveChildIndex(1, false);
    m_switch.InsertChild(new Child("first"), 0);
    // The index follows the node: b was at 1, the insert at 0 moves it to 2, and the removal below
    // brings it back to 1.
    EXPECT_EQ(m_switch.GetActiveIndex(), 2);
    EXPECT_EQ(m_switch.GetProxyNode(), m_children[1]);
    m_switch.RemoveAndDeleteChild(m_switch.GetNthChild(0));
    EXPECT_EQ(m_switch.GetActiveIndex(), 1);
    EXPECT_EQ(m_switch.GetProxyNode(), m_children[1]);
    // Removing the active child (not the last): the child that takes its index becomes active.
    m_switch.RemoveAndDeleteChild(m_children[1]);
    // The children are now a and c, and c has slid from index 2 to 1, the place b had.
    EXPECT_EQ(m_switch.GetProxyNode(), m_children[2]);
    // Removing the active last child: the new last child.
    m_switch.RemoveAndDeleteChild(m_children[2]);
    // Only a is left and index 1 no longer exists, so the selection falls back to 0.
    EXPECT_EQ(m_switch.GetProxyNode(), m_children[0]);
}

TEST_F(SwitchFixture, Triggers) {
    m_switch.SetActiveChildIndex(2, false);
    IPropertyList set;
    // Setting TriggerIn fires the trigger. No TriggerResult has been set yet, so this shows the
    // default, which moves to the next child: from 2 it wraps to 0.
    set.emplace_back(nullptr, &g_PropDef_TriggerIn, IVariant(0));
    m_switch.SetPropValues(set);
    EXPECT_EQ(m_switch.GetActiveIndex(), 0) << "next after the last: the first";
    IPropertyList previous;
    // The result must stand before TriggerIn in the list, because the trigger acts on the result
    // held when it fires. From 0, the previous child wraps to 2.
    previous.emplace_back(nullptr, &g_PropDef_TriggerResult, IVariant(3));
    previous.emplace_back(nullptr, &g_PropDef_TriggerIn, IVariant(0));
    m_switch.SetPropValues(previous);
    EXPECT_EQ(m_switch.GetActiveIndex(), 2) << "previous before the first: the last";
    IPropertyList initial;
    initial.emplace_back(nullptr, &g_PropDef_InitialActive, IVariant("b"));
    // This result goes to the initial child, here b at index 1, wherever the switch stands.
    initial.emplace_back(nullptr, &g_PropDef_TriggerResult, IVariant(4));
    initial.emplace_back(nullptr, &g_PropDef_TriggerIn, IVariant(0));
    m_switch.SetPropValues(initial);
    EXPECT_EQ(m_switch.GetActiveIndex(), 1);
    IPropertyList random;
    // No TriggerIn follows, so this only sets the result; the loop fires it by calling
    // DoTriggerResult.
    random.emplace_back(nullptr, &g_PropDef_TriggerResult, IVariant(1));
    m_switch.SetPropValues(random);
    std::set<int> seen;
    // Each draw has two candidates. If they are equally likely, the chance that some child is
    // still unseen after 60 draws is 2^-58, so the check on the set does not depend on a seed.
    for (int i = 0; i < 60; ++i) {
        const int before = m_switch.GetActiveIndex();
        m_switch.DoTriggerResult();
        EXPECT_NE(m_switch.GetActiveIndex(), before) << "a random draw avoids the current child";
        seen.insert(m_switch.GetActiveIndex());
    }
    EXPECT_EQ(seen.size(), 3u);
    IPropertyList out;
    m_switch.Get(&g_PropDef_TriggerIn, out, ISceneGNode::kValueAsHeld);
    // TriggerIn does not read back the 0 that was set.
    EXPECT_EQ(out[0].value.toInt32(), 99);

    // A new switch has the default result again: the next child after index 0 of one child wraps
    // to 0 itself.
    ISwitchNode single("One");
    single.InsertChild(new Child("only"), -1);
    single.SetActiveChildIndex(0, false);
    single.DoTriggerResult();
    EXPECT_EQ(single.GetActiveIndex(), 0) << "a single child never changes";
}

TEST_F(SwitchFixture, SelectionByNameNodeAndEvents) {
    IPropertyList byName;
    // ActiveIndex takes a child's name as well as a number.
    byName.emplace_back(nullptr, &g_PropDef_ActiveIndex, IVariant("c"));
    m_switch.SetPropValues(byName);
    EXPECT_EQ(m_switch.GetActiveIndex(), 2);
    IPropertyList byNode;
    byNode.emplace_back(nullptr, &g_PropDef_ActiveNode, NodeProps::NodeValue(m_children[0]));
    m_switch.SetPropValues(byNode);
    EXPECT_EQ(m_switch.GetActiveIndex(), 0);
    IPropertyList out;
    m_switch.Get(&g_PropDef_ActiveIndex, out, ISceneGNode::kValueAsRelativePath);
    // Read as a relative path, the active index comes back as the child's name. The check compares
    // unique string pointers, which are the same for equal text.
    EXPECT_EQ(out[0].value.toUnstr(), UniqueString::Get("a"));
    IPropertyList onPress;
    onPress.emplace_back(nullptr, &g_PropDef_TriggerOn, IVariant(1));
    m_switch.SetPropValues(onPress);
    IEvent press;
    // The key equals the TriggerOn value set above, so the press fires the default result and
    // moves from 0 to 1.
    press.m_key = 1;
    m_switch.HandleEvent(&press);
    EXPECT_EQ(m_switch.GetActiveIndex(), 1);
    IEvent release;
    // Same key, but another event type: had the release fired too, the index would be 2.
    release.m_type = 1;
    release.m_key = 1;
    m_switch.HandleEvent(&release);
    EXPECT_EQ(m_switch.GetActiveIndex(), 1);
}

// Counts the finished notifications that get as far as the switch's parent, then passes them on as
// a group does.
class Parent : public MGroup {
public:
    using MGroup::MGroup;
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code == ChildNotification::kTaskFinished)
            ++m_finished;
        MGroup::OnChildNotification(n);
    }
    int m_finished = 0;
};

TEST_F(SwitchFixture, ChildFinishingSelectsTheNext) {
    Parent parent("P");
    auto* sw = new ISwitchNode("S2");
    auto* first = new Child("x");
    auto* second = new Child("y");
    sw->InsertChild(first, -1);
    sw->InsertChild(second, -1);
    parent.InsertChild(sw, -1);
    IPropertyList trigger;
    trigger.emplace_back(nullptr, &g_PropDef_TriggerOn, IVariant(3));
    sw->SetPropValues(trigger);
    // Selected before the parent is activated, so the activation coming down from the parent
    // reaches the first child through the switch.
    sw->SetActiveChildIndex(0, false);
    parent.onActiveTraversal(true);
    ASSERT_TRUE(first->IsActive());
    // Finishing the first child fires the default result, so the switch moves from 0 to 1 and
    // activates the second.
    first->initiateTaskFinishedNotification(ISceneGNode::kTaskFinishedReason_Completed, QXString<char>());
    EXPECT_EQ(sw->GetActiveIndex(), 1);
    EXPECT_TRUE(second->IsActive());
    EXPECT_EQ(parent.m_finished, 0) << "the finished child is not reported upwards";
}

TEST_F(SwitchFixture, UpdatesOnlyTheActiveChild) {
    IUpdateContext ctx;
    // With no active child the update reaches none of them.
    m_switch.UpdateTraversal(ctx);
    EXPECT_EQ(m_children[0]->m_updates, 0);
    m_switch.SetActiveChildIndex(2, false);
    m_switch.UpdateTraversal(ctx);
    EXPECT_EQ(m_children[2]->m_updates, 1);
    EXPECT_EQ(m_children[0]->m_updates + m_children[1]->m_updates, 0);
}

TEST_F(SwitchFixture, RecordAndClone) {
    IPropertyList values;
    values.emplace_back(nullptr, &g_PropDef_InitialActive, IVariant(2));
    values.emplace_back(nullptr, &g_PropDef_TriggerOn, IVariant(5));
    m_switch.SetPropValues(values);
    FileBase file("F");
    MemStorage out(true);
    m_switch.Write(out);
    MemStorage reader(out.m_buffer, false);
    // The record starts with two words that Read does not expect, so they are taken off first.
    uint32_t id, name;
    reader >> id >> name;
    ISwitchNode back;
    back.Read(&file, reader);
    // Read must use up exactly what Write produced; a field left unread would leave the position
    // short of the end.
    EXPECT_EQ(reader.Tell(), reader.Size());
    EXPECT_EQ(back.GetInitialIndex(), 2);
    EXPECT_EQ(back.GetActiveIndex(), 2) << "the initial index becomes the active one";
    std::unique_ptr<ISceneGNode> copy(m_switch.Clone());
    auto* sw = static_cast<ISwitchNode*>(copy.get());
    EXPECT_EQ(sw->GetNumChildren(), 0) << "plain nodes have no copies of their own";
    // Groups do have copies, so this second switch can show which child a clone starts with.
    ISwitchNode groups("G");
    groups.InsertChild(new MGroup("g0"), -1);
    groups.InsertChild(new MGroup("g1"), -1);
    IPropertyList initial;
    initial.emplace_back(nullptr, &g_PropDef_InitialActive, IVariant(5)); // names no child: ignored
    // Set after the ignored entry: an index without a child must not stop the rest of the list
    // from being applied.
    initial.emplace_back(nullptr, &g_PropDef_InitialActive, IVariant("g1"));
    groups.SetPropValues(initial);
    std::unique_ptr<ISceneGNode> copy2(groups.Clone());
    auto* clone = static_cast<ISwitchNode*>(copy2.get());
    ASSERT_EQ(clone->GetNumChildren(), 2);
    EXPECT_EQ(clone->GetActiveIndex(), 1) << "a clone starts at the initial child";
    EXPECT_EQ(std::string(*clone->GetProxyNode()->GetName()), "g1");
}

} // namespace switchtest
