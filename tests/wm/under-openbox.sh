#!/usr/bin/env bash
# Runs a test program on an X server of its own (Xvfb, 1366 x 768, on a free display) under the
# openbox window manager keeping a 30-pixel panel free at the bottom, and tells the program
# which process the window manager is (ZELVAR_WM_PID), so that it can hold it. With
# ZELVAR_WM_TITLE_PT set, the title bars are in a font of that many points.
# Usage: tests/wm/under-openbox.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in Xvfb openbox xprop xwininfo; do
  command -v "$tool" >/dev/null ||
    { echo "under-openbox.sh: $tool is missing (run scripts/install-test-deps.sh)" >&2; exit 1; }
done
# shellcheck source=../../scripts/lib/services.sh
source "$root/scripts/lib/services.sh"
# A window manager left stopped by the program would never end.
resume_window_manager() { [ -n "${ZELVAR_WM_PID:-}" ] && kill -CONT "$ZELVAR_WM_PID" 2>/dev/null || true; }
zelvar_services_trap resume_window_manager
zelvar_start_xvfb 1366x768x24
zelvar_start_openbox 30 "${ZELVAR_WM_TITLE_PT:-}"
export ZELVAR_WM_PID=$ZELVAR_WM_PID
QT_QPA_PLATFORM=xcb "$@"
