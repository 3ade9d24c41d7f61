#!/usr/bin/env bash
# Installs what building and running need, builds the programs (no tests),
# and starts Tunewright: the window on a desktop; on a machine without a
# display (neither DISPLAY nor WAYLAND_DISPLAY) the detection watcher, printing
# every event as a JSON line. Arguments are handed to the program as they are
# (a command-line verb, for example).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DTUNEWRIGHT_BUILD_TESTS=OFF -DTUNEWRIGHT_BUILD_BENCHMARKS=OFF -DTUNEWRIGHT_WERROR=OFF
if [ "$#" -gt 0 ]; then
  exec build/src/tunewright "$@"
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/src/tunewright
fi
echo "No display: running 'tunewright watch' (Ctrl-C ends it)." >&2
exec build/src/tunewright watch
