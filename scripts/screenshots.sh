#!/usr/bin/env bash
# Photographs both windows on a real X desktop: Xvfb at 1366 x 768 with the openbox window
# manager keeping a 30-pixel panel free at the bottom, at 100 %, 125 % and 150 %, with a 12 pt
# font, and on a dark palette. Writes one PNG per window and setting into OUT_DIR.
# Usage: scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]   (default build-tests, BUILD_DIR/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tests}
out=${2:-$build/screenshots}
bash "$root/scripts/apt-install.sh" xvfb xauth openbox x11-utils xdotool imagemagick fonts-wqy-microhei
# The driver is built with the tests.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DZELVAR_TESTS=ON >/dev/null
  cmake --build "$build" --target zelvar_show_windows >/dev/null
else
  ZELVAR_BUILD_TARGETS=zelvar_show_windows bash "$root/scripts/build.sh" "$build" \
    -DZELVAR_TESTS=ON >/dev/null
fi
mkdir -p "$out"

# shellcheck source=lib/services.sh
source "$root/scripts/lib/services.sh"
zelvar_services_trap

# Waits up to 30 s until a window whose title matches $1 is mapped and has its frame.
wait_framed() {
  local id deadline=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ] && xprop -id "$id" _NET_FRAME_EXTENTS | grep -q '='; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  echo "screenshots.sh: no framed window \"$1\" within 30 s" >&2
  return 1
}

# Waits until the window's place and size have stayed the same for half a second: it fits
# itself once more after its frame came.
wait_still() {
  local last="" now still=0 deadline=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$deadline" ] && [ "$still" -lt 5 ]; do
    now=$(xwininfo -id "$1" | grep -E 'Absolute|Width|Height' | tr -d ' \n')
    if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; last=$now; fi
    sleep 0.1
  done
}

# name, scale, font points (0: the default), dark (1 or 0)
settings=("100 1 0 0" "125 1.25 0 0" "150 1.5 0 0" "12pt 1 12 0" "dark 1 0 1")
for setting in "${settings[@]}"; do
  read -r name scale points dark <<<"$setting"
  for window in login query; do
    zelvar_start_xvfb 1366x768x24
    zelvar_start_openbox 30
    args=(--window "$window")
    [ "$points" != 0 ] && args+=(--font-pt "$points")
    [ "$dark" = 1 ] && args+=(--dark)
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
      "$build/tests/screenshots/zelvar_show_windows" "${args[@]}" >/dev/null 2>&1 &
    app=$!
    title='^Zelvar V2\.0 '
    [ "$window" = login ] && title='^Zelvar - 登录'
    wait_still "$(wait_framed "$title")"
    import -window root "$out/$window-$name.png"
    xprop -root _NET_WORKAREA >"$out/$window-$name.workarea.txt" || true
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    zelvar_stop_services
    echo "$out/$window-$name.png"
  done
done
