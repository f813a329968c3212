// Listing every node of a 100,000-node graph definition (a chain of links and activities with side branches
// that rejoin it, so most nodes are reached twice): the definition's node list, built anew each iteration,
// against a plain depth-first walk over the same nodes with an explicit stack and a std::unordered_set of
// visited addresses.
#include <benchmark/benchmark.h>

#include <unordered_set>
#include <vector>

#include "Support/BenchRatios.h"

#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"

namespace {

constexpr int kGraphListNodes = 100000;

struct GraphListFixture {
    GraphListFixture() : definition(new IActivityGraphDefinition("AG", "bench", "", 0)) {
        CountedPointer<IJoinNode> start(new IJoinNode(IJoinNode::kStart));
        CountedPointer<AGNode> last(start);
        int made = 1;
        while (made < kGraphListNodes) {
            // A decision with two results: the next chain node, and a side activity leading to it too.
            CountedPointer<IDecisionNode> decision(new IDecisionNode());
            CountedPointer<AGNode> next(new IJoinNode(IJoinNode::kLink));
            CountedPointer<AGNode> side(new IActivity());
            side->AddFollower(next);
            CountedPointer<AEvaluationAlgorithm> rules(new IAGAdHocAlgorithm());
            for (const auto& to : {side, next})
                rules->AddResultSet(CountedPointer<ResultSet>(
                    new ResultSet(nullptr, CountedPointer<IAGDecisionResult>(new IAGDecisionResult(to)), 0)));
            decision->Algorithm(rules);
            last->AddFollower(CountedPointer<AGNode>(decision));
            last = next;
            made += 3;
        }
        definition->AddStartNode("s", start);
    }
    CountedPointer<IActivityGraphDefinition> definition;
};

GraphListFixture& graphListFixture() {
    static GraphListFixture* fixture = new GraphListFixture();
    return *fixture;
}

void BM_GraphDefinitionNodeList(benchmark::State& state) {
    auto& definition = *graphListFixture().definition;
    for (auto _ : state) {
        definition.clearCache();
        benchmark::DoNotOptimize(definition.GetNodeList().size());
    }
}

void BM_UnorderedSetDepthFirst(benchmark::State& state) {
    auto& definition = *graphListFixture().definition;
    for (auto _ : state) {
        std::list<CountedPointer<AGNode>> list;
        std::unordered_set<const AGNode*> seen;
        std::vector<CountedPointer<AGNode>> stack;
        for (const auto& [name, start] : definition.GetStartingPoints())
            stack.emplace_back(start);
        while (!stack.empty()) {
            CountedPointer<AGNode> node = std::move(stack.back());
            stack.pop_back();
            if (!seen.insert(node.get()).second)
                continue;
            list.push_back(node);
            AGNode::NodeList followers;
            node->GetFollowers(followers);
            for (auto it = followers.rbegin(); it != followers.rend(); ++it)
                stack.push_back(*it);
        }
        benchmark::DoNotOptimize(list.size());
    }
}

} // namespace

BENCHMARK(BM_GraphDefinitionNodeList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSetDepthFirst)->Unit(benchmark::kMillisecond);
const benchratio::Pair graphListPair("BM_GraphDefinitionNodeList", "BM_UnorderedSetDepthFirst");
