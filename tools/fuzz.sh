#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build tree, in one of three modes.
#
#   fuzz.sh <fuzz build tree> <budget seconds> <jobs>
#     The test command's run: every target fuzzes, `jobs` at a time, within a total wall-clock budget that stays
#     the same however many targets there are: the targets run in ceil(targets / jobs) waves, and each gets the
#     budget divided by the number of waves (at least 1 second). Each starts by replaying its seed corpus once,
#     so a seed that fails is reported as such.
#   fuzz.sh --soak <minutes> <fuzz build tree> [jobs] [--keep]
#     Every target fuzzes for the given minutes (the same replay first), `jobs` at a time, then prints a table
#     of runs, coverage, corpus and findings per target. Each grown corpus is minimized into
#     <build>/fuzz-soak/<target>.min; with --keep, the inputs that add coverage to a target's seeds are merged
#     into its seed folder in the tree, so that the next run of the test command starts where this one ended.
#   Both soak and coverage take --only NAMES or --skip NAMES before the tree: a comma-separated list of target
#   names (with or without the "_fuzz" ending), to run some of the targets or all but some.
#   fuzz.sh --coverage <fuzz build tree> [jobs]
#     Replays every seed corpus once and counts the project's functions (those defined under src/) that ran,
#     out of those linked into the targets (tools/fuzz_coverage.py).
#
# A crash, a sanitizer report or an uncaught exception fails the run and leaves the input in <build>/findings.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mode=ci
minutes=0
keep=0
case "${1:-}" in
--soak)
  mode=soak
  minutes=${2:?usage: fuzz.sh --soak <minutes> <fuzz build tree> [jobs] [--keep]}
  shift 2
  ;;
--coverage)
  mode=coverage
  shift
  ;;
esac
only=
skip=
while :; do
  case "${1:-}" in
  --only)
    only=${2:?--only needs a list of targets}
    shift 2
    ;;
  --skip)
    skip=${2:?--skip needs a list of targets}
    shift 2
    ;;
  *) break ;;
  esac
done
build=${1:?usage: fuzz.sh <fuzz build tree> <budget seconds> <jobs> | --soak <minutes> <tree> [jobs] [--keep] | --coverage <tree> [jobs]}
if [ "$mode" = ci ]; then
  budget=${2:-120}
  jobs=${3:-$(nproc)}
else
  jobs=${2:-$(nproc)}
  [ "${3:-}" = --keep ] && keep=1
fi
build=$(cd "$build" && pwd)

mapfile -t targets < <(find "$build/fuzz" -type f -name '*_fuzz' -perm -u+x | sort)
# Whether a target's name is in a comma-separated list (names with or without "_fuzz").
in_list() { # <name> <list>
  local item items
  IFS=, read -ra items <<<"$2"
  for item in "${items[@]}"; do
    item=${item// /}
    [ -n "$item" ] || continue
    [ "$1" = "$item" ] || [ "$1" = "${item}_fuzz" ] && return 0
  done
  return 1
}
if [ -n "$only" ] || [ -n "$skip" ]; then
  chosen=()
  for target in "${targets[@]}"; do
    name=$(basename "$target")
    if [ -n "$only" ] && ! in_list "$name" "$only"; then continue; fi
    if [ -n "$skip" ] && in_list "$name" "$skip"; then continue; fi
    chosen+=("$target")
  done
  targets=("${chosen[@]}")
fi
count=${#targets[@]}
if [ "$count" -eq 0 ]; then
  echo "fuzzing: no fuzz targets in $build"
  exit 1
fi
findings="$build/findings"
work="$build/fuzz-run" # each mode its own, so a coverage replay can run beside a soak
[ "$mode" = ci ] || work="$build/fuzz-$mode-run"
rm -rf "$work"
mkdir -p "$findings" "$work"

# The seed folder of a target: tests/data/<Folder>/<target>_seeds (one or two folders deep).
seed_folder() {
  local name=$1 seeds
  for seeds in "$root"/tests/data/*/"${name}_seeds" "$root"/tests/data/*/*/"${name}_seeds"; do
    if [ -d "$seeds" ]; then
      echo "$seeds"
      return
    fi
  done
}

# Seeds copied, so that the fixtures stay as they are.
for target in "${targets[@]}"; do
  name=$(basename "$target")
  mkdir -p "$work/$name"
  seeds=$(seed_folder "$name")
  if [ -n "$seeds" ]; then cp "$seeds"/* "$work/$name"/ 2>/dev/null; fi
done

if [ "$mode" = coverage ]; then
  echo "coverage: replaying the seeds of $count targets"
  replay_one() { # <target> <work>
    local target=$1 work=$2 name
    name=$(basename "$target")
    (cd "$work" && "$target" -runs=0 -print_coverage=1 "$work/$name" >"$work/$name.coverage" 2>&1) ||
      echo "$name: the replay failed (see $work/$name.coverage)"
  }
  export -f replay_one
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'replay_one "$@"' _ {} "$work"
  exec /usr/bin/python3 "$root/tools/fuzz_coverage.py" "$root" "$work"/*.coverage
fi

if [ "$mode" = ci ]; then
  waves=$(((count + jobs - 1) / jobs))
  seconds=$((budget / waves))
  [ "$seconds" -ge 1 ] || seconds=1
  echo "fuzzing: $count targets, ${seconds}s each, $jobs at a time (budget ${budget}s)"
else
  seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }') # fractions of a minute too
  [ "$seconds" -ge 1 ] || seconds=1
  echo "soak: $count targets, ${seconds}s each, $jobs at a time"
fi

run_one() { # <target> <seconds> <work> <findings>
  local target=$1 seconds=$2 work=$3 findings=$4 name log
  name=$(basename "$target")
  log="$work/$name.log"
  # libFuzzer starts by running every input of the corpus folder once (all of them, whatever the time limit, and
  # with no length limit below the largest seed's) and prints INITED after the last: that is the seeds' replay.
  # A run that fails before INITED failed on a seed.
  if (cd "$work" && "$target" -max_total_time="$seconds" -artifact_prefix="$findings/$name-" "$work/$name") >"$log" 2>&1; then
    echo passed >"$work/$name.status"
    echo "$name: $(grep -E '^(#[0-9]+|Done)' "$log" | tail -n 1)"
  else
    echo failed >"$work/$name.status"
    if grep -q -E '^#[0-9]+[[:space:]]+INITED' "$log"; then
      echo "$name: FAILED"
    else
      echo "$name: a seed fails"
    fi
    tail -n 60 "$log"
    return 1
  fi
}
export -f run_one

printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$work" "$findings"
status=$?

if [ "$mode" = soak ]; then
  # The table: the last statistics line of each run, the corpus minimized, and what it found.
  soak="$build/fuzz-soak"
  mkdir -p "$soak"
  printf '\n%-34s %12s %8s %8s %10s  %s\n' target runs cov ft corpus finding
  for target in "${targets[@]}"; do
    name=$(basename "$target")
    log="$work/$name.log"
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" 2>/dev/null | tail -n 1)
    last=$(grep -E '^#[0-9]+' "$log" 2>/dev/null | tail -n 1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    rm -rf "$soak/$name.min"
    mkdir -p "$soak/$name.min"
    (cd "$work" && "$target" -merge=1 "$soak/$name.min" "$work/$name") >"$soak/$name.merge.log" 2>&1
    corpus=$(find "$soak/$name.min" -type f | wc -l)
    finding=none
    if [ "$(cat "$work/$name.status" 2>/dev/null)" != passed ]; then
      finding=$(ls -t "$findings/$name-"* 2>/dev/null | head -n 1)
      finding=${finding:-"failed (see $log)"}
    fi
    printf '%-34s %12s %8s %8s %10s  %s\n' "$name" "${runs:--}" "${cov:--}" "${ft:--}" "$corpus" "$finding"
    if [ "$keep" -eq 1 ] && [ "$finding" = none ]; then
      seeds=$(seed_folder "$name")
      if [ -z "$seeds" ]; then
        echo "$name: no seed folder in the tree; its minimized corpus stays in $soak/$name.min"
      else
        # Only the inputs that add coverage to the seeds already there.
        (cd "$work" && "$target" -merge=1 "$seeds" "$soak/$name.min") >"$soak/$name.keep.log" 2>&1
      fi
    fi
  done
fi

if [ "$status" -ne 0 ]; then
  echo "fuzzing: FAILED (inputs in $findings)"
  exit 1
fi
echo "fuzzing: every target passed"
