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

scratch=$(mktemp -d)
xvfb=""
standin=""
cleanup() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then timeout 30 wineserver -k 2>/dev/null || true; fi
  if [ -n "$standin" ]; then kill "$standin" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$scratch/Zelvar" >/dev/null

exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$scratch/display")"
export WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
timeout 300 wineboot --init >/dev/null 2>&1
timeout 120 wineserver -w

unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
"$build/host/zelvar-standin" --cert "$build/host/certs/server.pem" --key "$build/host/certs/server.key" \
  --port 8443 >"$scratch/standin.log" 2>&1 &
standin=$!
sleep 1
grep -q listening "$scratch/standin.log" || { cat "$scratch/standin.log" >&2; exit 1; }

shot() { # window-name file
  local id
  id=$(xdotool search --name "$1" | head -n 1)
  [ -n "$id" ] || { echo "screenshots.sh: no window named $1" >&2; exit 1; }
  import -window root "$2"
  echo "$2"
}

(cd "$scratch/Zelvar" && exec timeout 120 wine zelvar.exe >"$scratch/zelvar.log" 2>&1) &
program=$!
sleep 10
shot "Zelvar - 登录" "$out/signin.png"
login=$(xdotool search --name "Zelvar - 登录" | head -n 1)
xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus --sync "$login"
# The number box has the focus when the window opens.
xdotool type --delay 50 13800138000
xdotool key Tab
xdotool type --delay 50 zelvar-demo
xdotool key Return
sleep 8
shot "Zelvar V2.0" "$out/query.png"
timeout 30 wineserver -k || true
{ wait "$program"; } 2>/dev/null || true
