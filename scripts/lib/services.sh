# shellcheck shell=bash
# What the scripts start beside the program, in one place: the stand-in service, a virtual X
# display, a window manager and a private Secret Service. Each start waits until the thing is
# ready (it said so, or it answers), never for a fixed time, and fails with its own words when
# it does not come. Everything started is ended by zelvar_stop_services, which a script calls
# from its EXIT trap (zelvar_services_trap sets one that also runs the script's own cleanup).
#
#   source "$root/scripts/lib/services.sh"
#   zelvar_services_trap            # or call zelvar_stop_services from your own trap
#   zelvar_start_standin "$build"   # sets ZELVAR_STANDIN_ORIGIN (https://localhost:PORT)
#   zelvar_start_xvfb 1366x768x24   # sets DISPLAY
#   zelvar_start_openbox 30         # a window manager keeping a 30-pixel panel free
#   zelvar_start_secret_service     # a session bus with an unlocked GNOME keyring

zelvar_service_pids=()
zelvar_service_dirs=()

zelvar_fail() {
  echo "${0##*/}: $*" >&2
  return 1
}

# A scratch folder that zelvar_stop_services removes.
zelvar_scratch() {
  local dir
  dir=$(mktemp -d)
  zelvar_service_dirs+=("$dir")
  echo "$dir"
}

# Waits up to SECONDS for COMMAND to succeed, while process PID lives.
zelvar_wait_for() { # seconds pid what command...
  local seconds=$1 pid=$2 what=$3
  shift 3
  local deadline=$((SECONDS + seconds))
  while ! "$@" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || { zelvar_fail "$what ended before it was ready"; return 1; }
    [ "$SECONDS" -lt "$deadline" ] || { zelvar_fail "$what was not ready within $seconds s"; return 1; }
    sleep 0.05
  done
}

# The stand-in of BUILD_DIR with the certificate CERT (default: server) on PORT (default: a free
# one). Sets ZELVAR_STANDIN_ORIGIN and ZELVAR_STANDIN_PID; its output goes to ZELVAR_STANDIN_LOG.
zelvar_start_standin() { # build-dir [port] [cert-name] [extra options...]
  local build=$1 port=${2:-0} cert=${3:-server}
  shift $(($# < 3 ? $# : 3))
  local dir
  dir=$(zelvar_scratch)
  ZELVAR_STANDIN_LOG=$dir/standin.log
  "$build/zelvar-standin" --cert "$build/certs/$cert.pem" --key "$build/certs/$cert.key" \
    --port "$port" "$@" >"$ZELVAR_STANDIN_LOG" 2>&1 &
  ZELVAR_STANDIN_PID=$!
  zelvar_service_pids+=("$ZELVAR_STANDIN_PID")
  if ! zelvar_wait_for 30 "$ZELVAR_STANDIN_PID" "the stand-in" grep -q 'listening on ' "$ZELVAR_STANDIN_LOG"; then
    cat "$ZELVAR_STANDIN_LOG" >&2
    return 1
  fi
  ZELVAR_STANDIN_ORIGIN=$(sed -n 's/.*listening on //p' "$ZELVAR_STANDIN_LOG" | head -n 1)
  export ZELVAR_STANDIN_ORIGIN
}

# An X server of its own on a display it picks itself (-displayfd); sets DISPLAY.
zelvar_start_xvfb() { # [screen geometry, default 1366x768x24]
  local geometry=${1:-1366x768x24} dir
  dir=$(zelvar_scratch)
  exec {zelvar_display_fd}>"$dir/display"
  Xvfb -displayfd "$zelvar_display_fd" -screen 0 "$geometry" -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  ZELVAR_XVFB_PID=$!
  exec {zelvar_display_fd}>&-
  zelvar_service_pids+=("$ZELVAR_XVFB_PID")
  if ! zelvar_wait_for 30 "$ZELVAR_XVFB_PID" "Xvfb" test -s "$dir/display"; then
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(head -n 1 "$dir/display")"
  export DISPLAY
}

# openbox on DISPLAY, keeping PANEL pixels free at the bottom (default 0) as a desktop's panel
# would, its title bars in a font of TITLE_PT points (default: the theme's own); ready once it
# has announced itself on the root window.
zelvar_start_openbox() { # [panel height] [title font points]
  local panel=${1:-0} title=${2:-} dir fonts=""
  dir=$(zelvar_scratch)
  mkdir -p "$dir/openbox"
  if [ -n "$title" ]; then
    fonts="<theme><font place=\"ActiveWindow\"><size>$title</size></font>"
    fonts+="<font place=\"InactiveWindow\"><size>$title</size></font></theme>"
  fi
  cat >"$dir/openbox/rc.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>$panel</bottom><left>0</left><right>0</right></margins>
  <placement><policy>Smart</policy></placement>
  $fonts
</openbox_config>
XML
  XDG_CONFIG_HOME=$dir openbox >"$dir/openbox.log" 2>&1 &
  ZELVAR_WM_PID=$!
  zelvar_service_pids+=("$ZELVAR_WM_PID")
  if ! zelvar_wait_for 30 "$ZELVAR_WM_PID" "openbox" zelvar_wm_ready "$panel"; then
    cat "$dir/openbox.log" >&2
    return 1
  fi
}

# The window manager has taken the display and set the work area that leaves the panel free.
zelvar_wm_ready() { # panel
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || return 1
  [ "$1" -eq 0 ] || xprop -root _NET_WORKAREA | grep -q '='
}

# A private session bus with an unlocked GNOME keyring in throw-away folders, for this shell and
# what it starts; tests never touch the user's own keyring. Sets DBUS_SESSION_BUS_ADDRESS,
# XDG_RUNTIME_DIR, XDG_DATA_HOME and ZELVAR_TEST_SECRET_SERVICE; ready once the keyring answers.
zelvar_start_secret_service() {
  local tool dir
  for tool in dbus-daemon gnome-keyring-daemon dbus-send; do
    command -v "$tool" >/dev/null || { zelvar_fail "$tool is missing (run scripts/install-test-deps.sh)"; return 1; }
  done
  dir=$(zelvar_scratch)
  mkdir -m 700 "$dir/runtime" "$dir/data"
  export XDG_RUNTIME_DIR=$dir/runtime XDG_DATA_HOME=$dir/data
  zelvar_keyring_runtime=$XDG_RUNTIME_DIR
  # Tests that write the real store check for this before they touch it.
  export ZELVAR_TEST_SECRET_SERVICE=1
  local address
  exec {zelvar_bus_fd}>"$dir/bus"
  dbus-daemon --session --nofork --nopidfile --print-address="$zelvar_bus_fd" >"$dir/dbus.log" 2>&1 &
  ZELVAR_BUS_PID=$!
  exec {zelvar_bus_fd}>&-
  zelvar_service_pids+=("$ZELVAR_BUS_PID")
  zelvar_wait_for 30 "$ZELVAR_BUS_PID" "the session bus" test -s "$dir/bus" || return 1
  address=$(head -n 1 "$dir/bus")
  export DBUS_SESSION_BUS_ADDRESS=$address
  # The keyring daemon reads the new keyring's password from standard input; with nothing there
  # it would wait for a prompt that nobody answers, and every write would fail. It forks and
  # ends its first process; the daemon itself ends with the bus.
  echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>"$dir/keyring.log" ||
    { cat "$dir/keyring.log" >&2; zelvar_fail "gnome-keyring-daemon did not start"; return 1; }
  if ! zelvar_wait_for 30 "$ZELVAR_BUS_PID" "the Secret Service" dbus-send --session --print-reply \
      --dest=org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.DBus.Peer.Ping; then
    cat "$dir/keyring.log" >&2
    return 1
  fi
}

# Ends everything this shell started through the library, newest first, and removes its folders.
zelvar_stop_services() {
  local i pid
  for ((i = ${#zelvar_service_pids[@]} - 1; i >= 0; i--)); do
    pid=${zelvar_service_pids[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  zelvar_service_pids=()
  # The keyring daemon forked away from us: found by the runtime folder it was given, so that
  # no other keyring is touched.
  if [ -n "${zelvar_keyring_runtime:-}" ]; then
    for pid in $(pgrep -x gnome-keyring-d 2>/dev/null); do  # the name, cut to 15 characters
      if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$zelvar_keyring_runtime"; then
        kill "$pid" 2>/dev/null || true
      fi
    done
    zelvar_keyring_runtime=""
  fi
  for dir in "${zelvar_service_dirs[@]}"; do rm -rf "$dir"; done
  zelvar_service_dirs=()
}

# An EXIT trap that ends the services after the script's own cleanup function, if it names one.
zelvar_services_trap() { # [cleanup function]
  if [ -n "${1:-}" ]; then
    # shellcheck disable=SC2064
    trap "$1; zelvar_stop_services" EXIT
  else
    trap zelvar_stop_services EXIT
  fi
}
