#!/usr/bin/env bash
# Plays the sample course as the learner "ada" would, on the X server of $DISPLAY (tools/run.sh --headless
# runs it under xvfb-run): starts the program (its configuration already points at the course server), logs
# "ada" in on the login scene, presses "Next" on Hello, "5" on Counting and "Log off" on the log-off scene, and
# saves a screenshot of the program's window once each scene shows (<folder>/headless-<scene>.png). The program is
# ended once the login scene shows again after the log-off; the exit status is 0 when every step was seen and
# the program ended normally, else the step that was not reached is named.
# Arguments: the program, its log file, the folder of the screenshots, then the program's own arguments.
set -uo pipefail
app="$1"
log="$2"
shots="$3"
shift 3

"$app" "$@" >"$log" 2>&1 &
pid=$!

fail() {
  echo "play: $*" >&2
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit 1
}

# Waits (up to 120 s: a loaded machine with a sanitized build can take that long) until the log holds `text`
# more than `count` times.
wait_for() {
  local text="$1" count="${2:-0}"
  for _ in $(seq 1 1200); do
    [ "$(grep -cF -- "$text" "$log")" -gt "$count" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The scene's frames reach the screen shortly after it is submitted (later on a loaded machine): the window is
# captured again until two captures in a row are the same (up to 20 times; a capture that fails is tried again),
# then saved as PNG.
shot() {
  local now="$shots/headless-$1.ppm" before="$shots/headless-$1.before.ppm"
  rm -f "$now" "$before"
  sleep 1.5
  for _ in $(seq 1 20); do
    [ -f "$now" ] && mv "$now" "$before"
    import -window "$window" "ppm:$now" 2>/dev/null || rm -f "$now"
    [ -f "$now" ] && [ -f "$before" ] && cmp -s "$now" "$before" && break
    sleep 0.5
  done
  [ -f "$now" ] || mv "$before" "$now" 2>/dev/null || fail "no screenshot of $1"
  convert "$now" "$shots/headless-$1.png" || fail "no screenshot of $1"
  rm -f "$now" "$before"
}

# A click at a point of the stage: the 1024 × 640 stage shows in the 1024 × 768 window 64 rows down, and the
# scenes place their nodes around the stage's centre.
click_stage() {
  xdotool mousemove --window "$window" $((512 + $1)) $((64 + 320 + $2)) click 1
}

# Keys held a moment on a busy machine would repeat.
xset r off 2>/dev/null || true
wait_for "First frame" || fail "the program showed no frame"
# The window may be found a moment after the first frame on a loaded machine.
window=""
for _ in $(seq 1 300); do
  window="$(xdotool search --class orrindal 2>/dev/null | head -n 1)"
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || fail "no window"
login_count=0
# The runtime has started the scene (named without its project).
scene_shown() { wait_for "^--IRuntime::SubmitScene '$1'" "${2:-0}"; }

scene_shown OrrindalLogin || fail "the login scene did not show"
shot OrrindalLogin
xdotool windowfocus --sync "$window"
click_stage 60 -85
xdotool type --delay 50 "ada"
click_stage 60 -15
xdotool type --delay 50 "apple-five"
click_stage 0 75
login_count=1

scene_shown Hello || fail "Hello did not show after the login"
shot Hello
click_stage 0 145

scene_shown Counting || fail "Counting did not follow Hello"
shot Counting
click_stage -10 235

scene_shown Logoff || fail "the log-off scene did not follow Counting"
shot Logoff
click_stage 0 145

scene_shown OrrindalLogin "$login_count" || fail "the login scene did not come back after the log-off"
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
exit 0
