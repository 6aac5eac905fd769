#!/usr/bin/env bash
# Screenshots of both windows of the Windows program under Wine in a Simplified Chinese locale:
# the sign-in window as it opens, then the query window after signing in with the demo account
# against the stand-in on https://localhost:8443 (the default build's service). The default
# build trusts the system store only; Wine's Schannel checks no server against it, so the
# sign-in goes through here (a real Windows would refuse the stand-in's certificate).
# Usage: scripts/windows/screenshots.sh [BUILD_DIR] [OUT_DIR]   (default: build-windows, BUILD_DIR/screenshots)
# BUILD_DIR must hold a Windows build (scripts/windows/build.sh). Writes signin.png and query.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-windows}
out=${2:-$build/screenshots}
bash "$root/scripts/apt-install.sh" x11-apps imagemagick xdotool >/dev/null
[ -x "$build/host/zelvar-standin" ] && [ -f "$build/zelvar.exe" ] ||
  { echo "screenshots.sh: no Windows build in $build (scripts/windows/build.sh)" >&2; exit 1; }
mkdir -p "$out"

# shellcheck source=../lib/services.sh
source "$root/scripts/lib/services.sh"
scratch=$(mktemp -d)
cleanup() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then timeout 30 wineserver -k 2>/dev/null || true; fi
  rm -rf "$scratch"
}
zelvar_services_trap cleanup

cmake --install "$build" --prefix "$scratch/Zelvar" >/dev/null

zelvar_start_xvfb 1366x768x24
export WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
timeout 300 wineboot --init >/dev/null 2>&1
timeout 120 wineserver -w

unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
# On the port the default build talks to.
zelvar_start_standin "$build/host" 8443

# Waits up to 60 s for a window whose title matches $1, then until it has stayed the same size
# for half a second (laid out and painted); prints its id.
wait_window() {
  local id="" last="" now still=0 deadline=$((SECONDS + 60))
  while [ -z "$id" ] && [ "$SECONDS" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] || sleep 0.2
  done
  [ -n "$id" ] || { echo "screenshots.sh: no window named $1 within 60 s" >&2; exit 1; }
  while [ "$still" -lt 5 ] && [ "$SECONDS" -lt "$deadline" ]; do
    now=$(xdotool getwindowgeometry "$id" 2>/dev/null | tr -d ' \n')
    if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; last=$now; fi
    sleep 0.1
  done
  echo "$id"
}

(cd "$scratch/Zelvar" && exec timeout 120 wine zelvar.exe >"$scratch/zelvar.log" 2>&1) &
program=$!
login=$(wait_window '^Zelvar - 登录')
import -window root "$out/signin.png"
echo "$out/signin.png"
xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus --sync "$login"
# The number box has the focus when the window opens.
xdotool type --delay 50 13800138000
xdotool key Tab
xdotool type --delay 50 zelvar-demo
xdotool key Return
wait_window '^Zelvar V2\.0 ' >/dev/null
# Signed in: the sign-in window closes once the query window is up.
for _ in $(seq 1 100); do
  [ -z "$(xdotool search --onlyvisible --name '^Zelvar - ' 2>/dev/null || true)" ] && break
  sleep 0.1
done
import -window root "$out/query.png"
echo "$out/query.png"
timeout 30 wineserver -k || true
{ wait "$program"; } 2>/dev/null || true
