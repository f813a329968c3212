// A decision rule compiled once and evaluated a million times, against hand-written C++ that reads the same
// values through the same aliases and store and combines them with IVariant::compare as the rule does. The
// rule has no operator precedence, so ({Tries} < 3 || {Level} = 'A') means ((Tries < 3) || Level) = 'A'.
#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Data/AGData.h"

namespace {

constexpr int64_t kEvaluations = 1000000;

CountedPointer<AGData> makeStore() {
    CountedPointer<AGData> data(new AGData(5));
    for (const char* name : {"Score", "Tries", "Level"})
        data->AddAlias(name, CountedPointer<IDataLocation>(
                                 new IDataLocation("Lesson", name, IDataLocation::kKnowledgeBase)));
    data->setData("Lesson", "Score", IVariant(85));
    data->setData("Lesson", "Tries", IVariant(2));
    data->setData("Lesson", "Level", IVariant("B"));
    return data;
}

void BM_CriteriaRule(benchmark::State& state) {
    CountedPointer<AGData> data = makeStore();
    CountedPointer<IAGDecisionCriteria> rule =
        CriteriaParser("({Score} >= 80) && ({Tries} < 3 || {Level} = 'A')", true).criteria();
    bool result = false;
    for (auto _ : state) {
        QX::MutexLock hold(data->mutex()); // as a rule's evaluation holds it
        result = rule->Evaluate(*data).toBool();
        benchmark::DoNotOptimize(result);
    }
    if (result)
        state.SkipWithError("the rule should be false");
}

IVariant read(AGData& data, const char* alias) {
    const CountedPointer<IDataLocation> location = data.GetAlias(alias);
    return location ? IVariant(location->GetData(data)) : IVariant();
}

void BM_HandWrittenRule(benchmark::State& state) {
    CountedPointer<AGData> data = makeStore();
    const IVariant eighty(80), three(3), a("A");
    bool result = false;
    for (auto _ : state) {
        QX::MutexLock hold(data->mutex());
        const IVariant score = read(*data, "Score");
        const IVariant tries = read(*data, "Tries");
        const IVariant level = read(*data, "Level");
        const bool either = tries.compare(three) < 0 || level.toBool();
        result = score.compare(eighty) >= 0 && IVariant(either).compare(a) == 0;
        benchmark::DoNotOptimize(result);
    }
    if (result)
        state.SkipWithError("the rule should be false");
}

} // namespace

BENCHMARK(BM_CriteriaRule)->Iterations(kEvaluations);
BENCHMARK(BM_HandWrittenRule)->Iterations(kEvaluations);
const benchratio::Pair rulePair("BM_CriteriaRule/iterations:1000000",
                                "BM_HandWrittenRule/iterations:1000000");
