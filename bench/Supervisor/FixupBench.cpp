// Numbering 100,000 nodes and 100,000 definitions within one streaming operation: each object is entered
// through the per-thread fixup maps (node key and node map, definition key and definition map), then asked
// for its key again as a follower reference is, all under one outermost guard that cleans the maps at the
// end. The reference numbers the same objects with a std::unordered_map from address to key.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "Support/BenchRatios.h"

#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/AGNode.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"

namespace {

// Times two ways of giving objects a number and finding it again, over one shared set of nodes and
// definitions. Both benchmarks make the same three passes: number the nodes, number the
// definitions, then look up the nodes a second time. Each iteration starts with empty maps and
// clears them within the timed part, so the cost of cleaning up counts on both sides. The summed
// keys are there only to keep the compiler from dropping the work.
constexpr int kFixupObjects = 100000;

// The least that makes AGNode concrete: no followers, no traversal and nothing to execute, so the
// node adds no graph work to the numbering.
class BenchFixupNode : public AGNode {
public:
    BenchFixupNode() : AGNode("bench") {}
    void RemoveFollowers() override {}
    CountedPointer<AGNode> Clone() override { return CountedPointer<AGNode>(new BenchFixupNode()); }
    void GetFollowers(NodeList&) const override {}
    CountedPointer<AGNode> Traverse(const CountedPointer<AGNode>&, bool, bool&) override { return nullptr; }
    CountedPointer<AGNode> Predict(const CountedPointer<AGNode>&, AGData&, IAssetPrediction&) override {
        return nullptr;
    }
    void Execute() override {}
    bool canTraverse() const override { return false; }
};

struct FixupObjects {
    FixupObjects() {
        for (int i = 0; i < kFixupObjects; ++i) {
            nodes.emplace_back(new BenchFixupNode());
            definitions.emplace_back(new IActivityDefinition());
        }
    }
    std::vector<CountedPointer<AGNode>> nodes;
    std::vector<CountedPointer<AActivityDefinition>> definitions;
};

// Built on first use and then shared. Both benchmarks call it before their timed loop, so creating
// the objects is not measured.
FixupObjects& fixupObjects() {
    static FixupObjects objects;
    return objects;
}

void BM_FixupMapNumbering(benchmark::State& state) {
    FixupObjects& objects = fixupObjects();
    for (auto _ : state) {
        // Declared inside the loop so that its destructor runs in every iteration; moved outside,
        // later iterations would find the objects already numbered.
        ThreadFixupMapGuard guard;
        uint64_t sum = 0;
        for (const auto& node : objects.nodes)
            sum += AGNodeFactory::AddNode(node);
        for (const auto& definition : objects.definitions) {
            const uint32_t key = AActivityDefinitionFactory::sm_fixup.getFixupMapKey(definition.get());
            AActivityDefinitionFactory::sm_fixup.addToFixupMap(key, definition);
            sum += key;
        }
        // The nodes were entered by the first pass, so this one measures finding existing keys.
        for (const auto& node : objects.nodes)
            sum += AGNodeFactory::PutNode(node);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_UnorderedMapNumbering(benchmark::State& state) {
    FixupObjects& objects = fixupObjects();
    for (auto _ : state) {
        std::unordered_map<const void*, uint32_t> nodeKeys;
        std::unordered_map<const void*, uint32_t> definitionKeys;
        std::unordered_map<uint32_t, CountedPointer<AGNode>> nodeMap;
        std::unordered_map<uint32_t, CountedPointer<AActivityDefinition>> definitionMap;
        // Needs 64 bits: keys 1 to 100,000 add up to 5,000,050,000, already too much for 32 bits,
        // and the three passes together reach 15,000,150,000.
        uint64_t sum = 0;
        for (const auto& node : objects.nodes) {
            // The size is read before the insertion, so the first node gets 1 and the second 2. An
            // address already present would keep its entry, and the old key would be returned.
            const uint32_t key = nodeKeys.emplace(node.get(), uint32_t(nodeKeys.size() + 1)).first->second;
            nodeMap.emplace(key, node);
            sum += key;
        }
        for (const auto& definition : objects.definitions) {
            const uint32_t key =
                definitionKeys.emplace(definition.get(), uint32_t(definitionKeys.size() + 1)).first->second;
            definitionMap.emplace(key, definition);
            sum += key;
        }
        for (const auto& node : objects.nodes) {
            // The result of find is used unchecked, which holds because the first pass entered
            // every node of this same vector.
            const uint32_t key = nodeKeys.find(node.get())->second;
            sum += nodeMap.count(key) ? key : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(BM_FixupMapNumbering)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapNumbering)->Unit(benchmark::kMillisecond);
// These must match the reported benchmark names, which carry no suffix here because neither
// registration sets iterations or real time.
const benchratio::Pair fixupPair("BM_FixupMapNumbering", "BM_UnorderedMapNumbering");
