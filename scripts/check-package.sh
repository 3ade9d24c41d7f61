#!/usr/bin/env bash
# Builds the Debian package from an existing build ($TUNEWRIGHT_BUILD_DIR, else
# build/) with CPack and checks it: its control fields, that it holds what a
# desktop installation needs, that the AppStream metainfo and the desktop entry
# validate, that the man page renders without warnings, that the completions
# parse and that the packaged program runs. Quiet on success.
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
             'Depends: .*libgtk-3-0' 'Depends: .*libwebkit2gtk-4.1-0' 'Description: .+'; do
  grep -Eq "^ $field" <<<"$info" || problems+=("control field missing: $field")
done

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for path in usr/bin/tunewright usr/bin/tunewright-analyzer usr/share/tunewright/Web/index.html \
            usr/share/applications/app.tunewright.Tunewright.desktop \
            usr/share/metainfo/app.tunewright.Tunewright.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/app.tunewright.Tunewright.svg \
            usr/share/icons/hicolor/256x256/apps/app.tunewright.Tunewright.png \
            usr/share/man/man1/tunewright.1.gz usr/share/bash-completion/completions/tunewright \
            usr/share/zsh/vendor-completions/_tunewright usr/share/doc/tunewright/copyright; do
  grep -qx "./$path" <<<"$contents" || problems+=("not in the package: /$path")
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
appstreamcli validate --no-net "$root/usr/share/metainfo/app.tunewright.Tunewright.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  problems+=("appstreamcli validate: $(cat "$work/appstream.log")")
desktop-file-validate "$root/usr/share/applications/app.tunewright.Tunewright.desktop" >"$work/desktop.log" 2>&1 ||
  problems+=("desktop-file-validate: $(cat "$work/desktop.log")")
if ! MANWIDTH=80 man -l --warnings "$root/usr/share/man/man1/tunewright.1.gz" >"$work/man.txt" 2>"$work/man.log" ||
   [ -s "$work/man.log" ] || ! grep -q 'tunewright config set' "$work/man.txt"; then
  problems+=("man -l tunewright.1.gz: $(cat "$work/man.log")")
fi
bash -n "$root/usr/share/bash-completion/completions/tunewright" 2>"$work/bash.log" ||
  problems+=("bash completion: $(cat "$work/bash.log")")
if command -v zsh >/dev/null 2>&1; then
  zsh -n "$root/usr/share/zsh/vendor-completions/_tunewright" 2>"$work/zsh.log" ||
    problems+=("zsh completion: $(cat "$work/zsh.log")")
fi
"$root/usr/bin/tunewright" --version >"$work/version.txt" 2>&1 ||
  problems+=("the packaged program does not run: $(cat "$work/version.txt")")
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
