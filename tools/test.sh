#!/usr/bin/env bash
# Installs what is missing; builds the test tree with AddressSanitizer and UndefinedBehaviorSanitizer
# (build/test), the thread and lock tests with ThreadSanitizer (build/tsan) and the fuzz targets with clang and
# libFuzzer (build/fuzz); runs the ThreadSanitizer tests, each fuzz target for a bounded time, and then every
# test through CTest, whose summary closes the output. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

jobs=$(nproc)
status=0

# Build everything first, so that a compile error stops the run before any test.
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRINDAL_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRINDAL_TSAN=ON >/dev/null
cmake --build "$tsan" -j "$jobs" # the tree holds only the test executables marked THREADED
fuzz=build/fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORRINDAL_BUILD_TESTS=OFF -DORRINDAL_BUILD_FUZZ=ON >/dev/null
cmake --build "$fuzz" -j "$jobs" --target fuzz_targets

# The tests of thread code (orr_tests ... THREADED) again under ThreadSanitizer.
echo "ThreadSanitizer tests"
for exe in $(find "$tsan/tests" -type f -name '*_tests' -perm -u+x | sort); do
  echo "$(basename "$exe")"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$exe" --gtest_brief=1 || status=1
done

# Every fuzz target (fuzz/) runs for a bounded time from its seed corpus tests/data/<Folder>/<target>_seeds
# (copied, so the fixtures stay as they are). A crash, a sanitizer report or an uncaught exception fails the run
# and leaves the input in build/fuzz/findings.
fuzz_seconds=${ORRINDAL_FUZZ_SECONDS:-30}
mkdir -p "$fuzz/findings"
for target in $(find "$fuzz/fuzz" -type f -name '*_fuzz' -perm -u+x | sort); do
  name=$(basename "$target")
  corpus=$(mktemp -d)
  for seeds in tests/data/*/"${name}_seeds"; do
    if [ -d "$seeds" ]; then cp "$seeds"/* "$corpus"/; fi
  done
  echo "fuzzing $name for ${fuzz_seconds}s"
  if "$target" -max_total_time="$fuzz_seconds" -artifact_prefix="$fuzz/findings/$name-" "$corpus" \
    2>"$fuzz/$name.log"; then
    tail -n 1 "$fuzz/$name.log"
  else
    tail -n 60 "$fuzz/$name.log"
    status=1
  fi
  rm -rf "$corpus"
done

# Every test, through CTest (each test executable runs as a few shards in parallel).
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 || status=1

if [ "$status" -ne 0 ]; then
  echo "FAILED: see the output above (ThreadSanitizer, fuzzing or CTest)"
fi
exit "$status"
