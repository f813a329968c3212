// One next-activity pre-fetch of the path evaluator on the generated 1,000-activity curriculum (scene
// actions) with 1 MB of learner data and every asset present: from the request until "ActivityReady" is
// delivered on this (the main) thread. Reference: one copy of the same learner data (`AGData::Clone`), which
// every run makes. Target: within 3x of the reference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "Support/BenchRatios.h"

#include "Res/Packs/IAssetDownload.h"
#include "Supervisor/BenchCurriculum.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Predict/IEvaluator.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"

namespace {

// Every asset is present: each download is complete before it is asked for.
class PresentDownload : public IAssetDownload {
public:
    void Download(int) override {}
    bool isDownloaded() const override { return true; }
    bool isError() const override { return false; }
    bool isShuttingDown() const override { return false; }
    void Abort(bool) override {}
    void WaitForLowPriorityCompletion(int) override {}
};

class PresentDownloads : public IAssetDownloadFactory {
protected:
    CountedPointer<IAssetDownload> makeProjectDownload(const QXString<char>&, const QXString<char>&, bool,
                                                       const QXString<char>&) override {
        return CountedPointer<IAssetDownload>(new PresentDownload);
    }
    CountedPointer<IAssetDownload> makeLooseDownload(const std::list<CountedPointer<IAssetDesc>>&,
                                                     const QXString<char>&) override {
        return nullptr;
    }
    CountedPointer<IAssetDownload> makeEmptyDownload() override {
        return CountedPointer<IAssetDownload>(new PresentDownload);
    }
};

// Counts the "ActivityReady" messages the frames deliver.
class ReadyCounter : public AMThreadMessageHandler {
public:
    ReadyCounter() : m_ready(UniqueString::Get("ActivityReady")) {
        IThreadMessage::GetQueue()->Register(this, nullptr);
    }
    ~ReadyCounter() override { IThreadMessage::GetQueue()->Unregister(this, nullptr); }
    void HandleThreadMessage(const CountedPointer<IThreadMessage>& m) override {
        if (m->messageName() == m_ready)
            ++count;
        else if (m->messageName() == m_progress)
            ++progress;
    }
    long count = 0;
    long progress = 0;

private:
    const QXString<char>* m_ready;
    const QXString<char>* m_progress = UniqueString::Get("DownloadProgress");
};

// The learner of the scene curriculum with 1 MB of knowledge-base data, at the first activity (its scene is
// not run: the stack is made directly).
CountedPointer<CSupervisor> bigLearner() {
    CountedPointer<CSupervisor> s = benchcurriculum::freshLearner(benchcurriculum::Actions::Scenes);
    s->completeAllActivities();
    IThreadMessage::ProcessQueue();
    for (const char* name : {"Course", "T0", "a0"}) {
        for (const auto& node : s->GetSchedule()->definition()->GetNodeList()) {
            if (node->name() == name) {
                CountedPointer<AActivity> activity;
                activity = dynamic_cast<AActivity*>(node.get());
                s->BeginNewActivity(activity);
                break;
            }
        }
    }
    const QXString<char> value(std::string(1000, 'x').c_str());
    for (int i = 0; i < 1024; ++i)
        s->GetData()->setData("Bulk", ("k" + std::to_string(i)).c_str(), IVariant(value));
    return s;
}

void BM_PreFetchNextActivity(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    PresentDownloads downloads;
    IAssetDownloadFactory::install(&downloads);
    CountedPointer<CSupervisor> s = bigLearner();
    CountedPointer<superengine::IEvaluator> evaluator = s->GetEvaluator();
    if (!s->GetCurrentActivity()) {
        state.SkipWithError("no current activity");
        return;
    }
    ReadyCounter ready;
    for (auto _ : state) {
        const long before = ready.count;
        evaluator->PreFetchNextActivity(true);
        // Frames come round while the worker runs; the main thread does not spin against it.
        for (;;) {
            IThreadMessage::ProcessQueue();
            if (ready.count != before)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    // Progress messages per run: one per download waited for, and the last.
    state.counters["progress"] =
        benchmark::Counter(static_cast<double>(ready.progress), benchmark::Counter::kAvgIterations);
    evaluator = nullptr;
    s = nullptr;
    CSupervisor::releaseInstance(benchcurriculum::kBenchLearner);
    IAssetDownloadFactory::install(nullptr);
}

void BM_CloneLearnerData(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    CountedPointer<CSupervisor> s = bigLearner();
    CountedPointer<AGData> data = s->GetData();
    for (auto _ : state)
        benchmark::DoNotOptimize(data->Clone());
    data = nullptr;
    s = nullptr;
    CSupervisor::releaseInstance(benchcurriculum::kBenchLearner);
}

BENCHMARK(BM_PreFetchNextActivity)->UseRealTime();
BENCHMARK(BM_CloneLearnerData)->UseRealTime();
const benchratio::Pair preFetchPair("BM_PreFetchNextActivity/real_time", "BM_CloneLearnerData/real_time");

} // namespace
