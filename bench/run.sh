#!/usr/bin/env bash
# Builds the benchmarks (Release) if needed, runs every one of them against stand-ins of their
# own, prints one table and writes bench/RESULTS.md.
# Usage: bench/run.sh [--tiny] [--passes N] [--build DIR] [--only LIST] [--report-only]
#   --tiny         each benchmark once at a tiny size, to keep them working (CI); writes no RESULTS.md
#   --passes N     N full passes one after the other; RESULTS.md shows their figures side by side
#   --build        the build tree (default: build-bench in the repository, or $BENCH_BUILD_DIR)
#   --only         some of json,exchange,pause,batch,import,startup,hostile,responsive,export; their new figures (peers
#                  measured again with them) replace those of the same pass of the last run
#                  (kept in BUILD/bench-state.json) in RESULTS.md
#   --report-only  write RESULTS.md again from the last figures (after editing bench/NOTES.md)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
mode=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tiny) mode=(--tiny) ;;
    --build) build=$2; shift ;;
    --only) extra+=(--only "$2"); shift ;;
    --passes) extra+=(--passes "$2"); shift ;;
    --report-only) extra+=(--report-only) ;;
    *) echo "usage: bench/run.sh [--tiny] [--passes N] [--build DIR] [--only LIST] [--report-only]" >&2; exit 2 ;;
  esac
  shift
done
bash "$root/bench/install-deps.sh"
mkdir -p "$build"
build=$(cd "$build" && pwd)

# Figures only mean something from an optimised build; a tiny run takes the tree as it is.
cache="$build/CMakeCache.txt"
needs_configure=0
[ -f "$build/build.ninja" ] || needs_configure=1
[ -f "$cache" ] && ! grep -q '^ZELVAR_BENCH:BOOL=ON$' "$cache" && needs_configure=1
if [ "${#mode[@]}" -eq 0 ] && [ -f "$cache" ] && ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$cache"; then
  needs_configure=1
fi
if [ "$needs_configure" -eq 1 ]; then
  build_type=Release
  if [ "${#mode[@]}" -gt 0 ] && [ -f "$cache" ]; then
    build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$cache")
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${build_type:-Release}" \
    -DZELVAR_BENCH=ON -DZELVAR_EXTRA_CA_FILE="$build/certs/ca.pem" >/dev/null
fi
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
cmake --build "$build" -j "$jobs" --target zelvar-standin bench_json bench_exchange bench_pause \
  bench_batch bench_floor bench_import bench_startup_login bench_startup_bare bench_startup_label \
  bench_startup_label_linked bench_startup_login_linked bench_startup_label_curl bench_startup_label_keychain \
  bench_startup_label_network bench_startup_label_proxy bench_startup_label_xlsxwriter bench_remember bench_import_large bench_long_value bench_responsive bench_export

py=/usr/bin/python3  # Debian's, with python3-requests
[ -x "$py" ] || py=python3
exec "$py" "$root/bench/run.py" --root "$root" --build "$build" "${mode[@]}" "${extra[@]}"
