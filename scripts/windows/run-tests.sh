#!/usr/bin/env bash
# The Windows part of the test command: builds the toolchain when it is missing, cross-builds
# the program, its installer and the Windows tests into BUILD_DIR (default: build-windows),
# installs the installer silently into a fresh Wine prefix and uninstalls it again (checking
# the files, the start-menu entry and the uninstaller's registration both times), then runs
# the Windows tests under Wine against the Linux stand-in started outside the process.
# Every Wine program runs under `timeout` on a private virtual display: a Qt error can
# otherwise wait in a dialog for good.
# Usage: scripts/windows/run-tests.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd) # Wine is started from other folders

started=$(date +%s)
mark=$started
timing=()
took() { # what
  local now
  now=$(date +%s)
  timing+=("$1: $((now - mark)) s")
  echo "windows: $1 took $((now - mark)) s"
  mark=$now
}
fail() {
  echo "windows/run-tests.sh: $*" >&2
  exit 1
}

bash "$root/scripts/install-test-deps.sh" >/dev/null
prefix=$(bash "$root/scripts/windows/build-toolchain.sh" | tail -n 1)
took "toolchain"
installer=$(bash "$root/scripts/windows/build.sh" "$build" -DZELVAR_TESTS=ON | tail -n 1)
took "cross build and installer"
echo "installer: $installer"

scratch=$(mktemp -d)
xvfb=""
standins=()
cleanup() {
  # Ends only what this run started: its Wine prefix's server, its stand-ins, its display.
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then timeout 30 wineserver -k 2>/dev/null || true; fi
  for pid in "${standins[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# A private display; its number comes back from the server itself.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
export DISPLAY=":$(head -n 1 "$scratch/display")"

# A fresh 64-bit prefix in a Simplified Chinese locale: code page 936.
export WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot did not make a prefix"
timeout 120 wineserver -w
took "fresh Wine prefix"

# Install, silently, and check what is there.
program_dir="$WINEPREFIX/drive_c/Program Files/Zelvar"
registry_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvar'
shortcut_name="Zelvar 归属地查询.lnk"
shortcuts() { find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name "$shortcut_name" 2>/dev/null; }
timeout 300 wine "$installer" /S || fail "the installer failed"
timeout 120 wineserver -w
expected=(
  Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libcurl.dll
  libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll
  plugins/platforms/qwindows.dll plugins/styles/qwindowsvistastyle.dll
  qt.conf translations/qtbase_zh_CN.qm Uninstall.exe zelvar.exe
)
[ -d "$program_dir" ] || fail "nothing installed in C:\\Program Files\\Zelvar"
actual=$(cd "$program_dir" && find . -type f -printf '%P\n' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [ "$actual" != "$wanted" ]; then
  diff <(echo "$wanted") <(echo "$actual") >&2 || true
  fail "the installation holds other files than expected (- missing, + unexpected)"
fi
# Stripped: no symbol table left in the program or any DLL (their exports stay).
while IFS= read -r -d '' binary; do
  LC_ALL=C x86_64-w64-mingw32-nm "$binary" 2>&1 | grep -q 'no symbols' || fail "${binary#"$program_dir/"} is not stripped"
done < <(find "$program_dir" \( -name '*.dll' -o -name 'zelvar.exe' \) -print0)
LC_ALL=C file -b "$program_dir/zelvar.exe" | grep -q 'PE32+ executable (GUI) x86-64' ||
  fail "zelvar.exe is no 64-bit GUI program: $(file -b "$program_dir/zelvar.exe")"
[ -n "$(shortcuts)" ] || fail "no start-menu entry \"$shortcut_name\""
timeout 60 wine reg query "$registry_key" /v UninstallString >/dev/null 2>&1 ||
  fail "no uninstaller registered under $registry_key"
echo "installed: the expected files, stripped; start-menu entry $(shortcuts | sed "s|$WINEPREFIX/||"); uninstaller registered"

# The installed program starts and stays up (no missing DLL, plugin or Qt error dialog).
(cd "$program_dir" && exec timeout 60 wine zelvar.exe >"$scratch/zelvar.log" 2>&1) &
program=$!
sleep 8
kill -0 "$program" 2>/dev/null || { cat "$scratch/zelvar.log" >&2; fail "the installed program ended within 8 s"; }
timeout 30 wineserver -k || true
{ wait "$program"; } 2>/dev/null || true
echo "start: the installed program stayed up for 8 s"

# Uninstall, silently: the files, the entry and the registration go. The uninstaller hands
# over to a copy of itself; wineserver -w waits for that one too.
timeout 300 wine "$program_dir/Uninstall.exe" /S || fail "the uninstaller failed"
timeout 120 wineserver -w
[ ! -e "$program_dir" ] || fail "files left after uninstalling: $(cd "$program_dir" && find . -type f | head)"
[ -z "$(shortcuts)" ] || fail "the start-menu entry is left after uninstalling"
if timeout 60 wine reg query "$registry_key" >/dev/null 2>&1; then
  fail "the uninstaller's registration is left after uninstalling"
fi
echo "uninstalled: no files, no start-menu entry, no registration left"
took "install and uninstall under Wine"

# The stand-ins on the Linux side: one with the test CA's certificate, one with another CA's.
# Wine programs reach them on 127.0.0.1.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
certs=$build/host/certs
start_standin() { # cert-name variable [option...]: starts it in this shell (so cleanup knows it), sets the origin
  local log=$scratch/standin-$2.log
  "$build/host/zelvar-standin" --cert "$certs/$1.pem" --key "$certs/$1.key" --port 0 "${@:3}" >"$log" 2>&1 &
  standins+=($!)
  for _ in $(seq 1 100); do
    if grep -q 'listening on ' "$log"; then
      printf -v "$2" '%s' "$(sed -n 's/.*listening on //p' "$log" | head -n 1)"
      return 0
    fi
    sleep 0.1
  done
  cat "$log" >&2
  return 1
}
start_standin server origin || fail "the stand-in did not start"
start_standin untrusted-server untrusted || fail "the second stand-in did not start"
export ZELVAR_TEST_ORIGIN=$origin ZELVAR_TEST_UNTRUSTED_ORIGIN=$untrusted

# --- Replies ended by the connection's close, and the IP-address origin (start) ---
# A third stand-in answers as PHP's own server and any HTTP/1.0 server do: no Content-Length,
# "Connection: close", the body, then the TLS close. tst_win_service reaches it, and the first
# one as https://127.0.0.1:PORT, with a short time-out; its times are shown after the tests.
start_standin server close_delimited --close-delimited || fail "the close-delimited stand-in did not start"
export ZELVAR_TEST_CLOSE_DELIMITED_ORIGIN=$close_delimited
# --- Replies ended by the connection's close, and the IP-address origin (end) ---

# --- A real HTTP proxy and a setup script server for tst_win_proxy (start) ---
# Two tinyproxy programs (no system service) on free loopback ports, each with its own
# configuration and log, the second asking for a user and password; python's http.server
# serves the setup scripts (PAC) that the test writes into its folder. Their process ids join
# the stand-ins', so the cleanup ends them too. The other tests never ask Windows for a proxy
# (no automatic detection over the network): no_proxy=* is theirs, and tst_win_proxy clears it.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
start_proxy() { # folder-name variable [config line]: sets the variable to 127.0.0.1:PORT
  local dir=$scratch/$1 port
  mkdir -p "$dir"
  for _ in 1 2 3 4 5; do # a port taken in between: another one
    port=$(free_port)
    {
      printf 'Port %s\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\nAllow 127.0.0.1\n' "$port"
      printf 'LogLevel Info\nLogFile "%s"\n' "$dir/tinyproxy.log"
      if [ -n "${3:-}" ]; then echo "$3"; fi
    } >"$dir/tinyproxy.conf"
    rm -f "$dir/tinyproxy.log"
    tinyproxy -d -c "$dir/tinyproxy.conf" >"$dir/tinyproxy.out" 2>&1 &
    standins+=($!)
    for _ in $(seq 1 100); do
      if grep -q 'Starting main loop' "$dir/tinyproxy.log" 2>/dev/null; then
        printf -v "$2" '127.0.0.1:%s' "$port"
        return 0
      fi
      kill -0 "${standins[-1]}" 2>/dev/null || break
      sleep 0.1
    done
  done
  cat "$dir/tinyproxy.out" "$dir/tinyproxy.log" >&2 2>/dev/null || true
  return 1
}
start_proxy proxy proxy || fail "tinyproxy did not start"
start_proxy auth-proxy auth_proxy "BasicAuth zelvar-proxy-user proxy-pw-5713" || fail "the second tinyproxy did not start"
mkdir -p "$scratch/scripts"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$scratch/scripts" >"$scratch/scripts.log" 2>&1 &
standins+=($!)
for _ in $(seq 1 100); do grep -q 'Serving HTTP on' "$scratch/scripts.log" && break; sleep 0.1; done
script_port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\).*/\1/p' "$scratch/scripts.log" | head -n 1)
[ -n "$script_port" ] || fail "the setup script server did not start: $(cat "$scratch/scripts.log")"
ZELVAR_TEST_PROXY=$proxy ZELVAR_TEST_AUTH_PROXY=$auth_proxy
ZELVAR_TEST_PROXY_LOG=$(winepath -w "$scratch/proxy/tinyproxy.log" 2>/dev/null)
ZELVAR_TEST_AUTH_PROXY_LOG=$(winepath -w "$scratch/auth-proxy/tinyproxy.log" 2>/dev/null)
ZELVAR_TEST_SCRIPT_FOLDER=$(winepath -w "$scratch/scripts" 2>/dev/null)
ZELVAR_TEST_SCRIPT_ORIGIN=http://127.0.0.1:$script_port
export ZELVAR_TEST_PROXY ZELVAR_TEST_AUTH_PROXY ZELVAR_TEST_PROXY_LOG ZELVAR_TEST_AUTH_PROXY_LOG
export ZELVAR_TEST_SCRIPT_FOLDER ZELVAR_TEST_SCRIPT_ORIGIN
export no_proxy='*'
# --- A real HTTP proxy and a setup script server for tst_win_proxy (end) ---

ZELVAR_TEST_CA_FILE=$(winepath -w "$certs/ca.pem" 2>/dev/null)
export ZELVAR_TEST_CA_FILE
# Wine hands QT_* variables to its programs as WINEQT_*; Qt logs to stderr only when told.
export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
# The tests load Qt, libcurl and the MinGW runtime from where they were built.
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
WINEPATH="$(winepath -w "$prefix/bin");$(winepath -w "$gcc_runtime");$(winepath -w /usr/x86_64-w64-mingw32/lib)"
export WINEPATH

passed=0
failed=0
failures=()
while read -r test_name; do
  [ -n "$test_name" ] || continue
  exe=$(find "$build/tests/windows" -maxdepth 1 -name "$test_name.exe" | head -n 1)
  [ -n "$exe" ] || fail "$test_name.exe was not built"
  rc=0
  (cd "$scratch" && timeout 300 wine "$exe") >"$scratch/$test_name.log" 2>&1 || rc=$?
  totals=$(grep -a '^Totals:' "$scratch/$test_name.log" | tail -n 1 || true)
  if [ "$rc" -eq 0 ] && [ -n "$totals" ]; then
    passed=$((passed + 1))
    echo "windows: $test_name passed ($totals)"
  else
    failed=$((failed + 1))
    failures+=("$test_name")
    [ "$rc" -eq 124 ] && echo "windows: $test_name timed out" >&2
    tr -d '\r' <"$scratch/$test_name.log" | grep -a -E '^(FAIL|QWARN|QFATAL|QDEBUG)|^ +(Actual|Expected)|Loc:|Totals' >&2 || tail -n 30 "$scratch/$test_name.log" >&2
  fi
done <"$build/windows-tests.txt"
took "tests under Wine"

# --- Replies ended by the connection's close, and the IP-address origin: the times (start) ---
if [ -f "$scratch/tst_win_service.log" ]; then
  tr -d '\r' <"$scratch/tst_win_service.log" | sed -n 's/.*answered at once: /windows: answered at once: /p'
fi
# --- Replies ended by the connection's close, and the IP-address origin: the times (end) ---

printf 'windows: %s\n' "${timing[@]}"
echo "windows: $(( $(date +%s) - started )) s in all"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ] || fail "failed under Wine: ${failures[*]}"
