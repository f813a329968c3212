#!/usr/bin/env bash
# Installs what is missing, builds the test tree with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test; then builds the thread and lock tests with ThreadSanitizer (build/tsan) and runs them. Exits
# non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

jobs=$(nproc)
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRINDAL_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# The thread and lock tests again under ThreadSanitizer, in a build tree of their own.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRINDAL_TSAN=ON >/dev/null
cmake --build "$tsan" -j "$jobs" --target Utils_tsan_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$tsan/tests/Utils/Utils_tsan_tests" --gtest_brief=1
