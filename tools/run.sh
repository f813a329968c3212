#!/usr/bin/env bash
# Installs what is missing, builds the application, the course server and the sample course (Release,
# build/release), starts the course server with the sample course on 127.0.0.1 and runs `orrindal` configured
# for it: a new learner's folders, the server as its name server, the course's login domain and login scene,
# and the server's download service on its asset search path. The learner logs in on the login scene and plays
# the course by hand; the server ends with the program.
#
# Each run has a run folder of its own outside the build tree, so that two runs on one tree do not clobber each
# other and a read-only tree can be run: a new temporary folder (its name is printed), or ORRINDAL_RUN_DIR when
# set (made when missing; what it held is replaced). It holds the program's folders (config/, data/, state/,
# cache/), the server's state and log, and the headless run's log and screenshots; it is kept after the run.
#
# Without a display, or with --headless, it runs under xvfb-run (ORRINDAL_HEADLESS=1: message boxes answered
# with their first button, exit status 2 when start-up stops) and plays the course itself with xdotool: logs
# "ada" in, plays Hello, Counting and the log-off scene, saves a screenshot of each
# (<run folder>/headless-<scene>.png, the login scene's too) and ends the program after the log-off; the exit
# status is 0 when every scene showed and the program ended normally.
# ORRINDAL_RUN_TREE names another build tree to run from (it must hold bin/orrindal, bin/orrindal-course-server
# and courses/sample already; nothing is built).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$PWD"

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
  cmake --build "$tree" --target orrindal orrindal-course-server orrindal_courses
fi
# An absolute tree is used as it is; a relative one is taken from the repository's root.
case "$tree" in
  /*) ;;
  *) tree="$PWD/$tree" ;;
esac
app="$tree/bin/orrindal"
course="$tree/courses/sample"

# A fresh learner's world each run: the program's data and configuration folders and the server's state.
if [ -n "${ORRINDAL_RUN_DIR:-}" ]; then
  run_dir="$ORRINDAL_RUN_DIR"
  rm -rf "$run_dir"
  mkdir -p "$run_dir"
else
  run_dir="$(mktemp -d "${TMPDIR:-/tmp}/orrindal-run.XXXXXX")"
fi
run_dir="$(cd "$run_dir" && pwd)"
echo "run folder: $run_dir"
mkdir -p "$run_dir/config/orrindal"
export XDG_CACHE_HOME="$run_dir/cache" XDG_CONFIG_HOME="$run_dir/config" XDG_DATA_HOME="$run_dir/data" \
  XDG_STATE_HOME="$run_dir/state"

# The course server on a free port of 127.0.0.1; its first line of output is the port. Its start (the state's
# synchronous writes) can take well over ten seconds on a loaded machine: the port is waited for up to a minute.
server_out="$run_dir/server.out"
"$tree/bin/orrindal-course-server" --course "$course" --state "$run_dir/state.sqlite" --port 0 \
  >"$server_out" 2>"$run_dir/server.log" </dev/null &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
port=""
for _ in $(seq 1 600); do
  port="$(head -n 1 "$server_out" 2>/dev/null || true)"
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the course server did not start; its log: $run_dir/server.log" >&2
  exit 1
fi
echo "course server on 127.0.0.1:$port (state $run_dir/state.sqlite)"

# The program's user configuration: the server is its name server and download service, the course's domain
# and login scene; the program's own store ("samples") keeps its common script classes.
cat >"$run_dir/config/orrindal/QX.Ini" <<EOF
[AppConfig]
NSHost = 127.0.0.1
NSPort = $port
LoginScene = Main.OrrindalLogin

[UserConfig]
DefaultDomain = sample

[Download]
assetSearchPath = samples localStore course

[course]
type = net
serverEP = 127.0.0.1:$port
EOF
# The course's publisher key: the program then takes the signed content digests from peers as well.
if [ -s "$course/signing-key.pub" ]; then
  printf '\n[Network]\nContentSigningKey = %s\n' "$(tr -d '\n' <"$course/signing-key.pub")" \
    >>"$run_dir/config/orrindal/QX.Ini"
fi

if [ "$headless" -eq 0 ]; then
  set +e
  "$app" "$@"
  status=$?
  exit "$status"
fi

log="$run_dir/headless.log"
export ORRINDAL_HEADLESS=1 LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
set +e
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  bash "$source_dir/tools/play_sample.sh" "$app" "$log" "$run_dir" "$@"
status=$?
echo "headless run ended with status $status; log: $log, screenshots: $run_dir/headless-*.png"
exit "$status"
