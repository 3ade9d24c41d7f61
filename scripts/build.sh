#!/usr/bin/env bash
# Configures and builds Tunewright into build/ (or $TUNEWRIGHT_BUILD_DIR).
# Extra arguments go to CMake's configure step, after the defaults, so they
# win: scripts/run.sh turns the tests and benchmarks off and so builds only the
# programs. Warnings are errors here (the tests' builds); scripts/run.sh turns
# that off for a user's build. Quiet unless something fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TUNEWRIGHT_BUILD_DIR:-build}
mkdir -p "$build_dir"
log="$build_dir/build.log"
# A compile of a file that includes WebKit or the test headers takes up to
# 700 MB: run no more compilers than the free memory holds (at most one per
# core), and start none while the machine is already twice as busy as its cores.
jobs=$(awk -v cores="$(nproc)" '/^MemAvailable:/ { j = int($2 / 800000); if (j > cores) j = cores; if (j < 1) j = 1; print j }' /proc/meminfo)
if ! { cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DTUNEWRIGHT_BUILD_TESTS=ON -DTUNEWRIGHT_BUILD_BENCHMARKS=ON -DTUNEWRIGHT_WERROR=ON "$@" &&
       cmake --build "$build_dir" -- -j "$jobs" -l "$(( $(nproc) * 2 ))"; } >"$log" 2>&1; then
  cat "$log"
  echo "build failed (log: $log)" >&2
  exit 1
fi
