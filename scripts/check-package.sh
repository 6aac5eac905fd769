#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's machine would see it: lintian, the
# desktop entry and AppStream validators, exactly the expected files, the program's libraries
# all found, and the extracted program starting and staying up (offscreen).
# Usage: scripts/check-package.sh [BUILD_DIR]   (default: build-package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
app_id=org.zelvar.zelvar

fail() {
  echo "check-package.sh: $*" >&2
  exit 1
}

deb=$(bash "$root/scripts/build-package.sh" "$build" | tail -n 1)
echo "package: $deb"

scratch=$(mktemp -d)
program=""
cleanup() {
  if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# lintian: no errors and no warnings (any left would be listed in the README with a reason).
# It warns about running as root, which CI does; that line is not about the package.
lintian_rc=0
lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1) || lintian_rc=$?
lintian_out=$(echo "$lintian_out" | grep -v '^running with root privileges' || true)
if [ "$lintian_rc" -ne 0 ] || [ -n "$lintian_out" ]; then
  echo "$lintian_out" >&2
  fail "lintian found problems in $deb (exit status $lintian_rc)"
fi
echo "lintian: clean"

dpkg-deb -x "$deb" "$scratch/root"
usr=$scratch/root/usr

# Exactly these files: the program and its desktop integration, nothing of the stand-in,
# the tests or the benchmarks.
expected=(
  usr/bin/zelvar
  usr/share/applications/$app_id.desktop
  usr/share/doc/zelvar/changelog.gz
  usr/share/doc/zelvar/copyright
  usr/share/icons/hicolor/scalable/apps/$app_id.svg
  usr/share/man/man1/zelvar.1.gz
  usr/share/metainfo/$app_id.metainfo.xml
)
for size in 16 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
# The modules the program opens when first needed, in its own library folder.
modules=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/zelvar
for module in zelvar-exchange.so zelvar-keychain.so zelvar-workbook.so; do
  expected+=("$modules/$module")
done
actual=$(cd "$scratch/root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [ "$actual" != "$wanted" ]; then
  diff <(echo "$wanted") <(echo "$actual") >&2 || true
  fail "the package holds other files than expected (- missing, + unexpected)"
fi
for size in 16 32 48 64 128 256; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  file -b "$png" | grep -q "^PNG image data, $size x $size," ||
    fail "$png is not a $size px PNG: $(file -b "$png")"
done
echo "files: as expected, icons rendered at every size"

# The validators print nothing for a clean file; hints and pedantic notes count as problems.
desktop_out=$(desktop-file-validate "$usr/share/applications/$app_id.desktop" 2>&1) ||
  { echo "$desktop_out" >&2; fail "desktop-file-validate failed"; }
[ -z "$desktop_out" ] || { echo "$desktop_out" >&2; fail "desktop-file-validate reported problems"; }
appstream_out=$(appstreamcli validate --no-net --pedantic "$usr/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
  { echo "$appstream_out" >&2; fail "appstreamcli validate failed"; }
if echo "$appstream_out" | grep -qE '^[EWIP]: '; then
  echo "$appstream_out" >&2
  fail "appstreamcli validate reported problems"
fi
echo "desktop entry and AppStream data: valid"

# One id throughout: the entry's icon, the metainfo's launchable and the program's own
# desktop file name (a UTF-16 literal in the binary).
grep -qx "Icon=$app_id" "$usr/share/applications/$app_id.desktop" || fail "the desktop entry's icon is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "the metainfo does not launch $app_id.desktop"
strings -a -el "$usr/bin/zelvar" | grep -qx "$app_id" || fail "the program does not name $app_id as its desktop file"

missing=$(ldd "$usr/bin/zelvar" "$scratch/root/$modules"/*.so | grep 'not found' || true)
[ -z "$missing" ] || { echo "$missing" >&2; fail "libraries of the extracted program or its modules not found"; }
echo "ldd: every library of the program and its modules found"

# Start the extracted program with its own home and no session bus, so it touches nothing of
# the user's; it must still be running after a few seconds.
mkdir -p "$scratch/home"
log=$scratch/zelvar.log
env -u DBUS_SESSION_BUS_ADDRESS HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
  XDG_DATA_HOME="$scratch/home/.local/share" QT_QPA_PLATFORM=offscreen \
  "$usr/bin/zelvar" >"$log" 2>&1 &
program=$!
sleep 3
if ! kill -0 "$program" 2>/dev/null; then
  rc=0
  wait "$program" || rc=$?
  program=""
  cat "$log" >&2
  fail "the extracted program ended within 3 s (exit status $rc)"
fi
kill "$program"
wait "$program" 2>/dev/null || true
program=""
echo "start: the extracted program stayed up for 3 s"
echo "package checked: $deb"
