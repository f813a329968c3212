// Benchmarks paired with their references: the shared main of every bench program (BenchMain.cpp) prints,
// after the run, the time of each against its reference's time in the same run, then any report a bench file
// registered.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchratio {

inline std::vector<std::pair<std::string, std::string>>& pairs() {
    static std::vector<std::pair<std::string, std::string>> list;
    return list;
}

// At namespace scope: `const benchratio::Pair pair("BM_Mine", "BM_Reference");`
struct Pair {
    Pair(const char* benchmark, const char* reference) { pairs().emplace_back(benchmark, reference); }
};

// The time per iteration of every benchmark that ran, by name, in the unit the console shows.
using Times = std::map<std::string, double>;
using ReportFn = void (*)(const Times& times);

inline std::vector<ReportFn>& reports() {
    static std::vector<ReportFn> list;
    return list;
}

// At namespace scope: `const benchratio::Report report(&printMine);` prints more after the ratios.
struct Report {
    explicit Report(ReportFn print) { reports().push_back(print); }
};

// What a skipped benchmark's error text starts with.
inline constexpr const char* kSkipped = "skipped: ";

// Skips a benchmark that cannot run here for a reason outside the code (a reference client that is not
// installed): it reports no time and no ratio, is named with `why` after the run, and does not fail the
// program as a failed set-up does. `State` is benchmark::State.
template <class State> void skip(State& state, const std::string& why) {
    state.SkipWithError((kSkipped + why).c_str());
}

} // namespace benchratio
