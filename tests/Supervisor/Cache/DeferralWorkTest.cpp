/*
 * Exercises DeferralWork, the item that replaces a graph's deferred definition with the one the
 * server holds, and the waits of callers that need it. A factory request gets its host from the
 * installed lookup, the host makes the item, a worker runs it, and the item fetches through
 * CSuperCache, sets the definition and posts a LoadDef message. Tests hold the server's answer at
 * a gate to catch a load halfway and drain the message queue themselves. Lookup, proxy, requests
 * and cached definitions are process-wide, so the fixture installs and clears them around each
 * test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "NetClient/AdminTestSupport.h"
#include "NetClient/NetworkShutdown.h"
#include "Res/Client/IResSuper.h"
#include "Supervisor/Cache/CSuperCache.h"
#include "Supervisor/Cache/DeferralWork.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "TestSupport/PolicyTestSupport.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Values/VDictionary.h"

namespace deferralworktest {

using GraphDef = CountedPointer<IActivityGraphDefinition>;
using Graph = CountedPointer<IActivityGraph>;

// The gzip form of a graph node whose definition is named `name`.
ByteString storedDefinitionForDeferral(const char* name) {
    GraphDef def(new IActivityGraphDefinition("Lesson", name, "", 0));
    CountedPointer<IJoinNode> go(new IJoinNode(IJoinNode::kStart));
    go->SetName("go");
    go->AddFollower(CountedPointer<AGNode>(new IJoinNode(IJoinNode::kStop)));
    def->AddStartNode(go);
    Graph graph(new IActivityGraph());
    graph->definition(def);
    return modeltest::gzippedMessageOf(CountedPointer<AGNode>(graph));
}

// Makes the deferral items of the factory: real ones for `graph`, or (with `placeholders`) items without a
// graph, which end at once and leave the request pending, so that a test can run its own item.
class DeferralHost : public modeltest::FakeHost {
public:
    CountedPointer<ADeferralWork> MakeDeferralWork(unsigned, unsigned oid) override {
        std::lock_guard<std::mutex> hold(mutex);
        const auto own = graphs.find(oid);
        CountedPointer<DeferralWork> made(new DeferralWork(oid, placeholders          ? Graph()
                                                                : own != graphs.end() ? own->second
                                                                                      : graph));
        items.push_back(made);
        return CountedPointer<ADeferralWork>(made);
    }
    // The load a caller makes itself, as the engine does: through the cache.
    bool LoadDeferred(unsigned user, unsigned oid, GraphDef& definition, bool fromNetwork) override {
        return CSuperCache::LoadDeferred(user, oid, definition, fromNetwork);
    }
    std::mutex mutex;
    Graph graph;
    std::map<unsigned, Graph> graphs; // a graph of its own for an oid
    bool placeholders = false;
    std::vector<CountedPointer<DeferralWork>> items;
};

// Every user id gets the same host, so a test reaches the items made for any request through one
// member. Construction installs the lookup and destruction takes it out again.
class DeferralLookup : public ASupervisorHost::Lookup {
public:
    DeferralLookup() : host(new DeferralHost()) { ASupervisorHost::installLookup(this); }
    ~DeferralLookup() override { ASupervisorHost::installLookup(nullptr); }
    CountedPointer<ASupervisorHost> forUser(unsigned) override {
        return CountedPointer<ASupervisorHost>(host);
    }
    CountedPointer<ASupervisorHost> loggedIn() override { return CountedPointer<ASupervisorHost>(host); }
    CountedPointer<DeferralHost> host;
};

// Turns a LoadDef message into text such as "900 ok" or "901 failed" and ignores other messages.
// The list has no lock; posted() processes the queue on the thread that then reads it.
class LoadDefMessages : public AMThreadMessageHandler {
public:
    void HandleThreadMessage(const CountedPointer<IThreadMessage>& message) override {
        if (std::string(*message->messageName()) != "LoadDef")
            return;
        CountedPointer<VDictionary> argument;
        message->argument().to(argument);
        seen.push_back(std::to_string((*argument)["oid"].toInt32()) +
                       (((*argument)["status"]).toBool() ? " ok" : " failed"));
    }
    std::vector<std::string> seen;
};

class Deferral : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerCriteriaFactories();
        registerActivityDefinitionFactories();
        AGActionLoader::LoadFactories();
        registerNodeFactories();
    }
    void SetUp() override {
        nettest::shutDownNetwork();
        NetApp::resetSettings();
        NetApp::init();
        // With pack files off, a definition is fetched by the getAGDefn call that the tests
        // answer.
        NetApp::sm_usePackFiles = false;
        proxy.useSpecificEndpoint(server.endpoint());
        CSuperCache::useSupervisorClient(&proxy);
        IThreadMessage::GetQueue()->Register(&messages, UniqueString::Get("Super"));
    }
    void TearDown() override {
        // Loads are cleared while the proxy and the handler are still in place, and messages
        // already posted are delivered before the handler, a member of the fixture, is
        // unregistered. Detaching the proxy earlier could leave a running load without its client.
        IActivityGraphDefinitionFactory::ClearCachedDeferrals();
        IThreadMessage::ProcessQueue();
        IThreadMessage::GetQueue()->Unregister(&messages, UniqueString::Get("Super"));
        CSuperCache::useSupervisorClient(nullptr);
        nettest::shutDownNetwork();
        NetApp::resetSettings();
    }
    // The stub differs from the server's definition in its name and its deferred flag, so a
    // replacement is easy to see. User id 7 is given to the graph, not to the definition; the
    // first test expects it on the definition that arrives.
    static Graph stub(unsigned oid) {
        Graph graph(new IActivityGraph());
        graph->SetName("Stub");
        graph->UserId(7);
        GraphDef def(new IActivityGraphDefinition("Lesson", "Stub", "", oid));
        def->setDeferred(true);
        graph->definition(def);
        return graph;
    }
    void deliver(const char* name) {
        const ByteString payload = storedDefinitionForDeferral(name);
        server.answerWith("getAGDefn", [payload](Request& reply) {
            reply << false << true << payload << 0u << 1u << std::set<unsigned int>{};
        });
    }
    std::vector<std::string> posted() {
        IThreadMessage::ProcessQueue();
        return messages.seen;
    }
    // Polls every 2 ms and gives up after 60 s, so a load that hangs ends as a failed check
    // instead of a hung test. The condition is tried before the clock, so one that already holds
    // returns at once.
    static bool waitFor(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    DeferralLookup lookup;
    admintest::SecurityServer server;
    ISupervisor proxy;
    LoadDefMessages messages;
};

TEST_F(Deferral, HeldAtAGateTheItemRunsLoadsAndWakesEveryWaiter) {
    const ByteString payload = storedDefinitionForDeferral("Fetched");
    // Shared with the answer, so that an early return leaves it alive until the answer gives up waiting.
    auto gate = std::make_shared<policytest::Gate>();
    server.answerWith("getAGDefn", [gate, payload](Request& reply) {
        EXPECT_TRUE(gate->pass());
        reply << false << true << payload << 0u << 1u << std::set<unsigned int>{};
    });
    Graph graph = stub(900);
    // Set before the request, since the host hands this graph to the item while RequestAsync is
    // still running; that is also why the number of items can be checked right after it.
    lookup.host->graph = graph;
    IActivityGraphDefinitionFactory::RequestAsync(900, graph);
    ASSERT_EQ(lookup.host->items.size(), 1u);
    CountedPointer<DeferralWork> item = lookup.host->items.front();
    ASSERT_TRUE(waitFor([&] { return item->workState() == DeferralWork::kWorkRunning; }))
        << "queued (1) until a worker takes it, then running (2)";
    EXPECT_EQ(item->state(), ADeferralWork::kRunning);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            // A waiter may get here before or after the load ends. Three wake-ups are due either
            // way, as a wait on a finished item returns at once.
            item->Wait();
            ++woken;
        });
    gate->open();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(item->workState(), DeferralWork::kWorkLoaded);
    EXPECT_EQ(item->state(), ADeferralWork::kDone);
    ASSERT_TRUE(graph->definition());
    EXPECT_EQ(graph->definition()->name(), "Fetched");
    EXPECT_FALSE(graph->definition()->isDeferred());
    EXPECT_EQ(graph->definition()->UserId(), 7u);
    EXPECT_EQ(posted(), (std::vector<std::string>{"900 ok"}));
    item->Wait(); // a late waiter returns at once
    GraphDef cached;
    EXPECT_TRUE(IActivityGraphDefinitionFactory::isCached(900, cached));
    // Pointers are compared: the graph and the cache share one definition object rather than two
    // equal ones.
    EXPECT_EQ(cached.get(), graph->definition().get());
}

// One learner's log-off clears the deferred loads (the "defer" policy stopped, queued items unrun) while the
// next learner waits for a load queued behind a running one: the wait ends, and the definition is loaded by
// the waiter itself.
TEST_F(Deferral, AWaiterForALoadDroppedByTheClearingLoadsItItself) {
    const ByteString payload = storedDefinitionForDeferral("Fetched");
    auto gate = std::make_shared<policytest::Gate>();
    server.answerWith("getAGDefn", [gate, payload](Request& reply) {
        EXPECT_TRUE(gate->pass());
        reply << false << true << payload << 0u << 1u << std::set<unsigned int>{};
    });
    Graph running = stub(903), queued = stub(904);
    lookup.host->graphs = {{903, running}, {904, queued}};
    IActivityGraphDefinitionFactory::RequestAsync(903, running);
    ASSERT_TRUE(gate->awaitArrivals(1)) << "the first load runs and waits at the server";
    IActivityGraphDefinitionFactory::RequestAsync(904, queued);
    ASSERT_EQ(lookup.host->items.size(), 2u);
    CountedPointer<DeferralWork> dropped = lookup.host->items.back();
    // While the first load is stuck at the gate the second stays in the queue; the rest of the
    // test depends on that.
    EXPECT_EQ(dropped->workState(), DeferralWork::kWorkQueued);

    // Shared with the thread, which may be detached below and could then outlive this function.
    auto waited = std::make_shared<std::promise<void>>();
    std::future<void> waitEnded = waited->get_future();
    std::thread waiter([waited, queued] {
        IActivityGraphDefinitionFactory::RequestImmediate(904, queued);
        waited->set_value();
    });
    // Held by the request table, the policy's queue, the host and this test; the waiter takes two more.
    ASSERT_TRUE(waitFor([&] { return dropped->refCount() >= 6; })) << "the waiter waits for the queued load";
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy("defer");
    // Clearing runs on a thread of its own because it may block on the load held at the gate, and
    // the test must stay free to open that gate.
    std::thread clearing([] { IActivityGraphDefinitionFactory::ClearCachedDeferrals(); });
    // The gate opens after the policy has begun to stop. Opened earlier, the worker could finish
    // 903 and take 904 from the queue, and nothing would be dropped.
    ASSERT_TRUE(waitFor([&] { return policy->stopping(); }));
    policy = nullptr;
    gate->open();
    clearing.join();
    // A join has no time limit, so the future is tried first. On a timeout the thread is detached,
    // since destroying a joinable std::thread ends the program.
    const bool ended = waitEnded.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the waiter still waits for a load that never runs";
    if (!ended) {
        waiter.detach();
        return;
    }
    waiter.join();
    // The item itself stays cancelled; the definition checked next comes from the waiter's own
    // load through the host.
    EXPECT_EQ(dropped->state(), ADeferralWork::kCancelled);
    ASSERT_TRUE(queued->definition());
    EXPECT_FALSE(queued->definition()->isDeferred());
    EXPECT_EQ(queued->definition()->name(), "Fetched");
    EXPECT_FALSE(running->definition()->isDeferred()) << "the running load finished";
}

// Each row runs one item directly on the test's thread. The placeholders matter because the item
// the factory makes could otherwise load the definition first; here it just leaves the request
// registered.
TEST_F(Deferral, EndingsOfOneItem) {
    lookup.host->placeholders = true;
    struct Case {
        const char* name;
        bool pending;      // a request for the oid is registered
        bool loadedBefore; // the graph has its definition before the item starts
        bool cached;       // the definition is in the factory's cache
        bool serverHasIt;
        bool withGraph;
        int32_t state;
        // A message goes out just for a registered request with a graph: a skipped item then posts
        // "901 failed", while a load served after the request was cleared posts nothing.
        std::vector<std::string> posted;
    } cases[] = {
        {"loads", true, false, false, true, true, DeferralWork::kWorkLoaded, {"901 ok"}},
        {"server has nothing", true, false, false, false, true, DeferralWork::kWorkFailed, {"901 failed"}},
        {"definition arrived before",
         true,
         true,
         false,
         true,
         true,
         DeferralWork::kWorkSkipped,
         {"901 failed"}},
        {"request cleared, definition cached", false, false, true, true, true, DeferralWork::kWorkLoaded, {}},
        {"request cleared, nothing cached", false, false, false, true, true, DeferralWork::kWorkSkipped, {}},
        {"no graph", true, false, false, true, false, DeferralWork::kWorkFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share oid 901, so requests and cached definitions of the previous row have to
        // go first.
        IActivityGraphDefinitionFactory::ClearCachedDeferrals();
        messages.seen.clear();
        if (c.serverHasIt)
            deliver("Fetched");
        else
            server.answerWith("getAGDefn", [](Request& reply) { reply << false << false; });
        Graph graph = stub(901);
        if (c.pending) {
            IActivityGraphDefinitionFactory::RequestAsync(901, graph);
            ASSERT_TRUE(IActivityGraphDefinitionFactory::isActive(901));
        }
        GraphDef other(new IActivityGraphDefinition("Lesson", "Other", "", 901));
        if (c.loadedBefore)
            graph->definition(other);
        if (c.cached)
            IActivityGraphDefinitionFactory::cacheIt(901, other);
        DeferralWork item(901, c.withGraph ? graph : Graph());
        EXPECT_EQ(item.workState(), DeferralWork::kWorkQueued);
        item.start();
        EXPECT_EQ(item.workState(), c.state);
        // Waiting must also return for failed and skipped items; a row that hangs here has an
        // ending that wakes nobody.
        item.Wait();
        EXPECT_EQ(posted(), c.posted);
        if (c.state == DeferralWork::kWorkLoaded) {
            EXPECT_FALSE(graph->definition()->isDeferred());
        }
        if (c.state == DeferralWork::kWorkFailed && c.withGraph) {
            EXPECT_TRUE(graph->definition()->isDeferred()) << "a failed load leaves the graph deferred";
        }
        // The check is limited to rows with a request and a graph, because an item without a graph
        // leaves the request pending.
        EXPECT_FALSE(IActivityGraphDefinitionFactory::isActive(901) && c.pending && c.withGraph)
            << "a finished load is no longer pending";
    }
}

// Eight items for the same oid and graph race each other; the placeholder made by RequestAsync
// leaves the request registered for them.
TEST_F(Deferral, EightLoadersSetTheDefinitionOnce) {
    lookup.host->placeholders = true;
    deliver("Shared");
    Graph graph = stub(902);
    IActivityGraphDefinitionFactory::RequestAsync(902, graph);
    std::vector<CountedPointer<DeferralWork>> items;
    for (int i = 0; i < 8; ++i)
        items.emplace_back(new DeferralWork(902, graph));
    std::latch ready(8);
    std::vector<std::thread> threads;
    for (auto& item : items)
        threads.emplace_back([&ready, item] {
            ready.arrive_and_wait();
            item->start();
        });
    for (auto& t : threads)
        t.join();
    int loaded = 0;
    for (auto& item : items) {
        const int32_t state = item->workState();
        // Which items load and which find the definition already set depends on timing, so both
        // endings are allowed, but at least one load is required.
        EXPECT_TRUE(state == DeferralWork::kWorkLoaded || state == DeferralWork::kWorkSkipped) << state;
        loaded += state == DeferralWork::kWorkLoaded;
    }
    EXPECT_GE(loaded, 1);
    GraphDef cached;
    ASSERT_TRUE(IActivityGraphDefinitionFactory::isCached(902, cached));
    EXPECT_EQ(graph->definition().get(), cached.get()) << "every loader ends with the one cached definition";
    EXPECT_EQ(cached->name(), "Shared");
}

} // namespace deferralworktest
