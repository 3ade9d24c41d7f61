#!/usr/bin/env bash
# What listening costs: the average CPU of `tunewright watch` with "Listen for
# tracks" on (the process and its ffmpeg recordings: /proc/PID/stat's utime,
# stime, cutime, cstime, and the running recording's own), as % of one core,
# while a null sink of its own plays a track in the index, a track not in it,
# and silence, PHASE_SECONDS (default 60) each. The index holds the real track
# and EAR_LIBRARY (default 50 000) more, as a big library does. Beside it: the
# floor, the same recording by ffmpeg alone with nothing identified, and
# `watch` with listening off. Goal: under 3 % of one core.
#   Usage: bench/ear_cpu.sh [TUNEWRIGHT]     (after scripts/build.sh and
#          cmake --build build --target bench_fingerprint)
set -euo pipefail
cd "$(dirname "$0")/.."
app=$(realpath "${1:-build/src/tunewright}")
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then exec scripts/with-test-session.sh "$0" "$app"; fi
phase=${PHASE_SECONDS:-60}
library=${EAR_LIBRARY:-50000}
grow=$(realpath "${TUNEWRIGHT_BUILD_DIR:-build}/bench/bench_fingerprint")
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
work=$(mktemp -d /tmp/tunewright-ear-XXXXXX)
sink=tw_ear_bench_$$
module=
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill $(pgrep -P "$pid") "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  [ -z "$module" ] || pactl unload-module "$module" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

echo "making a track for the index and one not in it..." >&2
python3 tests/Fingerprint/make_tracks.py "$work/mid" 2 $((phase + 60)) 900 >/dev/null
mkdir -p "$work/Music" "$work/other"
fluidsynth -ni -q -r 44100 -F "$work/Music/track-900.wav" "$font" "$work/mid/track-900.mid" >/dev/null 2>&1
fluidsynth -ni -q -r 44100 -F "$work/other/track-901.wav" "$font" "$work/mid/track-901.mid" >/dev/null 2>&1
"$app" fingerprint "$work/Music" 2>/dev/null
[ "$library" -eq 0 ] || "$grow" --grow "$XDG_DATA_HOME/Tunewright/fingerprints.bin" "$library"
module=$(pactl load-module module-null-sink "sink_name=$sink")

# Clock ticks of a process and of its children, waited for or running.
ticks() {
  local total child
  total=$(awk '{print $14 + $15 + $16 + $17}' "/proc/$1/stat")
  for child in $(pgrep -P "$1" || true); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$child/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
hz=$(getconf CLK_TCK)
# "% of one core" of process $1 over $phase seconds, while $2 (a file, or
# "silence") plays into the sink.
measure() {
  local pid=$1 sound=$2 player= before after start end
  if [ "$sound" != silence ]; then
    paplay --device="$sink" "$sound" &
    player=$!
  fi
  sleep 5 # what the recording under way began before the sound is not counted
  before=$(ticks "$pid")
  start=$(date +%s%N)
  sleep "$phase"
  after=$(ticks "$pid")
  end=$(date +%s%N)
  [ -z "$player" ] || kill "$player" 2>/dev/null || true
  [ -z "$player" ] || wait "$player" 2>/dev/null || true
  echo "$before $after $start $end $hz" | awk '{printf "%.2f", 100 * ($2 - $1) / $5 / (($4 - $3) / 1e9)}'
}

watch_with() {
  TUNEWRIGHT_AUDIO_DEVICE=$sink.monitor DISPLAY="" WAYLAND_DISPLAY="" "$app" watch >"$work/events" 2>/dev/null &
  pids+=($!)
  watch=$!
  sleep 3 # start-up (the index loads with the first recording) is not listening
}

echo "listening, ${phase} s a phase..." >&2
"$app" config set listenForTracks on >/dev/null
watch_with
known=$(measure "$watch" "$work/Music/track-900.wav")
named=$(grep -c '"tunewright:track-changed"' "$work/events" || true)
stranger=$(measure "$watch" "$work/other/track-901.wav")
silence=$(measure "$watch" silence)
kill "$watch"
wait "$watch" 2>/dev/null || true

"$app" config set listenForTracks off >/dev/null
watch_with
off=$(measure "$watch" "$work/Music/track-900.wav")
kill "$watch"
wait "$watch" 2>/dev/null || true

# The floor: the ear's recording (the monitor, mono at 11025 Hz, packets
# written as they come, without an end) by ffmpeg alone.
ffmpeg -hide_banner -loglevel error -f pulse -i "$sink.monitor" -ac 1 -ar 11025 -flush_packets 1 -f s16le pipe:1 \
  >/dev/null 2>&1 &
pids+=($!)
floor=$(measure "$!" "$work/Music/track-900.wav")

echo "listening for tracks, % of one core over ${phase} s (goal: under 3 %; index of $((library + 1)) tracks):"
echo "  a track in the index:     $known %  (named it: $([ "$named" -gt 0 ] && echo yes || echo no))"
echo "  a track not in the index: $stranger %"
echo "  silence:                  $silence %"
echo "  floor, ffmpeg's recording alone: $floor %; watch with listening off: $off %"
