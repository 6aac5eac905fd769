#!/usr/bin/env bash
# Configures and builds Zelvar into BUILD_DIR (default: build), trusting the stand-in's CA.
# Usage: scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
  -DZELVAR_EXTRA_CA_FILE="$build/certs/ca.pem" \
  "$@"
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# ZELVAR_BUILD_TARGETS="zelvar zelvar-standin" builds just those.
targets=()
for t in ${ZELVAR_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
