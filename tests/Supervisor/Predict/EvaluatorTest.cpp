// The walk ahead of the learner on predict.ini, and the pre-fetch runs on the "prediction" worker: messages,
// failures, ranges, requests while a run waits, and the engine's road with the real evaluator.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Supervisor/Data/AGData.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Predict/IEvaluator.h"
#include "Supervisor/Predict/PredictTestSupport.h"
#include "TestSupport/Threads.h"

namespace evaluatortest {

using namespace predicttest;
using superengine::IEvaluator;
using Strings = std::vector<std::string>;
using Node = CountedPointer<AGNode>;

// The learner data as saving sends it (each module printed): the modules a walk may touch, marked changed
// and saved.
std::map<std::string, std::string> savedForm(CSupervisor& s, supervisortest::ProxyRecord& record) {
    record.saved.clear();
    CountedPointer<AGData> data = s.GetData();
    for (const char* module : {"Learner", "StartTags", "SavePoints"})
        data->markDirty(module);
    data->saveData(kLearner, false);
    std::map<std::string, std::string> form;
    for (const auto& [module, value] : record.saved)
        form[module] = ::testing::PrintToString(value);
    return form;
}

class Prediction : public PredictFixture {
protected:
    // One walk from `start` on a copy of the learner data, as a run makes it.
    CountedPointer<AGData> walk(IEvaluator& e, CSupervisor& s, const Node& start,
                                const Node& stopAt = Node()) {
        CountedPointer<AGData> copy = s.GetData()->Clone();
        e.resetWalk(stopAt);
        e.predictPath(start, Node(), copy, 0, false);
        return copy;
    }
    static std::string nameOf(const Node& n) { return n ? std::string(n->name()) : std::string("-"); }
    static Strings stackNames(IEvaluator& e) {
        Strings names;
        for (const auto& n : e.graphStack())
            names.push_back(std::string(n->name()));
        return names;
    }
};

TEST_F(Prediction, WalksFindTheFollowingActivityAndCollectWhatTheWayNeeds) {
    CountedPointer<CSupervisor> s = learner();
    const auto before = savedForm(*s, proxies.record);
    struct Case {
        const char* start;
        Strings stack;      // graphs entered before the walk, outermost first
        const char* stopAt; // "" none
        Strings downloads;
        const char* following;
        Strings stackAfter;
    };
    const std::vector<Case> cases = {
        // A0 -> A1 -> A2: A1 is walked at depth 0, A2 (depth 1) follows; nothing of A3.
        {"A0", {}, "", {"Proj.SA1", "Proj.SA2", "Proj.SA2b"}, "A2", {}},
        // A link join is passed: B1 (depth 1) follows.
        {"B0", {}, "", {"Proj.SB1"}, "B1", {}},
        // A graph at the start is entered at its default start.
        {"Unit", {}, "", {"Proj.SU1"}, "U1", {"Unit"}},
        // A path that ends inside a graph goes on with the graph's follower.
        {"U1", {"Course", "Unit"}, "", {"Proj.SZ"}, "Z", {"Course"}},
        // A loop of links: the second arrival ends the branch.
        {"L0", {}, "", {}, "-", {}},
        // The decision takes the learner's level (5): its high rule.
        {"D0", {}, "", {"Proj.SA1"}, "A1", {}},
        // Stop nodes: an activity or a graph becomes the following activity, uncollected; a join or a
        // decision ends the walk; a graph popped off the stack becomes the following activity.
        {"A0", {}, "A1", {}, "A1", {}},
        {"Nest", {}, "Unit", {}, "Unit", {}},
        {"B0", {}, "Link1", {}, "-", {}},
        {"D0", {}, "Choose", {}, "-", {}},
        {"U1", {"Course", "Unit"}, "Unit", {}, "Unit", {"Course"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " stop " + c.stopAt);
        CountedPointer<IEvaluator> e(new IEvaluator(kLearner));
        for (const std::string& graph : c.stack)
            e->graphStack().push_back(node(*s, graph.c_str()));
        walk(*e, *s, node(*s, c.start), *c.stopAt ? node(*s, c.stopAt) : Node());
        EXPECT_EQ(labelsOf(e->prediction()), c.downloads);
        EXPECT_EQ(nameOf(e->followingActivity()), c.following);
        EXPECT_EQ(stackNames(*e), c.stackAfter);
        e->StopPredictionChecks();
    }
    // The decision's low rule on a copy whose level is 1; the learner's own data is untouched by every walk.
    CountedPointer<IEvaluator> e(new IEvaluator(kLearner));
    CountedPointer<AGData> copy = s->GetData()->Clone();
    copy->setData("Learner", "level", IVariant(1));
    e->resetWalk(Node());
    e->predictPath(node(*s, "D0"), Node(), copy, 0, false);
    EXPECT_EQ(labelsOf(e->prediction()), (Strings{"Proj.SA2", "Proj.SA2b"}));
    e->StopPredictionChecks();
    EXPECT_EQ(savedForm(*s, proxies.record), before);
    EXPECT_EQ(gate().callsSoFar(), Strings{}) << "a walk only collects";
}

TEST_F(Prediction, AGraphEntersAtItsRememberedStartTag) {
    CountedPointer<CSupervisor> s = learner();
    CountedPointer<IEvaluator> e(new IEvaluator(kLearner));
    CountedPointer<AGData> copy = s->GetData()->Clone();
    s->setStartTag("Unit", "USecond", copy);
    e->resetWalk(Node());
    e->predictPath(node(*s, "Unit"), Node(), copy, 0, false);
    EXPECT_EQ(labelsOf(e->prediction()), (Strings{"Proj.SU2"}));
    EXPECT_EQ(std::string(e->followingActivity()->name()), "U2");
    e->StopPredictionChecks();
}

TEST_F(Prediction, SavePointsRecordTheGraphStackOnTheCopyOnly) {
    CountedPointer<CSupervisor> s = learner();
    const auto before = savedForm(*s, proxies.record);
    std::vector<CountedPointer<IActivityGraph>> graphs;
    for (const char* name : {"G1", "G2", "G3"}) {
        graphs.emplace_back(new IActivityGraph());
        graphs.back()->SetName(name);
    }
    auto* a1 = dynamic_cast<AActivity*>(node(*s, "A1").get());
    ASSERT_TRUE(a1);
    struct Case {
        AActivity::SavePointType type;
        std::map<std::string, std::string> tags;
    };
    const std::vector<Case> cases = {
        {AActivity::kIncludeParent, {{"G1", "G2"}}},
        {AActivity::kParentNoLog, {{"G1", "G2"}}},
        {AActivity::kIncludeAll, {{"G1", "G2"}, {"G2", "G3"}}},
        {AActivity::kSaveAllNoLog, {{"G1", "G2"}, {"G2", "G3"}}},
        {AActivity::kNoSavePoint, {}},
        {AActivity::kLogOnly, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        a1->setSavePointType(c.type);
        CountedPointer<IEvaluator> e(new IEvaluator(kLearner));
        for (const auto& g : graphs)
            e->graphStack().push_back(Node(g));
        CountedPointer<AGData> copy = s->GetData()->Clone();
        e->resetWalk(Node());
        e->predictPath(node(*s, "A0"), Node(), copy, 0, false);
        std::map<std::string, std::string> tags;
        for (const auto& [graph, child] : *copy->getData("StartTags"))
            tags[std::string(graph)] = std::string(child.toString());
        EXPECT_EQ(tags, c.tags);
        e->StopPredictionChecks();
    }
    EXPECT_EQ(savedForm(*s, proxies.record), before);
}

TEST_F(Prediction, ADeferredGraphIsAskedForOnceAndEndsTheWalk) {
    CountedPointer<CSupervisor> s = learner();
    auto* unit = dynamic_cast<IActivityGraph*>(node(*s, "Unit").get());
    ASSERT_TRUE(unit);
    CountedPointer<IActivityGraphDefinition> real = unit->definition();
    CountedPointer<IActivityGraphDefinition> stub(new IActivityGraphDefinition("AG", "Unit", "", 91));
    stub->setDeferred(true);
    unit->definition(stub);
    // The loader already holds the real definition: asking for it puts it in place.
    IActivityGraphDefinitionFactory::cacheIt(91, real);
    CountedPointer<IEvaluator> e(new IEvaluator(kLearner));
    walk(*e, *s, node(*s, "Nest"));
    EXPECT_TRUE(e->deferredMet());
    EXPECT_EQ(labelsOf(e->prediction()), Strings{});
    EXPECT_FALSE(e->followingActivity());
    EXPECT_EQ(unit->definition().get(), real.get()) << "loading was asked for";
    // Nothing further is walked in the same run.
    CountedPointer<AGData> copy = s->GetData()->Clone();
    e->predictPath(node(*s, "A0"), Node(), copy, 0, false);
    EXPECT_EQ(labelsOf(e->prediction()), Strings{});
    e->StopPredictionChecks();
    // The next run walks into the graph.
    CountedPointer<IEvaluator> next(new IEvaluator(kLearner));
    walk(*next, *s, node(*s, "Nest"));
    EXPECT_EQ(labelsOf(next->prediction()), (Strings{"Proj.SU1"}));
    next->StopPredictionChecks();
}

TEST_F(Prediction, TheWalkStopsAtItsLevelAndDownloadLimits) {
    CountedPointer<CSupervisor> s = learner();
    // 101 link joins in a row before an activity: the call at depth 100 returns at once.
    std::vector<Node> chain;
    for (int i = 0; i < 101; ++i) {
        CountedPointer<IJoinNode> link(new IJoinNode(IJoinNode::kLink));
        link->SetName(("link" + std::to_string(i)).c_str());
        chain.emplace_back(link);
        if (i > 0)
            chain[i - 1]->AddFollower(chain[i]);
    }
    chain.back()->AddFollower(node(*s, "A1"));
    CountedPointer<IEvaluator> e(new IEvaluator(kLearner));
    CountedPointer<AGData> copy = s->GetData()->Clone();
    e->resetWalk(Node());
    e->predictPath(chain.front(), Node(), copy, 0, false);
    EXPECT_FALSE(e->followingActivity()) << "the activity lies beyond 100 levels";
    EXPECT_EQ(labelsOf(e->prediction()), Strings{});
    // Two links further on it lies within reach.
    e->resetWalk(Node());
    e->predictPath(chain[2], Node(), copy, 0, false);
    EXPECT_EQ(std::string(e->followingActivity()->name()), "A1");
    for (auto& link : chain)
        link->RemoveFollowers();

    // A node whose downloads bring the total past 200: all its own are kept, the walk goes no further.
    CountedPointer<IActivityDefinition> big(new IActivityDefinition("Big", "", 0));
    for (int i = 0; i < 201; ++i) {
        const std::string name = "Big" + std::to_string(i);
        big->AddAsset(IAssetDescKeySubset(("Proj." + name).c_str(), KeyAssetFile::kSceneRuntime));
        managertest::packs().existingPacks.insert("Proj/" + name);
    }
    CountedPointer<IActivity> bigNode(new IActivity());
    bigNode->SetName("Big");
    bigNode->definition(big);
    bigNode->AddFollower(node(*s, "A1"));
    CountedPointer<IJoinNode> entry(new IJoinNode(IJoinNode::kLink));
    entry->AddFollower(Node(bigNode));
    e->resetWalk(Node());
    e->predictPath(Node(entry), Node(), copy, 0, false);
    EXPECT_EQ(e->prediction().downloads().size(), 201u);
    EXPECT_FALSE(e->followingActivity()) << "A1 is never reached";
    bigNode->RemoveFollowers();
    e->StopPredictionChecks();
}

TEST_F(Prediction, AbortWithoutARunReturnsAtOnceAndTheChecksChangeNothing) {
    CountedPointer<IEvaluator> e(new IEvaluator(kLearner));
    e->AbortCurrentPrediction(true);
    EXPECT_FALSE(e->abortRequested());
    EXPECT_FALSE(e->inCheck());
    e->CheckPredictionSoon();
    e->CheckPredictionChangeAsync();
    EXPECT_FALSE(e->inCheck());
    EXPECT_FALSE(e->abortRequested());
    e->StopPredictionChecks();
}

// --- runs -------------------------------------------------------------------------------------------------

class PreFetch : public Prediction {
protected:
    // Makes the stack the graphs and activity named (outermost first) without running anything.
    static void stackUp(CSupervisor& s, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            CountedPointer<AActivity> activity;
            activity = dynamic_cast<AActivity*>(node(s, name).get());
            s.BeginNewActivity(activity);
        }
    }
    // Frames until `done` holds for what was delivered.
    bool frameUntil(const std::function<bool()>& done) {
        return testsupport::waitFor([&] {
            IThreadMessage::ProcessQueue();
            return done();
        });
    }
    bool delivered(const char* command) const {
        return std::count(messages.seen.begin(), messages.seen.end(), std::string("Super ") + command) > 0;
    }
    bool runEnded() const { return delivered("ActivityReady") || delivered("DownloadAborted"); }
    // The "Super" messages of the pre-fetch, progress as "DownloadProgress <current>/<total>".
    Strings fetchMessages() const {
        Strings out;
        for (size_t i = 0; i < messages.seen.size(); ++i) {
            const std::string& m = messages.seen[i];
            if (m == "Super DownloadProgress") {
                CountedPointer<VDictionary> d = messages.arguments[i].toVDictionary();
                out.push_back("DownloadProgress " + std::to_string((*d)["Current"].toInt32()) + "/" +
                              std::to_string((*d)["Total"].toInt32()));
            } else if (m == "Super ActivityReady" || m == "Super DownloadAborted" || m == "Super RunLogoff" ||
                       m == "Super DownloadRangeComplete") {
                out.push_back(m.substr(6));
            }
        }
        return out;
    }
    enginetest::Messages messages;
};

TEST_F(PreFetch, ThreeDownloadsAreQueuedThenWaitedForInPathOrderWithProgress) {
    CountedPointer<CSupervisor> s = learner();
    stackUp(*s, {"Course", "A0"});
    CountedPointer<IEvaluator> e = s->GetEvaluator();
    e->PreFetchNextActivity(true);
    ASSERT_TRUE(frameUntil([&] { return runEnded(); }));
    EXPECT_EQ(fetchMessages(), (Strings{"DownloadProgress 0/3", "DownloadProgress 1/3",
                                        "DownloadProgress 2/3", "DownloadProgress 3/3", "ActivityReady"}));
    EXPECT_EQ(gate().callsSoFar(), (Strings{"Proj.SA1:0", "Proj.SA2:0", "Proj.SA2b:0", "Proj.SA1:1",
                                            "Proj.SA2:1", "Proj.SA2b:1"}));
    EXPECT_TRUE(shell.boxes.empty());
}

TEST_F(PreFetch, AFailedDownloadShowsTheBoxAndLogsOffOncePerSessionWithoutActivityReady) {
    CountedPointer<CSupervisor> s = learner();
    stackUp(*s, {"Course", "A0"});
    gate().failing = {"Proj.SA2"};
    managertest::packs().online = false;
    CountedPointer<IEvaluator> e = s->GetEvaluator();
    e->PreFetchNextActivity(true);
    ASSERT_TRUE(frameUntil([&] { return runEnded() && delivered("RunLogoff"); }));
    EXPECT_EQ(fetchMessages(), (Strings{"DownloadProgress 0/3", "DownloadProgress 1/3",
                                        "DownloadProgress 2/3", "DownloadAborted", "RunLogoff"}));
    EXPECT_EQ(gate().callsSoFar().size(), 6u) << "every download is waited for";
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0],
              "Running offline (no network)|You cannot visit activities that you have not viewed "
              "previously.\n\nOrrindal will log off and attempt to save progress.|1");
    EXPECT_TRUE(s->GetCurrentActivityList().empty()) << "the log-off ran on the main thread";

    // The same failure met again in that session (the start of the activity whose files are missing): no
    // second box, no second log-off.
    messages.seen.clear();
    messages.arguments.clear();
    stackUp(*s, {"Course", "A0"});
    e->PreFetchNextActivity(true);
    ASSERT_TRUE(frameUntil([&] { return runEnded(); }));
    EXPECT_EQ(fetchMessages(), (Strings{"DownloadProgress 0/3", "DownloadProgress 1/3",
                                        "DownloadProgress 2/3", "DownloadAborted"}));
    EXPECT_EQ(shell.boxes.size(), 1u);
    s->completeAllActivities();

    // Online, in the learner's next session (a login makes a new Supervisor), the box asks for the network.
    e = nullptr;
    s = nullptr;
    CSupervisor::releaseInstance(kLearner);
    s = learner();
    e = s->GetEvaluator();
    managertest::packs().online = true;
    ASSERT_TRUE(AssetStoreMgr::IsPackStoreOnline());
    messages.seen.clear();
    messages.arguments.clear();
    stackUp(*s, {"Course", "A0"});
    e->PreFetchNextActivity(true);
    ASSERT_TRUE(frameUntil([&] { return runEnded() && delivered("RunLogoff"); }));
    ASSERT_EQ(shell.boxes.size(), 2u);
    EXPECT_EQ(shell.boxes[1], "Network error|Please check your network connection and try again.\n\nOrrindal "
                              "will log off and attempt to save progress.|1");
}

TEST_F(PreFetch, AnEmptyWalkIsReadyAtOnceAndAThrowingRunStillEnds) {
    CountedPointer<CSupervisor> s = learner();
    stackUp(*s, {"Course", "L0"});
    CountedPointer<IEvaluator> e = s->GetEvaluator();
    e->PreFetchNextActivity(true);
    ASSERT_TRUE(frameUntil([&] { return runEnded(); }));
    EXPECT_EQ(fetchMessages(), Strings{"ActivityReady"});

    // The walk throws (a download cannot be made): the run ends and says so; the next request runs.
    s->completeAllActivities();
    stackUp(*s, {"Course", "A0"});
    gate().refused = {"Proj.SA1"};
    messages.seen.clear();
    messages.arguments.clear();
    e->PreFetchNextActivity(true);
    ASSERT_TRUE(frameUntil([&] { return runEnded(); }));
    EXPECT_EQ(fetchMessages(), Strings{"DownloadAborted"});
    // The run says it ended before it leaves its check; a request made before then would be dropped.
    EXPECT_TRUE(testsupport::waitFor([&] { return !e->inCheck(); }));
    // A wait that throws ends the run the same way.
    gate().refused.clear();
    gate().throwing = {"Proj.SA1"};
    messages.seen.clear();
    messages.arguments.clear();
    e->PreFetchNextActivity(true);
    ASSERT_TRUE(frameUntil([&] { return runEnded(); }));
    EXPECT_EQ(fetchMessages(), (Strings{"DownloadProgress 0/3", "DownloadAborted"}));
    ASSERT_TRUE(testsupport::waitFor([&] { return !e->inCheck(); }));
    gate().throwing.clear();
    messages.seen.clear();
    messages.arguments.clear();
    e->PreFetchNextActivity(true);
    ASSERT_TRUE(frameUntil([&] { return runEnded(); }));
    EXPECT_EQ(fetchMessages().back(), "ActivityReady");
}

TEST_F(PreFetch, ARequestWhileARunWaitsReturnsAtOnceAndRunsNeverOverlap) {
    CountedPointer<CSupervisor> s = learner();
    stackUp(*s, {"Course", "A0"});
    CountedPointer<IEvaluator> e = s->GetEvaluator();
    gate().setOpen(false);
    e->PreFetchNextActivity(true);
    ASSERT_TRUE(testsupport::waitFor([&] {
        std::lock_guard<std::mutex> hold(gate().lock);
        return gate().held == 1;
    }));
    // The main thread's requests, synchronous or not, never wait for the run: they return while its download
    // is still held. They take microseconds; a request that waited would never return while the gate is shut,
    // so the bound only has to be finite, and it leaves seconds for a loaded machine's scheduling.
    const auto begin = std::chrono::steady_clock::now();
    e->PreFetchNextActivity(true);
    e->PreFetchNextActivity(false);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(e->inCheck());
    EXPECT_TRUE(e->abortRequested()) << "the run in progress is asked to stop";
    EXPECT_EQ(gate().callsSoFar().size(), 4u) << "the first run's three queued and one wait; nothing else";
    gate().setOpen(true);
    // Three runs in all, one after the other; the later ones find A1 and the rest already downloaded.
    ASSERT_TRUE(frameUntil(
        [&] { return std::count(messages.seen.begin(), messages.seen.end(), "Super ActivityReady") == 3; }));
    std::lock_guard<std::mutex> hold(gate().lock);
    EXPECT_EQ(gate().maxActive, 1);
    EXPECT_EQ(Strings(gate().calls.begin(), gate().calls.begin() + 6),
              (Strings{"Proj.SA1:0", "Proj.SA2:0", "Proj.SA2b:0", "Proj.SA1:1", "Proj.SA2:1", "Proj.SA2b:1"}))
        << "the first run waits for all its downloads before the next run begins";
}

TEST_F(PreFetch, TheRoadCompletesAOnceTheNextActivityIsHere) {
    CountedPointer<CSupervisor> s = learner();
    stackUp(*s, {"Course", "A0"});
    log.events.clear();
    s->NI_CompleteCurrentActivity(true);
    EXPECT_TRUE(s->waitingForDownload());
    ASSERT_TRUE(frameUntil([&] { return delivered("ActivityReady") && !s->waitingForDownload(); }));
    EXPECT_EQ(gate().callsSoFar(), (Strings{"Proj.SA1:0", "Proj.SA2:0", "Proj.SA2b:0", "Proj.SA1:1",
                                            "Proj.SA2:1", "Proj.SA2b:1"}));
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::ActivityComplete).front(), "A0");
    EXPECT_EQ(log.namesOfType(superengine::ISuperLog::ActivityBegin).front(), "A1")
        << "A1 begins on ActivityReady";

    // The login step's request for the first activity, on its own thread, runs there.
    gate().clearCalls();
    std::thread login([&] { s->GetEvaluator()->PreFetchDefaultActivity(false); });
    login.join();
    EXPECT_EQ(gate().callsSoFar(), (Strings{"Proj.SA0:0", "Proj.SA0:1"})) << "the schedule leads to A0";
}

TEST_F(PreFetch, RangesFetchFromTheirStartToTheirEnd) {
    CountedPointer<CSupervisor> s = learner();
    CountedPointer<IEvaluator> e = s->GetEvaluator();
    struct Case {
        const char* from;
        const char* to;
        bool stopBefore;
        Strings waits; // downloads waited for, in order
        Strings messages;
    };
    // The cases run in order and share the course's downloads: a first node's download already here is not
    // asked for again, a walk's always is.
    const std::vector<Case> cases = {
        // To empty on an activity: its downloads, no walk, no message.
        {"Course.First", "", false, {"Proj.SA0"}, {}},
        // To empty on a graph: every activity inside it, one walk after the other, until the walk leaves it.
        {"Course.Nest",
         "",
         false,
         {"Proj.SU1"},
         {"DownloadProgress 0/1", "DownloadProgress 1/1", "ActivityReady", "ActivityReady",
          "DownloadRangeComplete"}},
        // To an activity: fetched unless stopping before it.
        {"Course.First",
         "Course.A2",
         false,
         {"Proj.SA1", "Proj.SA2", "Proj.SA2b"},
         {"DownloadProgress 0/3", "DownloadProgress 1/3", "DownloadProgress 2/3", "DownloadProgress 3/3",
          "ActivityReady", "DownloadRangeComplete"}},
        {"Course.First", "Course.A2", true, {"Proj.SA1"}, {}},
        // To a graph: never entered, whatever stop-before says.
        {"Course.A1", "Course.Nest", false, {"Proj.SA2", "Proj.SA2b", "Proj.SA3"}, {}},
        {"Course.A1", "Course.Nest", true, {"Proj.SA2", "Proj.SA2b", "Proj.SA3"}, {}},
        // Unresolvable paths: no downloads (from), the first node's only (to).
        {"Course.Nowhere", "", false, {}, {"DownloadRangeComplete"}},
        {"Course.Decide", "Course.Nowhere", false, {"Proj.SD0"}, {"DownloadRangeComplete"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " .. " + c.to);
        gate().clearCalls();
        messages.seen.clear();
        messages.arguments.clear();
        e->AddToPreFetchList(c.from, c.to, c.stopBefore);
        e->PreFetchActivityRanges(true);
        ASSERT_TRUE(testsupport::waitFor([&] { return e->preFetchList().empty() && !e->inCheck(); }));
        enginetest::drainFrames();
        Strings waits;
        for (const std::string& call : gate().callsSoFar())
            if (call.size() > 2 && call.substr(call.size() - 2) == ":1")
                waits.push_back(call.substr(0, call.size() - 2));
        EXPECT_EQ(waits, c.waits);
        if (!c.messages.empty()) {
            EXPECT_EQ(fetchMessages(), c.messages);
        }
    }
}

} // namespace evaluatortest
