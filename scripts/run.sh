#!/usr/bin/env bash
# Installs what building and running need, builds the programs (no tests),
# and starts Tunewright: the window on a desktop; on a machine without a
# display (neither DISPLAY nor WAYLAND_DISPLAY) the detection watcher, printing
# every event as a JSON line. Arguments are handed to the program as they are
# (a command-line verb, for example), in the caller's folder, so a relative
# file name means what it means there: scripts/run.sh analyze set.wav.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" -DTUNEWRIGHT_BUILD_TESTS=OFF -DTUNEWRIGHT_BUILD_BENCHMARKS=OFF -DTUNEWRIGHT_WERROR=OFF
program=$root/build/src/tunewright
if [ "$#" -gt 0 ]; then
  exec "$program" "$@"
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi
echo "No display: running 'tunewright watch' (Ctrl-C ends it)." >&2
exec "$program" watch
