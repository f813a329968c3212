// Sync-point groups below a real timeline: actors' switches moved by the group's events, their "Completed"
// pins wired to the group, the timeline held until every completion arrives, children without the pin,
// unresolvable targets, a new starting time, a second execution, a group outside any timeline, and group
// records of every version written by an independent script.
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
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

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

// Records written by tests/data/.../timeline_event_records.py: two kind-0 events at 400 ms setting
// ActiveIndex of "Actors/Bob" to 1 and of "Actors/Ann" to 2, and the starting time 400 where the version
// carries it.
class SyncGroupRecords : public ::testing::Test {
protected:
    static std::string fixture(unsigned int v) {
        char name[32];
        snprintf(name, sizeof name, "sync_group_v%02u.bin", v);
        return testsupport::readFile(
            testsupport::dataPath(std::string("AppFramework/Framework/timeline_events/") + name));
    }
    // Reads a whole record (resource id, name index, node, group and the group's own fields).
    ISyncPtGroup* read(const std::string& bytes) {
        auto* group = new ISyncPtGroup();
        m_file.InsertChild(group, -1);
        MemStorage in(ByteString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), false);
        uint32_t id, nameIndex;
        in >> id >> nameIndex;
        group->SetResID(id, &m_file);
        group->Read(&m_file, in);
        EXPECT_EQ(in.Remaining(), 0u);
        group->onPostLoadTraversal(IInitContext());
        return group;
    }
    static std::string write(ISyncPtGroup* group) {
        MemStorage out(true);
        group->Write(out);
        return std::string(out.m_buffer.begin(), out.m_buffer.end());
    }
    // What every version holds, as read from its record.
    static void expectValues(ISyncPtGroup* group, unsigned int v) {
        EXPECT_EQ(group->GetStart(), v >= 14 ? 400 : 0);
        EXPECT_EQ(group->Events().GetPropInfo(), nullptr);
        const std::vector<timelineEvent*>& events = group->Events().Events().events();
        ASSERT_EQ(events.size(), 2u);
        const char* const paths[] = {"Actors/Bob", "Actors/Ann"};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(paths[i]);
            // Kind 0 of version 6 and older is an interpolation (here to the same index).
            EXPECT_EQ(events[i]->GetType(),
                      v <= 6 ? timelineEvent::TLEvent_PropInterp : timelineEvent::TLEvent_PropChange);
            EXPECT_EQ(events[i]->GetStartTime(), 400);
            auto* change = dynamic_cast<TLEvent_PropChange*>(events[i]);
            ASSERT_NE(change, nullptr);
            ASSERT_EQ(change->GetProps().size(), 1u);
            EXPECT_EQ(change->GetProps()[0].info, &g_PropDef_ActiveIndex);
            EXPECT_EQ(change->GetProps()[0].value.toInt32(), i + 1);
            EXPECT_EQ(change->HasTarget(), v >= 13);
            EXPECT_EQ(change->GetTargetPath(), (v == 21 || v >= 24) ? paths[i] : "");
            if (auto* interp = dynamic_cast<TLEvent_PropInterp*>(change)) {
                ASSERT_EQ(interp->GetToProps().size(), 1u);
                EXPECT_EQ(interp->GetToProps()[0].value.toInt32(), i + 1);
            }
        }
    }

    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
};

TEST_F(SyncGroupRecords, EveryVersionReadsToItsValues) {
    for (unsigned int v = 1; v <= 24; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        expectValues(read(fixture(v)), v);
    }
}

TEST_F(SyncGroupRecords, NewestFormWritesBackAndOlderFormsWriteIt) {
    const std::string newest = fixture(24);
    EXPECT_EQ(write(read(newest)), newest);
    for (unsigned int v = 1; v < 24; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        const std::string first = write(read(fixture(v)));
        ISyncPtGroup* again = read(first);
        EXPECT_EQ(write(again), first);
        // Values the older form lacks stay at their defaults; the events keep their kinds and values.
        expectValues(again, v);
    }
}

TEST_F(SyncGroupRecords, DamagedRecordsThrow) {
    const std::string bytes = fixture(24);
    // The group's own part begins after the id, name, node base and group (13 bytes here).
    const size_t own = 2 + 4 + 2 + 1 + 1 + 3;
    auto readsTo = [&](const std::string& all) {
        auto* group = new ISyncPtGroup();
        m_file.InsertChild(group, -1);
        MemStorage in(ByteString(reinterpret_cast<const unsigned char*>(all.data()), all.size()), false);
        uint32_t id, nameIndex;
        in >> id >> nameIndex;
        group->Read(&m_file, in);
    };
    for (size_t cut = own; cut < bytes.size(); ++cut)
        EXPECT_THROW(readsTo(bytes.substr(0, cut)), IException) << "cut at " << cut;
    struct Case {
        const char* what;
        std::string body;
    };
    // After the version byte: the controller's node reference (none), property id, name index, event count.
    const Case cases[] = {
        {"version 0", std::string("\x00\xff\x00\x00\x00", 5)},
        {"version 25", std::string("\x19\xff\x00\x00\x00", 5)},
        {"property id beyond the table", std::string("\x18\xff\xfe\xd0\x01\x00\x00", 7)},
        {"huge event count", std::string("\x18\xff\x00\x00\x7f\xff\xff\xff\x7f", 9)},
        {"kind without a class", std::string("\x18\xff\x00\x00\x01\x03\x7e\x90\x01\xff", 10)},
    };
    for (const Case& c : cases)
        EXPECT_THROW(readsTo(bytes.substr(0, own) + c.body), IException) << c.what;
}

} // namespace syncpointtest
