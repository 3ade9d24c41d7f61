#!/usr/bin/env bash
# Runs the suites of an existing build ($TUNEWRIGHT_BUILD_DIR, else build/);
# extra arguments go to ctest. Quiet on success: ctest's summary closes the run.
#
# A failed case gets one more try, because the window suites' screenshots can
# lose a race with a busy machine; a case that passed only on its second try
# is still named above the summary, so flakiness stays visible.
set -uo pipefail
cd "$(dirname "$0")/.."
build_dir=${TUNEWRIGHT_BUILD_DIR:-build}
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
log=$(mktemp)
if ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2 "$@" >"$log" 2>&1; then
  second_tries=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Failed' "$log" |
    sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+).*/passed only on a second try: \1/')
  if [ -n "$second_tries" ]; then
    # The first try's output is the evidence: keep it beside the build.
    mkdir -p "$build_dir/Testing"
    cp "$log" "$build_dir/Testing/second-tries.log"
    echo "$second_tries"
    echo "(their first tries' output: $build_dir/Testing/second-tries.log)"
  fi
  grep -E 'tests passed|tests failed' "$log"
  rm -f "$log"
  exit 0
fi
cat "$log"
rm -f "$log"
exit 1
