#!/usr/bin/env bash
# Builds the test suite with AddressSanitizer and UndefinedBehaviorSanitizer (Debug) and runs
# it against a private Secret Service; any finding fails the test it happens in.
# Usage: scripts/run-sanitized-tests.sh [BUILD_DIR]   (default: build-sanitize)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-sanitize}

started=$(date +%s)
CMAKE_BUILD_TYPE=Debug bash "$root/scripts/build.sh" "$build" -DZELVAR_SANITIZE=ON -DZELVAR_TESTS=ON
built=$(date +%s)

# Loopback tests never go through a proxy.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# abort_on_error turns a report into a crash CTest sees even where a test's own exit code
# would hide it; leaks are checked at every test program's exit.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1:disable_coredump=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Only leaks inside the libraries below us are suppressed there, never our own.
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
status=0
bash "$root/scripts/with-secret-service.sh" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?
finished=$(date +%s)
echo "sanitized build: $((built - started)) s, tests: $((finished - built)) s"
exit "$status"
