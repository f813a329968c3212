// Pin-connection events on real pins: connections made when the event fires, replaced when it fires again,
// extended by AddConnection, removed by the linked end event and by destruction; labels; a timeline that
// plays a connection from its start to its end event; and a path-tracking event that walks a real path node
// in step with its timeline.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"

namespace connectioneventstest {

using pintestnodes::ValueNode;

// Every caller hands the result straight to AddConnection and none deletes it. Node paths climb
// the scene tree: "../source" leads to the same node from the timeline or from the actor, since
// both are children of the root.
IPinConnectionLink* connectionLink(const char* from, const char* fromPin, const char* to, const char* toPin) {
    auto* entry = new IPinConnectionLink();
    entry->SetOutput(from, fromPin);
    entry->SetInput(to, toPin);
    return entry;
}

// Goes through SetPropValues instead of writing the field, because the tests need the change to
// travel on through a connected pin.
void setAngle(ISceneGNode& node, float v) {
    IPropertyList values{IProperty(nullptr, &g_PropDef_Angle, IVariant(v))};
    node.SetPropValues(values);
}

// Builds root with timeline, source and actor as siblings inside a file, so that the "../" paths
// in the links can resolve. The nodes are raw pointers that the fixture does not delete;
// InsertChild hands them to the tree.
class ConnectionEvents : public ::testing::Test {
protected:
    // The member initializers have created the nodes before this body runs. Two pin pairs of
    // different kinds are added, angle and text, so a test can add a second link that shares no
    // pin with the first.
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
    // Reads the actor's own field, so a passing check shows that the value went through the input
    // pin and was applied to the node.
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
    pin.AddConnection(connectionLink("../source", "Out", "../actor", "In"));
    EXPECT_EQ(pin.GetLiveConnectionCount(), 0u); // not connected: only stored
    // The label joins the last part of the output path and the pin name, "../source" and "Out"
    // giving "source.Out". It is right before anything is connected, so it comes from the stored
    // link.
    EXPECT_EQ(pin.GetLabel(), "source.Out");
    EXPECT_TRUE(pin.Execute(m_tl));
    ASSERT_EQ(pin.GetLiveConnectionCount(), 1u);
    EXPECT_TRUE(pin.GetLiveConnection(0)->IsConnected());
    setAngle(*m_source, 30.0f);
    // The value crosses at once on the property write; no update traversal runs in this test.
    EXPECT_EQ(actorAngle(), 30.0f);

    // Firing again replaces the connections; never two sets.
    EXPECT_TRUE(pin.Execute(m_tl));
    EXPECT_EQ(pin.GetLiveConnectionCount(), 1u);
    // Adding a link to a connected event connects it again with the longer list.
    pin.AddConnection(connectionLink("../source", "Name", "../actor", "Label"));
    // No Execute comes between, so AddConnection itself has to rebuild the set on an event that is
    // already connected. On the unconnected event above it left the count at 0.
    EXPECT_EQ(pin.GetLiveConnectionCount(), 2u);

    TLEvent_End end(INodeRef(m_actor), 500);
    // The link tells the end event whose connections to remove; the shared target node alone does
    // not pair them here.
    end.LinkTo(&pin);
    EXPECT_TRUE(end.Execute(m_tl));
    EXPECT_EQ(pin.GetLiveConnectionCount(), 0u);
    setAngle(*m_source, 45.0f);
    // Disconnecting keeps the last value that arrived: the source is now at 45 while the actor
    // stays at 30 and is not reset.
    EXPECT_EQ(actorAngle(), 30.0f);
}

// Two ways to end up with fewer connections than links: an event with an empty target reference
// makes none, and a link to a node that does not exist is skipped while its neighbour still
// connects.
TEST_F(ConnectionEvents, NothingConnectsWithoutATargetOrASpecThatResolves) {
    TLEvent_PinConnection orphan(INodeRef(), 0);
    orphan.AddConnection(connectionLink("../source", "Out", "../actor", "In"));
    orphan.Execute(m_tl);
    EXPECT_EQ(orphan.GetLiveConnectionCount(), 0u);

    TLEvent_PinConnection broken(INodeRef(m_actor), 0);
    // The bad link goes in first on purpose, so the count of 1 below also shows that a failure
    // does not stop the links after it.
    broken.AddConnection(connectionLink("../nobody", "Out", "../actor", "In"));
    broken.AddConnection(connectionLink("../source", "Out", "../actor", "In"));
    broken.Execute(m_tl);
    EXPECT_EQ(broken.GetLiveConnectionCount(), 1u); // the failing one is dropped
    // The label follows the first stored link even though that one did not connect, so the failed
    // link is dropped from the live set but not from the stored list.
    EXPECT_EQ(broken.GetLabel(), "nobody.Out");
}

TEST_F(ConnectionEvents, DestructionAndClonesLeaveNoConnections) {
    // Held by pointer so that the event can be destroyed in the middle of the test while its
    // connection is live.
    auto pin = std::make_unique<TLEvent_PinConnection>(INodeRef(m_actor), 100);
    pin->AddConnection(connectionLink("../source", "Out", "../actor", "In"));
    pin->Execute(m_tl);
    std::unique_ptr<timelineEvent> clone(pin->Clone());
    auto* copy = static_cast<TLEvent_PinConnection*>(clone.get());
    // A clone takes over the stored links but not the live connections; it would have to be
    // executed to make its own. Its stored duration reads -1.
    EXPECT_EQ(copy->GetLiveConnectionCount(), 0u);
    EXPECT_EQ(copy->GetSpecs().size(), 1u);
    EXPECT_EQ(copy->GetStoredDuration(), -1);
    // The clone outlives the original here. The actor staying at 0 therefore shows both that the
    // destructor disconnected and that the clone holds no connection to the source.
    pin.reset();
    setAngle(*m_source, 12.0f);
    EXPECT_EQ(actorAngle(), 0.0f);
}

// The same connect and disconnect as in the first test, but driven by the timeline's clock instead
// of direct Execute calls.
TEST_F(ConnectionEvents, ATimelinePlaysTheConnectionUntilItsEnd) {
    // Controller and events are allocated with new and handed over, unlike the events on the stack
    // in the tests that call Execute themselves.
    auto* controller = new TLEventController(m_tl);
    controller->SetNode(m_actor);
    m_tl->AddController(controller);
    auto* pin = new TLEvent_PinConnection(INodeRef(m_actor), 100);
    pin->AddConnection(connectionLink("../source", "Out", "../actor", "In"));
    auto* end = new TLEvent_End(INodeRef(m_actor), 400);
    controller->AddEvent(pin);
    controller->AddEvent(end);
    end->LinkTo(pin);
    m_tl->onActiveTraversal(true);
    IUpdateContext ctx;
    // The event at 100 ms lies between the two frames, so it has to fire although no frame lands
    // on its time. The end at 400 is not reached yet.
    for (int t : {0, 200}) {
        ctx.m_time = t;
        m_tl->UpdateTraversal(ctx);
    }
    setAngle(*m_source, 5.0f);
    EXPECT_EQ(actorAngle(), 5.0f);
    // Passes the end event at 400 ms, so the next write to the source must not arrive and the
    // actor keeps 5.
    ctx.m_time = 500;
    m_tl->UpdateTraversal(ctx);
    setAngle(*m_source, 6.0f);
    EXPECT_EQ(actorAngle(), 5.0f);
}

// A path-tracking event of a timeline walks a path factory node below a switch (idle child 0, the walker 1)
// and carries its location into the actor's "Pos" pin, on the timeline's clock from the event's start.
class PathTracking : public ConnectionEvents {
protected:
    // The base fixture has already put the timeline into the tree. The idle child must go in
    // before the walker, because the tests expect index 0 for idle and 1 for the walker.
    PathTracking() {
        pintestnodes::addPin(*m_actor, "Pos", &g_PropDef_Location, IPin::kInput);
        m_tl->InsertChild(m_switch, -1);
        m_switch->InsertChild(new MGroup("idle"), -1);
        m_switch->InsertChild(m_walker, -1);
        IGeoPath2d path;
        path.AddMoveTo(0, 0);
        path.AddLineTo(100, 0);
        // The factory counts in seconds and the timeline in milliseconds. A path of 100 units in 2
        // seconds moves 50 units per second, so x alone tells how far the walk has come.
        m_walker->GetPathFactory().SetDuration(2.0f);
        m_walker->GetPathFactory().SetPath(path);
        m_walker->GetPathFactory().SetEndAction(AFactory::AtEndStop);
        // Puts the timeline's end at 10 s, well after the last frame of these tests at 4000 ms, so
        // that its own end does not interfere.
        IPropertyList end{IProperty(nullptr, &g_PropDef_EndingTime, IVariant(10'000))};
        m_tl->SetPropValues(end);
    }
    // The walk starts at 1000 ms; its end event comes at `endMs`.
    TLEvent_TrackPath* play(int endMs) {
        auto* controller = new TLEventController(m_tl);
        controller->SetNode(m_actor);
        m_tl->AddController(controller);
        auto* track = new TLEvent_TrackPath(INodeRef(m_actor));
        track->SetStartTime(1000);
        // In this tree "walk" is a child of the timeline, not of the actor, and "../actor" in the
        // link below also resolves from the timeline.
        track->SetPathToPathNode("walk/walker");
        track->AddConnection(connectionLink("walk/walker", "Location", "../actor", "Pos"));
        auto* end = new TLEvent_End(INodeRef(m_actor), endMs);
        controller->AddEvent(track);
        controller->AddEvent(end);
        end->LinkTo(track);
        m_tl->onActiveTraversal(true);
        return track;
    }
    void frame(int ms) {
        IUpdateContext ctx;
        ctx.m_time = ms;
        m_tl->UpdateTraversal(ctx);
    }
    float actorX() const { return m_actor->m_location[0]; }

    ISwitchNode* m_switch = new ISwitchNode("walk");
    IFactoryPath2dNode* m_walker = new IFactoryPath2dNode("walker");
};

TEST_F(PathTracking, TheTargetFollowsThePathOnTheTimelinesClock) {
    TLEvent_TrackPath* track = play(4000);
    frame(0);
    frame(500);
    // Only rules out the walker; which index the switch holds before the event is left open.
    EXPECT_NE(m_switch->GetActiveIndex(), 1) << "not walking before the event";
    EXPECT_EQ(track->GetLiveConnectionCount(), 0u);
    frame(1000);
    EXPECT_EQ(m_switch->GetActiveIndex(), 1);
    EXPECT_EQ(track->GetPathNodeRef().GetNode(), m_walker);
    // The duration is the path factory's 2.0 s in milliseconds, not the 3000 ms between the start
    // and the end event.
    EXPECT_EQ(track->GetDuration(), 2000);
    EXPECT_EQ(track->GetLiveConnectionCount(), 1u);
    // The walk's time is the timeline's time less the event's start.
    const struct {
        // At 2600 ms the walk is 1600 ms old, and 1600 / 2000 of 100 units is 80. At 3500 ms it
        // has been over for 500 ms and the stop action holds it at 100.
        int ms;
        float x;
    } steps[] = {{1500, 25.0f}, {2000, 50.0f}, {2600, 80.0f}, {3000, 100.0f}, {3500, 100.0f}};
    for (const auto& step : steps) {
        frame(step.ms);
        // Checking the walker and then the actor tells a wrong walk apart from a value that did
        // not get through the pin.
        EXPECT_FLOAT_EQ(m_walker->GetLocation().x, step.x) << step.ms;
        EXPECT_FLOAT_EQ(actorX(), step.x) << step.ms;
    }
    EXPECT_TRUE(m_walker->IsFinished());
    frame(4000);
    EXPECT_EQ(track->GetLiveConnectionCount(), 0u);
    EXPECT_EQ(m_switch->GetActiveIndex(), 0) << "the walker is switched off at the end event";
    EXPECT_FLOAT_EQ(actorX(), 100.0f);
}

// The end comes 1000 ms into a walk of 2000 ms. Plain following would leave the actor at 50, so
// reaching 100 shows the jump to the path's end.
TEST_F(PathTracking, AnEarlyEndPutsTheTargetAtThePathsEnd) {
    TLEvent_TrackPath* track = play(2000);
    frame(0);
    frame(1000);
    frame(1500);
    EXPECT_FLOAT_EQ(actorX(), 25.0f);
    // The end event walks the rest at once while still connected, then disconnects.
    frame(2000);
    EXPECT_FLOAT_EQ(m_walker->GetLocation().x, 100.0f);
    // The actor gets the end position only because the jump comes before the disconnect; the other
    // way round it would stay at the 25 of the last frame.
    EXPECT_FLOAT_EQ(actorX(), 100.0f);
    EXPECT_EQ(track->GetLiveConnectionCount(), 0u);
    EXPECT_EQ(m_switch->GetActiveIndex(), 0);
    frame(2500);
    EXPECT_FLOAT_EQ(actorX(), 100.0f);
}

} // namespace connectioneventstest
