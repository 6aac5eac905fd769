#!/usr/bin/env bash
# Installs what building and running Zelvar (and the stand-in of the demo) need, from Debian's
# packages. The tests, the benchmarks and the fuzz target bring in their own on top of this
# (scripts/install-test-deps.sh, bench/run.sh, scripts/build-fuzz.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The build needs Qt 6.4 or later: Debian 12 and 13 and Ubuntu 24.04 have it, older Ubuntu
# releases do not.
if [ -r /etc/os-release ]; then
  . /etc/os-release
  if [ "${ID:-}" = ubuntu ] && dpkg --compare-versions "${VERSION_ID:-0}" lt 24.04; then
    echo "install-deps.sh: Ubuntu ${VERSION_ID} ships Qt 6.2; Zelvar needs Qt 6.4 or later (Ubuntu 24.04, Debian 12 or 13)" >&2
    exit 1
  fi
fi

packages=(
  # building
  build-essential cmake ninja-build pkg-config openssl ca-certificates
  qt6-base-dev qt6-svg-dev
  libcurl4-openssl-dev qtkeychain-qt6-dev libsecret-1-dev
  # the export of a result file to an Excel workbook
  libxlsxwriter-dev
  # the desktop's proxy settings (libproxy reads GNOME's and KDE's settings and PAC)
  libproxy-dev
  # running: the SVG icon (its plugin has a package of its own from Debian 13 on), Qt's
  # Chinese texts, a font with Chinese characters, and a virtual display for the demo where
  # there is none
  'qt6-svg-plugins|libqt6svg6' qt6-translations-l10n fonts-wqy-microhei xvfb xauth
  # GNOME's proxy settings: a plugin of its own for libproxy 0.4 (Debian 12), built into 0.5
  'libproxy1-plugin-gsettings|libproxy1v5'
)
bash "$root/scripts/apt-install.sh" "${packages[@]}"
