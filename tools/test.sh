#!/usr/bin/env bash
# The test command. Installs what is missing; builds, as unity builds with warnings as errors,
#   build/test    with clang, every library instrumented with AddressSanitizer, UndefinedBehaviorSanitizer and
#                 libFuzzer's coverage, and over them every test, the fuzz targets and the application;
#   build/tsan    the tests of libraries with thread code with ThreadSanitizer;
# checks the layers; runs the ThreadSanitizer tests, the fuzz targets (seed corpora replayed first, then fuzzing
# in parallel within one fixed time budget) and every test through CTest, whose summary closes the output; the
# tests run in a temporary folder of their own, which they must leave empty.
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
declare -a failed=() # the steps that failed, named again at the end, where CI's excerpt of the output is
fail() { status=1; failed+=("$1"); }
started=$(mktemp) # findings newer than this file are this run's
if command -v ccache >/dev/null; then ccache --zero-stats >/dev/null; fi
# lld links the many test and fuzz programs several times faster than the default linker.
common=(-G Ninja -DORRINDAL_UNITY=ON -DORRINDAL_WERROR=ON -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)

# Build everything first, so that a compile error stops the run before any test. One clang tree instruments every
# library once for AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage: the tests and the fuzz
# targets link the same libraries (libFuzzer's main only in the fuzz targets), and the application too. The
# benchmarks are built and run only in the README's Release tree: on a fresh two-core machine this run must stay
# well inside its time. The libraries at -O1 keep assertions on and the tests and fuzzing quick; the test code
# itself at -O0 compiles three times faster; line tables only (-gline-tables-only) are enough for the sanitizers'
# reports.
opt=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only"
     -DORRINDAL_TEST_OPT=-O0)
CC=clang-14 CXX=clang++-14 cmake -S . -B build/test "${common[@]}" "${opt[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORRINDAL_BUILD_FUZZ=ON -DORRINDAL_BUILD_BENCH=OFF >/dev/null
cmake --build build/test -j "$jobs"
phase "build: sanitizers and fuzzing"
# The ThreadSanitizer tree keeps line tables only (-g1) as well.
lines=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
cmake -S . -B build/tsan "${common[@]}" "${lines[@]}" -DCMAKE_BUILD_TYPE=Debug -DORRINDAL_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target threaded_tests
phase "build: thread sanitizer"
if command -v ccache >/dev/null; then
  ccache --print-stats | awk '
    /^(direct_cache_hit|preprocessed_cache_hit)\t/ { hit += $2 }
    /^(cache_miss)\t/ { miss += $2 }
    END { total = hit + miss; printf "ccache: %d of %d compilations hit (%.0f%%)\n", hit, total, total ? 100 * hit / total : 0 }'
fi

# Includes across layers (tools/check_layers.py, docs/layout.md).
/usr/bin/python3 tools/check_layers.py build/test || fail "layer check"
# Every setting src/ reads has a row in docs/settings.md, and every row is still read.
/usr/bin/python3 tools/check_settings.py || fail "settings check"

# The tests run with a temporary folder of their own, which they must leave empty: what a test writes there goes
# with its process (docs/patterns/testing.md), and a run that left files behind fails and names them.
tests_tmp=$(mktemp -d)
chmod 0711 "$tests_tmp" # as /tmp lets them: a test's child that becomes another user reaches its folders
tests_env=(TMPDIR="$tests_tmp" TEST_TMPDIR="$tests_tmp/")
left_behind() { # $1: the phase
  local left
  left=$(find "$tests_tmp" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | head -n 20 | tr '\n' ' ')
  if [ -n "$left" ]; then
    echo "the $1 left files in the temporary folder: $left"
    fail "$1 left files behind"
    find "$tests_tmp" -mindepth 1 -maxdepth 1 -exec rm -rf {} + || true
  fi
}

# The tests of libraries with thread code once more under ThreadSanitizer.
echo "ThreadSanitizer tests"
# Thread leaks are not reported: pool workers are joinable and an ended one is joined by its pool's next submit
# or stop, so a test that ends with a pool still in place (or a child forked from such a process) would be
# reported for threads that the program's own shutdown joins.
env "${tests_env[@]}" \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_thread_leaks=0:suppressions="$root/tools/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 300 || fail "ThreadSanitizer tests"
left_behind "ThreadSanitizer tests"
phase "tests: thread sanitizer"

# The leak check's stop-the-world tracer reads the dynamic thread-local blocks that the sanitizer runtime's
# __tls_get_addr interceptor recorded; with clang 14's runtime it takes some ordinary heap blocks for an old
# glibc's block header and reads a wild range, and the tracer dies at exit ("Tracer caught signal 11") after a
# test passed. Without the interceptor only thread-locals of libraries loaded with dlopen go unscanned.
sanitizer_common=intercept_tls_get_addr=0

# Fuzzing (tools/fuzz.sh): the seed corpora replayed, then every target in parallel within a fixed budget.
ASAN_OPTIONS="$sanitizer_common" bash tools/fuzz.sh build/test "${ORRINDAL_FUZZ_BUDGET:-120}" "$jobs" || fail "fuzzing"
phase "fuzzing"

# Every test, through CTest (each test executable runs as a few shards in parallel; the program tests first, see
# tests/KelvoryApp/CMakeLists.txt). One at a time per processor: a program test drives the program, its X server
# and llvmpipe's rasteriser threads, and with two of them per processor on a two-core machine each took four
# times as long.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:$sanitizer_common
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
env "${tests_env[@]}" ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600 || fail "tests"
left_behind "tests"
rm -rf "$tests_tmp" || true
phase "tests"

for i in "${!phase_names[@]}"; do
  printf 'phase %-30s %5ss\n' "${phase_names[$i]}" "${phase_times[$i]}"
done
if [ "$status" -ne 0 ]; then
  # A fuzzing finding is named with its input (base64, when small), so that it can be replayed from this excerpt.
  for finding in $(find build/test/findings -type f -newer "$started" 2>/dev/null | sort); do
    echo "finding: ${finding#build/test/findings/} ($(stat -c %s "$finding") bytes)"
    if [ "$(stat -c %s "$finding")" -le 4096 ]; then base64 -w 0 "$finding"; echo; fi
  done
  for tree in build/tsan build/test; do
    list=$tree/Testing/Temporary/LastTestsFailed.log
    if [ "$list" -nt "$started" ]; then echo "failed in $tree: $(cut -d: -f2 "$list" | tr '\n' ' ')"; fi
  done
  echo "FAILED: $(IFS=,; echo "${failed[*]}" | sed 's/,/, /g') (see the output above)"
fi
rm -f "$started"
exit "$status"
