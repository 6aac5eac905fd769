#!/usr/bin/env bash
# Installs what the Windows cross build and its checks under Wine need, from Debian's packages:
# the MinGW-w64 compilers (posix thread model, for std::thread and friends), Qt's host tools,
# the tools that unpack Debian's source packages, NSIS for the installer, Wine and a display.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

bash "$root/scripts/install-deps.sh"
packages=(
  # the cross compilers and their binutils (windres makes the resource objects)
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  # Qt's host tools (moc, rcc, uic) of the same version as the Windows Qt built from source
  qt6-base-dev qt6-base-dev-tools
  # apt-get source unpacks with dpkg-source; Qt's configure and headers step need perl; our
  # patch to curl's source goes on with patch
  dpkg-dev perl xz-utils patch
  # the installer, and the 64-bit Wine that runs the tests and the installer
  nsis wine wine64 xvfb xauth
  # Qt's Chinese texts, shipped with the program
  qt6-translations-l10n
)
bash "$root/scripts/apt-install.sh" "${packages[@]}"
