// Importing a routing file of 10,000 activity nodes (a chain, each with its own activity definition and
// information section) with AGIniParser, against reading the same file and parsing it with ConfigFileParser
// alone, which the import does first. The ratio is what building the curriculum adds to reading the INI text.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Routing/AGIniParser.h"
#include "Utils/Config/ConfigFileParser.h"
#include "Utils/Log/AppLog.h"

namespace {

// Generates one routing file and times two readers on it: the full import into a node graph, and
// the plain INI parse into a section map. Both get the path from routingBenchFile, which writes
// the file on its first call, before either timed loop begins. Each iteration reads the file
// afresh and drops its result, so releasing the graph or the map is timed too.
constexpr int kRoutingNodes = 10000;

const std::string& routingBenchFile() {
    // The lambda runs once per process, and the stream inside it is closed before the path is
    // returned, so both benchmarks see the same finished file.
    static const std::string path = [] {
        std::string nameText = benchsupport::tmpDir() + "/routing_bench_XXXXXX";
        char* name = nameText.data();
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << "[Start]\ntype = start\nname = Start\nfollower = A0\n";
        for (int i = 0; i < kRoutingNodes; ++i) {
            const std::string n = std::to_string(i);
            // Node 0 becomes section A0, which points to D0 for its definition and I0 for its
            // information. With Start, the file holds 1 + 3 * 10,000 = 30,001 sections.
            out << "[A" << n << "]\ntype = Activity\nname = Activity " << n << "\nid = " << n
                << "\ndefinition = D" << n << "\nsavePoint = A\ninfo = I" << n << "\n";
            // A9999 ends the chain; a follower there would name A10000, which has no section.
            if (i + 1 < kRoutingNodes)
                out << "follower = A" << i + 1 << "\n";
            out << "[D" << n << "]\nname = Definition " << n << "\naction = scene\nscene = Scene" << n
                << "\nassets = Scene" << n << ", Common\n";
            out << "[I" << n << "]\nname = Info " << n << "\ncategory = Teach\ndifficulty = 2\n";
        }
        return std::string(name);
    }();
    return path;
}

void BM_ImportRoutingFile(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    // The factories are registered ahead of the loop, so the import finds them in place and their
    // setup is not timed.
    registerCriteriaFactories();
    registerActivityDefinitionFactories();
    AGActionLoader::LoadFactories();
    registerNodeFactories();
    const QXString<char> path(routingBenchFile().c_str());
    for (auto _ : state) {
        CountedPointer<AGNode> root = AGIniParser::importIni(path, "Start");
        // A failed import would otherwise be reported as a very fast one.
        if (!root)
            state.SkipWithError("the routing file did not import");
        benchmark::DoNotOptimize(root.get());
    }
}

void BM_ParseRoutingFile(benchmark::State& state) {
    const std::string path = routingBenchFile();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // A new map for each iteration, so every parse fills an empty one instead of meeting the
        // sections of the previous run.
        VSectionMap sections;
        ConfigFileParser(sections).parse(QXString<char>(text.str()));
        benchmark::DoNotOptimize(sections.size());
    }
}

} // namespace

BENCHMARK(BM_ImportRoutingFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRoutingFile)->Unit(benchmark::kMillisecond);
const benchratio::Pair routingImportPair("BM_ImportRoutingFile", "BM_ParseRoutingFile");
