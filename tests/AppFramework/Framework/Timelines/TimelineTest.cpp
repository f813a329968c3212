// The event timeline: time properties, frames that fire due events in master-list order, markers that stop a
// frame, the ending time and the default length, running to the end on abort, halting at sync points,
// controller lookup, and timeline records of every version written by an independent script.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace timelinetest {

using pintestnodes::ValueNode;

// Records the script calls (method name and argument count, the bool of a completion).
class Scripts : public NodeRuntimeHost {
public:
    // Installing in the constructor and clearing in the destructor ties the process-wide host to
    // this object's lifetime, so two of these must not overlap: the first to die would clear the
    // host for the other.
    Scripts() { NodeRuntimeHost::install(this); }
    ~Scripts() override { NodeRuntimeHost::install(nullptr); }
    bool HasMethod(const QXString<char>*, const FileBase*) override { return true; }
    // Calls through this single-value overload leave no trace in `calls`; the vector overload
    // below does the recording.
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const std::vector<IVariant>& args,
                          bool) override {
        // Two arguments mark a completion, whose second one is the bool: an ended run logs
        // "done(false)", an aborted one "done(true)". Any other argument count logs the bare name
        // with "()", without looking at the arguments.
        calls.push_back(*name + (args.size() == 2 ? (args[1].toBool() ? "(true)" : "(false)") : "()"));
        return IVariant();
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    std::vector<QXString<char>> calls;
};

// An event that records when it fires; `goOn` false stops the frame as a marker does.
class Probe : public TLEvent_Marker {
public:
    // `start` is in milliseconds on the timeline's own clock, not the time a frame is given.
    Probe(std::vector<std::string>* log, std::string name, int start, bool goOn = true)
        : m_log(log), m_name(std::move(name)), m_goOn(goOn) {
        SetStartTime(start);
    }
    Probe(const Probe& other) = default;
    // The copy keeps the same log pointer, so a clone that fires writes into the same list as its
    // original.
    timelineEvent* Clone() const override { return new Probe(*this); }
    bool Execute(ITimeline2*) override {
        m_log->push_back(m_name);
        return m_goOn;
    }
    // Borrowed from the test, which has to keep the list alive for as long as the event can still
    // fire.
    std::vector<std::string>* m_log;
    std::string m_name;
    bool m_goOn;
};

// A child that counts its updates and the parent's task reports.
class Child : public MGroup {
public:
    Child() : MGroup("child") {}
    void UpdateTraversal(const IUpdateContext& ctx) override {
        // Counted before the base class passes the update on, so the count tells whether the
        // timeline reached its children in a frame.
        ++updates;
        MGroup::UpdateTraversal(ctx);
    }
    int updates = 0;
};

// The root above the timeline, which keeps the notification codes it receives so that tests can
// count the finished and aborted reports.
class Parent : public MGroup {
public:
    Parent() : MGroup("root") {}
    void OnChildNotification(ChildNotification& n) override {
        // Property changes are left out, so `codes` is not filled with entries that have nothing
        // to do with the task reports.
        if (n.m_code != ChildNotification::kPropertiesChanged)
            codes.push_back(n.m_code);
    }
    std::vector<uint32_t> codes;
};

// Builds a small scene: the root holds the timeline and an actor, the timeline holds a child that
// counts updates, and one controller drives the actor's LocationY. A test adds events to that
// controller, calls start() and then frame() with rising times.
class Timeline : public ::testing::Test {
protected:
    Timeline() {
        // Nodes go in from the top down, and each insertion hands the raw pointer over to the
        // tree; the fixture deletes none of them itself.
        m_file.InsertChild(m_root, -1);
        m_root->InsertChild(m_tl, -1);
        m_root->InsertChild(m_actor, -1);
        m_tl->InsertChild(m_child, -1);
        m_controller = new TLEventController(m_tl);
        m_controller->SetNode(m_actor);
        m_controller->SetProperty(nullptr, &g_PropDef_LocationY);
        m_tl->AddController(m_controller);
    }
    // Puts every probe on the one controller. Probes with equal start times fire in the order they
    // were added.
    void probe(const std::string& name, int start, bool goOn = true) {
        m_controller->AddEvent(new Probe(&m_log, name, start, goOn));
    }
    // `ms` is the absolute time of the frame, not the time passed since the last one. It goes
    // straight to the timeline, past the root, so nothing else in the scene is updated.
    void frame(int ms) {
        IUpdateContext ctx;
        ctx.m_time = ms;
        m_tl->UpdateTraversal(ctx);
    }
    // The first frame after activation sets the clock's zero, so `ms` is the moment the run
    // begins: after start(1000), an event at 100 is due in frame(1100).
    void start(int ms = 0) {
        m_tl->onActiveTraversal(true);
        frame(ms);
    }

    // Declared ahead of the file and the nodes: the host is in place before the first node is
    // made, and is removed after the file is gone, since members are destroyed in reverse order.
    Scripts m_scripts;
    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
    Parent* m_root = new Parent();
    ITimeline2* m_tl = new ITimeline2("tl");
    ValueNode* m_actor = new ValueNode("actor");
    Child* m_child = new Child();
    TLEventController* m_controller = nullptr;
    std::vector<std::string> m_log;
};

// The two times hold each other apart by at least one millisecond: the one being set gives way,
// the other stays.
TEST_F(Timeline, TimesClampAndSetTheHoldCount) {
    // Sets a single property through the general property list, the route on which the clamping is
    // expected.
    auto set = [&](const _data_member_info* info, int v) {
        IPropertyList list;
        list.emplace_back(nullptr, info, IVariant(v));
        m_tl->SetPropValues(list);
    };
    set(&g_PropDef_EndingTime, 2000);
    EXPECT_EQ(m_tl->GetEndingTime(), 2000);
    set(&g_PropDef_StartingTime, 2500);
    // 2500 lies beyond the end at 2000, so the start stops one short of it, at 1999.
    EXPECT_EQ(m_tl->GetStartingTime(), 1999);
    set(&g_PropDef_EndingTime, 1000);
    // With the start at 1999, an end of 1000 is raised to 1999 + 1.
    EXPECT_EQ(m_tl->GetEndingTime(), 2000);
    set(&g_PropDef_StartingTime, 500);
    set(&g_PropDef_EndingTime, 400);
    // The start is now 500, so an end of 400 becomes 501. The total time reports that end as it
    // is, while the best guess is the span between the two: 501 - 500 = 1.
    EXPECT_EQ(m_tl->GetEndingTime(), 501);
    EXPECT_EQ(m_tl->GetTotalTime(), 501u);
    EXPECT_EQ(m_tl->GetTotalTimeBestGuess(), 1u);
    IPropertyList out;
    m_tl->Get(&g_PropDef_TotalTime, out, ISceneGNode::kValueAsHeld);
    EXPECT_EQ(out.at(0).value.toInt32(), 501);
}

TEST_F(Timeline, FramesFireDueEventsInOrder) {
    // Added out of order on purpose: "a" must fire first by its start time, and "b" before "c"
    // because they tie at 100 and "b" came first.
    probe("b", 100);
    probe("a", 0);
    probe("c", 100);
    probe("d", 250);
    start(1000);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a"}));
    EXPECT_EQ(m_child->updates, 1);
    frame(1000); // no time passed: nothing fires, the children are not updated
    EXPECT_EQ(m_child->updates, 1);
    frame(1100);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b", "c"}));
    // 300 ms into the run, past "d" at 250 though no frame fell on it: an event fires in the first
    // frame at or after its time.
    frame(1300);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b", "c", "d"}));
    // The frames at 1000, 1100 and 1300 count; the repeated one at 1000 does not.
    EXPECT_EQ(m_child->updates, 3);
}

TEST_F(Timeline, MarkersThatStopTheFrameSkipTheInterpolations) {
    auto* interp = new TLEvent_PropInterp(INodeRef(m_actor), 0);
    // The value given here is where the curve starts; the end value and duration follow, and
    // UpdateBezier() comes after both. The result runs evenly from 0 to 100 over 1000 ms, so the
    // expected value is a tenth of the elapsed time.
    interp->AddProp(nullptr, &g_PropDef_LocationY, IVariant(0.0f));
    interp->EditToProps()[0].value = IVariant(100.0f);
    interp->Curves()[0].m_duration = 1000;
    interp->UpdateBezier();
    m_controller->AddEvent(interp);
    probe("stop", 500, false);
    probe("after", 500);
    start(0);
    frame(400);
    EXPECT_FLOAT_EQ(m_actor->m_location[1], 40.0f);
    // "stop" is due at 500 and returns false, which ends the frame at once: "after", due at the
    // same time, has to wait, and the actor keeps its value from 400 instead of moving to 60.
    frame(600);
    EXPECT_EQ(m_log, std::vector<std::string>{"stop"});
    EXPECT_FLOAT_EQ(m_actor->m_location[1], 40.0f); // the interpolation pass was skipped
    // The next frame goes on behind the marker without firing it again, then interpolates for the
    // current time: 700 of 1000 ms gives 70.
    frame(700);
    EXPECT_EQ(m_log, (std::vector<std::string>{"stop", "after"}));
    EXPECT_FLOAT_EQ(m_actor->m_location[1], 70.0f);
}

TEST_F(Timeline, FinishesAfterItsEndingTime) {
    // Adds the finish-report bit and leaves the other bits of the word as they are.
    m_tl->SetSubclassWord(m_tl->GetSubclassWord() | ISceneGNode::kSendsOnFinished);
    m_tl->SetOnCompletedDelegate("done");
    probe("atEnd", 3000);
    start(0);
    // The end is inclusive: at exactly 3000, the default ending time, the event still fires and
    // the timeline runs on. It finishes in the first frame past that, here 3001.
    frame(3000);
    EXPECT_EQ(m_log, std::vector<std::string>{"atEnd"});
    EXPECT_FALSE(m_tl->IsFinished());
    const int updates = m_child->updates;
    frame(3001);
    EXPECT_TRUE(m_tl->IsFinished());
    EXPECT_EQ(m_child->updates, updates + 1); // the children were updated in the finishing frame
    EXPECT_EQ(m_scripts.calls, std::vector<QXString<char>>{"done(false)"});
    // Reported to the parent once, apart from the script call.
    EXPECT_EQ(std::count(m_root->codes.begin(), m_root->codes.end(), ChildNotification::kTaskFinished), 1);
    frame(4000); // finished: nothing more
    EXPECT_EQ(m_child->updates, updates + 1);
}

TEST_F(Timeline, WithoutEventsItLastsThreeSeconds) {
    // Emptied before the delete, so the timeline is not left holding a pointer to the deleted
    // controller.
    m_tl->Controllers().clear();
    delete m_controller;
    // A timeline that reports its end would finish at once: its empty master list lets the group's task end.
    m_tl->SetSubclassWord(m_tl->GetSubclassWord() & ~ISceneGNode::kSendsOnFinished);
    // The run begins at 10000, so 13000 is exactly three seconds in and still running, and 13001
    // is past the end.
    start(10'000);
    frame(13'000);
    EXPECT_FALSE(m_tl->IsFinished());
    frame(13'001);
    EXPECT_TRUE(m_tl->IsFinished());
}

TEST_F(Timeline, StartingTimeShiftsTheClock) {
    m_tl->SetOnCompletedDelegate("");
    IPropertyList list;
    list.emplace_back(nullptr, &g_PropDef_StartingTime, IVariant(1000));
    m_tl->SetPropValues(list);
    probe("early", 500);
    probe("late", 1500);
    // The clock begins at 1000, the starting time, so "early" at 500 is already due and fires in
    // the first frame instead of being passed over.
    start(0);
    EXPECT_EQ(m_log, std::vector<std::string>{"early"});
    // Timeline time is 1000 + 499 = 1499, one short of "late"; the frame at 500 reaches 1500.
    frame(499);
    EXPECT_EQ(m_log, std::vector<std::string>{"early"});
    frame(500);
    EXPECT_EQ(m_log, (std::vector<std::string>{"early", "late"}));
}

TEST_F(Timeline, AbortRunsToTheEndWhenAsked) {
    m_tl->SetSubclassWord(m_tl->GetSubclassWord() | ISceneGNode::kSendsOnFinished);
    m_tl->SetOnCompletedDelegate("done");
    m_tl->SetOnAbortRunToEnd(true);
    auto* interp = new TLEvent_PropInterp(INodeRef(m_actor), 0);
    interp->AddProp(nullptr, &g_PropDef_LocationY, IVariant(0.0f));
    interp->EditToProps()[0].value = IVariant(100.0f);
    interp->Curves()[0].m_duration = 3000;
    interp->UpdateBezier();
    m_controller->AddEvent(interp);
    // Only 100 ms will have run when the abort comes, so all three probes are still ahead: "mid"
    // fires, "stop" ends the run at 2000, and "never" at 2500 is not reached.
    probe("mid", 1000);
    probe("stop", 2000, false);
    probe("never", 2500);
    auto* marker = new TLEvent_SyncPt_Marker();
    // Placed between "mid" and "stop", so "stop" in the log shows that the sync marker did not
    // hold up the run.
    marker->SetStartTime(1500);
    m_tl->Markers().AddEvent(marker);
    start(0);
    frame(100);
    // Deactivating a timeline that has not finished is what aborts it.
    m_tl->onActiveTraversal(false);
    // Events up to the end fire until one stops the run; sync markers are skipped; no interpolation pass
    // after a stop.
    EXPECT_EQ(m_log, (std::vector<std::string>{"mid", "stop"}));
    EXPECT_TRUE(m_tl->IsFinished());
    // The script hears of an abort through the same delegate as a normal end, with true as the
    // flag.
    EXPECT_EQ(m_scripts.calls, std::vector<QXString<char>>{"done(true)"});
    EXPECT_EQ(std::count(m_root->codes.begin(), m_root->codes.end(), ChildNotification::kTaskAborted), 1);
    // The master list lasts for one run; it is emptied here and built again on the next
    // activation.
    EXPECT_TRUE(m_tl->MasterEvents().empty());
}

TEST_F(Timeline, AbortSettlesInterpolationsAtTheEnd) {
    m_tl->SetOnAbortRunToEnd(true);
    auto* interp = new TLEvent_PropInterp(INodeRef(m_actor), 0);
    interp->AddProp(nullptr, &g_PropDef_LocationY, IVariant(0.0f));
    interp->EditToProps()[0].value = IVariant(100.0f);
    interp->Curves()[0].m_duration = 3000;
    interp->UpdateBezier();
    m_controller->AddEvent(interp);
    start(0);
    frame(300);
    // 300 of 3000 ms is a tenth of the way from 0 to 100.
    EXPECT_FLOAT_EQ(m_actor->m_location[1], 10.0f);
    m_tl->onActiveTraversal(false);
    EXPECT_FLOAT_EQ(m_actor->m_location[1], 100.0f);

    // Without the flag the value stays where it was.
    m_tl->SetOnAbortRunToEnd(false);
    // The same timeline can run again after an abort. The new run begins at 10000, so 10300 is
    // again 300 ms in and the value drops from 100 back to 10.
    start(10'000);
    frame(10'300);
    m_tl->onActiveTraversal(false);
    EXPECT_FLOAT_EQ(m_actor->m_location[1], 10.0f);
}

// The interpolations a frame runs are kept in a list of their own, its first entries inside the timeline and
// the rest apart: every one runs, in the master list's order, whatever their number, among other events,
// after the list is built again, and on abort.
TEST_F(Timeline, EveryInterpolationRunsWhateverTheirNumber) {
    for (int count : {1, 2, 3, 4, 5, 6, 9, 17}) {
        // A new timeline for each count. Those of earlier rounds stay under the root, but only
        // this one is updated, as the test calls it directly.
        auto* tl = new ITimeline2("many");
        m_root->InsertChild(tl, -1);
        tl->SetOnAbortRunToEnd(true);
        std::vector<MGroup*> actors;
        for (int k = 0; k < count; ++k) {
            auto* actor = new MGroup("actor");
            m_root->InsertChild(actor, -1);
            actors.push_back(actor);
            auto* controller = new TLEventController(tl);
            controller->SetNode(actor);
            controller->SetProperty(nullptr, &g_PropDef_GroupLocationX);
            tl->AddController(controller);
            // Other events between the interpolations in the master list.
            controller->AddEvent(new Probe(&m_log, "p", 5 * k));
            // Interpolation k starts at 5k and climbs from k to k + 1000 in 1000 ms, one unit per
            // millisecond. The staggered starts and different values make a skipped or swapped one
            // show up.
            auto* interp = new TLEvent_PropInterp(INodeRef(actor), 5 * k);
            interp->AddProp(nullptr, &g_PropDef_GroupLocationX, IVariant(static_cast<float>(k)));
            interp->EditToProps()[0].value = IVariant(static_cast<float>(k) + 1000.0f);
            interp->Curves()[0].m_duration = 1000;
            interp->UpdateBezier();
            controller->AddEvent(interp);
        }
        IUpdateContext ctx;
        for (int round = 0; round < 2; ++round) { // the second after the list was built again
            tl->onActiveTraversal(true);
            ctx.m_time = 0;
            tl->UpdateTraversal(ctx); // (the clock starts)
            // The largest count has its last start at 5 * 16 = 80, so every interpolation is under
            // way at 100. For k = 16 the value there is 16 + (100 - 80) = 36, which is what k + ms
            // - 5k gives.
            for (int ms : {100, 500}) {
                ctx.m_time = ms;
                tl->UpdateTraversal(ctx);
                for (int k = 0; k < count; ++k)
                    EXPECT_FLOAT_EQ(actors[static_cast<size_t>(k)]->GetGLocation().x,
                                    static_cast<float>(k + ms - 5 * k))
                        << count << " interpolations, the " << k << "th at " << ms;
            }
            // The last curve ends at 1080, well before the default end at 3000, so each actor must
            // land on its full end value.
            tl->onActiveTraversal(false); // runs to the end
            for (int k = 0; k < count; ++k)
                EXPECT_FLOAT_EQ(actors[static_cast<size_t>(k)]->GetGLocation().x,
                                static_cast<float>(k) + 1000.0f)
                    << count << " interpolations, the " << k << "th at the end";
        }
    }
}

TEST_F(Timeline, EndEventsRunWhenTheTimelineStops) {
    struct Ended : TLEvent_Marker {
        explicit Ended(int* count) : m_count(count) {}
        // Counts only the calls with `start` false, so a call with true does not pass for the end.
        void AtEnd(bool start) override { *m_count += start ? 0 : 1; }
        int* m_count;
    };
    int ended = 0;
    auto* target = new Ended(&ended);
    target->SetStartTime(0);
    auto* end = new TLEvent_End(INodeRef(), 2500);
    m_controller->AddEvent(target);
    m_controller->AddEvent(end);
    // Linked after both events are on the controller; the end event then acts on `target`, not on
    // a node of its own.
    end->LinkTo(target);
    start(0);
    // The clock still stands at 0 and no frame has reached 2500, yet the linked target must get
    // its end call, and exactly once.
    m_tl->onActiveTraversal(false);
    EXPECT_EQ(ended, 1);
}

TEST_F(Timeline, HaltedTimelinesOnlyRunTheirClock) {
    probe("a", 100);
    probe("b", 700);
    start(0);
    m_tl->SetHaltSync(true);
    // "a" would be due at 100 in a running timeline; while halted, time passes and nothing fires.
    frame(500);
    frame(800);
    EXPECT_TRUE(m_log.empty());
    m_tl->SetHaltSync(false);
    frame(900);
    // 1000 ms have gone by since the start, but without the pause the clock is past 100 and short
    // of 700, so "a" fires and "b" does not.
    frame(1000);
    // The pause shifted the clock: its length does not count.
    EXPECT_EQ(m_log, std::vector<std::string>{"a"});
}

TEST_F(Timeline, ControllersAreFoundByDottedPaths) {
    auto* second = new TLEventController(m_tl);
    second->SetNode(m_actor);
    second->SetProperty(nullptr, &g_PropDef_Location);
    auto* third = new TLEventController(m_tl);
    third->SetNode(m_actor);
    // Carries a sub-property name besides the definition, which is what the three-part path
    // "actor.Location.X" finds below.
    third->SetProperty(pintestnodes::U("X"), &g_PropDef_LocationX);
    m_tl->AddController(second);
    m_tl->AddController(third);
    // A node name without a property part names no controller.
    EXPECT_EQ(m_tl->GetController("actor"), nullptr);
    // Property definitions carry their short names ("Y" for LocationY).
    EXPECT_EQ(m_tl->GetController("Actor.y"), m_controller);
    EXPECT_EQ(m_tl->GetController("actor.Location"), second);
    EXPECT_EQ(m_tl->GetController("actor.Location.X"), third);
    // The order of the parts matters: ending in Location finds the whole-location controller in
    // spite of the "Y" before it, while "actor.Location.Y" finds nothing, although a controller
    // for LocationY exists.
    EXPECT_EQ(m_tl->GetController("actor.Y.Location"), second);
    EXPECT_EQ(m_tl->GetController("actor.Location.Y"), nullptr);
    EXPECT_EQ(m_tl->GetController("other.Location"), nullptr);
    // Answers with the node, not the controller, and ignores case as GetController() does.
    EXPECT_EQ(m_tl->SearchControllerNode("ACTOR.x"), m_actor);
    EXPECT_EQ(m_tl->SearchControllerNode(""), nullptr);
    EXPECT_EQ(m_tl->GetControllerFromFullPath("a:b:c"), nullptr);
    EXPECT_TRUE(ITimeline2::filterProp(&g_PropDef_HoldCount));
    EXPECT_FALSE(ITimeline2::filterProp(&g_PropDef_LocationY));
}

// Records written by tests/data/.../timeline_event_records.py.
class TimelineRecords : public ::testing::Test {
protected:
    // Reads the fixture of record version `v`, so 3 opens timeline_v03.bin. Each call replaces
    // `m_bytes`, while the files of earlier calls stay in `m_files` and keep their timelines
    // alive.
    ITimeline2* read(unsigned int v) {
        char name[32];
        snprintf(name, sizeof name, "timeline_v%02u.bin", v);
        m_bytes = testsupport::readFile(
            testsupport::dataPath(std::string("AppFramework/Framework/timeline_events/") + name));
        m_files.push_back(std::make_unique<FileBase>("Scene"));
        FileBase& file = *m_files.back();
        // The file format stays the same for all fixtures; what changes is the version inside the
        // timeline's own record.
        file.SetFormatVersion(0x90044);
        auto* tl = new ITimeline2();
        file.InsertChild(tl, -1);
        MemStorage in(ByteString(reinterpret_cast<const unsigned char*>(m_bytes.data()), m_bytes.size()),
                      false);
        uint32_t id, nameIndex;
        in >> id >> nameIndex;
        tl->SetResID(id, &file);
        tl->Read(&file, in);
        // Leftover bytes mean that some field of this version was not read, even if the values
        // look right.
        EXPECT_EQ(in.Remaining(), 0u) << v;
        return tl;
    }
    static std::string write(ITimeline2* tl) {
        MemStorage out(true);
        tl->Write(out);
        // Built from a range, so zero bytes inside the record are kept and the strings can be
        // compared byte for byte.
        return std::string(out.m_buffer.begin(), out.m_buffer.end());
    }

    Scripts m_scripts;
    ISceneGraphFactory m_factory;
    std::vector<std::unique_ptr<FileBase>> m_files;
    std::string m_bytes;
};

TEST_F(TimelineRecords, EveryVersionReadsToItsValues) {
    for (unsigned int v = 1; v <= 24; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        ITimeline2* tl = read(v);
        // Version 1 has no times of its own and keeps the defaults, 0 and 3000. The conditions
        // below mark in the same way the version at which each field enters the record.
        EXPECT_EQ(tl->GetStartingTime(), v >= 2 ? 100 : 0);
        EXPECT_EQ(tl->GetEndingTime(), v >= 2 ? 5000 : 3000);
        EXPECT_EQ(tl->Markers().Events().size(), v >= 3 ? 1u : 0u);
        // Asserted, not just expected, because the lines below index both controllers.
        ASSERT_EQ(tl->Controllers().size(), 2u);
        TLEventController* first = tl->Controllers()[0];
        EXPECT_EQ(first->GetPropInfo(), &g_PropDef_LocationY);
        EXPECT_EQ(first->Events().size(), v <= 6 ? 8u : 9u);
        EXPECT_EQ(first->GetNodePath(), v >= 23 ? "Actors/Bob" : "");
        EXPECT_EQ(first->GetFlags(), v >= 23 ? 4u : 0u);
        TLEventController* second = tl->Controllers()[1];
        EXPECT_EQ(second->GetPropInfo(), nullptr);
        // The full path is present in versions 15 and 16 alone; in the others it is empty, and the
        // lookup by that path must find nothing.
        EXPECT_EQ(second->GetFullPath(), (v == 15 || v == 16) ? "x@a:b:c:d" : "");
        EXPECT_EQ(tl->GetControllerFromFullPath("x@a:b:c:d"), (v == 15 || v == 16) ? second : nullptr);
    }
}

TEST_F(TimelineRecords, NewestFormWritesBackAndOlderFormsWriteIt) {
    ITimeline2* current = read(24);
    current->onPostLoadTraversal(IInitContext());
    // `m_bytes` still holds the fixture just read. The comparison has to come before the loop,
    // whose first read() replaces it.
    EXPECT_EQ(write(current), m_bytes);
    for (unsigned int v = 1; v < 24; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        ITimeline2* old = read(v);
        // Each timeline here gets its post-load pass before it is written, so all the outputs
        // compared come from the same state.
        old->onPostLoadTraversal(IInitContext());
        // An older record is not compared with its own bytes. Its output is read into a second
        // timeline, which must write exactly the same bytes again, so one pass through the writer
        // settles the form.
        const std::string first = write(old);
        FileBase file("Scene");
        file.SetFormatVersion(0x90044);
        auto* again = new ITimeline2();
        file.InsertChild(again, -1);
        MemStorage in(ByteString(reinterpret_cast<const unsigned char*>(first.data()), first.size()), false);
        uint32_t id, nameIndex;
        in >> id >> nameIndex;
        again->SetResID(id, &file);
        again->Read(&file, in);
        EXPECT_EQ(in.Remaining(), 0u);
        again->onPostLoadTraversal(IInitContext());
        EXPECT_EQ(again->GetEndingTime(), old->GetEndingTime());
        EXPECT_EQ(again->Controllers()[0]->Events().size(), old->Controllers()[0]->Events().size());
        EXPECT_EQ(write(again), first);
    }
}

TEST_F(TimelineRecords, DamagedRecordsThrow) {
    const std::string bytes = testsupport::readFile(
        testsupport::dataPath("AppFramework/Framework/timeline_events/timeline_v24.bin"));
    // The timeline's own part begins after the id, name, node base and group (13 bytes here).
    const size_t own = 2 + 4 + 2 + 1 + 1 + 3;
    // Tries every length from the bare header up to one byte short of the whole record. The full
    // length is left out because it reads without error.
    for (size_t cut = own; cut < bytes.size(); ++cut) {
        FileBase file("Scene");
        file.SetFormatVersion(0x90044);
        auto* tl = new ITimeline2();
        file.InsertChild(tl, -1);
        // Only the first `cut` bytes are handed over. Since `cut` is never below `own`, the id and
        // name index can still be read and the exception has to come from Read().
        MemStorage in(ByteString(reinterpret_cast<const unsigned char*>(bytes.data()), cut), false);
        uint32_t id, nameIndex;
        in >> id >> nameIndex;
        EXPECT_THROW(tl->Read(&file, in), IException) << "cut at " << cut;
    }
    struct Case {
        const char* what;
        std::string body;
    };
    // The lengths are spelled out because the bodies contain zero bytes: built from the literal
    // alone, the string would end at the first one, and "version 0" would be empty.
    const Case cases[] = {
        {"version 0", std::string("\x00\x00", 2)},
        {"version 25", std::string("\x19\x00\x00", 3)},
        {"negative controller count", std::string("\x01\xff", 2)},
        {"huge controller count", std::string("\x01\x7f\xff\xff\xff\x7f", 6)},
        {"property id beyond the table", std::string("\x04\x00\x00\xff\xfe\xd0\x01\x00\x00", 9)},
    };
    for (const Case& c : cases) {
        FileBase file("Scene");
        file.SetFormatVersion(0x90044);
        auto* tl = new ITimeline2();
        file.InsertChild(tl, -1);
        // The header comes from the good record, so reading gets as far as the timeline's own part
        // and the damage lies in the body alone.
        const std::string all = bytes.substr(0, own) + c.body;
        MemStorage in(ByteString(reinterpret_cast<const unsigned char*>(all.data()), all.size()), false);
        uint32_t id, nameIndex;
        in >> id >> nameIndex;
        EXPECT_THROW(tl->Read(&file, in), IException) << c.what;
    }
}

} // namespace timelinetest
