#!/usr/bin/env bash
# Configures and builds Tunewright into build/ (or $TUNEWRIGHT_BUILD_DIR).
# Extra arguments go to CMake's configure step, after the defaults, so they
# win: scripts/run.sh turns the tests and benchmarks off and so builds only the
# programs. Quiet unless something fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TUNEWRIGHT_BUILD_DIR:-build}
mkdir -p "$build_dir"
log="$build_dir/build.log"
if ! { cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DTUNEWRIGHT_BUILD_TESTS=ON -DTUNEWRIGHT_BUILD_BENCHMARKS=ON "$@" &&
       cmake --build "$build_dir"; } >"$log" 2>&1; then
  cat "$log"
  echo "build failed (log: $log)" >&2
  exit 1
fi
