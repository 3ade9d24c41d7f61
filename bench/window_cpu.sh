#!/usr/bin/env bash
# CPU of the open window showing a track on air and ten recommendations:
# the app, every process below it (WebKit's web and network processes) and
# the X server together, over SECONDS_OPEN (default 20) seconds, beginning
# SETTLE (default 3) seconds after the track and the recommendations arrived
# (the page's own events, sent through the test probe, so no player and no AI
# provider are needed); the first paint of the list is not the page at rest.
# CPU seconds over wall time; the goal is <= 2 % of one core.
# Without XSERVER_PID it starts a session of its own (Xvfb, openbox, a session
# bus) whose X server it can see; the test session's Xvfb lies outside its
# process table.
#   Usage: bench/window_cpu.sh [BUILD_DIR]   (TUNEWRIGHT_RESOURCES picks another page)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-${TUNEWRIGHT_BUILD_DIR:-build}}
if [ -z "${XSERVER_PID:-}" ]; then
  session=$(mktemp -d)
  Xvfb -displayfd 4 -screen 0 1920x1080x24 -nolisten tcp 4>"$session/display" >"$session/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$session/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n 1 "$session/display")"
  export XDG_RUNTIME_DIR="$session"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >"$session/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  status=0
  XSERVER_PID=$xvfb dbus-run-session -- "$0" "$build_dir" || status=$?
  kill "$wm" "$xvfb" 2>/dev/null || true
  rm -rf "$session"
  exit "$status"
fi
# The probe that sends the page its events is built into tunewright-probed.
app="$build_dir/src/tunewright-probed"
[ -x "$app" ] || app="$build_dir/src/tunewright"
[ -x "$app" ] || { echo "no $app: build first (scripts/build.sh)" >&2; exit 1; }
seconds=${SECONDS_OPEN:-20}

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/config/Tunewright" "$work/probe"
cat >"$work/config/Tunewright/config.json" <<JSON
{"aiModel":"thinkingmachines/Inkling-Small","autoSuggestTracks":true,"bpmTolerance":10.0,"openaiApiKey":"",
 "recommendationCount":10,"theme":"dark","tinkerApiKey":"","version":8,"window":{"x":-1,"y":-1,"width":461,"height":592}}
JSON
HOME="$work/home" XDG_CONFIG_HOME="$work/config" TUNEWRIGHT_TEST_PROBE_DIR="$work/probe" NO_AT_BRIDGE=1 \
  "$app" >"$work/app.log" 2>&1 &
pid=$!

# Runs one script in the page (asked again until the page has loaded).
source scripts/page-probe.sh
probe() {
  page_probe "$work/probe" "$1" "$2" && return 0
  echo "the page never answered" >&2
  cat "$work/app.log" >&2
  exit 1
}
track='{"song":"Strobe","artist":"deadmau5","album":"For Lack of a Better Name","bpm":128,"key":"8A",
  "genre":"Progressive House","energy":0,"other":"Verified by Mixxx current-track metadata","confidence":100}'
picks='[' sep=
for i in $(seq 1 10); do
  picks+="$sep{\"song\":\"Pick $i\",\"artist\":\"Artist $i\",\"album\":\"\",\"bpm\":126,\"key\":\"8A\",\"genre\":\"House\",
    \"energy\":70,\"compatibilityScore\":$((100 - i * 5)),\"explanation\":\"Same key, a patient build.\",\"library\":null}"
  sep=,
done
picks+=']'
probe ready "await window.tunewright.call('GetAppInfo'); return 1;"
sleep 2 # the page's start is not its rest

family() {
  local parent=$1 child
  echo "$parent"
  for child in $(ps -o pid= --ppid "$parent"); do family "$child"; done
}
# utime + stime of every process (the app's also its reaped children's).
ticks() {
  local total=0 p f
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    f=$(sed 's/^.*) //' "/proc/$p/stat")
    total=$((total + $(awk '{print $12 + $13 + $14 + $15}' <<<"$f")))
  done
  echo "$total"
}
xserver=$XSERVER_PID
probe events "window.__tunewrightEmit('tunewright:track-changed', $track);
  window.__tunewrightEmit('tunewright:suggestions-ready', {currentTrack: $track, recommendations: $picks,
    source: 'Mixxx Current-Track Metadata + Tinker', notice: 'Detected through Mixxx.'}); return 1;"
sleep "${SETTLE:-3}"
processes=$(family "$pid" | tr '\n' ' ')
declare -A each
for p in $processes $xserver; do each[$p]=$(ticks "$p"); done
before=$(ticks $processes $xserver)
start=$(date +%s%N)
sleep "$seconds"
after=$(ticks $processes $xserver)
end=$(date +%s%N)
for p in $processes $xserver; do
  printf '  %-8s %-20s %5d ticks\n' "$p" "$(cat "/proc/$p/comm" 2>/dev/null)" $(($(ticks "$p") - ${each[$p]}))
done
awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v ns=$((end - start)) -v n="$(wc -w <<<"$processes")" 'BEGIN {
  cpu = t / hz; wall = ns / 1e9
  printf "open window with a track and ten recommendations, %.0f s: %.2f s CPU for %d app processes and the X server = %.1f %% of one core (goal <= 2 %%)\n",
         wall, cpu, n, 100 * cpu / wall }'
