#!/usr/bin/env bash
# Installs what the test command needs beyond building and running: a private Secret Service,
# the zh_CN locale, the package checkers, and what the benchmarks' tiny run needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
packages=(
  # tst_waiting queues input through Qt's platform interface (a private header)
  qt6-base-private-dev
  # the secret store tests: a session bus and GNOME Keyring
  gnome-keyring dbus
  # the numeric tests pin zh_CN besides C
  locales
  # the proxy tests: a real HTTP proxy (the program alone, no system service), and GNOME's
  # proxy settings in dconf, written with gsettings on a private session bus
  tinyproxy-bin dconf-service dconf-gsettings-backend libglib2.0-bin gsettings-desktop-schemas
  # the layer check reads the compiler's dependency record
  python3
  # scripts/check-package.sh: building the .deb and checking it
  dpkg-dev file binutils lintian desktop-file-utils appstream
  # the export tests read the workbook back with a reader of their own
  python3-openpyxl
  # the windows' frames under a real window manager, read back from the X server
  openbox x11-utils
)
bash "$root/scripts/apt-install.sh" "${packages[@]}"
bash "$root/bench/install-deps.sh"

# The numeric tests pin zh_CN besides C; make sure that locale exists.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null || true
  fi
fi
