#!/usr/bin/env bash
# Part of `scripts/run-demo.sh --check`, run on a virtual display: starts the program, waits
# for its sign-in window, signs in with the demo account by typing as a user would, and waits
# for the query window. Exits non-zero, saying which window never came, otherwise.
# Usage: scripts/demo-window-check.sh PROGRAM
set -euo pipefail
program=$1

out=$(mktemp)
"$program" >"$out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -f "$out"' EXIT

# Waits up to 30 s for a visible window whose title matches $1; prints its id.
wait_window() {
  local id
  for _ in $(seq 1 150); do
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$out" >&2
      echo "demo check: the program ended before its window \"$1\" came" >&2
      return 1
    fi
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.2
  done
  cat "$out" >&2
  echo "demo check: no window \"$1\" within 30 s" >&2
  return 1
}

login=$(wait_window '^Zelvar - 登录')
echo "demo check: the sign-in window is up"

# No window manager runs here, so the window is given the keyboard focus by hand. The number
# box holds the focus at start; anything a remembered sign-in filled in is replaced.
xdotool windowfocus --sync "$login"
sleep 0.5
xdotool key --window "$login" ctrl+a BackSpace
xdotool type --window "$login" --delay 20 13800138000
xdotool key --window "$login" Tab ctrl+a BackSpace
xdotool type --window "$login" --delay 20 zelvar-demo
xdotool key --window "$login" Return

wait_window '^Zelvar V2\.0 ' >/dev/null
echo "demo check: signed in, the query window is up"
