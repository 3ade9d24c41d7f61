#!/usr/bin/env bash
# Installs the Debian packages that building and running Tunewright need, and
# nothing more (the tests' machinery comes from scripts/setup-tests.sh).
# Never removes a package (see scripts/install-packages.sh). Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

build_and_run=(
  # compilers and build tools; file tells CPack's dpkg-shlibdeps which files are programs
  build-essential cmake ninja-build pkg-config file
  # libraries the program links
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libre2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxcb1-dev libatspi2.0-dev libsecret-1-dev
  libsoup-3.0-dev
  # asks the sound server whether a recording can run (ffmpeg records through it)
  libpulse-dev
  # libraries tunewright-analyzer links: tempo, spectra, loudness
  libqm-dsp-dev libfftw3-dev libebur128-dev
  # fingerprints of the DJ's music, to name a track by ear
  libchromaprint-dev libmpg123-dev
  # tools the program runs
  procps lsof ffmpeg
)

scripts/install-packages.sh "${build_and_run[@]}"
