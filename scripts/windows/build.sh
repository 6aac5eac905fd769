#!/usr/bin/env bash
# Cross-builds the Windows program zelvar.exe, its installer Zelvar-<version>-win64.exe and the
# portable archive Zelvar-<version>-win64-portable.zip into BUILD_DIR (default: build-windows),
# against the toolchain of build-toolchain.sh (built first when missing). With a certificate in
# the environment (ZELVAR_SIGN_PFX, see scripts/windows/sign.sh) zelvar.exe, its DLLs, the
# uninstaller and the installer are signed. Extra CMake arguments pass through, as in
# scripts/build-package.sh:
#   -DZELVAR_SERVICE_ORIGIN=https://lookup.example.net -DZELVAR_SHORT_ADDRESS=lookup.example.net
#   -DZELVAR_EXTRA_CA_FILE=/path/to/ca.pem   (trusted instead of the system store, see README)
#   -DZELVAR_TESTS=ON                        (also the tests that run under Wine)
# Usage: scripts/windows/build.sh [BUILD_DIR] [-DVAR=VALUE ...]
# Prints the path of the installer on its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-windows}
shift || true

bash "$root/scripts/windows/install-deps.sh"
prefix=$(bash "$root/scripts/windows/build-toolchain.sh" | tail -n 1)
[ -f "$prefix/complete" ] || { echo "build.sh: no toolchain in $prefix" >&2; exit 1; }

mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

# The icon renderer runs during the build, and the Windows tests talk to the stand-in: both
# are built for this machine.
ZELVAR_BUILD_TARGETS="zelvar-render-icon zelvar-standin" bash "$root/scripts/build.sh" "$build/host" >/dev/null

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
  -DCMAKE_STRIP="$(command -v x86_64-w64-mingw32-strip)" \
  -DZELVAR_HOST_RENDER_ICON="$build/host/packaging/zelvar-render-icon" \
  -DZELVAR_EXTRA_CA_FILE= "$@" >/dev/null
cmake --build "$build" -j "$jobs"

rm -f "$build"/Zelvar-*-win64.exe "$build"/Zelvar-*-win64-portable.zip
(cd "$build" && cpack >/dev/null)
installers=("$build"/Zelvar-*-win64.exe)
if [ "${#installers[@]}" -ne 1 ] || [ ! -f "${installers[0]}" ]; then
  echo "build.sh: cpack made no single Zelvar-*-win64.exe in $build" >&2
  exit 1
fi
echo "${installers[0]}"
