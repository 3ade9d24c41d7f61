#!/usr/bin/env bash
# Installs what is needed, builds, and starts Tunewright.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/src/tunewright "$@"
