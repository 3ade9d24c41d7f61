#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test inside a private test
# session (display, session bus, sound server): once as built, once more
# under AddressSanitizer and UndefinedBehaviorSanitizer; then each fuzz target
# for a short fixed number of runs. Quiet on success.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/setup-tests.sh
scripts/check-format.sh
# Warnings fail the test builds; a plain build for a user stays lenient.
scripts/build.sh -DTUNEWRIGHT_WERROR=ON
# The Debian package from the same build: control fields, contents, metainfo, man page.
scripts/check-package.sh
TUNEWRIGHT_BUILD_DIR=build-sanitize scripts/build.sh -DTUNEWRIGHT_WERROR=ON -DTUNEWRIGHT_SANITIZE=ON -DTUNEWRIGHT_BUILD_BENCHMARKS=OFF
# Without a desktop backend the core, the command line and their tests still
# build against stand-in services; unoptimised, as this only checks that they compile.
TUNEWRIGHT_BUILD_DIR=build-core scripts/build.sh -DTUNEWRIGHT_WERROR=ON -DTUNEWRIGHT_BUILD_DESKTOP=OFF \
  -DTUNEWRIGHT_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=None

scripts/with-test-session.sh scripts/run-tests.sh

# The page's browser suite has no native code; once is enough.
# Full unwinding at every allocation: system libraries have no frame pointers, and
# the leak suppressions match on frames below them.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizer/lsan.supp:print_suppressions=0"
TUNEWRIGHT_BUILD_DIR=build-sanitize scripts/with-test-session.sh scripts/run-tests.sh -LE web

# Silent when nothing is found, so the sanitizer run's summary closes the run.
scripts/fuzz.sh
