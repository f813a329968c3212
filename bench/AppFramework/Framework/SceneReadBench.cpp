// Reading a scene file of 5,000 group nodes from memory into a scene graph (its deletion not timed), against
// decoding the same bytes from MemStorage without creating nodes (header tables, shared tables, then every
// node entry's fields read into locals).
#include <map>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "Support/BenchRatios.h"
#include "Utils/Storage/MemStorage.h"

namespace {

// Measures what building nodes adds to the plain decoding of a scene file. sceneBytes builds a
// tree of groups once, writes it to memory and keeps the bytes, which both benchmarks then read
// from the start on each iteration. The decoder repeats the file's field order by hand, so a
// change to the written format must be made here too.
constexpr int kBranches = 50;
constexpr int kLeavesPerBranch = 99; // 50 branches + 4,950 leaves = 5,000 nodes

ISceneGraphFactory& factory() {
    static ISceneGraphFactory instance; // registers the node classes
    return instance;
}

const ByteString& sceneBytes() {
    static const ByteString bytes = [] {
        // Called only for its effect: the classes must be registered before the graph is used.
        factory();
        ISceneGraph graph("Bench");
        graph.SetProject(UniqueString::Get("Bench"));
        auto* contents = new MGroup("Contents");
        contents->SetMaxChildren(10000);
        graph.InsertChild(contents, -1);
        graph.SetContentNode(contents);
        for (int b = 0; b < kBranches; ++b) {
            auto* branch = new MGroup(("Branch" + std::to_string(b)).c_str());
            branch->SetMaxChildren(10000);
            contents->InsertChild(branch, -1);
            for (int l = 0; l < kLeavesPerBranch; ++l) {
                auto* leaf = new MGroup(("Leaf" + std::to_string(l)).c_str());
                leaf->SetGLocation(float(l), float(b));
                branch->InsertChild(leaf, -1);
            }
        }
        contents->RegisterWithFileBase(&graph);
        MemStorage out(true);
        graph.Write(out);
        graph.IOFinished();
        // Returns a copy of the buffer, as the storage itself ends with this lambda.
        return out.m_buffer;
    }();
    return bytes;
}

void BM_ReadScene5000(benchmark::State& state) {
    const ByteString& bytes = sceneBytes();
    for (auto _ : state) {
        // On the heap so that it can be deleted while the clock is paused. Its construction and
        // IOFinished do count as reading.
        auto* graph = new ISceneGraph("Bench");
        MemStorage in(bytes, false);
        graph->Read(graph, in);
        graph->IOFinished();
        benchmark::DoNotOptimize(graph->GetResourceMap().size());
        // Deleting the graph is not part of reading it.
        state.PauseTiming();
        delete graph;
        state.ResumeTiming();
    }
}

// The same decoding with no node made: every field read into locals.
void decodeGroupRecord(Storage& in, uint64_t& sum) {
    // Each read moves the storage forward, so types and order must match the file exactly; one
    // wrong width would shift all that follows.
    uint16_t word, stored;
    in >> word >> stored;
    int32_t variables;
    in >> variables;
    std::map<QXString<char>, IVariant> members;
    in >> members;
    uint8_t flags;
    in >> flags;
    // The two floats are present only when this bit is set; reading them regardless would consume
    // the count that comes next.
    if (flags & 2) {
        float x, y;
        in >> x >> y;
        // The sums only give the values a use, so that the reads are not optimised away. They are
        // not checked against anything.
        sum += uint64_t(x + y);
    }
    int32_t count;
    in >> count;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t type;
        uint32_t id;
        in >> type >> id;
        sum += id;
    }
    int32_t maxChildren;
    in >> maxChildren;
    sum += word + stored + uint64_t(variables) + uint64_t(maxChildren);
}

void BM_DecodeSceneBytes(benchmark::State& state) {
    const ByteString& bytes = sceneBytes();
    for (auto _ : state) {
        MemStorage in(bytes, false);
        KeyAssetFile file(in, 0, KeyAssetFile::kFileBase);
        uint64_t sum = 0;
        uint32_t nextID, fonts, styles, refs, files, ownID, nameID, nodes;
        QXString<char> cache, project;
        file >> nextID >> cache >> project >> fonts >> styles >> refs >> files >> ownID >> nameID;
        // One group record stands between the header and the node count, and is not included in
        // that count.
        decodeGroupRecord(file, sum);
        file >> nodes;
        for (uint32_t i = 0; i < nodes; ++i) {
            uint8_t type;
            uint32_t id, name;
            file >> type >> id >> name;
            sum += type + id + name;
            // Every entry can be decoded as a group because sceneBytes puts nothing but MGroup
            // nodes in the tree. Another node class there would need its own decoding.
            decodeGroupRecord(file, sum);
        }
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(BM_ReadScene5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSceneBytes)->Unit(benchmark::kMicrosecond);
const benchratio::Pair sceneReadPair("BM_ReadScene5000", "BM_DecodeSceneBytes");
