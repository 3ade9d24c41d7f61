#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test inside a private test
# session (display, session bus, sound server). Quiet on success.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec scripts/with-test-session.sh scripts/run-tests.sh
