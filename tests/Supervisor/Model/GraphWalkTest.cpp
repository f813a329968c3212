/*
 * Builds activity graphs by hand and checks the order in which a definition lists their nodes and
 * how often a visitor reaches them. One graph is small, with a decision, a shared node, a cycle
 * and a nested graph; the other is a chain of 100,000 nodes. Nodes are linked through followers
 * and hung under a definition by named start nodes. The definition then returns its lists, or
 * takes a visitor together with a set of visited objects that the caller owns.
 */
#include <gtest/gtest.h>

#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Supervisor/Model/ModelTestSupport.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"

namespace graphwalktest {

using namespace modeltest;
using Node = CountedPointer<AGNode>;
using GraphDef = CountedPointer<IActivityGraphDefinition>;

Node walkLink(const char* name) {
    CountedPointer<IJoinNode> made(new IJoinNode(IJoinNode::kLink));
    made->SetName(name);
    return Node(made);
}

std::vector<std::string> walkNames(const AGNode::NodeList& list) {
    std::vector<std::string> names;
    for (const auto& node : list)
        names.push_back(std::string(node->name()));
    return names;
}

// Counts visits per object; stops descending after `limit` join nodes when set.
struct CountingVisitor : ASupervisorVisitor {
    // Asset descriptions are passed without being counted, so the totals cover nodes and
    // definitions only.
    bool VisitAssetDesc(IAssetDesc*) override { return true; }
    bool VisitJoinNode(IJoinNode* node) override {
        ++visits[node];
        // The short circuit leaves joins at 0 while no limit is set. With limit = 1 the first join
        // raises joins to 1, and 1 >= 1 marks the walk as done.
        if (limit && ++joins >= limit)
            markDone();
        return keepGoing();
    }
    bool VisitActivity(IActivity* node) override {
        ++visits[node];
        return keepGoing();
    }
    bool VisitActivityGraph(IActivityGraph* node) override {
        ++visits[node];
        return keepGoing();
    }
    bool VisitActivityGraphDefinition(IActivityGraphDefinition* def) override {
        ++visits[def];
        return keepGoing();
    }
    // Keyed by address, so nodes with equal names stay apart. Look an object up through the same
    // pointer type its visit method takes, because void* drops the type and another base could
    // have another address.
    std::map<void*, int> visits;
    long joins = 0;
    long limit = 0;
};

TEST(GraphWalks, DepthFirstOrderWithNestedGraphsSharedNodesAndCycles) {
    ScopedHost scope;
    // a -> b -> d, a's second follower is not possible on a link, so a decision branches: dec -> (b, c, b).
    Node a = walkLink("a"), b = walkLink("b"), c = walkLink("c"), d = walkLink("d");
    CountedPointer<IDecisionNode> dec(new IDecisionNode());
    dec->SetName("dec");
    CountedPointer<AEvaluationAlgorithm> rules(new IAGAdHocAlgorithm());
    // Three result sets but only two distinct targets: b is named twice and must still be listed
    // once.
    for (const Node& to : {b, c, b})
        rules->AddResultSet(CountedPointer<ResultSet>(
            new ResultSet(CountedPointer<IAGDecisionCriteria>(new IAGDefaultCriteria()),
                          CountedPointer<IAGDecisionResult>(new IAGDecisionResult(to)), 1)));
    dec->Algorithm(rules);
    a->AddFollower(Node(dec));
    b->AddFollower(d);
    c->AddFollower(d);
    // From here a, dec, b and d keep one another referenced in a ring, which counted pointers
    // cannot release by themselves.
    d->AddFollower(a); // a cycle back to the start

    // A nested graph node after c's branch: its definition's nodes are listed, not followed from here.
    CountedPointer<IActivityGraph> nested(new IActivityGraph());
    nested->SetName("nested");
    GraphDef inner(new IActivityGraphDefinition("AG", "inner", "", 0));
    CountedPointer<IJoinNode> innerStart(new IJoinNode(IJoinNode::kStart));
    innerStart->SetName("innerStart");
    innerStart->AddFollower(walkLink("innerLink"));
    inner->AddStartNode("s", innerStart);
    nested->definition(inner);
    CountedPointer<IJoinNode> top(new IJoinNode(IJoinNode::kStart));
    top->SetName("top");
    top->AddFollower(a);
    CountedPointer<IJoinNode> second(new IJoinNode(IJoinNode::kStart));
    second->SetName("second");
    second->AddFollower(Node(nested));

    GraphDef def(new IActivityGraphDefinition("AG", "outer", "", 0));
    def->AddStartNode("1", top);
    def->AddStartNode("2", second);
    // The first branch is finished before the second: dec leads to b, then d, whose follower a is
    // already listed. Then comes c, whose follower d is listed too, and only then the second start
    // node.
    EXPECT_EQ(walkNames(def->GetNodeList()),
              (std::vector<std::string>{"top", "a", "dec", "b", "d", "c", "second", "nested", "innerStart",
                                        "innerLink"}));
    // The child list stops at the nested graph node, so innerStart and innerLink are absent here.
    EXPECT_EQ(walkNames(def->GetChildNodeList()),
              (std::vector<std::string>{"top", "a", "dec", "b", "d", "c", "second", "nested"}));
    // The activities are copied into a NodeList because walkNames takes only that type. A graph
    // node counts as an activity, while joins and decisions do not.
    EXPECT_EQ(
        walkNames(AGNode::NodeList(def->GetChildActivityList().begin(), def->GetChildActivityList().end())),
        (std::vector<std::string>{"nested"}));

    // The visitor reaches each part once; markDone stops the descent.
    CountingVisitor visitor;
    std::set<void*> visited;
    def->Accept(&visitor, visited);
    for (const auto& [object, count] : visitor.visits)
        EXPECT_EQ(count, 1);
    // The loop above would also pass on an empty map, so this proves that the walk entered the
    // nested definition.
    EXPECT_EQ(visitor.visits.count(inner.get()), 1u);
    CountingVisitor stopper;
    stopper.limit = 1;
    std::set<void*> again;
    def->Accept(&stopper, again);
    EXPECT_EQ(stopper.visits.count(inner.get()), 0u) << "after markDone no nested definition is entered";
    // The definition is visited before its first join, so it is counted even though the walk stops
    // there.
    EXPECT_EQ(stopper.visits.count(def.get()), 1u);

    // Break the cycle so the nodes can go.
    d->RemoveFollowers();
}

TEST(GraphWalks, HundredThousandNodeChainIsListedVisitedAndReleased) {
    ScopedHost scope;
    constexpr int kLength = 100000;
    GraphDef def(new IActivityGraphDefinition("AG", "long", "", 0));
    {
        // start and last end with this block, so afterwards the test reaches the chain only
        // through def.
        CountedPointer<IJoinNode> start(new IJoinNode(IJoinNode::kStart));
        Node last(start);
        for (int i = 0; i < kLength; ++i) {
            // Even i gives an activity and odd i a link, hence 50,000 of each.
            Node next = (i % 2) ? walkLink("l") : Node(new IActivity());
            last->AddFollower(next);
            last = next;
        }
        def->AddStartNode("s", start);
    }
    EXPECT_EQ(def->GetNodeList().size(), static_cast<size_t>(kLength + 1));
    EXPECT_EQ(def->GetActivityList().size(), static_cast<size_t>(kLength / 2));
    CountingVisitor visitor;
    std::set<void*> visited;
    def->Accept(&visitor, visited);
    // 100,000 chain nodes, the start node and the definition itself make 100,002 distinct objects.
    EXPECT_EQ(visitor.visits.size(), static_cast<size_t>(kLength + 2));
    def = nullptr; // released without deep recursion
}

} // namespace graphwalktest
