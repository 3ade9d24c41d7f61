#!/usr/bin/env bash
# Fails, naming the files, when a C++ source differs from what clang-format
# makes of it. Fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror 2>/tmp/tunewright-format.$$; then
  grep -E '^[^ ].*(warning|error):' /tmp/tunewright-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
  rm -f /tmp/tunewright-format.$$
  echo "check-format: run clang-format -i on the files above" >&2
  exit 1
fi
rm -f /tmp/tunewright-format.$$
