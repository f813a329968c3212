#!/usr/bin/env bash
# The test command. Installs what is missing; builds, as unity builds with warnings as errors,
#   build/test    every library and test with AddressSanitizer and UndefinedBehaviorSanitizer,
#   build/tsan    the tests of libraries with thread code with ThreadSanitizer,
#   build/fuzz    the fuzz targets with clang and libFuzzer, and there too the benchmarks and the application
#                 (compiled, not run: a compile check that needs no fourth build of every library);
# checks the layers; runs the ThreadSanitizer tests, the fuzz targets (seed corpora replayed first, then fuzzing
# in parallel within one fixed time budget) and every test through CTest, whose summary closes the output.
# Prints the time of each phase and ccache's hit rate. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

declare -a phase_names=() phase_times=()
phase_start=$(date +%s)
phase() { # ends the running phase under the given name
  local now
  now=$(date +%s)
  phase_names+=("$1")
  phase_times+=("$((now - phase_start))")
  phase_start=$now
}

bash tools/setup.sh
phase "set-up"

jobs=$(nproc)
status=0
if command -v ccache >/dev/null; then ccache --zero-stats >/dev/null; fi
common=(-G Ninja -DORRINDAL_UNITY=ON -DORRINDAL_WERROR=ON)
# The sanitizer trees keep line tables only (-g1): enough for the sanitizers' stack traces, and much cheaper to
# compile and link than full debug information.
lines=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)

# Build everything first, so that a compile error stops the run before any test.
cmake -S . -B build/test "${common[@]}" "${lines[@]}" -DCMAKE_BUILD_TYPE=Debug -DORRINDAL_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
phase "build: sanitizers"
cmake -S . -B build/tsan "${common[@]}" "${lines[@]}" -DCMAKE_BUILD_TYPE=Debug -DORRINDAL_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target threaded_tests
phase "build: thread sanitizer"
# The fuzz tree too keeps line tables only: its reports need file and line, not variables.
fuzz_lines=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG")
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz "${common[@]}" "${fuzz_lines[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORRINDAL_BUILD_TESTS=OFF -DORRINDAL_BUILD_FUZZ=ON \
  -DORRINDAL_BUILD_BENCH=ON >/dev/null
cmake --build build/fuzz -j "$jobs"
phase "build: fuzz, benchmarks, application"
if command -v ccache >/dev/null; then
  ccache --print-stats | awk '
    /^(direct_cache_hit|preprocessed_cache_hit)\t/ { hit += $2 }
    /^(cache_miss)\t/ { miss += $2 }
    END { total = hit + miss; printf "ccache: %d of %d compilations hit (%.0f%%)\n", hit, total, total ? 100 * hit / total : 0 }'
fi

# Includes across layers (tools/check_layers.py, docs/layout.md).
/usr/bin/python3 tools/check_layers.py build/test || status=1

# The tests of libraries with thread code once more under ThreadSanitizer.
echo "ThreadSanitizer tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 900 || status=1
phase "tests: thread sanitizer"

# Fuzzing (tools/fuzz.sh): the seed corpora replayed, then every target in parallel within a fixed budget.
bash tools/fuzz.sh build/fuzz "${ORRINDAL_FUZZ_BUDGET:-120}" "$jobs" || status=1
phase "fuzzing"

# Every test, through CTest (each test executable runs as a few shards in parallel).
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600 || status=1
phase "tests"

for i in "${!phase_names[@]}"; do
  printf 'phase %-30s %5ss\n' "${phase_names[$i]}" "${phase_times[$i]}"
done
if [ "$status" -ne 0 ]; then
  echo "FAILED: see the output above (layer check, ThreadSanitizer, fuzzing or CTest)"
fi
exit "$status"
