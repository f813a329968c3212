// Ten typical activity values computed 100,000 times with IActivityValue::CalculateValue (which compiles each
// expression on first use and keeps the tree), against evaluating the same ten trees compiled beforehand, as
// CalculateValue does, under the store's lock. What separates the two is the cost of the kept tree's lookup
// and of the result and failure handling.
#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Data/IActivityValue.h"

namespace {

constexpr int64_t kValueRounds = 100000;

const char* const kTypicalValues[] = {
    "{Score} + 1",
    "#sum({Scores})",
    "{Tries} * 2",
    "#cnt({Scores})",
    "ifelse({Score} > 80, 'A', 'B')",
    "{Level} & '-' & {Tries}",
    "#round(#avg({Scores}))",
    "#max({Scores})",
    "({Score} >= 80) && ({Tries} < 3)",
    "#interval(0, 1, 30)",
};

CountedPointer<AGData> makeValueStore() {
    CountedPointer<AGData> data(new AGData(5));
    for (const char* name : {"Score", "Scores", "Tries", "Level"})
        data->AddAlias(name, CountedPointer<IDataLocation>(
                                 new IDataLocation("Lesson", name, IDataLocation::kKnowledgeBase)));
    data->setData("Lesson", "Score", IVariant(85));
    data->setData("Lesson", "Scores", IVariant(IVariant::VArray{IVariant(70), IVariant(85), IVariant(92)}));
    data->setData("Lesson", "Tries", IVariant(2));
    data->setData("Lesson", "Level", IVariant("B"));
    return data;
}

void BM_CalculateValue(benchmark::State& state) {
    CountedPointer<AGData> data = makeValueStore();
    std::vector<CountedPointer<IActivityValue>> values;
    for (const char* text : kTypicalValues)
        values.emplace_back(new IActivityValue("v", text));
    bool ok = true;
    for (auto _ : state) {
        for (const auto& value : values) {
            IVariant result;
            ok = value->CalculateValue(*data, result) && ok;
            benchmark::DoNotOptimize(result);
        }
    }
    if (!ok)
        state.SkipWithError("a value failed");
}

void BM_PrecompiledTrees(benchmark::State& state) {
    CountedPointer<AGData> data = makeValueStore();
    std::vector<CountedPointer<IAGDecisionCriteria>> trees;
    for (const char* text : kTypicalValues)
        trees.push_back(CriteriaParser(text, true).criteria());
    for (auto _ : state) {
        for (const auto& tree : trees) {
            IVariant result;
            QX::MutexLock hold(data->mutex());
            result = tree->Evaluate(*data);
            benchmark::DoNotOptimize(result);
        }
    }
}

} // namespace

BENCHMARK(BM_CalculateValue)->Iterations(kValueRounds);
BENCHMARK(BM_PrecompiledTrees)->Iterations(kValueRounds);
const benchratio::Pair valuePair("BM_CalculateValue/iterations:100000",
                                 "BM_PrecompiledTrees/iterations:100000");
