#!/usr/bin/env bash
# The window's start-up time and idle memory, on the real app with the real page:
#  1. time from process start to the page's first reply through the bridge
#     (GetAppInfo asked from inside the page as soon as it has loaded; the probe
#     folder is read every 100 ms, so the figure is at most that much late);
#  2. resident memory of the app and all its processes (WebKit's web and network
#     processes included) after IDLE_SECONDS (default 60) at idle with the
#     detection watcher running: the sum of RSS, and the sum of PSS, which
#     counts shared pages once.
# Runs the window program with the page probe (tunewright-probed, built with
# the tests; the shipped window program has none) and gives up after
# STARTUP_LIMIT (default 60) seconds without an answer, or at once when the
# program ends. Uses a temporary HOME and settings folder; runs inside
# scripts/with-test-session.sh when no display is set.
#   Usage: bench/window_startup.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-${TUNEWRIGHT_BUILD_DIR:-build}}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec scripts/with-test-session.sh "$0" "$build_dir"
fi
app="$build_dir/src/tunewright-probed"
[ -x "$app" ] || { echo "no $app: build with the tests first (scripts/build.sh)" >&2; exit 1; }
idle=${IDLE_SECONDS:-60}
limit=${STARTUP_LIMIT:-60}

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/config/Tunewright" "$work/probe"
# Automatic suggestions on, so the page's StartAutoDetection starts the watcher.
cat >"$work/config/Tunewright/config.json" <<JSON
{"aiModel":"thinkingmachines/Inkling-Small","autoSuggestTracks":true,"bpmTolerance":10.0,"openaiApiKey":"",
 "recommendationCount":10,"theme":"light","tinkerApiKey":"","version":8,"window":{"x":-1,"y":-1,"width":461,"height":592}}
JSON

now_ms() { date +%s%3N; }
start=$(now_ms)
HOME="$work/home" XDG_CONFIG_HOME="$work/config" TUNEWRIGHT_TEST_PROBE_DIR="$work/probe" NO_AT_BRIDGE=1 \
  "$app" >"$work/app.log" 2>&1 &
pid=$!

# Asked again until the loaded page answers (a probe that runs before the page
# exists fails and is repeated).
reply=
deadline=$(($(date +%s) + limit))
for n in $(seq 1 100000); do
  kill -0 "$pid" 2>/dev/null || { echo "the window program ended before its page answered" >&2; cat "$work/app.log" >&2; exit 1; }
  [ "$(date +%s)" -lt "$deadline" ] || break
  printf '%s' "if (document.readyState === 'loading' || !window.tunewright) throw new Error('not yet');
               await window.tunewright.call('GetAppInfo'); return Date.now();" >"$work/probe/p$n.tmp"
  mv "$work/probe/p$n.tmp" "$work/probe/p$n.js"
  for _ in $(seq 1 100); do
    if [ -f "$work/probe/p$n.json" ]; then reply=$(cat "$work/probe/p$n.json"); break 2; fi
    [ -f "$work/probe/p$n.error" ] && break
    sleep 0.02
  done
done
[ -n "$reply" ] || { echo "the page did not answer within $limit s" >&2; cat "$work/app.log" >&2; exit 1; }
echo "first reply through the bridge: $((reply - start)) ms after process start"

sleep "$idle"
# The app and every process below it.
family() {
  local parent=$1 child
  echo "$parent"
  for child in $(ps -o pid= --ppid "$parent"); do family "$child"; done
}
rss=0 pss=0 count=0
for p in $(family "$pid"); do
  [ -r "/proc/$p/status" ] || continue # a short-lived child (a detection probe) already gone
  r=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
  s=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
  rss=$((rss + ${r:-0})) pss=$((pss + ${s:-0})) count=$((count + 1))
  printf '  %-8s %-24s RSS %7s kB  PSS %7s kB\n' "$p" "$(cat /proc/$p/comm 2>/dev/null)" "${r:-0}" "${s:-0}"
done
echo "after ${idle} s at idle with the watcher running: $count processes, RSS $((rss / 1024)) MB, PSS $((pss / 1024)) MB"
