#!/usr/bin/env bash
# The README's picture of an exported workbook: a sample result file exported by the program's
# own export, opened in LibreOffice Calc (Chinese interface) on Xvfb at 1920 x 1080, photographed.
# Usage: scripts/workbook-picture.sh [BUILD_DIR] [OUT_PNG]   (default build-tests, docs/workbook.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tests}
out=${2:-$root/docs/workbook.png}
bash "$root/scripts/apt-install.sh" xvfb xauth openbox x11-utils xdotool imagemagick fonts-wqy-microhei \
  locales libreoffice-calc libreoffice-l10n-zh-cn
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
  echo "workbook-picture.sh: the zh_CN.UTF-8 locale is missing (scripts/install-test-deps.sh makes it)" >&2
  exit 1
fi
# The sample tool is built with the tests.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DZELVAR_TESTS=ON >/dev/null
  cmake --build "$build" --target zelvar_export_sample >/dev/null
else
  ZELVAR_BUILD_TARGETS=zelvar_export_sample bash "$root/scripts/build.sh" "$build" -DZELVAR_TESTS=ON >/dev/null
fi

work=$(mktemp -d)
pids=()
office=""
cleanup() {
  if [ -n "$office" ]; then kill -- "-$office" 2>/dev/null || true; wait "$office" 2>/dev/null || true; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
# shellcheck source=lib/services.sh
source "$root/scripts/lib/services.sh"
zelvar_services_trap cleanup
"$build/tests/screenshots/zelvar_export_sample" "$work/查询结果_银行卡.txt" "$work/查询结果_银行卡.xlsx" >/dev/null

# A display of our own on a free number, with a window manager.
zelvar_start_xvfb 1920x1080x24
zelvar_start_openbox 0
# In a session of its own, so that its helper processes end with it; with a profile of its own,
# so nothing of the user's LibreOffice is read or changed.
LC_ALL=zh_CN.UTF-8 LANGUAGE=zh_CN setsid soffice --calc --norestore --nologo --nodefault \
  "-env:UserInstallation=file://$work/profile" "$work/查询结果_银行卡.xlsx" >/dev/null 2>&1 &
office=$!
for _ in $(seq 1 120); do
  if xdotool search --name '查询结果_银行卡.xlsx' >/dev/null 2>&1; then break; fi
  sleep 1
done
window=$(xdotool search --name '查询结果_银行卡.xlsx' | head -n 1)
[ -n "$window" ] || { echo "workbook-picture.sh: LibreOffice showed no window" >&2; exit 1; }
xdotool windowsize "$window" 1920 1080 windowmove "$window" 0 0
# Laid out and painted: the picture of the screen stays the same for a second.
last="" still=0
for _ in $(seq 1 60); do
  now=$(import -window root -depth 8 rgb:- | md5sum)
  if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; last=$now; fi
  [ "$still" -ge 4 ] && break
  sleep 0.25
done
mkdir -p "$(dirname "$out")"
import -window root "$work/shot.png"
# The sheet as far as it holds rows, with the menus above it, and the sheet tabs and the
# status bar below it: the empty rows between them are left out.
convert "$work/shot.png" \( -clone 0 -crop 1920x400+0+0 +repage \) \
  \( -clone 0 -crop 1920x58+0+1022 +repage \) -delete 0 -append -strip "$out"
echo "$out"
