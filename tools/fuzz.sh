#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build tree: first each target over its seed corpus once (a replay, so a seed
# that fails is reported at once), then all targets fuzzing in parallel, `jobs` at a time, within a total
# wall-clock budget that stays the same however many targets there are: the targets run in ceil(targets / jobs)
# waves, and each gets the budget divided by the number of waves (at least 1 second). A crash, a sanitizer
# report or an uncaught exception fails the run and leaves the input in <build>/findings.
# Usage: fuzz.sh <fuzz build tree> <budget seconds> <jobs>
set -uo pipefail
build=${1:?usage: fuzz.sh <fuzz build tree> <budget seconds> <jobs>}
budget=${2:-120}
jobs=${3:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)

mapfile -t targets < <(find "$build/fuzz" -type f -name '*_fuzz' -perm -u+x | sort)
count=${#targets[@]}
if [ "$count" -eq 0 ]; then
  echo "fuzzing: no fuzz targets in $build"
  exit 1
fi
findings="$build/findings"
work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$findings" "$work"

# Seeds of a target: tests/data/<Folder>/<target>_seeds (one or two folders deep), copied so that the
# fixtures stay as they are.
for target in "${targets[@]}"; do
  name=$(basename "$target")
  mkdir -p "$work/$name"
  for seeds in "$root"/tests/data/*/"${name}_seeds" "$root"/tests/data/*/*/"${name}_seeds"; do
    if [ -d "$seeds" ]; then cp "$seeds"/* "$work/$name"/; fi
  done
done

waves=$(( (count + jobs - 1) / jobs ))
seconds=$(( budget / waves ))
[ "$seconds" -ge 1 ] || seconds=1
echo "fuzzing: $count targets, ${seconds}s each, $jobs at a time (budget ${budget}s)"

run_one() { # <target> <seconds> <work> <findings>
  local target=$1 seconds=$2 work=$3 findings=$4 name log
  name=$(basename "$target")
  log="$work/$name.log"
  # Replay: each seed once.
  if compgen -G "$work/$name/*" >/dev/null; then
    if ! "$target" -artifact_prefix="$findings/$name-" "$work/$name"/* >"$log.replay" 2>&1; then
      echo "$name: a seed fails"
      tail -n 60 "$log.replay"
      return 1
    fi
  fi
  if "$target" -max_total_time="$seconds" -artifact_prefix="$findings/$name-" "$work/$name" >"$log" 2>&1; then
    echo "$name: $(grep -E '^(#[0-9]+|Done)' "$log" | tail -n 1)"
  else
    echo "$name: FAILED"
    tail -n 60 "$log"
    return 1
  fi
}
export -f run_one

printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$work" "$findings"
status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzzing: FAILED (inputs in $findings)"
  exit 1
fi
echo "fuzzing: every target passed"
