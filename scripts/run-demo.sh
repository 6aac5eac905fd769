#!/usr/bin/env bash
# Installs what is needed, builds, starts the stand-in service on loopback and opens Zelvar.
# Sign in with the demo account: 13800138000 / zelvar-demo.
# Usage: scripts/run-demo.sh [--check]
#   --check  ends by itself: the stand-in must answer a sign-in, the program must show its
#            sign-in window on a virtual display and, signed in there with the demo account,
#            its query window; any step that fails fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: scripts/run-demo.sh [--check]" >&2; exit 2 ;;
esac

bash "$root/scripts/install-deps.sh"
if [ "$check" -eq 1 ]; then
  # The check's own probes: an HTTPS client and tools that find and type into X windows.
  bash "$root/scripts/apt-install.sh" curl x11-utils xdotool
fi
ZELVAR_BUILD_TARGETS="zelvar zelvar-standin" bash "$root/scripts/build.sh" "$build"

unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
# shellcheck source=lib/services.sh
source "$root/scripts/lib/services.sh"
zelvar_services_trap
# On the port the program was built for (ZELVAR_SERVICE_ORIGIN's default).
zelvar_start_standin "$build" 8443
echo "zelvar-standin listening on $ZELVAR_STANDIN_ORIGIN"
echo "Demo account: 13800138000 / zelvar-demo"

if [ "$check" -eq 1 ]; then
  reply=$(curl -sS --cacert "$build/certs/ca.pem" --data 'user=13800138000&pass=zelvar-demo' \
    https://localhost:8443/pcbatch/pclogin.php)
  case "$reply" in
    LoginSuccess\|*) echo "demo check: the stand-in answers a sign-in" ;;
    *) echo "demo check: the stand-in answered the sign-in with: $reply" >&2; exit 1 ;;
  esac
  zelvar_start_xvfb 1366x768x24
  bash "$root/scripts/demo-window-check.sh" "$build/zelvar"
  exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running under Xvfb (nothing will be visible)." >&2
  zelvar_start_xvfb 1366x768x24
fi
"$build/zelvar"
