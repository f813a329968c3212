// Pins and pin packages: how a pin finds its target (child path, dynamic search, cache and its invalidation),
// dotted names, forwarding and all-children pins, adding, removing and storing pins, and a writer's repeated
// writes by one pin name.
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace pinpackagetest {

using pintestnodes::addPin;
using pintestnodes::U;
using pintestnodes::ValueNode;

class Pins : public ::testing::Test {
protected:
    Pins() {
        m_root->InsertChild(m_child, -1);
        m_child->m_location[0] = 4;
        m_child->m_location[1] = 5;
    }
    ~Pins() override { delete m_root; }

    ISceneGraphFactory m_factory;
    ValueNode* m_root = new ValueNode("Root");
    ValueNode* m_child = new ValueNode("Child");
};

TEST_F(Pins, ChildPathChoosesTheTarget) {
    struct Case {
        const char* childPath;
        ISceneGNode* expected;
    };
    const Case cases[] = {{nullptr, m_root}, {"", m_root}, {"Child", m_child}, {"Missing", nullptr}};
    for (const Case& c : cases) {
        IPin* pin = addPin(*m_root, "P", &g_PropDef_Location, 0, c.childPath);
        EXPECT_EQ(pin->GetNode(), c.expected) << (c.childPath ? c.childPath : "(null)");
        IPropertyList out;
        const unsigned int got = pin->GetData(&g_PropDef_Location, out, ISceneGNode::kValueAsHeld, 0);
        EXPECT_EQ(got, c.expected != nullptr ? 2u : 0u);
        for (const IProperty& e : out)
            EXPECT_EQ(e.name, U("P")); // entries carry the pin's name
        IPropertyList in{IProperty(U("P"), nullptr, IVariant(9.0f)),
                         IProperty(nullptr, nullptr, IVariant(8.0f))};
        auto it = in.begin();
        auto end = in.end();
        EXPECT_EQ(pin->SetData(it, end), c.expected != nullptr ? 2u : 0u);
    }
    EXPECT_EQ(m_child->m_location[0], 9.0f);
    EXPECT_EQ(m_root->m_location[1], 8.0f);
}

TEST_F(Pins, CachedTargetIsDroppedOnRequestAndWhenTheNodeIsDeleted) {
    IPin* pin = addPin(*m_root, "P", &g_PropDef_Angle, 0, "Child");
    ASSERT_EQ(pin->GetNode(), m_child);
    EXPECT_TRUE(m_child->GetFlags() & ISceneGNode::kPinListeners);
    m_root->GetPinPackage(); // every request drops the caches
    EXPECT_EQ(pin->GetCachedNode(), nullptr);
    ASSERT_EQ(pin->GetNode(), m_child);
    // Deleted without another request: the cache must not keep the freed node.
    m_root->RemoveAndDeleteChild(m_child);
    EXPECT_EQ(pin->GetCachedNode(), nullptr);
    EXPECT_EQ(pin->GetNode(), nullptr);
    IPropertyList out;
    EXPECT_EQ(pin->GetData(&g_PropDef_Angle, out, ISceneGNode::kValueAsHeld, 0), 0u);
}

// A pin on its own node keeps that node across requests for the same node's package, but must behave as if
// it had been dropped: nothing cached is reported, the next resolution marks the node's pin listeners
// again, and a pin whose child path changed meanwhile finds its new target.
TEST_F(Pins, OwnerPinAcrossRequestsBehavesAsDropped) {
    IPin* pin = addPin(*m_root, "P", &g_PropDef_Location);
    ASSERT_EQ(pin->GetNode(), m_root);
    m_root->markPinListeners(false); // as when the node's last connection went
    m_root->GetPinPackage();
    EXPECT_EQ(pin->GetCachedNode(), nullptr);
    EXPECT_FALSE(m_root->GetFlags() & ISceneGNode::kPinListeners);
    IPropertyList in{IProperty(U("P"), nullptr, IVariant(3.0f)), IProperty(nullptr, nullptr, IVariant(6.0f))};
    auto it = in.begin();
    auto end = in.end();
    EXPECT_EQ(pin->SetData(it, end), 2u);
    EXPECT_EQ(m_root->m_location[0], 3.0f);
    EXPECT_EQ(pin->GetCachedNode(), m_root);
    EXPECT_TRUE(m_root->GetFlags() & ISceneGNode::kPinListeners);

    m_root->markPinListeners(false);
    m_root->GetPinPackage();
    EXPECT_EQ(pin->GetNode(), m_root);
    EXPECT_TRUE(m_root->GetFlags() & ISceneGNode::kPinListeners);

    m_root->GetPinPackage();
    pin->m_childPath = U("Child");
    EXPECT_EQ(pin->GetNode(), m_child);
    EXPECT_EQ(pin->GetCachedNode(), m_child);
}

TEST_F(Pins, DynamicPinSearchesSixLevelsAndAgainWhenItsTargetGoesInactive) {
    // Root > Child > L2 > ... ; a Ball at level 6 is found, one at level 7 is not.
    MGroup* level = m_child;
    for (int depth = 2; depth <= 5; ++depth) {
        auto* next = new MGroup("Level");
        level->InsertChild(next, -1);
        level = next;
    }
    auto* deep = new ValueNode("Deep");
    level->InsertChild(deep, -1); // level 6
    auto* tooDeep = new ValueNode("TooDeep");
    deep->InsertChild(tooDeep, -1); // level 7
    EXPECT_EQ(addPin(*m_root, "D", &g_PropDef_Angle, IPin::kDynamic, "Deep")->GetNode(), deep);
    EXPECT_EQ(addPin(*m_root, "T", &g_PropDef_Angle, IPin::kDynamic, "TooDeep")->GetNode(), nullptr);

    auto* first = new ValueNode("Ball");
    auto* second = new ValueNode("Ball");
    m_child->InsertChild(first, 0);
    m_root->InsertChild(second, -1);
    IPin* ball = addPin(*m_root, "B", &g_PropDef_Angle, IPin::kDynamic, "Ball");
    first->onActiveTraversal(true);
    second->onActiveTraversal(true);
    ASSERT_EQ(ball->GetNode(), first);
    EXPECT_TRUE(ball->cacheNodeRef());
    EXPECT_EQ(ball->GetCachedNode(), first); // active: kept
    m_child->RemoveChild(first, false);
    first->onActiveTraversal(false);
    EXPECT_TRUE(ball->cacheNodeRef());
    EXPECT_EQ(ball->GetCachedNode(), second);
    delete first;

    // A start path: the search begins there.
    IPin* started = addPin(*m_root, "S", &g_PropDef_Angle, IPin::kDynamic, "Deep");
    started->SetDynStartSearchNode(U("Child"));
    EXPECT_EQ(started->GetNode(), deep);
    EXPECT_EQ(started->GetCachedDynStartNode(), m_child);
}

TEST_F(Pins, NamesAddressedToAPin) {
    IPin* pos = addPin(*m_root, "Pos", &g_PropDef_Location);
    EXPECT_EQ(pos->GetPinSubPropInfo(U("Pos")), &g_PropDef_Location);
    EXPECT_EQ(pos->GetPinSubPropInfo(U("Pos.Y")), &g_PropDef_LocationY);
    EXPECT_EQ(pos->GetPinSubPropInfo(U("Pos.Z")), nullptr);
    EXPECT_EQ(pos->removeThisNodeReferences(U("Pos.X")), U("Location.X"));
    EXPECT_EQ(pos->removeThisNodeReferences(U("Other")), U("Other"));
    IPin* angle = addPin(*m_root, "Turn", &g_PropDef_Angle);
    EXPECT_EQ(angle->GetPinSubPropInfo(U("Turn.Anything")), &g_PropDef_Angle);

    IPinPackage* package = m_root->GetPinPackage();
    EXPECT_EQ(package->GetQualifiedPinPropName(U("Pos"), &g_PropDef_LocationY), "Pos.Y");
    EXPECT_EQ(package->GetQualifiedPinPropName(U("Pos"), &g_PropDef_Location), "Pos");
    EXPECT_EQ(package->GetQualifiedPinPropName(U("Pos"), &g_PropDef_PivotPtX), "");
    EXPECT_EQ(package->GetQualifiedPinPropName(U("Nope"), &g_PropDef_Location), "");

    EXPECT_EQ(package->GetPinAttachedToProp(m_root, &g_PropDef_Location, 0), pos);
    // A pin on the compound answers for one of its members too.
    EXPECT_EQ(package->GetPinAttachedToProp(m_root, &g_PropDef_LocationX, 0), nullptr);
    EXPECT_EQ(package->GetPinAttachedToProp(m_root, &g_PropDef_Location, IPin::kOutput), nullptr);
}

TEST_F(Pins, DottedLookupFollowsANodeValuedPin) {
    IPin* value = addPin(*m_child, "Value", &g_PropDef_Angle);
    IPinPackage* package = m_root->GetPinPackage();
    addPin(*m_root, "Ctl", &g_PropDef_ActiveNode, 0, "Child");
    EXPECT_EQ(package->GetPin(U("Ctl.Value")), value);
    EXPECT_EQ(package->GetPin(U("Ctl.Missing")), nullptr);
    IPin* point = addPin(*m_root, "Pt", &g_PropDef_Location, 0, "Child");
    EXPECT_EQ(package->GetPin(U("Pt.Value")), point);
    EXPECT_EQ(package->GetPin(U("Nothing.Value")), nullptr);
}

TEST_F(Pins, ForwardingAndAllChildrenPins) {
    addPin(*m_child, "Inner", &g_PropDef_Angle);
    IPin* outer = addPin(*m_root, "Outer", &g_PropDef_Angle, IPin::kForward, "Child", "Inner");
    m_child->m_angle = IVariant(2.5f);
    IPropertyList out;
    ASSERT_EQ(outer->GetData(&g_PropDef_Angle, out, ISceneGNode::kValueAsHeld, 0), 1u);
    EXPECT_EQ(out[0].name, U("Outer")); // the outer pin's name wins
    IPropertyList in{IProperty(U("Outer"), nullptr, IVariant(7.0f))};
    auto it = in.begin();
    auto end = in.end();
    EXPECT_EQ(outer->SetData(it, end), 1u);
    EXPECT_EQ(m_child->m_angle.toFloat32(), 7.0f);

    // A pin that forwards to itself ends instead of looping.
    IPin* loop = addPin(*m_root, "Loop", &g_PropDef_Angle, IPin::kForward, nullptr, "Loop");
    out.clear();
    EXPECT_EQ(loop->GetData(&g_PropDef_Angle, out, ISceneGNode::kValueAsHeld, 0), 0u);
    IPropertyList again{IProperty(U("Loop"), nullptr, IVariant(1.0f))};
    it = again.begin();
    end = again.end();
    EXPECT_EQ(loop->SetData(it, end), 0u);

    // All children: each child gets the value once; the first child's result counts.
    auto* second = new ValueNode("Second");
    m_root->InsertChild(second, -1);
    IPin* all = addPin(*m_root, "All", &g_PropDef_Angle, IPin::kAllChildren);
    IPropertyList each{IProperty(U("All"), nullptr, IVariant(3.0f))};
    it = each.begin();
    end = each.end();
    EXPECT_EQ(all->SetData(it, end), 1u);
    EXPECT_EQ(it, end);
    EXPECT_EQ(m_child->m_angle.toFloat32(), 3.0f);
    EXPECT_EQ(second->m_angle.toFloat32(), 3.0f);
    EXPECT_EQ(m_child->m_sets, 2); // the forwarded set, then this one
    EXPECT_EQ(second->m_sets, 1);
    // A leaf target has no children to hand values to.
    IPin* leafAll = addPin(*second, "All", &g_PropDef_Angle, IPin::kAllChildren);
    it = each.begin();
    EXPECT_EQ(leafAll->SetData(it, end), 0u);
}

TEST_F(Pins, AddReplacesByNameAndRemoveMatchesTheDeclaration) {
    IPinPackage* package = m_root->GetPinPackage();
    const int defaults = package->GetPinCount();
    addPin(*m_root, "A", &g_PropDef_Angle);
    addPin(*m_root, "B", &g_PropDef_Text);
    IPin* a = addPin(*m_root, "A", &g_PropDef_Location);
    EXPECT_EQ(package->GetPinCount(), defaults + 2);
    EXPECT_EQ(package->GetPin(defaults + 1), a); // moved last
    EXPECT_EQ(a->m_info, &g_PropDef_Location);
    EXPECT_TRUE(m_root->GetFlags() & ISceneGNode::kPinPackagePersistent);

    IPin other(package, &g_PropDef_Text, U("B"), IPin::kInput, nullptr, nullptr);
    package->Remove(&other); // the flags differ: nothing removed
    EXPECT_NE(package->GetPin(U("B")), nullptr);
    package->Remove(package->GetPin(U("B")));
    EXPECT_EQ(package->GetPin(U("B")), nullptr);
    EXPECT_EQ(package->GetPin(defaults), a);

    EXPECT_EQ(package->UseDefaultPins(nullptr), 0);
    EXPECT_EQ(package->GetPinCount(), 0);
    EXPECT_FALSE(m_root->GetFlags() & ISceneGNode::kPinPackagePersistent);
    const _data_member_info* props[] = {&g_PropDef_Location, &g_PropDef_Text, &g_PropDef_InitialConnections,
                                        nullptr};
    EXPECT_EQ(package->UseDefaultPins(props), 2); // InitialConnections is no default pin
    EXPECT_EQ(package->GetPin(U("Location"))->m_flags, 0x83u);
    EXPECT_EQ(package->GetPin(U("Text"))->m_flags, 0x83u);
}

TEST_F(Pins, PackageRecordStoresAtMost255Pins) {
    FileBase file("Scene");
    IPinPackage package(*m_root);
    for (int i = 0; i < 300; ++i) {
        const QXString<char> name = "Pin" + std::to_string(i);
        IPin pin(&package, &g_PropDef_Angle, U(name.c_str()), IPin::kDynamic | IPin::kForward, U("Child"),
                 U("Fwd"));
        pin.SetDynStartSearchNode(U("Start"));
        package.Add(pin);
    }
    package.RegisterSharedResources(file);
    MemStorage out(true);
    package.Write(&file, out);
    MemStorage in(out.m_buffer, false);
    unsigned char count;
    in >> count;
    EXPECT_EQ(count, 255);
    MemStorage again(out.m_buffer, false);
    IPinPackage read(*m_root);
    read.Read(&file, again);
    ASSERT_EQ(read.GetPinCount(), 255);
    EXPECT_EQ(again.Remaining(), 0u);
    const IPin* last = read.GetPin(254);
    EXPECT_EQ(last->m_name, U("Pin254"));
    EXPECT_EQ(last->m_childPath, U("Child"));
    EXPECT_EQ(last->m_dynamicStartPath, U("Start"));
    EXPECT_EQ(last->m_forwardPin, U("Fwd"));
    EXPECT_EQ(last->m_info, &g_PropDef_Angle);
    EXPECT_EQ(last->m_package, &read);

    // A property id without a record is refused; a cut record ends in the stream's exception.
    MemStorage bad(true);
    bad << static_cast<unsigned char>(1) << uint32_t(0) << static_cast<unsigned char>(0)
        << static_cast<unsigned char>(0) << uint32_t(0) << uint32_t(100000);
    MemStorage badIn(bad.m_buffer, false);
    IPinPackage refused(*m_root);
    EXPECT_THROW(refused.Read(&file, badIn), IException);
    ByteString cut = out.m_buffer;
    cut.resize(cut.size() / 2);
    MemStorage cutIn(cut, false);
    IPinPackage partial(*m_root);
    EXPECT_THROW(partial.Read(&file, cutIn), IException);
}

// A node that hands out another node's pins as its own (as a prototype reference does), while it also has a
// package of its own with a resolved pin of the same name.
class LendingNode : public ValueNode {
public:
    LendingNode(const char* name, ISceneGNode& lender) : ValueNode(name), m_lender(lender) {
        IPinPackage* own = ISceneGNode::GetPinPackage();
        own->Add(IPin(own, &g_PropDef_Angle, U("Turn"), 0, nullptr, nullptr));
        own->GetPin(U("Turn"))->GetNode();
    }
    IPinPackage* GetPinPackage() override { return m_lender.GetPinPackage(); }

private:
    ISceneGNode& m_lender;
};

// A writer that sets one pin name on one node again and again (an animator, every frame) keeps what its last
// write found. Whatever changes between its writes, each write must do what the same write without the
// cache does: the same values reach the same nodes, the same pin caches are dropped or kept, the same nodes
// listen to their pins.
TEST(PinWrites, RepeatedWritesWithACacheDoWhatWritesWithoutDo) {
    struct World {
        ISceneGraphFactory factory;
        ValueNode* root = new ValueNode("Root");
        ValueNode* child = new ValueNode("Child");
        ValueNode* other = new ValueNode("Other");
        LendingNode* lending = new LendingNode("Lending", *other);
        std::unique_ptr<ValueNode> taken; // a child taken out of the tree
        World() {
            for (ValueNode* node : {child, other, static_cast<ValueNode*>(lending)})
                root->InsertChild(node, -1);
            addPin(*other, "Turn", &g_PropDef_Angle);
        }
        ~World() { delete root; }
        // What a user of the nodes can see: values, counts of sets, listening flags, what each pin caches.
        std::string seen() {
            std::ostringstream out;
            for (ValueNode* node : {root, child, other, static_cast<ValueNode*>(lending), taken.get()}) {
                if (node == nullptr)
                    continue;
                out << *node->GetName() << ": " << node->m_angle.toFloat32() << " " << node->m_location[0]
                    << " " << node->m_sets << " " << ((node->GetFlags() & ISceneGNode::kPinListeners) != 0);
                if (IPinPackage* package = node->GetPinPackageIfAny())
                    for (int i = 0; i < package->GetPinCount(); ++i) {
                        const ISceneGNode* cached = package->GetPin(i)->GetCachedNode();
                        out << " " << *package->GetPin(i)->m_name << ">"
                            << (cached == nullptr       ? "-"
                                : cached == taken.get() ? "taken"
                                                        : cached->GetName()->c_str());
                    }
                out << "\n";
            }
            return out.str();
        }
    };
    struct Case {
        const char* name;
        std::function<ISceneGNode*(World&)> setUp; // gives the node written to
        std::function<void(World&)> between;       // what changes after the second write
        bool keptAtTheEnd;                         // whether the last write left something to keep
    };
    auto turnOnRoot = [](World& w) -> ISceneGNode* {
        addPin(*w.root, "Turn", &g_PropDef_Angle);
        return w.root;
    };
    auto rootPin = [](World& w, const char* name) { return w.root->GetPinPackageIfAny()->GetPin(U(name)); };
    const Case cases[] = {
        {"nothing changes", turnOnRoot, [](World&) {}, true},
        {"the pin is replaced by one for another property", turnOnRoot,
         [](World& w) { addPin(*w.root, "Turn", &g_PropDef_LocationX); }, true},
        {"the pin is removed", turnOnRoot,
         [&](World& w) { w.root->GetPinPackageIfAny()->Remove(rootPin(w, "Turn")); }, false},
        {"the package goes back to no pins", turnOnRoot,
         [](World& w) { w.root->GetPinPackageIfAny()->UseDefaultPins(nullptr); }, false},
        {"another pin resolves, then its child is replaced",
         [](World& w) -> ISceneGNode* {
             addPin(*w.root, "Kid", &g_PropDef_Angle, 0, "Child");
             addPin(*w.root, "Turn", &g_PropDef_Angle);
             return w.root;
         },
         [&](World& w) {
             ASSERT_EQ(rootPin(w, "Kid")->GetNode(), w.child);
             w.root->RemoveChild(w.child, false);
             w.taken.reset(w.child);
             w.child = new ValueNode("Child");
             w.root->InsertChild(w.child, -1);
         },
         true},
        {"the node stops listening to its pins", turnOnRoot,
         [](World& w) { w.root->markPinListeners(false); }, true},
        {"the pin is given a child path", turnOnRoot,
         [&](World& w) { rootPin(w, "Turn")->m_childPath = U("Child"); }, false},
        {"a node that lends another's pins", [](World& w) -> ISceneGNode* { return w.lending; },
         [](World&) {}, false},
        {"a forwarding pin",
         [](World& w) -> ISceneGNode* {
             addPin(*w.child, "Inner", &g_PropDef_Angle);
             addPin(*w.root, "Turn", &g_PropDef_Angle, IPin::kForward, "Child", "Inner");
             return w.root;
         },
         [](World&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string seen[2];
        PinWriteCache cache;
        for (int cached = 0; cached < 2; ++cached) {
            World w;
            ISceneGNode* target = c.setUp(w);
            std::ostringstream log;
            for (int i = 1; i <= 4; ++i) {
                if (i == 3)
                    c.between(w);
                const IVariant value(static_cast<float>(i));
                const bool done = cached ? target->SetPinValue(U("Turn"), value, cache)
                                         : target->SetPinValue(U("Turn"), value);
                log << "write " << i << ": " << done << "\n" << w.seen();
            }
            seen[cached] = log.str();
            if (cached)
                EXPECT_EQ(cache.record != nullptr, c.keptAtTheEnd);
        }
        EXPECT_EQ(seen[1], seen[0]);
    }
}

} // namespace pinpackagetest
