#!/usr/bin/env bash
# Configures and builds Tunewright into build/ (or $TUNEWRIGHT_BUILD_DIR).
# Extra arguments go to CMake's configure step, after the defaults, so they
# win: scripts/run.sh turns the tests and benchmarks off and so builds only the
# programs. Warnings are errors here (the tests' builds); scripts/run.sh turns
# that off for a user's build. Quiet unless something fails, but for a line
# before and after a first build.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TUNEWRIGHT_BUILD_DIR:-build}
mkdir -p "$build_dir"
log="$build_dir/build.log"
# A compile of a file that includes WebKit or the test headers takes up to
# 700 MB: run no more compilers than the free memory holds (at most one per
# core). No load limit: in a container the load average is the whole host's,
# and a busy neighbour held a 2-core build to one compiler.
# TUNEWRIGHT_BUILD_JOBS caps it where several builds share one machine.
jobs=$(awk -v cores="$(nproc)" '/^MemAvailable:/ { j = int($2 / 800000); if (j > cores) j = cores; if (j < 1) j = 1; print j }' /proc/meminfo)
if [ -n "${TUNEWRIGHT_BUILD_JOBS:-}" ] && [ "$TUNEWRIGHT_BUILD_JOBS" -lt "$jobs" ]; then
  jobs=$TUNEWRIGHT_BUILD_JOBS
fi
# A first build takes minutes: one line says so, and one when it is done.
first=
if [ ! -f "$build_dir/build.ninja" ]; then
  first=1
  echo "build: building Tunewright in $build_dir/ for the first time ($jobs compilers; a few minutes; log: $log)..." >&2
fi
if ! { cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DTUNEWRIGHT_BUILD_TESTS=ON -DTUNEWRIGHT_BUILD_BENCHMARKS=ON -DTUNEWRIGHT_WERROR=ON "$@" &&
       cmake --build "$build_dir" -- -j "$jobs"; } >"$log" 2>&1; then
  cat "$log"
  echo "build failed (log: $log)" >&2
  exit 1
fi
[ -z "$first" ] || echo "build: done ($build_dir/)" >&2
