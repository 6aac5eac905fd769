#!/usr/bin/env bash
# Photographs both windows on a real X desktop: Xvfb at 1366 x 768 with the openbox window
# manager keeping a 30-pixel panel free at the bottom, at 100 %, 125 % and 150 %, with a 12 pt
# font, and on a dark palette. Writes one PNG per window and setting into OUT_DIR.
# Usage: scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]   (default build-tests, BUILD_DIR/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tests}
out=${2:-$build/screenshots}
bash "$root/scripts/apt-install.sh" xvfb xauth openbox x11-utils imagemagick fonts-wqy-microhei
# The driver is built with the tests.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DZELVAR_TESTS=ON >/dev/null
  cmake --build "$build" --target zelvar_show_windows >/dev/null
else
  ZELVAR_BUILD_TARGETS=zelvar_show_windows bash "$root/scripts/build.sh" "$build" \
    -DZELVAR_TESTS=ON >/dev/null
fi
mkdir -p "$out"

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
mkdir -p "$config/openbox"
cat >"$config/openbox/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>30</bottom><left>0</left><right>0</right></margins>
  <placement><policy>Smart</policy></placement>
</openbox_config>
XML

# name, scale, font points (0: the default), dark (1 or 0)
settings=("100 1 0 0" "125 1.25 0 0" "150 1.5 0 0" "12pt 1 12 0" "dark 1 0 1")
display=:77
for setting in "${settings[@]}"; do
  read -r name scale points dark <<<"$setting"
  for window in login query; do
    Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    DISPLAY=$display XDG_CONFIG_HOME=$config openbox >/dev/null 2>&1 &
    wm=$!
    sleep 1
    args=(--window "$window")
    [ "$points" != 0 ] && args+=(--font-pt "$points")
    [ "$dark" = 1 ] && args+=(--dark)
    DISPLAY=$display QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
      "$build/tests/screenshots/zelvar_show_windows" "${args[@]}" >/dev/null 2>&1 &
    app=$!
    sleep 3
    DISPLAY=$display import -window root "$out/$window-$name.png"
    DISPLAY=$display xprop -root _NET_WORKAREA >"$out/$window-$name.workarea.txt" || true
    kill "$app" "$wm" 2>/dev/null || true
    wait "$app" "$wm" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    echo "$out/$window-$name.png"
  done
done
