#!/usr/bin/env bash
# CPU of `tunewright watch` with nothing playing: CPU seconds of the process
# and of every child it waited for (pgrep, lsof: /proc/PID/stat's utime,
# stime, cutime, cstime) over the wall time, beside EXTRA_PROCESSES (default
# 300) sleeping processes, for SECONDS_IDLE (default 60) seconds. The goal,
# <= 0.3 % of one core, holds at 300 extra processes: each pass reads the
# process table, so with many more the reading itself costs more (about 1 %
# at 3000, its floor; bench/pass_vs_floor.sh measures a pass beside it).
#   Usage: bench/watch_idle.sh [TUNEWRIGHT]
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/src/tunewright}
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then exec scripts/with-test-session.sh "$0" "$app"; fi
seconds=${SECONDS_IDLE:-60}
extra=${EXTRA_PROCESSES:-300}
work=$(mktemp -d)
sleepers=()
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  for s in "${sleepers[@]}"; do kill "$s" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 "$extra"); do
  sleep 3600 &
  sleepers+=($!)
done
HOME="$work" XDG_CONFIG_HOME="$work/config" "$app" watch >"$work/events" &
pid=$!
sleep 2 # start-up is not idling
ticks() { awk '{print $14 + $15 + $16 + $17}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
start=$(date +%s%N)
sleep "$seconds"
after=$(ticks)
end=$(date +%s%N)
processes=$(ls -d /proc/[0-9]* | wc -l)
awk -v t=$((after - before)) -v hz="$hz" -v ns=$((end - start)) -v n="$processes" -v extra="$extra" 'BEGIN {
  cpu = t / hz; wall = ns / 1e9
  printf "tunewright watch, idle %.0f s beside %d processes: %.2f s CPU with children = %.2f %% of one core",
         wall, n, cpu, 100 * cpu / wall
  if (extra == 300) printf " (goal <= 0.3 %% at 300 extra processes)\n"
  else printf " (the goal of <= 0.3 %% is for 300 extra processes; this run had %d)\n", extra }'
