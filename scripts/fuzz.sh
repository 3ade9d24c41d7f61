#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, into build-fuzz/ or $TUNEWRIGHT_FUZZ_BUILD_DIR)
# and runs each for a fixed number of runs ($TUNEWRIGHT_FUZZ_RUNS, default 20000)
# from its committed seed corpus. Prints nothing on success; on a finding it
# prints the fuzzer's report and the input it saved, and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TUNEWRIGHT_FUZZ_BUILD_DIR:-build-fuzz}
runs=${TUNEWRIGHT_FUZZ_RUNS:-20000}

mkdir -p "$build_dir"
log="$build_dir/build.log"
if ! { CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DTUNEWRIGHT_BUILD_FUZZERS=ON -DTUNEWRIGHT_BUILD_DESKTOP=OFF -DTUNEWRIGHT_BUILD_TESTS=OFF \
         -DTUNEWRIGHT_BUILD_BENCHMARKS=OFF -DTUNEWRIGHT_WERROR=ON &&
       cmake --build "$build_dir" --target tunewright_fuzzers -- -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log"
  echo "fuzz build failed (log: $log)" >&2
  exit 1
fi

# New inputs go to a scratch corpus, so the committed seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  fuzzer="$build_dir/fuzz/fuzz_$name"
  if [ ! -x "$fuzzer" ]; then
    echo "fuzz: no target for corpus $seeds" >&2
    failed=1
    continue
  fi
  mkdir -p "$work/$name"
  if ! "$fuzzer" -runs="$runs" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
         -artifact_prefix="$work/$name-" "$work/$name" "$seeds" >"$work/$name.log" 2>&1; then
    cat "$work/$name.log" >&2
    for artifact in "$work/$name"-*; do
      [ -e "$artifact" ] || continue
      mkdir -p "$build_dir/findings"
      cp "$artifact" "$build_dir/findings/"
      echo "fuzz: $name failed; input kept in $build_dir/findings/$(basename "$artifact")" >&2
    done
    failed=1
  fi
done
for source in fuzz/*.cpp; do
  name=$(basename "$source" .cpp)
  [ -d "fuzz/corpus/$name" ] || { echo "fuzz: $name has no seed corpus in fuzz/corpus/$name" >&2; failed=1; }
done
exit "$failed"
