// The collector on 100,000 live objects in one graph (each with a chain link and a cross link, one host root),
// against a breadth-first walk of the same graph held as adjacency vectors, in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Support/BenchRatios.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

constexpr uint32_t kCollectBenchObjects = 100000;

// Object i links to i + 1 and to a pseudo-random earlier object.
std::vector<std::array<uint32_t, 2>> collectBenchEdges() {
    // The generator starts from a fixed number, so both benchmarks get the same graph on every
    // run.
    std::vector<std::array<uint32_t, 2>> edges(kCollectBenchObjects);
    uint32_t state = 12345;
    for (uint32_t i = 0; i < kCollectBenchObjects; ++i) {
        state = state * 1664525u + 1013904223u;
        // The last object has no successor and links back to object 0; object 0 takes itself as
        // its cross link, which also avoids a modulo by zero. Object 2, for example, links to 3
        // and to either 0 or 1.
        edges[i] = {i + 1 < kCollectBenchObjects ? i + 1 : 0, i == 0 ? 0 : state % i};
    }
    return edges;
}

void BM_CollectLiveGraph(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    Interpreter machine;
    JClass cls;
    cls.m_className = UniqueString::Get("bench.Node");
    // Slots 0 and 1 are declared as references to match m_data[0] and m_data[1], which are filled
    // with handles below.
    for (uint32_t slot = 0; slot < 2; ++slot) {
        JField field;
        field.m_type = Interpreter::kReference;
        field.m_slot = slot;
        field.m_fieldName = UniqueString::Get(slot == 0 ? "next" : "other");
        cls.m_fields.push_back(field);
    }
    cls.m_instanceWords = 3;
    const auto edges = collectBenchEdges();
    std::vector<int> handles(kCollectBenchObjects);
    // Handles are all allocated before any link is written, because object i stores the handle of
    // object i + 1, which would not exist yet in a single pass.
    for (uint32_t i = 0; i < kCollectBenchObjects; ++i) {
        handles[i] = machine.AllocHandle();
        machine.m_handles[handles[i]].m_class = &cls;
        machine.m_handles[handles[i]].m_object = new JObject(cls.m_instanceWords);
    }
    for (uint32_t i = 0; i < kCollectBenchObjects; ++i)
        for (int k = 0; k < 2; ++k)
            machine.m_handles[handles[i]].m_object->m_data[k] = uint32_t(handles[edges[i][k]]);
    // Object 0 is the only root registered here. The chain of first links leads from it to all the
    // others, so a collection should free nothing.
    machine.m_registeredRefs.push_back(handles[0]);
    for (auto _ : state) {
        // No iteration allocates anything, so the flag is raised by hand before each Collect.
        machine.m_allocatedSinceCollect = true;
        machine.Collect();
    }
    // Cross links only point backwards, so the last object can be reached only along the whole
    // chain; that makes it the one to check.
    if (machine.m_handles[handles[kCollectBenchObjects - 1]].m_object == nullptr)
        state.SkipWithError("a live object was freed");
    // The class dies before the machine: free the objects first.
    for (int h : handles)
        machine.FreeHandle(h);
}

void BM_CollectAdjacencyWalk(benchmark::State& state) {
    const auto edges = collectBenchEdges();
    std::vector<uint8_t> seen;
    std::vector<uint32_t> queue;
    queue.reserve(kCollectBenchObjects);
    for (auto _ : state) {
        seen.assign(kCollectBenchObjects + 1, 0);
        queue.clear();
        queue.push_back(0);
        seen[0] = 1;
        // The queue grows during the walk, so its size is read again at each step. Cross links
        // lead to objects already seen, so each visit adds just the next one in the chain, and the
        // reserved 100,000 entries are enough.
        for (size_t at = 0; at < queue.size(); ++at)
            for (uint32_t next : edges[queue[at]])
                if (seen[next] == 0) {
                    seen[next] = 1;
                    queue.push_back(next);
                }
        benchmark::DoNotOptimize(queue.data());
    }
    // The queue is never popped, so after the last pass its size is the number of objects reached.
    if (queue.size() != kCollectBenchObjects)
        state.SkipWithError("not every object was reached");
}

} // namespace

BENCHMARK(BM_CollectLiveGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectAdjacencyWalk)->Unit(benchmark::kMillisecond);
const benchratio::Pair collectPair("BM_CollectLiveGraph", "BM_CollectAdjacencyWalk");
