#!/usr/bin/env bash
# Fails, naming the files, when a C++ source differs from what clang-format
# makes of it. Fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
# git refuses a checkout that another user owns ("dubious ownership"), as when
# root runs the tests in a user's clone: say so before anything else fails.
if ! git_error=$(git rev-parse --git-dir 2>&1 >/dev/null); then
  echo "$git_error" >&2
  owner=$(stat -c %U .)
  if [ "$owner" != "$(id -un)" ]; then
    echo "check-format: this checkout belongs to $owner, so git will not read it as $(id -un)." \
         "Run the tests as $owner (the scripts ask sudo for the packages they install), or let" \
         "$(id -un) use it: git config --global --add safe.directory $PWD" >&2
  else
    echo "check-format: git cannot read this checkout (see above); the format check needs git's list of files" >&2
  fi
  exit 1
fi
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror 2>/tmp/tunewright-format.$$; then
  # clang-format's own words when it names no file (it is missing, say)
  grep -E '^[^ ].*(warning|error):' /tmp/tunewright-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2 ||
    cat /tmp/tunewright-format.$$ >&2
  rm -f /tmp/tunewright-format.$$
  echo "check-format: run clang-format -i on the files above" >&2
  exit 1
fi
rm -f /tmp/tunewright-format.$$
