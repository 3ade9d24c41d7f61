#!/usr/bin/env bash
# Takes the AppStream metainfo's screenshots from the real window: a private
# test session, the build's window program with a track on air and ten
# recommendations (the page's own events, sent through the test probe, so no
# player and no AI provider are needed), in the dark and the light theme.
# Writes resources/screenshots/*.png; commit them when the page changes.
#   Usage: scripts/make-screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-${TUNEWRIGHT_BUILD_DIR:-build}}
if [ -z "${TUNEWRIGHT_SCREENSHOT_SESSION:-}" ]; then
  exec env TUNEWRIGHT_SCREENSHOT_SESSION=1 scripts/with-test-session.sh "$0" "$build_dir"
fi
app="$build_dir/src/tunewright-probed"
[ -x "$app" ] || { echo "make-screenshots: no $app: build the tests first (scripts/build.sh)" >&2; exit 1; }
out=resources/screenshots
source scripts/page-probe.sh
mkdir -p "$out"

track='{"song":"Strobe","artist":"deadmau5","album":"For Lack of a Better Name","bpm":128,"key":"8A",
  "genre":"Progressive House","energy":0,"other":"Detected through Mixxx","confidence":100}'
picks='[
 {"song":"Ghosts n Stuff","artist":"deadmau5","album":"","bpm":128,"key":"8A","genre":"Progressive House","energy":75,
  "compatibilityScore":96,"explanation":"Same key and tempo; its build answers the breakdown.","library":null},
 {"song":"Opus","artist":"Eric Prydz","album":"","bpm":126,"key":"9A","genre":"Progressive House","energy":80,
  "compatibilityScore":91,"explanation":"One step round the wheel, a long rise to carry the energy.","library":null},
 {"song":"Language","artist":"Porter Robinson","album":"","bpm":128,"key":"8B","genre":"Progressive House","energy":78,
  "compatibilityScore":88,"explanation":"The relative major lifts the mood without a clash.","library":null},
 {"song":"Cola","artist":"CamelPhat & Elderbrook","album":"","bpm":122,"key":"7A","genre":"Tech House","energy":70,
  "compatibilityScore":80,"explanation":"A step down in key and tempo to cool the floor.","library":null}
]'

shoot() {
  local theme=$1 name=$2 work pid window
  work=$(mktemp -d)
  mkdir -p "$work/home" "$work/config/Tunewright" "$work/probe"
  cat >"$work/config/Tunewright/config.json" <<JSON
{"aiModel":"thinkingmachines/Inkling-Small","autoSuggestTracks":false,"bpmTolerance":6.0,"recommendationCount":4,
 "theme":"$theme","themeChosen":true,"tinkerApiKey":"screenshot-key","version":8,
 "window":{"x":40,"y":40,"width":461,"height":740}}
JSON
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/home/data" \
    TUNEWRIGHT_TEST_PROBE_DIR="$work/probe" NO_AT_BRIDGE=1 "$app" >"$work/app.log" 2>&1 &
  pid=$!
  probe() {
    page_probe "$work/probe" "$1" "$2" && return 0
    cat "$work/app.log" >&2
    echo "make-screenshots: the page never answered" >&2
    exit 1
  }
  probe ready "await window.tunewright.call('GetAppInfo'); return 1;"
  probe events "window.__tunewrightEmit('tunewright:track-changed', $track);
    window.__tunewrightEmit('tunewright:suggestions-ready', {currentTrack: $track, recommendations: $picks,
      source: 'Mixxx + Tinker', notice: 'Detected through Mixxx.'}); return 1;"
  sleep 2 # the list's fade-in
  window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
  import -window "$window" -strip "$out/$name.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
shoot dark main-window-dark
shoot light main-window-light
