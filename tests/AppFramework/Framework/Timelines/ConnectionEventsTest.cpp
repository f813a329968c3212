// Pin-connection events on real pins: connections made when the event fires, replaced when it fires again,
// extended by AddConnection, removed by the linked end event and by destruction; labels; and a timeline that
// plays a connection from its start to its end event.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"

namespace connectioneventstest {

using pintestnodes::ValueNode;

IPinConnectionLink* spec(const char* from, const char* fromPin, const char* to, const char* toPin) {
    auto* entry = new IPinConnectionLink();
    entry->SetOutput(from, fromPin);
    entry->SetInput(to, toPin);
    return entry;
}

void setAngle(ISceneGNode& node, float v) {
    IPropertyList values{IProperty(nullptr, &g_PropDef_Angle, IVariant(v))};
    node.SetPropValues(values);
}

class ConnectionEvents : public ::testing::Test {
protected:
    ConnectionEvents() {
        m_file.InsertChild(m_root, -1);
        m_root->InsertChild(m_tl, -1);
        m_root->InsertChild(m_source, -1);
        m_root->InsertChild(m_actor, -1);
        pintestnodes::addPin(*m_source, "Out", &g_PropDef_Angle, IPin::kOutput);
        pintestnodes::addPin(*m_actor, "In", &g_PropDef_Angle, IPin::kInput);
        pintestnodes::addPin(*m_actor, "Label", &g_PropDef_Text, IPin::kInput);
        pintestnodes::addPin(*m_source, "Name", &g_PropDef_Text, IPin::kOutput);
    }
    float actorAngle() const { return m_actor->m_angle.toFloat32(); }

    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
    MGroup* m_root = new MGroup("root");
    ITimeline2* m_tl = new ITimeline2("tl");
    ValueNode* m_source = new ValueNode("source");
    ValueNode* m_actor = new ValueNode("actor");
};

TEST_F(ConnectionEvents, FiringConnectsAndTheEndEventDisconnects) {
    TLEvent_PinConnection pin(INodeRef(m_actor), 100);
    EXPECT_EQ(pin.GetLabel(), "No Connection");
    pin.AddConnection(spec("../source", "Out", "../actor", "In"));
    EXPECT_EQ(pin.GetLiveConnectionCount(), 0u); // not connected: only stored
    EXPECT_EQ(pin.GetLabel(), "source.Out");
    EXPECT_TRUE(pin.Execute(m_tl));
    ASSERT_EQ(pin.GetLiveConnectionCount(), 1u);
    EXPECT_TRUE(pin.GetLiveConnection(0)->IsConnected());
    setAngle(*m_source, 30.0f);
    EXPECT_EQ(actorAngle(), 30.0f);

    // Firing again replaces the connections; never two sets.
    EXPECT_TRUE(pin.Execute(m_tl));
    EXPECT_EQ(pin.GetLiveConnectionCount(), 1u);
    // Adding a spec to a connected event connects it again with the longer list.
    pin.AddConnection(spec("../source", "Name", "../actor", "Label"));
    EXPECT_EQ(pin.GetLiveConnectionCount(), 2u);

    TLEvent_End end(INodeRef(m_actor), 500);
    end.LinkTo(&pin);
    EXPECT_TRUE(end.Execute(m_tl));
    EXPECT_EQ(pin.GetLiveConnectionCount(), 0u);
    setAngle(*m_source, 45.0f);
    EXPECT_EQ(actorAngle(), 30.0f);
}

TEST_F(ConnectionEvents, NothingConnectsWithoutATargetOrASpecThatResolves) {
    TLEvent_PinConnection orphan(INodeRef(), 0);
    orphan.AddConnection(spec("../source", "Out", "../actor", "In"));
    orphan.Execute(m_tl);
    EXPECT_EQ(orphan.GetLiveConnectionCount(), 0u);

    TLEvent_PinConnection broken(INodeRef(m_actor), 0);
    broken.AddConnection(spec("../nobody", "Out", "../actor", "In"));
    broken.AddConnection(spec("../source", "Out", "../actor", "In"));
    broken.Execute(m_tl);
    EXPECT_EQ(broken.GetLiveConnectionCount(), 1u); // the failing one is dropped
    EXPECT_EQ(broken.GetLabel(), "nobody.Out");
}

TEST_F(ConnectionEvents, DestructionAndClonesLeaveNoConnections) {
    auto pin = std::make_unique<TLEvent_PinConnection>(INodeRef(m_actor), 100);
    pin->AddConnection(spec("../source", "Out", "../actor", "In"));
    pin->Execute(m_tl);
    std::unique_ptr<timelineEvent> clone(pin->Clone());
    auto* copy = static_cast<TLEvent_PinConnection*>(clone.get());
    EXPECT_EQ(copy->GetLiveConnectionCount(), 0u);
    EXPECT_EQ(copy->GetSpecs().size(), 1u);
    EXPECT_EQ(copy->GetStoredDuration(), -1);
    pin.reset();
    setAngle(*m_source, 12.0f);
    EXPECT_EQ(actorAngle(), 0.0f);
}

TEST_F(ConnectionEvents, ATimelinePlaysTheConnectionUntilItsEnd) {
    auto* controller = new TLEventController(m_tl);
    controller->SetNode(m_actor);
    m_tl->AddController(controller);
    auto* pin = new TLEvent_PinConnection(INodeRef(m_actor), 100);
    pin->AddConnection(spec("../source", "Out", "../actor", "In"));
    auto* end = new TLEvent_End(INodeRef(m_actor), 400);
    controller->AddEvent(pin);
    controller->AddEvent(end);
    end->LinkTo(pin);
    m_tl->onActiveTraversal(true);
    IUpdateContext ctx;
    for (int t : {0, 200}) {
        ctx.m_time = t;
        m_tl->UpdateTraversal(ctx);
    }
    setAngle(*m_source, 5.0f);
    EXPECT_EQ(actorAngle(), 5.0f);
    ctx.m_time = 500;
    m_tl->UpdateTraversal(ctx);
    setAngle(*m_source, 6.0f);
    EXPECT_EQ(actorAngle(), 5.0f);
}

} // namespace connectioneventstest
