#!/usr/bin/env bash
# Builds the Debian package from an existing build ($TUNEWRIGHT_BUILD_DIR, else
# build/) with CPack and checks it: its control fields, that it holds what a
# desktop installation needs, that the AppStream metainfo and the desktop entry
# validate, that the man pages render without warnings, that the completions
# parse, that lintian finds nothing to object to and that the packaged
# programs run. Quiet on success.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TUNEWRIGHT_BUILD_DIR:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
problems=()

if ! (cd "$build_dir" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "check-package: cpack failed" >&2
  exit 1
fi
deb=$(ls "$work"/out/*.deb)

info=$(dpkg-deb --info "$deb")
for field in 'Package: tunewright' 'Section: sound' 'Recommends: ffmpeg' 'Maintainer: .+ <.+@.+>' \
             'Depends: .*libgtk-3-0' 'Depends: .*libwebkit2gtk-4.1-0' 'Depends: .*libchromaprint1' \
             'Depends: .*libmpg123-0' 'Description: .+'; do
  grep -Eq "^ $field" <<<"$info" || problems+=("control field missing: $field")
done

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for path in usr/bin/tunewright usr/bin/tunewright-analyzer usr/libexec/tunewright/tunewright-window \
            usr/share/tunewright/Web/index.html usr/share/applications/app.tunewright.Tunewright.desktop \
            usr/share/metainfo/app.tunewright.Tunewright.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/app.tunewright.Tunewright.svg \
            usr/share/icons/hicolor/{32x32,64x64,128x128,256x256,512x512}/apps/app.tunewright.Tunewright.png \
            usr/share/man/man1/tunewright.1.gz usr/share/man/man1/tunewright-analyzer.1.gz \
            usr/share/bash-completion/completions/tunewright usr/share/zsh/vendor-completions/_tunewright \
            usr/share/doc/tunewright/copyright usr/share/doc/tunewright/changelog.gz; do
  grep -qx "./$path" <<<"$contents" || problems+=("not in the package: /$path")
done
# Every program in the PATH has its man page.
for program in $(grep -E '^\./usr/bin/.' <<<"$contents"); do
  grep -qx "./usr/share/man/man1/$(basename "$program").1.gz" <<<"$contents" ||
    problems+=("no man page for /${program#./}")
done

# Debian's policy as lintian reads it: no error, no warning, and none of the
# notes on hardening, unneeded sections or stray documentation.
lintian --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
if grep -E '^(E|W): |^I: .*(hardening-|unneeded-section|documentation-outside)' "$work/lintian.log" >"$work/lintian.found"; then
  problems+=("lintian: $(cat "$work/lintian.found")")
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
appstreamcli validate --no-net "$root/usr/share/metainfo/app.tunewright.Tunewright.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  problems+=("appstreamcli validate: $(cat "$work/appstream.log")")
# Each screenshot the metainfo names is committed, at the size it gives.
while read -r width height name; do
  file "resources/screenshots/$name" 2>/dev/null | grep -q "PNG image data, $width x $height," ||
    problems+=("screenshot resources/screenshots/$name missing or not $width x $height")
done < <(sed -nE 's|.*<image type="source" width="([0-9]+)" height="([0-9]+)">[^<]*/([^/<]+)</image>.*|\1 \2 \3|p' \
           "$root/usr/share/metainfo/app.tunewright.Tunewright.metainfo.xml")
desktop-file-validate "$root/usr/share/applications/app.tunewright.Tunewright.desktop" >"$work/desktop.log" 2>&1 ||
  problems+=("desktop-file-validate: $(cat "$work/desktop.log")")
if ! MANWIDTH=80 man -l --warnings "$root/usr/share/man/man1/tunewright.1.gz" >"$work/man.txt" 2>"$work/man.log" ||
   [ -s "$work/man.log" ] || ! grep -q 'tunewright config set' "$work/man.txt"; then
  problems+=("man -l tunewright.1.gz: $(cat "$work/man.log")")
fi
if ! MANWIDTH=80 man -l --warnings "$root/usr/share/man/man1/tunewright-analyzer.1.gz" >"$work/analyzer-man.txt" \
       2>"$work/analyzer-man.log" || [ -s "$work/analyzer-man.log" ] || ! grep -q 'OUT.json' "$work/analyzer-man.txt"; then
  problems+=("man -l tunewright-analyzer.1.gz: $(cat "$work/analyzer-man.log")")
fi
bash -n "$root/usr/share/bash-completion/completions/tunewright" 2>"$work/bash.log" ||
  problems+=("bash completion: $(cat "$work/bash.log")")
if command -v zsh >/dev/null 2>&1; then
  zsh -n "$root/usr/share/zsh/vendor-completions/_tunewright" 2>"$work/zsh.log" ||
    problems+=("zsh completion: $(cat "$work/zsh.log")")
fi
"$root/usr/bin/tunewright" --version >"$work/version.txt" 2>&1 ||
  problems+=("the packaged program does not run: $(cat "$work/version.txt")")
# Without a verb the packaged program starts the window helper from its libexec
# folder, which here only finds no display.
env -i PATH=/usr/bin:/bin HOME="$work" DISPLAY=:4242 "$root/usr/bin/tunewright" >"$work/window.log" 2>&1 || true
if grep -q 'cannot start the window' "$work/window.log"; then
  problems+=("the packaged program does not find its window: $(cat "$work/window.log")")
fi
# The packaged analyser on six seconds of stereo silence: it runs, and says what is wrong in words.
printf 'RIFF\x84\x26\x10\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00data\x60\x26\x10\x00' >"$work/silence.wav"
head -c 1058400 /dev/zero >>"$work/silence.wav"
status=0
"$root/usr/bin/tunewright-analyzer" "$work/silence.wav" "$work/silence.json" >"$work/analyzer.log" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -q '^tunewright-analyzer: the audio is silent' "$work/analyzer.log" ||
  problems+=("the packaged analyser (exit status $status): $(cat "$work/analyzer.log")")
# Every command the program lists is in the man page and both completions.
# (A command's line starts two spaces in; a long one's summary follows further in.)
for verb in $("$root/usr/bin/tunewright" --help | awk '/^Commands:/ { on = 1; next } on && !NF { exit } on && /^  [^ ]/ { sub(/,$/, "", $1); print $1 }'); do
  case $verb in help | version) continue ;; esac
  grep -Eq "^ {7}$verb( |\$)" "$work/man.txt" || problems+=("the man page does not describe $verb")
  grep -qw -- "$verb" "$root/usr/share/bash-completion/completions/tunewright" || problems+=("bash completion lacks $verb")
  grep -qw -- "$verb" "$root/usr/share/zsh/vendor-completions/_tunewright" || problems+=("zsh completion lacks $verb")
done

if [ ${#problems[@]} -gt 0 ]; then
  printf 'check-package: %s\n' "${problems[@]}" >&2
  exit 1
fi
