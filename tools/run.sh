#!/usr/bin/env bash
# Installs what is missing, builds the application (Release, build/release/bin/orrindal with its "defaults.ini"
# and sample scene beside it) and runs it. Without a display, or with --headless, it runs under xvfb-run: the
# program starts with ORRINDAL_HEADLESS=1 (message boxes answered with their first button, exit status 2 when
# start-up stops), a screenshot of the screen is taken once the first frame ran (build/release/headless.png),
# and the program quits after a few seconds of frames; the exit status is the program's.
# ORRINDAL_RUN_TREE names another build tree to run from (it must hold bin/orrindal already; nothing is built).
set -euo pipefail
cd "$(dirname "$0")/.."

headless=0
if [ "${1:-}" = "--headless" ]; then
  headless=1
  shift
fi
if [ -z "${DISPLAY:-}" ]; then
  headless=1
fi

tree="${ORRINDAL_RUN_TREE:-build/release}"
if [ -z "${ORRINDAL_RUN_TREE:-}" ]; then
  bash tools/setup.sh
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORRINDAL_UNITY=ON -DORRINDAL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$tree" --target orrindal
fi
# An absolute tree is used as it is; a relative one is taken from the repository's root.
case "$tree" in
  /*) ;;
  *) tree="$PWD/$tree" ;;
esac
app="$tree/bin/orrindal"

if [ "$headless" -eq 0 ]; then
  exec "$app" "$@"
fi

log="$tree/headless.log"
shot="$tree/headless.png"
rm -f "$shot"
export ORRINDAL_HEADLESS=1 ORRINDAL_EXIT_AFTER_FRAMES="${ORRINDAL_EXIT_AFTER_FRAMES:-300}"
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
# The program runs under its own X server; the screenshot is taken once its first frame is logged.
set +e
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
  "$0" "$@" >"'"$log"'" 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do
    if grep -q "First frame" "'"$log"'"; then
      sleep 1
      import -window root "'"$shot"'" || true
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$pid"
' "$app" "$@"
status=$?
echo "orrindal exited with status $status; log: $log${shot:+, screenshot: $shot}"
exit "$status"
