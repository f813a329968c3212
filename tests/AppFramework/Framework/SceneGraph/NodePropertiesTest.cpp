// The node side of the property protocol: base property ids, change notifications through active ancestors,
// task-finished delegates, property dictionaries and values by pin or property name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "Utils/Text/UniqueString.h"

namespace nodepropertiestest {


// A group that records the notifications it is given, and can pose as a switch or a sequence.
class RecordingGroup : public MGroup {
public:
    // The type is an argument because some tests need a group that the code under test takes for
    // another kind: Seq passes 6 and Switch passes 7.
    explicit RecordingGroup(const char* name, tSceneNodeType type = 5) : MGroup(name), m_type(type) {}
    tSceneNodeType GetType() const override { return m_type; }
    // Records first and then calls the base class, which passes the notification on to the parent
    // while this group is active. Without that call Outer would hear nothing of a change below
    // Inner.
    void OnChildNotification(ChildNotification& n) override {
        m_seen.push_back({n.m_code, n.m_node, n.m_props});
        MGroup::OnChildNotification(n);
    }
    // Records the request without calling the base class, so a test sees which child was asked for
    // while nothing is switched.
    void SetActiveChild(ISceneGNode* child, bool) override { m_selected.push_back(child); }
    // Just index 0 has a hold count; another index reads as 0, and writes to it are dropped.
    unsigned int GetHoldCount(int index) const override { return index == 0 ? m_hold : 0; }
    void SetHoldCount(int index, unsigned int count) override {
        if (index == 0)
            m_hold = count;
    }

    struct Seen {
        uint32_t code;
        ISceneGNode* subject;
        std::vector<const _data_member_info*> props;
    };
    tSceneNodeType m_type;
    std::vector<Seen> m_seen;
    std::vector<ISceneGNode*> m_selected;
    unsigned int m_hold = 0;
};

// A node with a compound property (GroupLocation, two floats) and a simple one (MaxChildren).
class PointNode : public ISceneGNode {
public:
    using ISceneGNode::ISceneGNode;
    // Returns the number of entries appended, 0 for an id that is not handled. A compound property
    // takes one entry per float: the first carries its own info, the next g_PropDef_Cont. With the
    // defaults, GroupLocation appends 1.5 and -2.0 and returns 2. Properties are told apart by the
    // address of their table entry.
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override {
        if (info == &g_PropDef_GroupLocation) {
            out.emplace_back(nullptr, info, IVariant(m_x));
            out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(m_y));
            return 2;
        }
        if (info == &g_PropDef_MaxChildren) {
            out.emplace_back(nullptr, info, IVariant(m_max));
            return 1;
        }
        return ISceneGNode::Get(info, out, as);
    }
    // Consumes entries at the front of the range: it moves the iterator past what it used and
    // returns how many that was. A caller can so walk a mixed list, and on 0 the iterator has not
    // moved.
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override {
        if (it != end && it->info == &g_PropDef_MaxChildren) {
            m_max = it->value.toInt32();
            ++it;
            return 1;
        }
        if (it != end && it->info == &g_PropDef_GroupLocation) {
            // Checked before either float is written, so a lone X changes neither coordinate and
            // the iterator stays put.
            if (end - it < 2)
                return 0;
            m_x = it->value.toFloat32();
            m_y = (it + 1)->value.toFloat32();
            it += 2;
            return 2;
        }
        return ISceneGNode::Set(it, end);
    }
    float m_x = 1.5f, m_y = -2.0f;
    int m_max = 3;
};

// A script host whose methods answer a set value.
class FakeScripts : public NodeRuntimeHost {
public:
    // Installs itself for as long as it lives. The destructor installs null instead of an earlier
    // host, so two of these must not overlap: the first to go would leave the other uninstalled.
    FakeScripts() { NodeRuntimeHost::install(this); }
    ~FakeScripts() override { NodeRuntimeHost::install(nullptr); }
    // A delegate counts as present when a file base is given, the name is done and m_has is on;
    // the last lets a test play a missing method.
    bool HasMethod(const QXString<char>* name, const FileBase* scene) override {
        return scene != nullptr && name == UniqueString::Get("done") && m_has;
    }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    // Keeps the arguments for inspection and gives the answer the test has set. The overload above
    // records nothing and answers a null value.
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const std::vector<IVariant>& arguments,
                          bool) override {
        m_arguments = arguments;
        return m_answer;
    }
    void NodeInputDisabled(ISceneGNode* node) override { m_inputChanged.push_back(node); }

    bool m_has = true;
    IVariant m_answer;
    std::vector<IVariant> m_arguments;
    std::vector<ISceneGNode*> m_inputChanged;
};

// Keep the result in a variable before taking iterators from it: Set advances them, and the list
// must still exist while it does.
IPropertyList one(const _data_member_info* info, const IVariant& value) {
    IPropertyList list;
    list.emplace_back(nullptr, info, value);
    return list;
}

class NodeProperties : public ::testing::Test {
protected:
    // Nests Outer, Inner and Leaf in the file and activates them from the top, since notifications
    // need active nodes. Whatever building and activating recorded is then cleared, so each test
    // starts with empty lists.
    NodeProperties() {
        m_file.InsertChild(m_outer, -1);
        m_outer->InsertChild(m_inner, -1);
        m_inner->InsertChild(m_node, -1);
        m_file.onActiveTraversal(true);
        m_outer->m_seen.clear();
        m_inner->m_seen.clear();
    }

    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
    RecordingGroup* m_outer = new RecordingGroup("Outer");
    RecordingGroup* m_inner = new RecordingGroup("Inner");
    PointNode* m_node = new PointNode("Leaf");
};

TEST_F(NodeProperties, ChangesTravelThroughActiveAncestors) {
    m_node->SetVisible(true); // unchanged: nothing
    EXPECT_TRUE(m_inner->m_seen.empty());
    m_node->SetVisible(false);
    ASSERT_EQ(m_inner->m_seen.size(), 1u);
    EXPECT_EQ(m_inner->m_seen[0].code, ChildNotification::kPropertiesChanged);
    EXPECT_EQ(m_inner->m_seen[0].subject, m_node);
    EXPECT_EQ(m_inner->m_seen[0].props, std::vector<const _data_member_info*>{&g_PropDef_Visible});
    ASSERT_EQ(m_outer->m_seen.size(), 1u) << "passed on by the active inner group";

    // An active node inside an inactive group: the group hears it and forwards nothing.
    m_inner->m_seen.clear();
    m_outer->m_seen.clear();
    // Naming the class calls the node version and bypasses the group's own, so Inner goes inactive
    // while Leaf stays active; the next check depends on that mix.
    m_inner->ISceneGNode::onActiveTraversal(false);
    m_node->SetPersistence(true);
    EXPECT_EQ(m_inner->m_seen.size(), 1u);
    EXPECT_TRUE(m_outer->m_seen.empty());

    // An inactive node tells nobody.
    m_inner->m_seen.clear();
    m_node->onActiveTraversal(false);
    // Goes back from true to false, so this is a real change and the silence comes from the
    // inactive node.
    m_node->SetPersistence(false);
    EXPECT_TRUE(m_inner->m_seen.empty());
}

TEST_F(NodeProperties, InputChangesDropFocusInsideTheNode) {
    FakeScripts host;
    m_node->SetInputEnabled(false);
    // The host hears of this too, although its method speaks of disabling: the change to off and
    // the change to on both count. The repeat below changes nothing, hence two entries from three
    // calls.
    m_node->SetInputEnabled(true);
    m_node->SetInputEnabled(true);
    EXPECT_EQ(host.m_inputChanged, (std::vector<ISceneGNode*>{m_node, m_node}));
}

TEST_F(NodeProperties, BasePropertyIds) {
    IPropertyList out;
    EXPECT_EQ(m_node->Get(&g_PropDef_Active, out, ISceneGNode::kValueAsHeld), 1u);
    EXPECT_EQ(m_node->Get(&g_PropDef_DebugName, out, ISceneGNode::kValueAsHeld), 1u);
    EXPECT_EQ(m_node->Get(&g_PropDef_ThisNode, out, ISceneGNode::kValueAsHeld), 1u);
    EXPECT_EQ(m_node->Get(&g_PropDef_BoundsContributor, out, ISceneGNode::kValueAsHeld), 1u);
    EXPECT_EQ(m_node->Get(&g_PropDef_DebugNodeType, out, ISceneGNode::kValueAsHeld), 1u);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_TRUE(out[0].value.toBool());
    EXPECT_EQ(out[1].value.type(), IVariant::kUnstr);
    EXPECT_EQ(out[1].value.toUnstr(), UniqueString::Get("Leaf"));
    EXPECT_EQ(NodeProps::NodeFromValue(out[2].value), m_node);
    EXPECT_TRUE(out[3].value.toBool());
    EXPECT_EQ(out[4].value.toString(), "");
    for (const IProperty& p : out) {
        EXPECT_EQ(p.name, nullptr);
        EXPECT_EQ(p.tag, 0);
    }
    // Not handled: unknown ids, and the hold count outside a sequence.
    EXPECT_EQ(m_node->Get(&g_PropDef_Pen, out, ISceneGNode::kValueAsHeld), 0u);
    EXPECT_EQ(m_node->Get(&g_PropDef_HoldCount, out, ISceneGNode::kValueAsHeld), 0u);
    IPropertyList set = one(&g_PropDef_HoldCount, IVariant(9));
    auto it = set.begin();
    auto end = set.end();
    // Reading a hold count outside a sequence gives 0, yet writing one returns 1 and moves the
    // iterator, so a walk over a list goes on past it.
    EXPECT_EQ(m_node->Set(it, end), 1u) << "consumed, changing nothing";
    EXPECT_EQ(it, end);
    IPropertyList unknown = one(&g_PropDef_Pen, IVariant(1));
    it = unknown.begin();
    end = unknown.end();
    EXPECT_EQ(m_node->ISceneGNode::Set(it, end), 0u);
    // An unknown id leaves the iterator on the refused entry, so a caller that looped until the
    // end without checking for 0 would never get there.
    EXPECT_EQ(it, unknown.begin());

    // Values are converted to the type of the property: the text true becomes a true flag, 0 a
    // false one, and the number 12 the delegate name 12.
    IPropertyList values;
    values.emplace_back(nullptr, &g_PropDef_Visible, IVariant(false));
    values.emplace_back(nullptr, &g_PropDef_AuthoringOnlyNode, IVariant("true"));
    values.emplace_back(nullptr, &g_PropDef_BoundsContributor, IVariant(0));
    values.emplace_back(nullptr, &g_PropDef_OnFinishedDelegate, IVariant(12));
    EXPECT_TRUE(m_node->SetPropValues(values));
    EXPECT_FALSE(m_node->IsVisible());
    EXPECT_TRUE(m_node->IsAuthoringOnlyNode());
    EXPECT_FALSE(m_node->IsBoundsContributor());
    EXPECT_EQ(std::string(m_node->GetOnFinishedDelegate()), "12");
}

TEST_F(NodeProperties, HoldCountInsideASequence) {
    auto* sequence = new RecordingGroup("Seq", 6);
    auto* item = new ISceneGNode("Item");
    m_file.InsertChild(sequence, -1);
    sequence->InsertChild(item, -1);
    sequence->m_hold = 40;
    IPropertyList out;
    ASSERT_EQ(item->Get(&g_PropDef_HoldCount, out, ISceneGNode::kValueAsHeld), 1u);
    EXPECT_EQ(out[0].value.toInt32(), 40);
    // Returns the count it replaces: 40 comes back and 7 is stored. The item asks its parent under
    // its own index, here 0.
    EXPECT_EQ(item->SetHoldCount(7), 40u);
    EXPECT_EQ(sequence->m_hold, 7u);
}

TEST_F(NodeProperties, SettingActiveActivatesThePathAboveWhateverTheValue) {
    auto* sw = new RecordingGroup("Switch", 7);
    auto* plain = new MGroup("Plain");
    auto* target = new ISceneGNode("T");
    m_file.InsertChild(sw, -1);
    sw->InsertChild(plain, -1);
    plain->InsertChild(target, -1);
    // Inserted into an active file, so both are switched off by hand, each without its children,
    // to give Set an inactive path to work on.
    sw->ISceneGNode::onActiveTraversal(false);
    plain->ISceneGNode::onActiveTraversal(false);
    IPropertyList set = one(&g_PropDef_Active, IVariant(false));
    auto it = set.begin();
    auto end = set.end();
    EXPECT_EQ(target->Set(it, end), 1u);
    // The switch is asked for Plain, its own child on the way to T, not for T itself. The value
    // false did not stop this.
    EXPECT_EQ(sw->m_selected, std::vector<ISceneGNode*>{plain});
}

TEST_F(NodeProperties, TaskFinishedDelegates) {
    FakeScripts host;
    m_node->SetSubclassWord(ISceneGNode::kSendsOnFinished);
    struct Case {
        bool has;
        IVariant answer;
        bool goesOn;
    };
    // Just the answer true from an existing method ends the matter: the call returns false and the
    // parent hears nothing. With false, a null answer or no such method, it returns true and Inner
    // gets the notification.
    const Case cases[] = {{true, IVariant(true), false},
                          {true, IVariant(false), true},
                          {true, IVariant(), true},
                          {false, IVariant(true), true}};
    for (const Case& c : cases) {
        host.m_has = c.has;
        host.m_answer = c.answer;
        m_inner->m_seen.clear();
        EXPECT_EQ(
            m_node->initiateTaskFinishedNotification(ISceneGNode::kTaskFinishedReason_Completed, "done"),
            c.goesOn);
        ASSERT_EQ(m_inner->m_seen.size(), c.goesOn ? 1u : 0u) << c.answer.toString();
        if (c.goesOn) {
            EXPECT_EQ(m_inner->m_seen[0].code, ChildNotification::kTaskFinished);
        }
    }
    host.m_has = true;
    host.m_answer = IVariant(false);
    m_node->initiateTaskFinishedNotification(ISceneGNode::kTaskFinishedReason_Aborted, "done");
    // The method gets the node, the reason and the node again; Aborted arrives as 0.
    ASSERT_EQ(host.m_arguments.size(), 3u);
    EXPECT_EQ(NodeProps::NodeFromValue(host.m_arguments[0]), m_node);
    EXPECT_EQ(host.m_arguments[1].toInt32(), 0);
    EXPECT_EQ(NodeProps::NodeFromValue(host.m_arguments[2]), m_node);

    // Only in runtime modes 0 and 3, and only with the send-on-finished bit.
    m_inner->m_seen.clear();
    // A global, so it goes back to 0 straight after the call. That also leaves the cleared bit as
    // the one cause of silence in the second call.
    ModeProtocol::rt_Mode = 1;
    m_node->initiateTaskFinishedNotification(ISceneGNode::kTaskFinishedReason_Completed, "done");
    ModeProtocol::rt_Mode = 0;
    m_node->SetSubclassWord(0);
    m_node->initiateTaskFinishedNotification(ISceneGNode::kTaskFinishedReason_Completed, "done");
    EXPECT_TRUE(m_inner->m_seen.empty());
}

TEST_F(NodeProperties, PropertyDictionaries) {
    const _data_member_info* props[] = {&g_PropDef_GroupLocation, &g_PropDef_MaxChildren, &g_PropDef_Visible,
                                        nullptr};
    VDictionary all;
    m_node->GetProp(props, all, true);
    // Three properties make four keys, because a compound one is stored by its parts under dotted
    // names and not under its own.
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(all.count(QXString<char>("GroupLocation")), 0u);
    EXPECT_FLOAT_EQ(all.at(QXString<char>("GroupLocation.X")).toFloat32(), 1.5f);
    EXPECT_FLOAT_EQ(all.at(QXString<char>("GroupLocation.Y")).toFloat32(), -2.0f);
    EXPECT_EQ(all.at(QXString<char>("MaxChildren")).toInt32(), 3);
    EXPECT_TRUE(all.at(QXString<char>("Visible")).toBool());

    VDictionary some;
    some["MaxChildren"] = IVariant();
    // With false, just the keys already in the dictionary are filled. MaxChildren was put in with
    // a null value and becomes 3; the other properties are left out.
    m_node->GetProp(props, some, false);
    EXPECT_EQ(some.size(), 1u);
    EXPECT_EQ(some.at(QXString<char>("MaxChildren")).toInt32(), 3);

    VDictionary in;
    in["MaxChildren"] = IVariant(8);
    in["Visible"] = IVariant(false);
    in["GroupLocation.X"] = IVariant(9.0f); // dotted keys are not read back
    m_node->SetProp(props, in);
    EXPECT_EQ(m_node->m_max, 8);
    EXPECT_FALSE(m_node->IsVisible());
    EXPECT_FLOAT_EQ(m_node->m_x, 1.5f);
}

TEST_F(NodeProperties, DictionariesRoundTripBetweenNodes) {
    const _data_member_info* props[] = {&g_PropDef_MaxChildren, &g_PropDef_Visible, &g_PropDef_Persistant,
                                        &g_PropDef_OnFinishedDelegate, nullptr};
    m_node->m_max = 42;
    m_node->SetVisible(false);
    m_node->SetPersistence(true);
    m_node->SetOnFinishedDelegate("whenDone");
    VDictionary values;
    m_node->GetProp(props, values, true);
    PointNode other("Other");
    other.SetProp(props, values);
    VDictionary again;
    other.GetProp(props, again, true);
    EXPECT_EQ(again, values);
    EXPECT_EQ(other.m_max, 42);
    EXPECT_EQ(std::string(other.GetOnFinishedDelegate()), "whenDone");
}

TEST_F(NodeProperties, ValuesByPinOrPropertyName) {
    IPinPackage* pins = m_node->GetPinPackage();
    // "Visible" is a pin here that stands for the node's group location: the pin wins over the property.
    pins->Add(IPin(nullptr, &g_PropDef_GroupLocation, UniqueString::Get("Visible"), IPin::kOutput, nullptr, nullptr));
    IVariant out;
    ASSERT_TRUE(m_node->GetPinValue(UniqueString::Get("Visible"), out, ISceneGNode::kValueAsHeld));
    ASSERT_EQ(out.type(), IVariant::kArray);
    ASSERT_EQ(out.toVArray().size(), 2u);
    EXPECT_FLOAT_EQ(out.toVArray()[0].toFloat32(), 1.5f);
    // A property name with no pin.
    ASSERT_TRUE(m_node->GetPinValue(UniqueString::Get("InputEnabled"), out, ISceneGNode::kValueAsHeld));
    EXPECT_TRUE(out.toBool());
    EXPECT_FALSE(m_node->GetPinValue(UniqueString::Get("NoSuchName"), out, ISceneGNode::kValueAsHeld));
    EXPECT_FALSE(m_node->GetPinValue(nullptr, out, ISceneGNode::kValueAsHeld));

    IPropertyList list;
    EXPECT_TRUE(m_node->GetPinValue(UniqueString::Get("Visible"), list, nullptr, ISceneGNode::kValueAsHeld));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, UniqueString::Get("Visible"));
    EXPECT_FALSE(
        m_node->GetPinValue(UniqueString::Get("InputEnabled"), list, nullptr, ISceneGNode::kValueAsHeld))
        << "the list form goes through pins only";

    // The pin turns the array back into two entries for PointNode::Set, so 5 lands in Y.
    EXPECT_TRUE(m_node->SetPinValue(UniqueString::Get("Visible"),
                                    IVariant(IVariant::VArray{IVariant(4.0f), IVariant(5.0f)})));
    EXPECT_FLOAT_EQ(m_node->m_y, 5.0f);
    EXPECT_TRUE(m_node->SetPinValue(UniqueString::Get("MaxChildren"), IVariant(11)));
    EXPECT_EQ(m_node->m_max, 11);
    EXPECT_FALSE(m_node->SetPinValue(UniqueString::Get("NoSuchName"), IVariant(1)));
    EXPECT_EQ(m_node->m_max, 11);
}

TEST(NodePropertyNames, CompoundLeafNames) {
    const _data_member_info* pen = &g_PropDef_Pen;
    // Counts the leaves, not the direct parts, so the valid indexes run from 0 to 16. Asking for
    // 17 below gives an empty name instead of failing.
    EXPECT_EQ(NumSubProps(&pen), 17u);
    EXPECT_EQ(std::string(getCompoundName(g_PropDef_Pen.subProps, 0)), "Width");
    EXPECT_EQ(std::string(getCompoundName(g_PropDef_Pen.subProps, 3)), "ColorComponents.Alpha");
    // Leaves are numbered through nested parts in order, with the names on the way joined by dots:
    // 3 is Alpha, directly under ColorComponents, and 4 the first leaf of RGB inside it.
    EXPECT_EQ(std::string(getCompoundName(g_PropDef_Pen.subProps, 4)), "ColorComponents.RGB.Red");
    EXPECT_EQ(std::string(getCompoundName(g_PropDef_Pen.subProps, 9)), "ColorComponents.HSL.Lightness");
    EXPECT_EQ(std::string(getCompoundName(g_PropDef_Pen.subProps, 16)), "CustomDashPattern");
    EXPECT_EQ(std::string(getCompoundName(g_PropDef_Pen.subProps, 17)), "");
    const _data_member_info* visible = &g_PropDef_Visible;
    EXPECT_EQ(NumSubProps(&visible), 0u);
}

} // namespace nodepropertiestest
