#!/usr/bin/env bash
# Runs the test command the way CI meets it on a busy host: in a fresh Debian root (../shared/tools/fresh-machine,
# a fresh clone of HEAD), pinned to two cores, while load of this script's own keeps the machine's other cores
# busy. A test that reads what an X server, a device or another process does later, once or after a fixed short
# time, fails here where it passes on a quiet machine.
#
# Usage, from the project's root (as root, like fresh-machine):
#   tools/busy-fresh-machine.sh [options]
#     --cores LIST      the cores of the run (taskset's list; default 0,1)
#     --load-cores LIST the cores of the load (default: every other core of the machine)
#     --load KIND       stress-ng (default): processor, memory and disk workers, one of each kind per load
#                       core, installed with apt-get when missing;
#                       phases: the test command's own test phases (ThreadSanitizer tests and CTest, -j of
#                       the load cores) over and over, from this checkout's build/tsan and build/test, which
#                       must be built (obuild or tools/test.sh) and run no other tests meanwhile;
#                       none: no load
#     --also-on-run N   N processor workers of stress-ng on the run's own cores as well, at the lowest
#                       priority (default 0: the run has its cores to itself, as on CI)
#     --command CMD     the command run in the root (default: bash .ci/run), with CI=true, pinned to the run's
#                       cores
#     --runs N          runs in a row, each on a fresh root (default 1); the load goes on between them
#     --log-dir DIR     where each run's full output goes as run-<n>.log (default /tmp/busy-fresh-machine)
# Prints, per run, its exit status and time, and at the end the load used and the runs' times; exits non-zero
# when any run failed.
#
# A short try of the script itself (a few seconds):
#   tools/busy-fresh-machine.sh --command 'nproc; taskset -pc $$' --runs 2
set -uo pipefail
cd "$(git rev-parse --show-toplevel)" || exit 2

cores=0,1
load_cores=
load=stress-ng
also_on_run=0
command='bash .ci/run'
runs=1
log_dir=/tmp/busy-fresh-machine
usage() { sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=${2:?}; shift 2 ;;
    --load-cores) load_cores=${2:?}; shift 2 ;;
    --load) load=${2:?}; shift 2 ;;
    --also-on-run) also_on_run=${2:?}; shift 2 ;;
    --command) command=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    --log-dir) log_dir=${2:?}; shift 2 ;;
    -h|--help) usage ;;
    *) echo "unknown option $1" >&2; usage ;;
  esac
done
case "$load" in stress-ng|phases|none) ;; *) echo "unknown load $load" >&2; usage ;; esac
fresh=../shared/tools/fresh-machine
[ -x "$fresh" ] || { echo "no $fresh: run from a checkout beside shared/" >&2; exit 2; }

# The cores of a taskset list ("0,1", "2-7") one a line.
expand() {
  local part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
if [ -z "$load_cores" ]; then
  load_cores=$(comm -23 <(seq 0 $(($(nproc --all) - 1)) | sort) <(expand "$cores" | sort) | sort -n | paste -sd,)
fi
n_load=$(expand "$load_cores" | grep -c .)
if [ "$load" != none ] && [ "$n_load" -eq 0 ]; then
  echo "no core is left for the load: give --load-cores" >&2
  exit 2
fi

# The load runs in process groups of its own, ended (by their ids) when the script ends.
load_groups=()
start_group() { # command... : started in a new session, its id kept
  setsid "$@" >/dev/null 2>&1 < /dev/null &
  load_groups+=("$!")
}
stop_load() {
  local group
  for group in "${load_groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null; done
  sleep 1
  for group in "${load_groups[@]}"; do kill -KILL -- "-$group" 2>/dev/null; done
  load_groups=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

load_text="none"
if [ "$load" = stress-ng ] || [ "$also_on_run" -gt 0 ]; then
  if ! command -v stress-ng >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq stress-ng >/dev/null || {
      echo "stress-ng could not be installed" >&2; exit 2; }
  fi
fi
if [ "$load" = stress-ng ]; then
  # Per load core a processor worker (every method in turn), a worker that writes and checks memory, and one
  # that writes and reads files: what builds, benchmarks and other program runs do to the caches, the memory
  # bus and the disk the run shares.
  start_group taskset -c "$load_cores" stress-ng --cpu "$n_load" --cpu-method all --vm "$n_load" \
    --vm-bytes 256M --hdd "$n_load" --hdd-bytes 64M --temp-path /tmp
  load_text="stress-ng on cores $load_cores: $n_load processor, $n_load memory (256 MB each) and $n_load disk workers"
elif [ "$load" = phases ]; then
  for tree in build/tsan build/test; do
    [ -f "$tree/CTestTestfile.cmake" ] || { echo "$tree is not built: build it first, or use --load stress-ng" >&2; exit 2; }
  done
  root=$PWD
  # The phases as tools/test.sh runs them, with its environment; their output goes nowhere.
  start_group taskset -c "$load_cores" bash -c '
    while :; do
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_thread_leaks=0:suppressions='"$root"'/tools/tsan.supp \
        ctest --test-dir build/tsan -j '"$n_load"' --timeout 300
      ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir build/test -j '"$n_load"' --timeout 600
    done'
  load_text="the test phases (ThreadSanitizer tests, then CTest, -j $n_load) of $root, over and over, on cores $load_cores"
fi
if [ "$also_on_run" -gt 0 ]; then
  start_group taskset -c "$cores" nice -n 19 stress-ng --cpu "$also_on_run"
  load_text="$load_text; and $also_on_run processor workers at nice 19 on the run's cores $cores"
fi
echo "load: $load_text"

# A fresh root with its build trees takes about 20 GB of /tmp by the end of a run: a drive that fills up
# stops the compiler ("No space left on device"), a failure of this machine and not of the tests. Runs side
# by side (other invocations of this script on other cores) each need their own.
free_gb=$(($(df -Pk /tmp | awk 'NR == 2 { print $4 }') / 1048576))
if [ "$free_gb" -lt 24 ]; then
  echo "only ${free_gb} GB free in /tmp: a run needs about 20 GB (and each run beside it as much)" >&2
  exit 2
fi
mkdir -p "$log_dir"
inner="CI=true taskset -c $cores bash -c $(printf '%q' "$command")"
declare -a times=() statuses=()
failed=0
for run in $(seq 1 "$runs"); do
  echo "run $run of $runs: $inner (cores $cores)"
  start=$(date +%s)
  "$fresh" "$inner" > "$log_dir/run-$run.log" 2>&1
  status=$?
  took=$(($(date +%s) - start))
  times+=("$took"); statuses+=("$status")
  [ "$status" -eq 0 ] || failed=1
  echo "run $run: exit $status after ${took}s (output: $log_dir/run-$run.log)"
  tail -n 3 "$log_dir/run-$run.log" | sed 's/^/    /'
done
echo "load: $load_text"
for i in "${!times[@]}"; do
  printf 'run %d: exit %s, %ss\n' "$((i + 1))" "${statuses[$i]}" "${times[$i]}"
done
exit "$failed"
