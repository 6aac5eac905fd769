#!/usr/bin/env bash
# Installs what building, running and testing Zelvar need, from Debian's packages.
# Safe to run twice; uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config openssl ca-certificates
  qt6-base-dev qt6-httpserver-dev qt6-websockets-dev qt6-l10n-tools qt6-translations-l10n libqt6svg6 qt6-image-formats-plugins
  libcurl4-openssl-dev qtkeychain-qt6-dev libsecret-1-dev
  gnome-keyring dbus dbus-x11 xvfb xauth fonts-wqy-microhei locales
  clang-14 libclang-rt-14-dev
  libbenchmark-dev nlohmann-json3-dev rapidjson-dev python3-requests curl
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The numeric tests pin zh_CN besides C; make sure that locale exists.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null || true
  fi
fi
