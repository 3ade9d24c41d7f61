#!/usr/bin/env bash
# The command line's start: `tunewright --version` timed by hyperfine (goal:
# at most 15 ms), and the resident memory of an idle `tunewright watch` after
# a few seconds. Both fail when a verb loads GTK or WebKit, or libavcodec (which
# Chromaprint links: it is loaded only to fingerprint). Run from a built
# tree: bench/command_line_startup.sh [BINARY]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/src/tunewright}

if ldd "$binary" | grep -E 'libgtk|libwebkit|libavcodec'; then
  echo "command_line_startup: $binary links GTK, WebKit or libavcodec" >&2
  exit 1
fi
hyperfine --warmup 5 --runs 100 --shell=none "$binary --version"

home=$(mktemp -d)
trap 'kill "$watch" 2>/dev/null || true; rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/config "$binary" watch >/dev/null 2>&1 &
watch=$!
sleep 5
if grep -qE 'libgtk|libwebkit|libavcodec' "/proc/$watch/maps"; then
  echo "command_line_startup: tunewright watch loaded GTK, WebKit or libavcodec" >&2
  exit 1
fi
echo "tunewright watch, idle for 5 s: $(awk '/VmRSS/ {print $2 / 1024 " MB resident"}' "/proc/$watch/status")"
