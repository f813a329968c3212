/*
 * Checks the registries that create nodes, criteria, actions and definitions by name, and the
 * per-thread map that gives streamed nodes small integer keys and finds them again by key. The
 * fixture clears and refills the registries before its tests, because they are static and shared
 * with the other tests of the program. Keys hold as long as the outermost ThreadFixupMapGuard on
 * the thread lives, so the tests open a guard before they enter or look up nodes. Further tests
 * cover a node's fields and stream form, the release of a very long chain, and the refusal to find
 * a supervisor without a lookup.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/AGNode.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

namespace agnodetest {

using namespace modeltest;
using Node = CountedPointer<AGNode>;

Node makeChainNode(const char* name) {
    Node node(new ChainNode());
    node->SetName(name);
    return node;
}

class NodeRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the kinds registered here: a graph test that ran before may have registered the graph's.
        AGNodeFactory::ClearFactories();
        AActivityDefinitionFactory::ClearFactories();
        // This is the one node kind the fixture registers, which lets the tests treat names such
        // as "trans" as unknown.
        AGNodeFactory::RegisterFactory(new ChainNodeFactory());
        registerCriteriaFactories();
        registerActivityDefinitionFactories();
        AGActionLoader::LoadFactories();
    }
    // Neither the node kinds nor the keys entered here may reach a later test, so both static
    // stores are emptied.
    void TearDown() override {
        AGNodeFactory::ClearFactories();
        AGNodeFactory::CleanupFixupMaps();
    }
};

TEST_F(NodeRegistry, RegisteredNamesCreateTheirClassesAndOthersThrow) {
    for (const char* name : {"unary", "binary", "trinary", "default", "string", "script", "array", "dict",
                             "subscript", "intrinsic", "group"})
        EXPECT_EQ(IAGDecisionCriteriaFactory::Create(name)->typeName(), name);
    // "script" is in both lists: criteria and actions have separate registries, so one name can
    // stand for a class in each.
    for (const char* name : {"null", "scene", "script", "tool", "event"})
        EXPECT_EQ(AAGActionFactory::Create(name)->typeName(), name);
    // The stream type is a plain character pointer; the std::string makes this a comparison of
    // text, not of addresses.
    EXPECT_EQ(AActivityDefinitionFactory::Create("A")->streamtype(), std::string("A"));
    EXPECT_EQ(AGNodeFactory::Create("chain")->type(), "chain");

    // Lookup is exact. "Chain" differs from the registered "chain" in case alone and is refused,
    // and the empty name gives a message that starts with the space before "is".
    for (const char* name : {"trans", "undefined", "Chain", "value", ""}) {
        try {
            AGNodeFactory::Create(name);
            ADD_FAILURE() << name;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kInvalidArgument);
            EXPECT_EQ(e.message(), std::string(name) + " is not a registered factory!");
        }
    }
    EXPECT_THROW(AActivityDefinitionFactory::Create("G"), IException);
}

TEST_F(NodeRegistry, ReRegistrationReplaces) {
    // A second factory under "chain" whose nodes say which factory made them by their type name.
    class RenamingFactory : public AGNodeFactory {
    public:
        CountedPointer<AGNode> Create() const override {
            Node node(new ChainNode());
            // The node's name tells the two factories apart: nodes from the fixture's factory have
            // an empty name, these have "second".
            node->SetName("second");
            return node;
        }
        const char* type() const override { return "chain"; }
    };
    EXPECT_EQ(AGNodeFactory::Create("chain")->name(), "");
    AGNodeFactory::RegisterFactory(new RenamingFactory());
    EXPECT_EQ(AGNodeFactory::Create("chain")->name(), "second");
    // Registering null neither throws nor removes the entry for "chain", so the last real factory
    // still answers.
    AGNodeFactory::RegisterFactory(nullptr);
    EXPECT_EQ(AGNodeFactory::Create("chain")->name(), "second");
}

// A key is the node's place in the order of first entry, counted from 1. Here b gets 1, a gets 2
// inside the inner guard, b entered again keeps 1, and c gets 3.
TEST_F(NodeRegistry, KeysRunPerThreadAndRestartAfterTheOutermostGuard) {
    Node a = makeChainNode("a"), b = makeChainNode("b"), c = makeChainNode("c");
    {
        ThreadFixupMapGuard outer;
        EXPECT_EQ(AGNodeFactory::AddNode(b), 1u);
        {
            ThreadFixupMapGuard inner;
            EXPECT_EQ(AGNodeFactory::AddNode(a), 2u);
        }
        EXPECT_EQ(AGNodeFactory::AddNode(b), 1u) << "the inner guard does not clean";
        EXPECT_EQ(AGNodeFactory::AddNode(c), 3u);
        // PutNode looks up the key of a node already entered; it does not hand out a new one.
        EXPECT_EQ(AGNodeFactory::PutNode(a), 2u);
        // Key 0 is reserved for the null node in both directions and takes no place in the map, so
        // real nodes start at 1.
        EXPECT_EQ(AGNodeFactory::AddNode(Node()), 0u);
        EXPECT_EQ(AGNodeFactory::PutNode(Node()), 0u);
        Node got;
        AGNodeFactory::GetNode(3, got);
        EXPECT_EQ(got.get(), c.get());
        // The pointer still holds c at this point, so the check proves that key 0 overwrites it
        // with null.
        AGNodeFactory::GetNode(0, got);
        EXPECT_FALSE(got);
        // Looking up an unknown key leaves an empty entry behind, so the map's size is not a count
        // of nodes: keys 1, 2, 3 and 9 make 4.
        AGNodeFactory::GetNode(9, got);
        EXPECT_FALSE(got) << "a key never entered";
        EXPECT_EQ(AGNodeFactory::GetThreadFixupMap().size(), 4u) << "three nodes and the empty entry for 9";
    }
    ThreadFixupMapGuard again;
    // The end of the outermost guard emptied the map, so numbering starts over and c, which had
    // key 3, now gets 1.
    EXPECT_EQ(AGNodeFactory::AddNode(c), 1u);
    EXPECT_EQ(AGNodeFactory::GetThreadFixupMap().size(), 1u);
}

// Each thread expects exactly the keys 1 to 200 in every round. If the threads shared one map, an
// entry made by another thread would take a number and break the sequence.
TEST_F(NodeRegistry, ThreadsStreamingAtOnceNeverShareKeys) {
    constexpr int kThreads = 4;
    constexpr int kNodes = 200;
    // The nodes are built before the threads start, one list per thread, so that no two threads
    // enter the same node.
    std::vector<std::vector<Node>> nodes(kThreads);
    for (auto& list : nodes)
        for (int i = 0; i < kNodes; ++i)
            list.push_back(makeChainNode("n"));
    // Elements are int because std::vector<bool> packs its values into bits, and threads writing
    // neighbouring bits would race. Separate int elements can be written at the same time.
    std::vector<int> ok(kThreads, 0);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing t; the rest is captured by
    // reference and must outlive the threads, which the joins below ensure.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            bool good = true;
            for (int round = 0; round < 3; ++round) {
                ThreadFixupMapGuard guard;
                for (int i = 0; i < kNodes; ++i)
                    good = good && AGNodeFactory::AddNode(nodes[t][i]) == unsigned(i + 1);
                for (int i = 0; i < kNodes; ++i) {
                    Node got;
                    AGNodeFactory::GetNode(unsigned(i + 1), got);
                    good = good && got.get() == nodes[t][i].get();
                }
            }
            ok[t] = good ? 1 : 0;
        });
    // The results may be read only after the joins, which make each thread's write to its own
    // element visible here.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(ok[t]) << t;
}

TEST_F(NodeRegistry, PutNodeOfANodeNeverEnteredIsAnEmergency) {
    testsupport::LogCapture log;
    Node stray = makeChainNode("stray");
    // The id and the name are set because the emergency text must contain both, so that the node
    // can be found in the database.
    stray->SetNodeId(77);
    ThreadFixupMapGuard guard;
    // Another node is entered first, so the map is not empty and the failure comes from the stray
    // node alone.
    AGNodeFactory::AddNode(makeChainNode("entered"));
    try {
        AGNodeFactory::PutNode(stray);
        ADD_FAILURE();
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kCurriculumData);
        EXPECT_EQ(e.message(), "AGNodeFactory::PutNode failed! Possible DB corruption.");
    }
    const auto lines = log.matching("IMMEDIATE ACTION REQUIRED");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, AppLog::kEmergency);
    EXPECT_EQ(lines[0].text,
              "Supervisor: From (AGNodeFactory::PutNode): IMMEDIATE ACTION REQUIRED. AGNode with oid = 77 "
              "and name = 'stray' not put in list of child nodes, but found in followers some "
              "how!\nPOSSIBLE DATABASE CORRUPTION.");
}

TEST_F(NodeRegistry, NodeFieldsAndTheirStreamForm) {
    Node node = makeChainNode("");
    // An unnamed node uses its type, "chain", as its asset group name; once it has a name, the
    // name is used instead.
    EXPECT_EQ(node->assetGroupName(), "chain");
    node->SetName("Count");
    node->SetNodeId(12);
    node->UserId(4);
    EXPECT_EQ(node->assetGroupName(), "Count");
    EXPECT_FALSE(node->isJoin() || node->isDecision() || node->isActivity() || node->isGraphNode());

    ChainNode copy;
    copy = static_cast<const ChainNode&>(*node);
    EXPECT_EQ(copy.name(), "Count");
    EXPECT_EQ(copy.NodeId(), 12u);
    EXPECT_EQ(copy.UserId(), 4u);
    // Forgetting ids acts on the copy alone; the original keeps 12, which the stream check below
    // relies on.
    copy.forgetOids();
    EXPECT_EQ(copy.NodeId(), 0u);

    node->AddValue("v", "1");
    // The direction is named from the request's side: streamIn puts the node's content into the
    // request and streamOut takes it out. The reader must follow the writer's order, first the
    // node itself and then its content.
    supervisortest::throughRequest([&](Request& r) { r << node, node->streamIn(r); },
                                   [&](Request& r) {
                                       Node back;
                                       r >> back;
                                       ASSERT_TRUE(back);
                                       back->streamOut(r);
                                       EXPECT_EQ(back->type(), "chain");
                                       EXPECT_EQ(back->name(), "Count");
                                       EXPECT_EQ(back->NodeId(), 12u);
                                       MAssetAware::ValueMap values;
                                       back->getValues(values);
                                       EXPECT_EQ(values.count("v"), 1u);
                                   });
}

TEST(NodeRelease, ALongChainIsReleasedWithoutDeepRecursion) {
    // Other nodes may still be alive, so the test compares against this starting count and not
    // against zero.
    const long before = ChainNode::live().load();
    {
        Node head = makeChainNode("0");
        // The raw pointer stays valid because each node is held by the one before it, and the
        // first by head. Dropping head therefore releases all 100000 nodes, which would overflow
        // the stack if each release were nested in the one before.
        AGNode* tail = head.get();
        for (int i = 1; i < 100000; ++i) {
            Node next = makeChainNode("n");
            tail->AddFollower(next);
            tail = next.get();
        }
        EXPECT_EQ(ChainNode::live().load() - before, 100000);
    }
    EXPECT_EQ(ChainNode::live().load(), before);
}

TEST(SupervisorHost, WithoutALookupEveryCallIsRefused) {
    // Each entry point gets its own pass and its own try block, because the exception from the
    // first would skip the second.
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0)
                ASupervisorHost::loggedIn();
            else
                ASupervisorHost::forUser(3);
            ADD_FAILURE();
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kSupervisorInstance);
        }
    }
    // The lookup is installed only now, after the refusals that depend on its absence. It records
    // the user ids it is asked for, here 3.
    ScopedHost host;
    EXPECT_EQ(ASupervisorHost::forUser(3).get(), host.host.get());
    EXPECT_EQ(host.users, std::vector<unsigned>{3});
}

} // namespace agnodetest
