#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite against the stand-in and a
# real Secret Service started for the run.
# Usage: scripts/run-tests.sh [--linux-only]
#   --linux-only  the build, the CTest suite and the package check only: no format check, no
#                 benchmarks, no sanitizer pass, no Windows step, no fresh-machine check (what
#                 the Debian 13 root of the fresh-machine check runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVAR_TEST_BUILD:-$root/build-tests}
linux_only=""
case "${1:-}" in
  "") ;;
  --linux-only) linux_only=yes ;;
  *) echo "usage: scripts/run-tests.sh [--linux-only]" >&2; exit 2 ;;
esac

bash "$root/scripts/install-test-deps.sh"

# The code in its one format, first, as it is the quickest to fail. clang-format 14 is pinned
# and Debian 13 has none, so the Linux-only run there leaves the check to Debian 12's.
if [ -z "$linux_only" ]; then
  bash "$root/scripts/format.sh" --check
fi

CMAKE_BUILD_TYPE=Debug bash "$root/scripts/build.sh" "$build" -DZELVAR_TESTS=ON -DZELVAR_WERROR=ON

# Loopback tests never go through a proxy.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
bash "$root/scripts/with-secret-service.sh" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The Debian package: built, linted, validated, extracted and started.
bash "$root/scripts/check-package.sh" "${ZELVAR_PACKAGE_BUILD:-$root/build-package}"

if [ -n "$linux_only" ]; then
  exit 0
fi

# Every benchmark once at a tiny size, so they keep building and running (figures not judged).
bash "$root/bench/run.sh" --tiny --build "$build"

# The same suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
bash "$root/scripts/run-sanitized-tests.sh" "${ZELVAR_SANITIZE_BUILD:-$root/build-sanitize}"

# Windows: the toolchain (built once per machine), the cross build and its installer, an
# install and uninstall under Wine, and the Windows tests under Wine against the stand-in.
bash "$root/scripts/windows/run-tests.sh" "${ZELVAR_WINDOWS_BUILD:-$root/build-windows}"

# Both README commands once more on machines that have nothing installed: clean Debian 12 and
# Debian 13 roots (skipped inside those roots themselves).
if [ -z "${ZELVAR_SKIP_FRESH_MACHINE:-}" ]; then
  fresh_started=$(date +%s)
  bash "$root/scripts/check-fresh-machine.sh"
  echo "fresh-machine check: $(($(date +%s) - fresh_started)) s"
fi
