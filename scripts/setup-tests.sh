#!/usr/bin/env bash
# Installs what the tests need on top of scripts/setup.sh: test libraries,
# the fuzzing compiler, a display, window manager, session bus, accessibility,
# a sound server, keyring, players and a browser, and the page tests' node
# modules. Never removes a package (see scripts/install-packages.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

test=(
  # test and benchmark libraries (hyperfine times whole processes), loopback servers, fuzzing, formatting
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev hyperfine
  clang libclang-rt-14-dev clang-format git
  # display, window manager, session bus, accessibility
  xvfb openbox xdotool x11-utils imagemagick dbus dbus-x11 at-spi2-core
  python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0 python3-dbus
  # the window benchmark's floor: a minimal WebKitGTK window from Python
  gir1.2-webkit2-4.1
  # keyring, players, audio tools, databases, browser
  gnome-keyring libsecret-tools playerctl sox sqlite3 mixxx chromium
  # the analyser's labelled clips: MIDI written by python3, rendered by fluidsynth
  python3 fluidsynth fluid-soundfont-gm
  # the fingerprinting benchmark's floor: Chromaprint's own fpcalc
  libchromaprint-tools
  # checks of the Debian package: Debian's policy, metainfo, desktop entry, man page, completions
  lintian appstream desktop-file-utils man-db zsh
  # a real MPRIS player for the latency benchmark
  mpv mpv-mpris
)
command -v node >/dev/null 2>&1 || test+=(nodejs)
command -v npm >/dev/null 2>&1 || test+=(npm)

# The test session runs a sound server of its own. Where PipeWire serves
# PulseAudio clients (a GNOME desktop), it runs PipeWire's: installing
# pulseaudio there would take the desktop's sound apart.
if dpkg-query -W -f='${Status}' pipewire-pulse 2>/dev/null | grep -q 'install ok installed'; then
  test+=(pipewire wireplumber pulseaudio-utils)
else
  test+=(pulseaudio pulseaudio-utils)
fi

scripts/install-packages.sh "${test[@]}"

# The browser tests' node modules (playwright-core drives Debian's chromium; no
# browser download). Installed again only when the lock file is newer.
web_tests=tests/web
if [ ! -f "$web_tests/node_modules/.package-lock.json" ] ||
   [ "$web_tests/package-lock.json" -nt "$web_tests/node_modules/.package-lock.json" ]; then
  echo "setup: installing the browser tests' node modules (npm ci in $web_tests)..." >&2
  log=$(mktemp)
  if ! (cd "$web_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error) >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "setup: npm ci in tests/web failed" >&2
    exit 1
  fi
  rm -f "$log"
fi
