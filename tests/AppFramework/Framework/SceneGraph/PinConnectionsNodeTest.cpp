// The pin-connections node (connections live while the node is active, its property and record) and the
// property-setter node.
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace pinconnectionsnodetest {

using pintestnodes::addPin;
using pintestnodes::U;
using pintestnodes::ValueNode;

// Both ends use the pin name "Turn", so a caller gives only the node paths. They start with "../"
// because the links node sits beside A, B, C and Row under the root.
IPinConnectionLink entry(const char* from, const char* to) {
    IPinConnectionLink s;
    s.SetOutput(from, "Turn");
    s.SetInput(to, "Turn");
    return s;
}

class ConnectionsNode : public ::testing::Test {
protected:
    // Hangs every node under m_root, directly or through Row, since the destructor deletes nothing
    // else.
    ConnectionsNode() {
        for (ValueNode* n : {m_a, m_b, m_c}) {
            m_root->InsertChild(n, -1);
            addPin(*n, "Turn", &g_PropDef_Angle);
        }
        m_root->InsertChild(m_row, -1);
        for (const char* name : {"r0", "r1", "r2", "r3"}) {
            auto* child = new ValueNode(name);
            m_row->InsertChild(child, -1);
            addPin(*child, "Turn", &g_PropDef_Angle);
        }
        m_root->InsertChild(m_node, -1);
    }
    ~ConnectionsNode() override { delete m_root; }
    // Counts the connections that touch the node at either end, so one connection between two
    // nodes shows up in both of their packages.
    size_t listed(ISceneGNode* node) { return node->GetPinPackage()->GetConnections().size(); }
    // Goes through Set instead of writing m_angle, because the tests rely on the new value
    // travelling on through the connections.
    void setAngle(ValueNode* node, float value) {
        IPropertyList list{IProperty(nullptr, &g_PropDef_Angle, IVariant(value))};
        auto it = list.begin();
        auto end = list.end();
        node->Set(it, end);
    }

    // Declared first so that it is built before the nodes and still exists when the destructor
    // body deletes m_root.
    ISceneGraphFactory m_factory;
    FileBase* m_root = new FileBase("Scene");
    ValueNode* m_a = new ValueNode("A");
    ValueNode* m_b = new ValueNode("B");
    ValueNode* m_c = new ValueNode("C");
    MGroup* m_row = new MGroup("Row");
    IPinConnectionsNode* m_node = new IPinConnectionsNode("Links");
};

TEST_F(ConnectionsNode, ConnectionsLiveWhileTheNodeIsActive) {
    m_node->AddToInitialConnections(entry("../A", "../B"));
    m_node->AddToInitialConnections(entry("../A", "../B")); // equal: not added again
    m_node->AddToInitialConnections(entry("../A", "../Missing"));
    m_node->AddToInitialConnections(entry("../B", "../C"));
    EXPECT_EQ(m_node->GetInitialConnections().size(), 3u);
    EXPECT_TRUE(m_node->GetLiveConnections().empty());

    m_node->onActiveTraversal(true);
    // Three entries are stored but two go live: "../Missing" finds no node and is passed over,
    // without stopping the entry after it.
    EXPECT_EQ(m_node->GetLiveConnections().size(), 2u);
    // B is the target of A to B and the source of B to C, hence two.
    EXPECT_EQ(listed(m_b), 2u);
    setAngle(m_a, 4);
    EXPECT_EQ(m_c->m_angle.toFloat32(), 4.0f); // A to B to C

    m_node->onActiveTraversal(false);
    EXPECT_TRUE(m_node->GetLiveConnections().empty());
    EXPECT_EQ(listed(m_a) + listed(m_b) + listed(m_c), 0u);
    setAngle(m_a, 5);
    // Breaking a connection does not reset its target: B keeps the 4 it was sent earlier, and the
    // 5 no longer reaches it.
    EXPECT_EQ(m_b->m_angle.toFloat32(), 4.0f);
}

TEST_F(ConnectionsNode, OneWildcardSpecMakesAConnectionPerChild) {
    m_node->AddToInitialConnections(entry("../A", "../Row.*"));
    m_node->onActiveTraversal(true);
    // One stored entry, four live connections: "../Row.*" matches r0 to r3.
    EXPECT_EQ(m_node->GetLiveConnections().size(), 4u);
    setAngle(m_a, 2);
    // The cast holds because the fixture puts only ValueNode children into Row.
    for (ISceneGNode* child : m_row->GetChildren())
        EXPECT_EQ(static_cast<ValueNode*>(child)->m_angle.toFloat32(), 2.0f);
}

TEST_F(ConnectionsNode, InitialConnectionsProperty) {
    IPinConnectionLinkList list;
    list.Add(new IPinConnectionLink(entry("../A", "../B")));
    m_node->SetInitialConnections(list, true); // inactive: only stored
    EXPECT_TRUE(m_node->GetLiveConnections().empty());
    m_node->onActiveTraversal(true);
    ASSERT_EQ(m_node->GetLiveConnections().size(), 1u);

    // The property's value, changed and set again on the active node: the old connection goes at once.
    IPropertyList out;
    ASSERT_EQ(m_node->Get(&g_PropDef_InitialConnections, out, ISceneGNode::kValueAsHeld), 1u);
    EXPECT_EQ(out[0].value.type(), IVariant::kBlob);
    // The property's value is the serialized list, so it can be unpacked, edited and packed again
    // with the list's own read and write functions.
    MemStorage bytes(out[0].value.toBlob(), false);
    IPinConnectionLinkList read;
    IPinConnectionLinkList::ReadPinConnectionSpecList(bytes, read);
    ASSERT_EQ(read.size(), 1u);
    // Drops the A to B entry just read, so that the new value holds B to C alone.
    read.DeleteAll();
    read.Add(new IPinConnectionLink(entry("../B", "../C")));
    MemStorage changed(true);
    IPinConnectionLinkList::WritePinConnectionSpecList(read, changed);
    IPropertyList in{IProperty(nullptr, &g_PropDef_InitialConnections, IVariant(changed.m_buffer))};
    auto it = in.begin();
    auto end = in.end();
    EXPECT_EQ(m_node->Set(it, end), 1u);
    EXPECT_EQ(listed(m_a), 0u);
    ASSERT_EQ(m_node->GetLiveConnections().size(), 1u);
    // A count of one would also fit the old connection; the source node shows that this one comes
    // from the new list.
    EXPECT_EQ(m_node->GetLiveConnections()[0]->GetFromNode(), m_b);

    MemStorage damaged(true);
    damaged << 5u << 0ull; // five entries announced, one flags word present
    IPropertyList bad{IProperty(nullptr, &g_PropDef_InitialConnections, IVariant(damaged.m_buffer))};
    it = bad.begin();
    end = bad.end();
    // The data ends inside the first entry, and the stream's exception must leave Set instead of a
    // shortened list being accepted.
    EXPECT_THROW(m_node->Set(it, end), IException);
}

TEST_F(ConnectionsNode, DestroyingAnActiveNodeBreaksItsConnections) {
    m_node->AddToInitialConnections(entry("../A", "../B"));
    m_node->onActiveTraversal(true);
    IPinConnection* live = m_node->GetLiveConnections().at(0);
    // The extra reference keeps the connection object alive after the node is gone, so that its
    // state can still be examined.
    SmartBody::dupl(live);
    // The node is destroyed while still active, with no onActiveTraversal(false) first. Taking it
    // out of the root also keeps the fixture from deleting it twice.
    m_root->RemoveAndDeleteChild(m_node);
    EXPECT_FALSE(live->IsConnected());
    EXPECT_EQ(listed(m_a) + listed(m_b), 0u);
    // Only the reference taken above is left: the destroyed node and both pin packages have given
    // up theirs.
    EXPECT_EQ(live->refCount(), 1);
    SmartBody::release(live);
}

TEST_F(ConnectionsNode, RecordAndCopy) {
    IPinConnectionLink full = entry("../A", "../Row.*");
    full.m_scaleBy = 3;
    full.m_formatSpecifier = "%.1f";
    m_node->AddToInitialConnections(full);
    m_node->AddToInitialConnections(entry("../B", "../C"));
    // Done before Write, with the same file object that Read gets later, so that what the record
    // refers to can be found there.
    m_node->RegisterSharedResources(*m_root);
    MemStorage out(true);
    m_node->Write(out);

    ISceneGNode* made = static_cast<ISceneGNode*>(NodeClasses::IPinConnectionsNode.CreateObject());
    auto* copy = dynamic_cast<IPinConnectionsNode*>(made);
    ASSERT_NE(copy, nullptr);
    MemStorage in(out.m_buffer, false);
    // Write puts the id and name index at the front, but Read expects to start behind them. Left
    // in the stream, they would be taken for the node's own fields.
    uint32_t id, nameIndex;
    in >> id >> nameIndex;
    copy->Read(m_root, in);
    // Nothing left over means Read consumes exactly as much as Write produced, optional fields of
    // the first entry included.
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(copy->GetInitialConnections().size(), 2u);
    EXPECT_EQ(copy->GetInitialConnections()[0]->m_toNodeName, U("../Row.*"));
    EXPECT_EQ(copy->GetInitialConnections()[0]->m_scaleBy, 3.0f);
    delete copy;

    // Activated before cloning so that the source has live connections; otherwise the clone's
    // empty live list would prove nothing.
    m_node->onActiveTraversal(true);
    std::unique_ptr<ISceneGNode> clone(m_node->Clone());
    auto* cloned = static_cast<IPinConnectionsNode*>(clone.get());
    EXPECT_EQ(cloned->GetInitialConnections().size(), 2u);
    EXPECT_TRUE(cloned->GetLiveConnections().empty());
}

TEST(PropSetterNode, AcceptsAndDiscardsItsPropertyList) {
    ISceneGraphFactory factory;
    IPropSetterNode node("Setter");
    EXPECT_EQ(node.GetType(), 75);
    // An integer, a string and an empty variant: the setter must take a value whatever its type.
    for (const IVariant& value : {IVariant(7), IVariant("anything"), IVariant()}) {
        IPropertyList in{IProperty(nullptr, &g_PropDef_PropList, value)};
        auto it = in.begin();
        auto end = in.end();
        EXPECT_EQ(node.Set(it, end), 1u);
        IPropertyList out;
        ASSERT_EQ(node.Get(&g_PropDef_PropList, out, ISceneGNode::kValueAsHeld), 1u);
        EXPECT_EQ(out[0].value.type(), IVariant::kInt32);
        // Reading gives the integer 1 after each of the three sets, even after the 7, so the value
        // passed in is not kept.
        EXPECT_EQ(out[0].value.toInt32(), 1);
    }
    IPropertyList other{IProperty(nullptr, &g_PropDef_Angle, IVariant(1.0f))};
    auto it = other.begin();
    auto end = other.end();
    // Acceptance is limited to the node's own property: an angle is counted as not set.
    EXPECT_EQ(node.Set(it, end), 0u);
}

} // namespace pinconnectionsnodetest
