#!/usr/bin/env bash
# Builds the Debian package of the program into BUILD_DIR (default: build-package): an
# optimised, hardened build of the program alone, packaged by CPack.
# Usage: scripts/build-package.sh [BUILD_DIR] [extra cmake arguments...]
#   e.g. -DZELVAR_SERVICE_ORIGIN=https://lookup.example.net -DZELVAR_SHORT_ADDRESS=lookup.example.net
# Prints the path of the .deb on its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
shift || true

bash "$root/scripts/install-deps.sh"
# dpkg-shlibdeps computes Depends; CPack asks file which of the installed files are programs.
bash "$root/scripts/apt-install.sh" dpkg-dev file

mkdir -p "$build"
build=$(cd "$build" && pwd)

# Debian's own compiler and linker flags, with every hardening feature on.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

# A package trusts the system's CAs only, never the stand-in's; the tests are not built:
# installing then needs the program, its icons and its documents alone.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZELVAR_EXTRA_CA_FILE= -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build "$build" -j "$jobs" --target zelvar zelvar_icons zelvar_docs

rm -f "$build"/zelvar_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/zelvar_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "build-package.sh: cpack made no single zelvar_*.deb in $build" >&2
  exit 1
fi
echo "${debs[0]}"
