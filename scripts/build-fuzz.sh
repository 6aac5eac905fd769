#!/usr/bin/env bash
# Installs clang and its fuzzing runtime, and builds the JSON reader's libFuzzer target into
# BUILD_DIR (default: build-fuzz). Run it with its seed corpus:
#   build-fuzz/tests/fuzz/fuzz_parsejson tests/fuzz/corpus/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}

bash "$root/scripts/install-deps.sh"
# The runtime is a Recommends of clang: name it, since Recommends are not installed.
bash "$root/scripts/apt-install.sh" clang-14 libclang-rt-14-dev
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DZELVAR_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target fuzz_parsejson
