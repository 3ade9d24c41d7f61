#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tunewright needs.
# Safe to run again; runs as root, or escalates with sudo for a user.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libre2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxcb1-dev libatspi2.0-dev libsecret-1-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  clang libclang-rt-14-dev
  # tools the program runs
  procps lsof ffmpeg
  # test machinery: window, window manager, session bus, accessibility, sound, keyring, browser
  xvfb openbox xdotool x11-utils imagemagick dbus dbus-x11 at-spi2-core
  pulseaudio pulseaudio-utils sox gnome-keyring libsecret-tools playerctl
  python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0 python3-dbus sqlite3 mixxx chromium
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests' node modules (playwright-core drives Debian's chromium; no
# browser download). Installed again only when the lock file is newer.
web_tests="$(dirname "$0")/../tests/web"
if [ ! -f "$web_tests/node_modules/.package-lock.json" ] ||
   [ "$web_tests/package-lock.json" -nt "$web_tests/node_modules/.package-lock.json" ]; then
  (cd "$web_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
