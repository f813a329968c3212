/*
 * Runs graph nodes and their definitions against a fake host and checks how a start point is
 * chosen, how deferred definitions are fetched and how start maps are merged. The host logs the
 * engine's calls, serves definitions from a map and makes background items that block on a gate.
 * The fixture installs the host and listens for "Super" messages, which reach the test when it
 * pumps the message queue itself. A test that creates background items has to open the gate before
 * it waits for them, and the definition cache is shared by the process, so it is emptied between
 * tests.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/Threads.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace graphnodetest {

using namespace modeltest;
using Node = CountedPointer<AGNode>;
using GraphDef = CountedPointer<IActivityGraphDefinition>;
using Graph = CountedPointer<IActivityGraph>;

// Opened once by the test; deferral items wait at it before they load.
struct Gate {
    // The flag is set under the mutex, so a thread that has just found it false cannot miss the
    // notification. Nothing closes the gate again, so later arrivals go straight through.
    void open() {
        std::lock_guard<std::mutex> hold(mutex);
        opened = true;
        changed.notify_all();
    }
    void pass() {
        // The predicate covers spurious wakeups and the case where the gate was opened before this
        // thread arrived, when no further notification would come.
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [&] { return opened; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
};

// A background load that waits at the gate, then caches its definition (when it has one) and reports.
class GatedDeferral : public ADeferralWork {
public:
    // A null result makes an item whose load fails. The gate is held by reference, so its owner,
    // the host, has to outlive the running item.
    GatedDeferral(unsigned oid, GraphDef result, Gate& gate)
        : m_oid(oid), m_result(std::move(result)), m_gate(gate) {}
    void start() override {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            if (m_state == kCancelled)
                return;
        }
        setState(kRunning);
        // The item blocks here without holding m_mutex, so state() can report kRunning and Wait()
        // can go to sleep while the gate is closed.
        m_gate.pass();
        // The order matters: the definition goes into the cache first, then the factory is told
        // the load is done, and the state changes last. A thread woken by Wait() therefore finds
        // the definition already cached.
        if (m_result)
            IActivityGraphDefinitionFactory::cacheIt(m_oid, m_result);
        IActivityGraphDefinitionFactory::markDone(m_oid, static_cast<bool>(m_result));
        setState(m_result ? kDone : kFailed);
    }
    State state() const override {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_state;
    }
    // Failure and cancellation end the wait as well as success, so returning from here does not
    // mean that a definition exists.
    void Wait() override {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_changed.wait(hold, [&] { return m_state == kDone || m_state == kFailed || m_state == kCancelled; });
    }
    // Cancelling takes effect while the item is still pending. Once it is running, the call
    // returns without a change and the load goes on to its normal end.
    void Cancel() override {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_state != kPending)
            return;
        m_state = kCancelled;
        m_changed.notify_all();
    }

private:
    // Waiters are notified on each change, including the one to kRunning. Their predicate sends
    // them back to sleep until a final state is reached.
    void setState(State state) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_state = state;
        m_changed.notify_all();
    }
    unsigned m_oid;
    GraphDef m_result;
    Gate& m_gate;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = kPending;
};

// Records start tags, loads from `loadable`, makes gated deferral items.
class GraphHost : public FakeHost {
public:
    // Without a stored tag the answer is false and the output string is left untouched, which is
    // how a test asks for the default start point.
    bool getStartTag(const QXString<char>& graph, QXString<char>& out, CountedPointer<AGData>&) override {
        auto found = tags.find(std::string(graph));
        if (found == tags.end())
            return false;
        out = found->second.c_str();
        return true;
    }
    // The tag is kept for getStartTag to return later and is also logged among the calls, for
    // example as "tag Child=Grand", so tests can check its order relative to "begin".
    void setStartTag(const QXString<char>& graph, const QXString<char>& tag,
                     CountedPointer<AGData>&) override {
        tags[std::string(graph)] = std::string(tag);
        calls.push_back("tag " + std::string(graph) + "=" + std::string(tag));
    }
    // This is the immediate load, which does not pass the gate. The oid is recorded before the
    // lookup, so failed attempts count too: two fetches of an unknown 41 leave {41, 41}.
    bool LoadDeferred(unsigned, unsigned oid, GraphDef& definition, bool) override {
        std::lock_guard<std::mutex> hold(mutex);
        loads.push_back(oid);
        auto found = loadable.find(oid);
        if (found == loadable.end())
            return false;
        definition = found->second;
        return true;
    }
    // Makes the background variant of the same load. An oid missing from `loadable` still gets an
    // item, but one with a null result that will end as kFailed.
    CountedPointer<ADeferralWork> MakeDeferralWork(unsigned, unsigned oid) override {
        std::lock_guard<std::mutex> hold(mutex);
        made.push_back(oid);
        auto found = loadable.find(oid);
        CountedPointer<GatedDeferral> work(
            new GatedDeferral(oid, found == loadable.end() ? nullptr : found->second, gate));
        // Keeping a reference here holds the item alive as long as the host, even after the code
        // that asked for it lets go.
        works[oid] = work;
        return CountedPointer<ADeferralWork>(work);
    }

    std::map<std::string, std::string> tags;
    std::map<unsigned, GraphDef> loadable;
    std::vector<unsigned> loads;
    std::vector<unsigned> made;
    std::map<unsigned, CountedPointer<GatedDeferral>> works;
    // Guards the load records and item map, because requests may come from other threads. The tags
    // and the call log are used without it.
    std::mutex mutex;
    // Shared by the items this host makes, so a single open() releases the running one and those
    // that start later.
    Gate gate;
};

// Catches the thread messages of class "Super".
class SuperMessages : public AMThreadMessageHandler {
public:
    // Both lists grow together, so arguments[i] belongs to the message named in seen[i].
    void HandleThreadMessage(const CountedPointer<IThreadMessage>& message) override {
        seen.push_back(std::string(*message->messageName()));
        arguments.push_back(message->argument());
    }
    std::vector<std::string> seen;
    std::vector<IVariant> arguments;
};

// Fixture with the recording host, the message listener and small builders for activities, start
// joins, graphs and deferred stubs.
class Graphs : public ::testing::Test {
protected:
    void SetUp() override {
        // The counted pointer in `scope` owns the host. The raw pointer is kept beside it to reach
        // the members that FakeHost lacks, such as `tags` and `loadable`.
        host = new GraphHost();
        scope.host = CountedPointer<FakeHost>(host);
        host->m_data = CountedPointer<AGData>(new AGData(7u));
        IThreadMessage::GetQueue()->Register(&messages, UniqueString::Get("Super"));
    }
    void TearDown() override {
        // Left-over messages are drained while this test's handler is still registered, so they do
        // not turn up in the next test. The handler is a member of the fixture and must be
        // unregistered before it is destroyed.
        IThreadMessage::ProcessQueue();
        IThreadMessage::GetQueue()->Unregister(&messages, UniqueString::Get("Super"));
        // The cache is static. Without this, an oid cached by one test would be answered at once
        // in the next, and its expected loads would not happen.
        IActivityGraphDefinitionFactory::ClearCachedDeferrals();
    }

    static CountedPointer<IActivity> activity(const char* name) {
        CountedPointer<IActivity> made(new IActivity());
        made->SetName(name);
        made->definition(CountedPointer<IActivityDefinition>(new IActivityDefinition(name, "", 0)));
        return made;
    }
    // Start points are join nodes of kind kStart. The node to run hangs behind one as its
    // follower.
    static CountedPointer<IJoinNode> start(const Node& follower) {
        CountedPointer<IJoinNode> made(new IJoinNode(IJoinNode::kStart));
        made->AddFollower(follower);
        return made;
    }
    // A graph node named `name` whose definition starts ("go") at `first`.
    static Graph graph(const char* name, const Node& first, unsigned oid = 0) {
        Graph made(new IActivityGraph());
        made->SetName(name);
        // With a null `first` the definition gets no start point at all, which the tests for
        // missing and synthesized starts rely on. Otherwise "go", being the first one added, also
        // becomes the default.
        GraphDef def(new IActivityGraphDefinition("AG", name, "", oid));
        if (first)
            def->AddStartNode("go", start(first));
        made->definition(def);
        return made;
    }
    // The definition is marked deferred and has no start points. Its oid is what a fetch asks the
    // host for, so `loadable` decides whether the stub can be replaced.
    static Graph stub(const char* name, unsigned oid) {
        Graph made(new IActivityGraph());
        made->SetName(name);
        GraphDef def(new IActivityGraphDefinition("AG", name, "", oid));
        def->setDeferred(true);
        made->definition(def);
        return made;
    }
    // Pumps the queue on the calling thread and returns the messages seen since the test began,
    // not just the new ones. Expected counts are therefore cumulative.
    std::vector<std::string> delivered() {
        IThreadMessage::ProcessQueue();
        return messages.seen;
    }

    ScopedHost scope;
    GraphHost* host = nullptr;
    SuperMessages messages;
};

// Checks how a graph node shares names and user ids with its definition, what a clone keeps, and
// that traversing without applying and predicting fetch nothing.
TEST_F(Graphs, GraphNodeDefinitionRules) {
    Graph g(new IActivityGraph());
    g->SetName("Lesson1");
    EXPECT_EQ(g->type(), "AG");
    EXPECT_TRUE(g->isGraphNode() && g->isActivity());
    EXPECT_FALSE(g->canTraverse());
    // The node's own name serves until a definition is attached. From then on the definition's
    // name, "Def", is returned instead.
    EXPECT_EQ(g->getActivityName(), "Lesson1");
    // The deferred flag belongs to the definition, so asking for it before one is attached is an
    // error rather than false.
    EXPECT_THROW(g->isDeferred(), IException);
    GraphDef def(new IActivityGraphDefinition("AG", "Def", "about", 3));
    def->UserId(5);
    // No user id was set on the node, so attaching must leave the definition's 5 alone. The
    // explicit UserId(0) further down is passed on and does overwrite it.
    g->definition(def);
    EXPECT_EQ(def->UserId(), 5u) << "a user id of 0 is not given";
    EXPECT_EQ(g->getActivityName(), "Def");
    // The setter takes the base type, so a definition for a plain activity compiles here. A graph
    // node must keep the graph definition it already has.
    g->setBaseDefinition(CountedPointer<AActivityDefinition>(new IActivityDefinition("A", "", 1)));
    EXPECT_EQ(g->definition().get(), def.get()) << "an activity definition is ignored";
    g->UserId(0);
    EXPECT_EQ(def->UserId(), 0u) << "the node's user id passes on, 0 included";
    g->setActivityInfo(CountedPointer<IActivityInformation>(new IActivityInformation("i", "Teach", 1, "")));
    g->AddValue("v", "1");
    auto next = activity("next");
    g->AddFollower(Node(next));
    // A clone shares the definition and the follower by pointer, while the activity information
    // and the values added to the original are left behind.
    Node copy = g->Clone();
    auto* clone = dynamic_cast<IActivityGraph*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->definition().get(), def.get());
    EXPECT_EQ(clone->follower().get(), next.get());
    EXPECT_FALSE(clone->getActivityInfo());
    MAssetAware::ValueMap values;
    clone->getValues(values);
    EXPECT_TRUE(values.empty());

    // Apply flag false: the follower, nothing fetched even when deferred. Predicting stops at a stub.
    Graph deferred = stub("Later", 40);
    deferred->AddFollower(Node(next));
    bool failed = false;
    EXPECT_EQ(deferred->Traverse(nullptr, false, failed).get(), next.get());
    AGData copyData(7u);
    IAssetPrediction prediction;
    // What lies inside a stub is unknown, so prediction ends with null. The node `g` has a local
    // definition, and prediction passes on to its follower.
    EXPECT_FALSE(deferred->Predict(nullptr, copyData, prediction));
    EXPECT_EQ(g->Predict(nullptr, copyData, prediction).get(), next.get());
    // Both ways of fetching are checked: `loads` records immediate loads and `made` records
    // background items.
    EXPECT_TRUE(host->loads.empty() && host->made.empty());
}

// Runs the same graph with different stored tags and checks which activity begins, then covers
// definitions without a default or without a start point.
TEST_F(Graphs, ExecutePicksItsStart) {
    testsupport::LogCapture log;
    struct Case {
        const char* label;
        const char* tag; // stored start tag, or null
        const char* expectedRun;
    };
    // Definition: start points "go" (default) -> First, "other" -> Second; child activity Third after Second.
    auto build = [&](Graph& g, CountedPointer<IActivity>& first, CountedPointer<IActivity>& second,
                     CountedPointer<IActivity>& third) {
        first = activity("First");
        second = activity("Second");
        third = activity("Third");
        second->AddFollower(Node(third));
        g = graph("Top", Node(first));
        g->definition()->AddStartNode("other", start(Node(second)));
    };
    // The order goes from a tag that names a start point, through no tag, to a tag that names an
    // activity inside the graph, and last a name found nowhere. The third makes a start point, the
    // fourth falls back to "go".
    const Case cases[] = {
        {"start tag", "other", "Second"},
        {"default", nullptr, "First"},
        {"synthesized", "Third", "Third"},
        {"unknown name", "Nowhere", "First"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        host->calls.clear();
        host->tags.clear();
        if (c.tag)
            host->tags["Top"] = c.tag;
        Graph g;
        CountedPointer<IActivity> first, second, third;
        build(g, first, second, third);
        g->Execute();
        ASSERT_GE(host->calls.size(), 2u);
        // The graph node begins first and the chosen activity second. The event line that follows
        // carries the activity's name and so shows which start was taken.
        EXPECT_EQ(host->calls[0], "begin");
        EXPECT_EQ(host->calls[1], "begin");
        EXPECT_EQ(host->calls[2], "event " + std::string(c.expectedRun) + " 15 " + c.expectedRun);
        if (std::string(c.label) == "synthesized") {
            EXPECT_EQ(g->definition()->GetStartingPoints().count("Third"), 1u)
                << "the made start point stays";
            EXPECT_EQ(g->definition()->defaultStart(), "go");
        }
    }
    EXPECT_EQ(log.matching("We are reverting to the default starting point (go), not Nowhere").size(), 1u);

    // A synthesized start becomes the default when none was set.
    Graph bare = graph("Bare", nullptr);
    auto lone = activity("Lone");
    bare->definition()->AddStartNode("x", start(Node(lone)));
    // Adding "x" made it the default because there was none. It is cleared by hand before the
    // removal, so the definition ends with neither a default nor a start point.
    bare->definition()->SetDefaultStartNode("");
    bare->definition()->RemoveStartNode("x");
    EXPECT_EQ(bare->definition()->defaultStart(), "");
    bare->definition()->AddStartNodeMap({{"x", start(Node(lone))}});
    EXPECT_EQ(bare->definition()->defaultStart(), "") << "a map leaves the default alone";
    // With false as the second argument the lookup may make a start point: "Lone" is an activity
    // behind "x", not a start name. As the default is still empty, the new start takes that place
    // too.
    EXPECT_TRUE(bare->definition()->GetStartingPoint("Lone", false));
    EXPECT_EQ(bare->definition()->defaultStart(), "Lone");

    // No start at all: the error line and the default activity, the graph not begun.
    host->calls.clear();
    Graph empty = graph("Empty", nullptr);
    empty->Execute();
    // No "begin" appears, so the missing start is noticed before the graph node is begun.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"default"}));
    EXPECT_EQ(log.matching("We could not find a starting point for this node (Empty), trying to run ").size(),
              1u);
}

// Checks how deep the search for a start name goes and which tags it leaves along the path.
TEST_F(Graphs, StartTwoLevelsDownSetsTagsAndGreatGrandchildIsNotFound) {
    testsupport::LogCapture log;
    auto deep = activity("Deep");
    Graph great = graph("Great", Node(activity("g0")));
    // Great now has two start points, "go" leading to g0 and "Target" leading to Deep. Its default
    // stays "go", so Deep is reached only if the name is carried down.
    great->definition()->AddStartNode("Target", start(Node(deep)));
    Graph grand = graph("Grand", Node(great));
    Graph child = graph("Child", Node(grand));
    Graph top = graph("Top", Node(child));

    // "Target" is a start point of Great: three levels below Top, so not found from Top.
    host->calls.clear();
    top->definition()->Execute(CountedPointer<AActivity>(top), "Target");
    EXPECT_EQ(log.matching("We are reverting to the default starting point (go), not Target").size(), 1u);

    // From Child it is two levels down.
    host->calls.clear();
    host->tags.clear();
    child->definition()->Execute(CountedPointer<AActivity>(child), "Target");
    // Each tag names the next step down: Child enters Grand, Grand enters Great, and Great starts
    // at "Target". A nested graph can then read its own tag from the host when its turn comes.
    EXPECT_EQ(host->tags, (std::map<std::string, std::string>{
                              {"Child", "Grand"}, {"Grand", "Great"}, {"Great", "Target"}}));
    EXPECT_EQ(
        log.matching("We have found a starting point in the descendant of this node (Child), not Target")
            .size(),
        1u);
    EXPECT_EQ(child->definition()->GetStartingPoints().count("Grand"), 1u) << "the child graph is wrapped";
    // Storing a tag also adds a line to the log, so the three tags alone account for three entries
    // before any "begin" is counted.
    ASSERT_GE(host->calls.size(), 4u);
    EXPECT_EQ(host->calls[3], "begin") << "the walk stops at the grandchild graph node and runs it";
}

// Covers two ways a walk ends without running an activity: it reaches a stop join, or an asset
// needed on the way cannot be fetched.
TEST_F(Graphs, WalkEndingsAndFetchFailures) {
    testsupport::LogCapture log;
    // A walk with no activity completes the graph node.
    CountedPointer<IJoinNode> stop(new IJoinNode(IJoinNode::kStop));
    Graph g = graph("G", Node(stop));
    g->Execute();
    EXPECT_EQ(host->calls, (std::vector<std::string>{"begin", "complete"}));

    // A failing fetch on the way: the offline box, the error line, the log-off.
    FakeShell shell;
    FakeDownloadFactory downloads;
    downloads.emptyRefused = true;
    // The refused key is the asset carried by the link below. The walk has to fetch it before
    // going on, so "After" is not reached.
    downloads.refused = {"Proj.Gone"};
    CountedPointer<IJoinNode> link(new IJoinNode(IJoinNode::kLink));
    link->AddAsset(IAssetDescKeySubset("Proj.Gone", KeyAssetFile::kSceneRuntime));
    link->AddFollower(Node(activity("After")));
    host->calls.clear();
    Graph failing = graph("F", Node(link));
    failing->Execute();
    // This has to be an assertion because the first box is read next. Searching backwards from
    // position 0 makes the comparison a test of the prefix, so the end of the text may vary.
    ASSERT_EQ(shell.boxes.size(), 1u);
    // No store downloads here, so the network is not the cause: the activity is said not to be shown.
    EXPECT_EQ(
        shell.boxes[0].rfind("This activity cannot be shown|The activity F cannot start: what it needs is in "
                             "none of the stores Orrindal looks in: none.",
                             0),
        0u)
        << shell.boxes[0];
    EXPECT_EQ(log.matching("Logging off from IActivityGraphDefinition::Execute").size(), 1u);
    // The graph had already begun when the fetch failed. It is logged off and gets no "complete".
    EXPECT_EQ(host->calls, (std::vector<std::string>{"begin", "logoff"}));
}

TEST_F(Graphs, DeferredGraphThatStaysDeferredRunsTheDefaultActivity) {
    testsupport::LogCapture log;
    // Oid 41 is not in `loadable`, so both immediate attempts fail and the stub stays in place.
    Graph g = stub("Later", 41);
    g->Execute();
    EXPECT_EQ(host->loads, (std::vector<unsigned>{41, 41}))
        << "fetching the node's data, then before running it";
    EXPECT_EQ(log.matching("Attempting to execute Later, but bringLocal() failed. Running default activity.")
                  .size(),
              1u);
    EXPECT_EQ(log.matching("Error recovery: Running default activity.").size(), 1u);
    EXPECT_EQ(host->calls, (std::vector<std::string>{"default"}));
    // The error is posted to the queue and arrives when delivered() pumps it, so the argument may
    // be read only after this line.
    EXPECT_EQ(delivered(), (std::vector<std::string>{"ExecuteError"}));
    EXPECT_EQ(std::string(messages.arguments[0].toString()), "Later");
    EXPECT_TRUE(g->isDeferred()) << "a failed load leaves the stub";

    // Loadable: brought local at once, then run.
    host->calls.clear();
    GraphDef real(new IActivityGraphDefinition("AG", "Later", "", 42));
    real->AddStartNode("go", start(Node(activity("Inside"))));
    host->loadable[42] = real;
    Graph h = stub("Later2", 42);
    h->Execute();
    // The node now points at the very object the host returned; the stub was exchanged, not filled
    // in.
    EXPECT_EQ(h->definition().get(), real.get());
    EXPECT_TRUE(log.matching("Trying to execute a deferred activity graph. Bringing Later2").empty())
        << "fetching the node's data brought it local";
    EXPECT_EQ(host->calls[1], "begin");
    GraphDef cached;
    // An immediate load fills the cache as well, so a later request for 42 would not need the
    // host.
    EXPECT_TRUE(IActivityGraphDefinitionFactory::isCached(42, cached));
}

// Follows requests through the factory: ignored for oid 0, joined while a load is in flight,
// answered from the cache, and loaded on the calling thread when neither applies.
TEST_F(Graphs, FactoryRequests) {
    GraphDef real(new IActivityGraphDefinition("AG", "Real", "", 50));
    host->loadable[50] = real;
    GraphDef real2(new IActivityGraphDefinition("AG", "Real2", "", 51));
    host->loadable[51] = real2;
    Graph a = stub("A", 50);
    Graph b = stub("B", 50);
    Graph zero = stub("Z", 0);

    IActivityGraphDefinitionFactory::RequestAsync(0, zero);
    IActivityGraphDefinitionFactory::RequestImmediate(0, zero);
    EXPECT_TRUE(host->made.empty() && host->loads.empty()) << "oid 0 is never requested";

    // Two requests, one item; the item is running (at the gate) when the immediate request waits for it.
    a->bringLocal(false);
    b->bringLocal(false);
    // The second request for 50 joins the item already in flight, so the host is asked to make one
    // item for two nodes.
    EXPECT_EQ(host->made, (std::vector<unsigned>{50}));
    // This holds reliably because the gate is still closed and the item cannot finish.
    EXPECT_TRUE(IActivityGraphDefinitionFactory::isActive(50));
    // A second item for another oid waits behind the first in the one-thread "defer" pool.
    Graph c = stub("C", 51);
    c->bringLocal(false);
    // RequestImmediate blocks until its item is done, so it runs on threads of its own while the
    // test thread stays free to open the gate. Should the gate open before a waiter arrives, the
    // definition is already cached and `loads` stays empty all the same.
    std::thread waiter([&] { IActivityGraphDefinitionFactory::RequestImmediate(51, c); });
    std::thread waiterA([&] { IActivityGraphDefinitionFactory::RequestImmediate(50, a); });
    host->gate.open();
    waiter.join();
    waiterA.join();
    EXPECT_EQ(c->definition().get(), real2.get());
    EXPECT_EQ(a->definition().get(), real.get());
    EXPECT_TRUE(host->loads.empty()) << "the immediate requests waited for the items in flight";
    EXPECT_FALSE(IActivityGraphDefinitionFactory::isActive(50));
    // Each item posts its message after handing its definition over: wait for both.
    EXPECT_TRUE(testsupport::waitFor([&] { return delivered().size() >= 2; }));
    EXPECT_EQ(delivered(), (std::vector<std::string>{"LoadDef", "LoadDef"}));
    // Either item may finish first: a raised item can overtake the one submitted before it.
    std::set<int> oids;
    for (const auto& argument : messages.arguments) {
        // A "LoadDef" message carries a dictionary with the oid and a status. Both items had a
        // definition to hand over, so both must report true.
        auto dict = argument.toVDictionary();
        ASSERT_TRUE(dict);
        oids.insert((*dict)["oid"].toInt32());
        EXPECT_TRUE((*dict)["status"].toBool());
    }
    EXPECT_EQ(oids, (std::set<int>{50, 51}));

    // Cached: given at once, asynchronously too.
    Graph d = stub("D", 50);
    // The node is filled before the asynchronous call returns, so no gate and no waiting are
    // involved.
    IActivityGraphDefinitionFactory::RequestAsync(50, d);
    EXPECT_EQ(d->definition().get(), real.get());

    // Nothing in flight: loads on the calling thread; no message.
    IActivityGraphDefinitionFactory::ClearCachedDeferrals();
    GraphDef cached;
    EXPECT_FALSE(IActivityGraphDefinitionFactory::isCached(50, cached));
    Graph e = stub("E", 50);
    IActivityGraphDefinitionFactory::RequestImmediate(50, e);
    EXPECT_EQ(e->definition().get(), real.get());
    EXPECT_EQ(host->loads, (std::vector<unsigned>{50}));
    // The count is cumulative, so it is still the two messages from the background items: the load
    // on the calling thread posted none.
    EXPECT_TRUE(delivered().size() == 2u);
}

// Works through the rules for adding, removing and merging start points, with the default start
// followed at each step.
TEST_F(Graphs, StartPointMapAndConsume) {
    GraphDef def(new IActivityGraphDefinition());
    EXPECT_EQ(def->nodeType(), "AG");
    auto one = start(Node(activity("one")));
    auto two = start(Node(activity("two")));
    def->AddStartNode("b", one);
    def->AddStartNode("a", two);
    EXPECT_EQ(def->defaultStart(), "b");
    // Two start joins and the activity behind each make four nodes. After "b" is pointed at `two`,
    // both names share one join and its activity, so the rebuilt list has two.
    EXPECT_EQ(def->GetNodeList().size(), 4u);
    def->AddStartNode("b", two);
    EXPECT_EQ(def->GetStartingPoint("b", true).get(), two.get()) << "AddStartNode replaces";
    EXPECT_EQ(def->GetNodeList().size(), 2u) << "the cache was emptied";
    // "b" is already present and stays on `two`, while "c" is new and gets `one`.
    def->AddStartNodeMap({{"b", one}, {"c", one}});
    EXPECT_EQ(def->GetStartingPoint("b", true).get(), two.get()) << "a map never replaces";
    // Removing the default start must not leave its name behind. Of the remaining "a" and "c", "a"
    // takes over.
    def->RemoveStartNode("b");
    EXPECT_EQ(def->defaultStart(), "a");
    EXPECT_EQ(def->GetDefaultStartingPoint().get(), two.get());

    GraphDef loaded(new IActivityGraphDefinition("AG", "Loaded", "d", 9));
    loaded->UserId(4);
    loaded->AddStartNode("c", two);
    loaded->AddStartNode("z", one);
    def->UserId(8);
    // Before the call this definition holds a and c, and the loaded one holds c and z. The name,
    // oid and default come from the loaded one, but the user id 8 and the existing "c" stay; "z"
    // is added, and the source ends up empty.
    def->consume(*loaded);
    EXPECT_EQ(def->name(), "Loaded");
    EXPECT_EQ(def->oid(), 9u);
    EXPECT_EQ(def->UserId(), 8u);
    EXPECT_EQ(def->defaultStart(), "c");
    EXPECT_EQ(def->GetStartingPoint("c", true).get(), one.get()) << "start points already here are kept";
    EXPECT_TRUE(def->GetStartingPoint("z", true));
    EXPECT_TRUE(loaded->GetStartingPoints().empty());
    // Source and target are the same object here, although consume empties its source. What
    // follows asks that the definition can still be cleared properly.
    def->consume(*def);
    def->ClearStartNodes();
    EXPECT_EQ(def->defaultStart(), "");
    EXPECT_TRUE(def->GetNodeList().empty());
}

// Several names, from "Subject" to "AG", lead to the same graph node type, so the created node
// reports "AG" and not the name it was asked for by.
TEST_F(Graphs, RegistrationsCreateTheRightKinds) {
    registerNodeFactories();
    for (const char* name : {"Subject", "Topic", "Lesson", "AG"})
        EXPECT_EQ(AGNodeFactory::Create(name)->type(), "AG") << name;
    EXPECT_EQ(AGNodeFactory::Create("Activity")->type(), "Activity");
    EXPECT_EQ(AGNodeFactory::Create("Decision")->type(), "Decision");
    EXPECT_EQ(AGNodeFactory::Create("stop")->type(), "stop");
    EXPECT_TRUE(AActivityDefinitionFactory::Create("G")->isGraph());
    // The factory tables are static, so they are emptied again to keep this test's registrations
    // from reaching others in the same process.
    AGNodeFactory::ClearFactories();
    AActivityDefinitionFactory::ClearFactories();
    AEvaluationAlgorithmFactory::ClearFactories();
}

} // namespace graphnodetest
