#!/usr/bin/env bash
# Installs the named Debian packages that are not installed yet, and never
# removes one: apt's plan is simulated first, and a plan that would remove
# anything stops here, naming what it would remove, before anything changes.
# Quiet when nothing is missing; otherwise one line before the install and one
# after it; apt's own words when something fails.
# Runs as root, or escalates with sudo for a user.
set -euo pipefail

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() {
  cat "$log" >&2
  echo "setup: $1" >&2
  exit 1
}
# Waits for another apt (an unattended upgrade, say) instead of failing at once.
apt_options=(-o DPkg::Lock::Timeout=300)

as_root apt-get "${apt_options[@]}" update -qq >"$log" 2>&1 || fail "apt-get update failed"
apt-get -s --no-install-recommends install "${missing[@]}" >"$log" 2>&1 ||
  fail "apt cannot install: ${missing[*]}"
removed=$(awk '$1 == "Remv" { print $2 }' "$log" | tr '\n' ' ')
if [ -n "$removed" ]; then
  echo "setup: installing ${missing[*]} would remove: ${removed% }" >&2
  echo "setup: nothing was changed; Tunewright's setup never removes a package. If that removal" \
       "is what you want, install ${missing[*]} yourself and run this again." >&2
  exit 1
fi
# The first setup downloads some hundred MB: say what is going on.
total=$(grep -c '^Inst ' "$log" || true)
echo "setup: installing ${#missing[@]} Debian packages, $total with what they need (apt-get; a few minutes the first time)..." >&2
as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y -q \
  --no-install-recommends --no-remove "${missing[@]}" >"$log" 2>&1 ||
  fail "apt-get install failed for: ${missing[*]}"
echo "setup: done" >&2
