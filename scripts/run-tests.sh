#!/usr/bin/env bash
# Runs the suites of an existing build ($TUNEWRIGHT_BUILD_DIR, else build/);
# extra arguments go to ctest. Quiet on success: ctest's summary closes the run.
set -uo pipefail
cd "$(dirname "$0")/.."
build_dir=${TUNEWRIGHT_BUILD_DIR:-build}
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
log=$(mktemp)
if ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600 "$@" >"$log" 2>&1; then
  grep -E 'tests passed|tests failed' "$log"
  rm -f "$log"
  exit 0
fi
cat "$log"
rm -f "$log"
exit 1
