// Sync-point groups below a real timeline: actors' switches moved by the group's events, their "Completed"
// pins wired to the group, the timeline held until every completion arrives, children without the pin,
// unresolvable targets, a new starting time, a second execution, and a group outside any timeline.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/ISyncPtGroup.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"

namespace syncpointtest {

using pintestnodes::U;
using pintestnodes::ValueNode;

// An actor: a switch with an idle child and a "wave" child whose Angle is its "Completed" pin.
struct Actor {
    ISwitchNode* sw;
    ValueNode* wave;
};

class SyncPoints : public ::testing::Test {
protected:
    SyncPoints() {
        m_file.InsertChild(m_root, -1);
        m_root->InsertChild(m_tl, -1);
        m_tl->InsertChild(m_group, -1);
        pintestnodes::addPin(*m_group, "SyncFinishedTrigger", &g_PropDef_SyncFinishedTrigger, IPin::kInput);
        m_tl->SetSubclassWord(m_tl->GetSubclassWord() & ~ISceneGNode::kSendsOnFinished);
        IPropertyList end{IProperty(nullptr, &g_PropDef_EndingTime, IVariant(100'000))};
        m_tl->SetPropValues(end);
    }
    Actor actor(const char* name, bool completedPin = true) {
        auto* sw = new ISwitchNode(name);
        m_root->InsertChild(sw, -1);
        sw->InsertChild(new MGroup("idle"), -1);
        auto* wave = new ValueNode("wave");
        sw->InsertChild(wave, -1);
        pintestnodes::addPin(*sw, "ActiveIndex", &g_PropDef_ActiveIndex, IPin::kInput);
        if (completedPin)
            pintestnodes::addPin(*wave, "Completed", &g_PropDef_Angle, IPin::kOutput);
        return {sw, wave};
    }
    // An event of the group selecting child 1 of `target` (by its path from the timeline).
    void select(ISceneGNode* target, const char* path = nullptr) {
        auto* e = new TLEvent_PropChange(INodeRef(target), 0);
        if (target != nullptr)
            e->AddProp(U("ActiveIndex"), &g_PropDef_ActiveIndex, IVariant(1));
        QXString<char> rel;
        if (path != nullptr)
            rel = path;
        else
            m_tl->GetRelativePath(rel, target);
        e->SetTargetPath(rel);
        e->setNode(INodeRef(), nullptr); // loaded events know their targets by path only
        m_group->Events().AddEvent(e);
    }
    void play() {
        m_tl->Markers().AddEvent(new TLEvent_SyncPt_Marker(INodeRef(m_group)));
        m_tl->onActiveTraversal(true);
        frame(0);
    }
    void frame(int ms) {
        IUpdateContext ctx;
        ctx.m_time = ms;
        m_tl->UpdateTraversal(ctx);
    }
    static void complete(const Actor& a) {
        IPropertyList values{IProperty(nullptr, &g_PropDef_Angle, IVariant(1.0f))};
        a.wave->SetPropValues(values);
    }

    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
    MGroup* m_root = new MGroup("root");
    ITimeline2* m_tl = new ITimeline2("tl");
    ISyncPtGroup* m_group = new ISyncPtGroup("Sync1");
};

TEST_F(SyncPoints, TheTimelineWaitsForEveryCompletion) {
    Actor a = actor("a"), b = actor("b");
    select(a.sw);
    select(b.sw);
    play();
    EXPECT_EQ(m_group->GetConnectionSpecs().size(), 2u);
    EXPECT_EQ(a.sw->GetActiveIndex(), 1);
    EXPECT_EQ(b.sw->GetActiveIndex(), 1);
    EXPECT_EQ(m_group->GetLiveConnectionCount(), 2u);
    EXPECT_TRUE(m_tl->IsHaltSync());
    EXPECT_EQ(m_group->GetSyncCountRemaining(), 2);
    complete(a);
    EXPECT_EQ(m_group->GetSyncCountRemaining(), 1);
    EXPECT_TRUE(m_tl->IsHaltSync());
    complete(b);
    EXPECT_EQ(m_group->GetSyncCountRemaining(), 0);
    EXPECT_FALSE(m_tl->IsHaltSync());
    EXPECT_EQ(m_group->GetLiveConnectionCount(), 0u);
    EXPECT_EQ(m_group->GetMarker(), m_tl->Markers().Events()[0]);
}

TEST_F(SyncPoints, ChildrenWithoutTheirPinDoNotHold) {
    Actor a = actor("a", false);
    select(a.sw);
    play();
    EXPECT_EQ(m_group->GetLiveConnectionCount(), 0u);
    EXPECT_FALSE(m_tl->IsHaltSync());
    EXPECT_EQ(m_group->GetSyncCountRemaining(), 1);
    EXPECT_EQ(a.sw->GetActiveIndex(), 1);
}

TEST_F(SyncPoints, AnUnresolvableTargetReleasesTheTimeline) {
    Actor a = actor("a");
    select(a.sw);
    select(nullptr, "../nobody");
    play();
    EXPECT_EQ(m_group->GetLiveConnectionCount(), 1u);
    EXPECT_FALSE(m_tl->IsHaltSync());
}

TEST_F(SyncPoints, ANewStartingTimeMovesEveryEvent) {
    select(nullptr, "x");
    select(nullptr, "y");
    IPropertyList start{IProperty(nullptr, &g_PropDef_StartingTime, IVariant(12'000))};
    m_group->SetPropValues(start);
    EXPECT_EQ(m_group->GetStart(), 12'000);
    for (timelineEvent* e : m_group->Events().Events().events()) {
        EXPECT_EQ(e->GetStartTime(), 12'000);
        EXPECT_EQ(e->GetStoredDuration(), -1);
    }
    TLEvent_SyncPt_Marker marker{INodeRef(m_group)};
    EXPECT_EQ(marker.GetStartTime(), 12'000);
    EXPECT_FALSE(marker.GetSyncGrpPath().empty());
}

TEST_F(SyncPoints, ASecondExecutionReplacesTheConnections) {
    Actor a = actor("a");
    select(a.sw);
    play();
    EXPECT_EQ(m_group->GetLiveConnectionCount(), 1u);
    EXPECT_TRUE(m_group->Execute(m_tl));
    EXPECT_EQ(m_group->GetLiveConnectionCount(), 1u);
    complete(a);
    EXPECT_EQ(m_group->GetSyncCountRemaining(), 0);
    EXPECT_FALSE(m_tl->IsHaltSync());
}

TEST_F(SyncPoints, OutsideATimelineNothingResolves) {
    auto* lone = new ISyncPtGroup("lone");
    m_root->InsertChild(lone, -1);
    Actor a = actor("a");
    auto* e = new TLEvent_PropChange(INodeRef(a.sw), 0);
    e->AddProp(U("ActiveIndex"), &g_PropDef_ActiveIndex, IVariant(1));
    e->SetTargetPath("../a");
    e->setNode(INodeRef(), nullptr);
    lone->Events().AddEvent(e);
    lone->onActiveTraversal(true);
    EXPECT_EQ(lone->GetTimeline(), nullptr);
    EXPECT_EQ(e->GetNode(), nullptr);
    EXPECT_EQ(lone->GetConnectionSpecs().size(), 0u);
}

} // namespace syncpointtest
