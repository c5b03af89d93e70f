#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quick when
# everything is already there: the package lists are only refreshed when
# something is missing. KRIDDLE_WEB=1 adds the browser build's packages
# (packages-web.txt); KRIDDLE_LISTS="hosting fleet" adds those of the named
# lists (packages-hosting.txt: the proxy and metrics tests; packages-fleet.txt:
# the fleet tests' servers).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
if [ "${KRIDDLE_WEB:-0}" = "1" ]; then lists+=("$here/packages-web.txt"); fi
for name in ${KRIDDLE_LISTS:-}; do
  [ -f "$here/packages-$name.txt" ] || { echo "setup: no list scripts/packages-$name.txt" >&2; exit 2; }
  lists+=("$here/packages-$name.txt")
done
mapfile -t wanted < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "${KRIDDLE_WEB:-0}" = "1" ] && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, a second set-up) may hold the
# package manager's lock: wait for it, up to ten minutes, instead of failing.
lock=(-o DPkg::Lock::Timeout=600)
apt_locked() {
  command -v fuser >/dev/null 2>&1 &&
    $sudo fuser /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock >/dev/null 2>&1
}
if apt_locked; then echo "setup: another package manager run holds the lock; waiting for it (up to 10 minutes)"; fi
$sudo apt-get "${lock[@]}" update -q
if apt_locked; then echo "setup: another package manager run holds the lock; waiting for it (up to 10 minutes)"; fi
$sudo apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
