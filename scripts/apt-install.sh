#!/usr/bin/env bash
# Installs the named Debian packages that are not installed yet (apt-get update only then).
# Safe to run twice; uses sudo when not run as root.
# Usage: scripts/apt-install.sh PACKAGE...
#   A PACKAGE written "new|old" is the first of those names the archive has: for a package that
#   a later release renamed or split (qt6-svg-plugins|libqt6svg6).
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another install may hold dpkg's lock for a while (an upgrade, a second build): wait for it.
lock=(-o DPkg::Lock::Timeout=600)
updated=""
update() {
  if [ -z "$updated" ]; then
    $SUDO apt-get "${lock[@]}" update -q
    updated=yes
  fi
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

known() {
  local policy
  policy=$(apt-cache policy "$1" 2>/dev/null) || return 1
  [[ $policy == *"Candidate:"* && $policy != *"Candidate: (none)"* ]]
}

# "a|b": the first name that is installed or that the archive has (the package lists fetched
# first when none is, as on a new machine); else the last, for apt to complain about.
choose() {
  local name names pass
  IFS='|' read -ra names <<<"$1"
  for pass in lists fresh; do
    for name in "${names[@]}"; do
      if installed "$name" || known "$name"; then
        echo "$name"
        return
      fi
    done
    [ "$pass" = lists ] && update >&2
  done
  echo "${names[-1]}"
}

missing=()
for p in "$@"; do
  if [[ $p == *"|"* ]]; then p=$(choose "$p"); fi
  if ! installed "$p"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  update
  $SUDO apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi
