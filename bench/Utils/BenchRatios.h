// Benchmarks paired with their references: the program's main prints, after the run, the time of each
// against its reference's time in the same run.
#pragma once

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

} // namespace benchratio
