// One routing step of the learner's Supervisor in a generated curriculum of 1,000 activities (a subject of 10
// topics of 100 activities; before every activity a decision on the learner's data; null actions): from
// completing the current activity until the next one has begun. Cold: each step's part of the first walk over
// a freshly loaded curriculum; warm: the same steps once the curriculum has been walked. Both are reported as
// fractions of the 16.7 ms frame budget of a 60 Hz frame (targets: below 0.25 cold, below 0.02 warm).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <list>
#include <string>

#include "Support/BenchRatios.h"

#include "Net/Wire/Request.h"
#include "NetClient/ICachedObject.h"
#include "Res/Assets/KeyedRawData.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Routing/AGIniParser.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/IThreadMessage.h"

namespace {

constexpr int kTopics = 10;
constexpr int kActivitiesPerTopic = 100;
constexpr unsigned kBenchLearner = 42;
constexpr double kFrameBudgetNs = 16.7e6;

const std::string& curriculumFile() {
    static const std::string path = [] {
        char name[] = "/tmp/routing_step_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << "[Entry]\ntype = start\nname = Main\nfollower = Course\n\n";
        out << "[Course]\ntype = Subject\nname = Course\ndefinition = Course.def\n\n";
        out << "[Course.def]\nname = Course\nstartPoints = Course.start\ndefault = First\n\n";
        out << "[Course.start]\ntype = start\nname = First\nfollower = T0\n\n";
        for (int t = 0; t < kTopics; ++t) {
            const std::string topic = "T" + std::to_string(t);
            out << "[" << topic << "]\ntype = Topic\nname = " << topic << "\ndefinition = " << topic
                << ".def\n";
            if (t + 1 < kTopics)
                out << "follower = T" << t + 1 << "\n";
            out << "\n[" << topic << ".def]\nname = " << topic << "\nstartPoints = " << topic
                << ".start\ndefault = First\n\n";
            out << "[" << topic << ".start]\ntype = start\nname = First\nfollower = " << topic << ".d0\n\n";
            for (int a = 0; a < kActivitiesPerTopic; ++a) {
                const std::string id = topic + "." + std::to_string(a);
                out << "[" << topic << ".d" << a << "]\ntype = Decision\nname = d" << a << "\nrules = " << id
                    << ".hi " << id << ".lo\naliases = level:Learner.level@\n\n";
                out << "[" << id << ".hi]\ntype = criteria\ncriteria = {level} > " << a % 7
                    << "\nfollower = " << topic << ".a" << a << "\n\n";
                out << "[" << id << ".lo]\ntype = criteria\ncriteria = default\nfollower = " << topic << ".a"
                    << a << "\n\n";
                out << "[" << topic << ".a" << a << "]\ntype = Activity\nname = a" << a
                    << "\ndefinition = " << topic << ".a" << a << ".def\n";
                if (a + 1 < kActivitiesPerTopic)
                    out << "follower = " << topic << ".d" << a + 1 << "\n";
                out << "\n[" << topic << ".a" << a << ".def]\nname = a" << a
                    << "\naction = null\nnull = none\n"
                    << "autoDone = false\n\n";
            }
        }
        return std::string(name);
    }();
    return path;
}

// Keeps the learner's data in memory: loads nothing, saves nowhere.
class MemoryObject : public ICachedObject {
public:
    CountedPointer<VDictionary> load(unsigned int, bool) override {
        return CountedPointer<VDictionary>(new VDictionary);
    }
    void save(unsigned int, const QXString<char>&, const IVariant&) override {}
    void commit(bool) override {}
    static ICachedObject* make(const AuthToken&, const QXString<char>&, const char*) {
        return new MemoryObject;
    }
};

class BenchSession : public superengine::Session {
public:
    std::optional<AuthToken> token() override { return AuthToken(kBenchLearner, "bench"); }
};

ByteString& entryPointBytes() {
    static ByteString bytes = [] {
        CSupervisor::createFactories();
        CountedPointer<AGNode> entry = AGIniParser::importIni(curriculumFile().c_str(), "Entry");
        Request out("I", "c");
        IAGStreamRequest::streamIn(out, entry);
        out.makeHeaderFinal(false);
        MemStorage packed(true);
        {
            GzipStorage gz(packed, 6);
            gz.Write(out.buffer().m_buffer.data(), static_cast<unsigned>(out.buffer().m_buffer.size()));
            gz.Close();
        }
        return packed.m_buffer;
    }();
    return bytes;
}

unsigned int benchEntryPoints(unsigned int, std::list<KeyedRawData>& out) {
    out.emplace_back();
    out.back().set(entryPointBytes(), RawDataValidator(1, 0, 1), OidSet());
    return CSuperCache::Loaded;
}

// A freshly loaded learner whose first activity has begun.
CountedPointer<CSupervisor> freshLearner() {
    static BenchSession session;
    superengine::Session::install(&session);
    ICachedObject::install(&MemoryObject::make);
    CSupervisor::installEntryPointSource(&benchEntryPoints);
    CSupervisor::installEngine();
    CSupervisor::releaseInstance(kBenchLearner);
    CountedPointer<CSupervisor> s = CSupervisor::instance(kBenchLearner);
    s->Load();
    s->GetData()->setData("Learner", "level", IVariant(4));
    s->NI_RunFirstActivity();
    IThreadMessage::ProcessQueue();
    return s;
}

void BM_RoutingStepCold(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    entryPointBytes();
    CountedPointer<CSupervisor> s;
    int steps = 0;
    for (auto _ : state) {
        if (steps % (kTopics * kActivitiesPerTopic) == 0) {
            state.PauseTiming();
            s = nullptr;
            s = freshLearner();
            state.ResumeTiming();
        }
        ++steps;
        s->CompleteCurrentActivity(true);
    }
    s = nullptr;
    CSupervisor::releaseInstance(kBenchLearner);
}

void BM_RoutingStepWarm(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    entryPointBytes();
    CountedPointer<CSupervisor> s = freshLearner();
    for (int i = 0; i < kTopics * kActivitiesPerTopic; ++i) // one whole walk first
        s->CompleteCurrentActivity(true);
    for (auto _ : state)
        s->CompleteCurrentActivity(true);
    s = nullptr;
    CSupervisor::releaseInstance(kBenchLearner);
}

void printRoutingBudget(const benchratio::Times& times) {
    const struct {
        const char* name;
        double target;
    } rows[] = {{"BM_RoutingStepCold", 0.25}, {"BM_RoutingStepWarm", 0.02}};
    for (const auto& row : rows) {
        auto it = times.find(row.name);
        if (it != times.end())
            std::printf("%s: %.4g ns per step, %.5f of the 16.7 ms frame budget (target: below %.2f)\n",
                        row.name, it->second, it->second / kFrameBudgetNs, row.target);
    }
}

BENCHMARK(BM_RoutingStepCold);
BENCHMARK(BM_RoutingStepWarm);
const benchratio::Pair routingPair("BM_RoutingStepCold", "BM_RoutingStepWarm");
const benchratio::Report routingReport(&printRoutingBudget);

} // namespace
