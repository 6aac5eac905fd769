#!/usr/bin/env bash
# The Windows part of the test command: builds the toolchain when it is missing, cross-builds
# the program, its installer, its portable archive and the Windows tests into BUILD_DIR
# (default: build-windows), all signed with a throw-away certificate made here, and checks
# under Wine in a Simplified Chinese locale:
# - the version information and the manifest of zelvar.exe and of the installer, read back from
#   the built files, and every signature (osslsigncode verify, the throw-away CA as trust);
# - per machine: a silent install into Program Files of a fresh prefix (exactly the expected
#   files, stripped, the start-menu entries, the uninstall key), the program starts, a silent
#   uninstall removes all of it and keeps the user's data;
# - the portable archive, started from a folder with Chinese characters and a blank in its name;
# - per user, as an account that cannot write Program Files: a silent install, a cancelled
#   upgrade that leaves the installed version working, a silent upgrade in place, a silent
#   downgrade refused, an uninstall that removes the user's data when asked;
# - the Windows tests, against the Linux stand-in started outside the process.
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

scratch=$(mktemp -d)
# The account without rights (below) reads the installers and its own folder in here.
chmod 755 "$scratch"
xvfb=""
standins=()
user_prefix=""
cleanup() {
  # Ends only what this run started: its Wine prefixes' servers, its stand-ins, its display.
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then timeout 30 wineserver -k 2>/dev/null || true; fi
  if [ -n "$user_prefix" ] && [ -d "$user_prefix" ]; then as_plain_user timeout 30 wineserver -k 2>/dev/null || true; fi
  for pid in "${standins[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

bash "$root/scripts/install-test-deps.sh" >/dev/null
prefix=$(bash "$root/scripts/windows/build-toolchain.sh" | tail -n 1)
took "toolchain"

# --- Signing: a throw-away code-signing certificate and its CA, made for this run only -------
signing=$scratch/signing
mkdir -m 700 "$signing"
(
  cd "$signing"
  openssl req -x509 -newkey rsa:3072 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=Zelvar throw-away code-signing CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -newkey rsa:3072 -nodes -keyout signer.key -out signer.csr \
    -subj "/CN=Zelvar throw-away signer/O=The Zelvar developers" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
  openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile signer.ext -out signer.pem 2>/dev/null
  head -c 24 /dev/urandom | base64 >password
  openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.pfx \
    -passout file:password
) || fail "could not make the throw-away signing certificate"
export ZELVAR_SIGN_PFX=$signing/signer.pfx ZELVAR_SIGN_PASSWORD_FILE=$signing/password
unset ZELVAR_SIGN_TIMESTAMP_URL
took "throw-away signing certificate"

bash "$root/scripts/windows/build.sh" "$build" -DZELVAR_TESTS=ON >"$build/cross-build.log" 2>&1 ||
  { grep -E 'error|FAILED' "$build/cross-build.log" | head -n 40 >&2; tail -n 20 "$build/cross-build.log" >&2
    fail "the cross build failed (its whole output: $build/cross-build.log)"; }
installer=$(tail -n 1 "$build/cross-build.log")
portable=${installer%.exe}-portable.zip
version=$(basename "$installer" | sed 's/^Zelvar-\(.*\)-win64\.exe$/\1/')
[ -f "$portable" ] || fail "no portable archive beside the installer: $portable"
took "cross build, installer and portable archive"
echo "installer: $installer ($(stat -c %s "$installer") bytes)"
echo "portable archive: $portable ($(stat -c %s "$portable") bytes)"

# A later version of the same build, for the upgrade: only the installer's version differs.
newer_version=$version.1
(cd "$build" && cpack -G NSIS -D CPACK_PACKAGE_VERSION="$newer_version" -B "$scratch/newer" >/dev/null)
newer_installer=$scratch/newer/Zelvar-$newer_version-win64.exe
[ -f "$newer_installer" ] || fail "cpack made no $newer_installer"
chmod 755 "$scratch/newer"
took "installer of version $newer_version"

# What every installation holds besides Uninstall.exe; the portable archive holds just these.
program_files=(
  Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libcurl.dll libxlsxwriter.dll
  libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll
  plugins/platforms/qwindows.dll plugins/styles/qwindowsvistastyle.dll
  qt.conf translations/qtbase_zh_CN.qm zelvar.exe
)
# Exactly these files, stripped, the program a 64-bit GUI one.
check_program_folder() { # folder with-uninstaller(yes|no)
  local folder=$1 actual wanted binary
  [ -d "$folder" ] || fail "no folder $folder"
  actual=$(cd "$folder" && find . -type f -printf '%P\n' | LC_ALL=C sort)
  if [ "$2" = yes ]; then
    wanted=$(printf '%s\n' "${program_files[@]}" Uninstall.exe | LC_ALL=C sort)
  else
    wanted=$(printf '%s\n' "${program_files[@]}" | LC_ALL=C sort)
  fi
  if [ "$actual" != "$wanted" ]; then
    diff <(echo "$wanted") <(echo "$actual") >&2 || true
    fail "$folder holds other files than expected (- missing, + unexpected)"
  fi
  # Stripped: no symbol table left in the program or any DLL (their exports stay).
  while IFS= read -r -d '' binary; do
    LC_ALL=C x86_64-w64-mingw32-nm "$binary" 2>&1 | grep -q 'no symbols' || fail "${binary#"$folder/"} is not stripped"
  done < <(find "$folder" \( -name '*.dll' -o -name 'zelvar.exe' \) -print0)
  LC_ALL=C file -b "$folder/zelvar.exe" | grep -q 'PE32+ executable (GUI) x86-64' ||
    fail "zelvar.exe is no 64-bit GUI program: $(file -b "$folder/zelvar.exe")"
}
# Every program and DLL carries a signature of the throw-away certificate.
check_signatures() { # file...
  local file
  for file in "$@"; do
    osslsigncode verify -CAfile "$signing/ca.pem" -in "$file" >"$scratch/verify.log" 2>&1 ||
      { cat "$scratch/verify.log" >&2; fail "no valid signature on $file"; }
  done
}
signed_files() { # folder: its programs and DLLs
  find "$1" \( -name '*.dll' -o -name '*.exe' \) -print
}

# --- What Windows reads from the built files: version information, manifest, signatures ------
unpacked=$scratch/unpacked
mkdir "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$portable") || fail "cannot unpack $portable"
portable_folder=$unpacked/Zelvar-$version-win64-portable
check_program_folder "$portable_folder" no
resources_of() { /usr/bin/python3 "$root/scripts/windows/pe-resources.py" "$1"; }
expect_lines() { # what file line...: every line is among what the file says
  local what=$1 said=$2 line
  shift 2
  for line in "$@"; do
    grep -Fxq -- "$line" "$said" || { cat "$said" >&2; fail "$what lacks \"$line\""; }
  done
}
resources_of "$portable_folder/zelvar.exe" >"$scratch/zelvar.resources"
version_quad=$(echo "$version.0.0.0" | cut -d. -f1-4)
win10_and_11='{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'
expect_lines zelvar.exe "$scratch/zelvar.resources" \
  "fileversion=$version_quad" "language=080404b0" \
  "string.ProductName=Zelvar" "string.FileDescription=Zelvar 归属地查询" \
  "string.ProductVersion=$version" "string.FileVersion=$version" \
  "string.CompanyName=The Zelvar developers" "string.OriginalFilename=zelvar.exe" \
  "string.Comments=银行卡、手机号、IP地址归属地查询客户端" \
  "manifest.id=1" "manifest.executionLevel=asInvoker" "manifest.supportedOS=$win10_and_11" \
  "manifest.longPathAware=true" "manifest.dpiAwareness=PerMonitorV2"
grep -q '^string.LegalCopyright=Copyright © [0-9]\{4\} The Zelvar developers$' "$scratch/zelvar.resources" ||
  fail "zelvar.exe has no copyright: $(cat "$scratch/zelvar.resources")"
resources_of "$installer" >"$scratch/installer.resources"
expect_lines "the installer" "$scratch/installer.resources" \
  "fileversion=$version_quad" "string.ProductName=Zelvar" "string.ProductVersion=$version" \
  "string.FileDescription=Zelvar 归属地查询 安装程序" "string.CompanyName=The Zelvar developers" \
  "manifest.executionLevel=highestAvailable" "manifest.supportedOS=$win10_and_11" \
  "manifest.longPathAware=true"
resources_of "$newer_installer" >"$scratch/newer.resources"
expect_lines "the newer installer" "$scratch/newer.resources" "string.ProductVersion=$newer_version"
mapfile -t portable_binaries < <(signed_files "$portable_folder")
check_signatures "$installer" "$newer_installer" "${portable_binaries[@]}"
# The check is no formality: an unsigned copy fails it.
osslsigncode remove-signature -in "$portable_folder/zelvar.exe" -out "$scratch/unsigned.exe" >/dev/null 2>&1
if osslsigncode verify -CAfile "$signing/ca.pem" -in "$scratch/unsigned.exe" >/dev/null 2>&1; then
  fail "osslsigncode verify accepts a program without its signature"
fi
echo "resources: version information and manifest of zelvar.exe and the installer as built; $((${#portable_binaries[@]} + 2)) signatures verified"
took "version information, manifest and signatures"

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

# The test programs load Qt, libcurl and the MinGW runtime from where they were built.
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
test_dlls="$(winepath -w "$prefix/bin");$(winepath -w "$gcc_runtime");$(winepath -w /usr/x86_64-w64-mingw32/lib)"
user_data_tool=$build/tests/windows/zelvar-user-data.exe
[ -f "$user_data_tool" ] || fail "zelvar-user-data.exe was not built"
# The user's data as the program finds it ("login=...", "password=...", "stop=...", "log=...").
user_data() { # write|read program-folder-as-Windows-path [runner...]
  local command=$1 folder=$2
  shift 2
  WINEPATH=$test_dlls "$@" timeout 120 wine "$user_data_tool" "$command" "$folder" 2>"$scratch/user-data.log" |
    tr -d '\r' || { cat "$scratch/user-data.log" >&2; fail "zelvar-user-data $command failed"; }
}
kept_data=$'login=13800138000\npassword=zelvar-demo\nstop=2\nlog=yes'
no_data=$'login=none\npassword=none\nstop=none\nlog=none'

# A value of the registry, as reg prints it (in the console's code page, 936).
registry_value() { # key name [runner...]
  local key=$1 name=$2
  shift 2
  "$@" timeout 60 wine reg query "$key" /v "$name" 2>/dev/null | iconv -f GB18030 -t UTF-8 | tr -d '\r' |
    sed -n "s/^ *$name *REG_[A-Z_]* *//p"
}

# The program starts from folder and stays up (no missing DLL, plugin or Qt error dialog).
stays_up() { # folder what [runner...]
  local folder=$1 what=$2 program
  shift 2
  # (Its own note of the program's end by wineserver -k goes nowhere.)
  (cd "$folder" && "$@" timeout 60 wine zelvar.exe >"$scratch/zelvar.log" 2>&1) 2>/dev/null &
  program=$!
  sleep 8
  kill -0 "$program" 2>/dev/null || { cat "$scratch/zelvar.log" >&2; fail "$what ended within 8 s"; }
  "$@" timeout 30 wineserver -k || true
  { wait "$program"; } 2>/dev/null || true
}

# --- Per machine: a silent install into Program Files, and a silent uninstall ----------------
machine_dir="$WINEPREFIX/drive_c/Program Files/Zelvar"
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvar'
shortcut_names=("Zelvar 归属地查询.lnk" "卸载 Zelvar.lnk")
shortcuts() { # prefix
  local name
  for name in "${shortcut_names[@]}"; do find "$1/drive_c" -path '*Start Menu*' -name "$name" 2>/dev/null; done
}
timeout 300 wine "$installer" /S /AllUsers || fail "the installer failed (/S /AllUsers)"
timeout 120 wineserver -w
check_program_folder "$machine_dir" yes
[ "$(shortcuts "$WINEPREFIX" | grep -c '/ProgramData/')" -eq 2 ] ||
  fail "not both start-menu entries for all users: $(shortcuts "$WINEPREFIX")"
[ "$(registry_value "$machine_key" DisplayVersion)" = "$version" ] || fail "no version $version under $machine_key"
[ "$(registry_value "$machine_key" DisplayName)" = "Zelvar 归属地查询" ] || fail "no display name under $machine_key"
[ "$(registry_value "$machine_key" InstallLocation)" = 'C:\Program Files\Zelvar' ] ||
  fail "install location: $(registry_value "$machine_key" InstallLocation)"
[ "$(registry_value "$machine_key" QuietUninstallString)" = '"C:\Program Files\Zelvar\Uninstall.exe" /S /AllUsers' ] ||
  fail "quiet uninstall string: $(registry_value "$machine_key" QuietUninstallString)"
size=$(registry_value "$machine_key" EstimatedSize)
[ $((size)) -gt 10000 ] || fail "estimated size of $size KiB" # over 10 MB of Qt alone
mapfile -t installed_binaries < <(signed_files "$machine_dir")
check_signatures "${installed_binaries[@]}"
echo "installed for all users: the expected files, stripped and signed; start-menu entries; uninstall key with size, location and quiet uninstall string"
stays_up "$machine_dir" "the program installed for all users"
# The user's data, as the program leaves it, outlives a silent uninstall.
user_data write 'C:\Program Files\Zelvar' >/dev/null
[ ! -e "$machine_dir/login.zlv" ] || fail "login.zlv was written into Program Files"
[ "$(user_data read 'C:\Program Files\Zelvar')" = "$kept_data" ] || fail "the user's data were not written"
# The uninstaller hands over to a copy of itself; wineserver -w waits for that one too.
timeout 300 wine "$machine_dir/Uninstall.exe" /S || fail "the uninstaller failed"
timeout 120 wineserver -w
[ ! -e "$machine_dir" ] || fail "left in Program Files after uninstalling: $(cd "$machine_dir" && find . | head)"
[ -z "$(shortcuts "$WINEPREFIX")" ] || fail "start-menu entries left after uninstalling: $(shortcuts "$WINEPREFIX")"
if timeout 60 wine reg query "$machine_key" >/dev/null 2>&1; then
  fail "the uninstall key is left after uninstalling"
fi
[ "$(user_data read 'C:\Program Files\Zelvar')" = "$kept_data" ] ||
  fail "a silent uninstall did not keep the user's data: $(user_data read 'C:\Program Files\Zelvar')"
echo "uninstalled silently: no file, start-menu entry or uninstall key left; the user's data kept"
took "per-machine install and uninstall"

# --- The portable archive, from a folder with Chinese characters and a blank in its name -----
portable_dir="$WINEPREFIX/drive_c/用户 文件/Zelvar 便携版"
mkdir -p "$(dirname "$portable_dir")"
cp -r "$portable_folder" "$portable_dir"
stays_up "$portable_dir" "the program from the portable archive"
echo "portable: started from C:\\用户 文件\\Zelvar 便携版 and stayed up for 8 s"
took "portable archive"

# --- Per user, as an account that cannot write Program Files ----------------------------------
# Wine reports every account as an administrator, so the missing right is made in the file
# system: a prefix of an account other than root (root writes anywhere) whose Program Files
# folders are read-only.
# It runs from its own folder unless the current one is in the scratch folder, open to it (the
# checkout may be in a folder only root can enter, as /root).
if [ "$(id -u)" -eq 0 ]; then
  id nobody >/dev/null 2>&1 || fail "no account 'nobody' to install as"
  plain_user=nobody
  as_plain_user() {
    local here=$user_home
    case "$PWD" in "$scratch"/*) here=$PWD ;; esac
    # Wine names the user's profile folder after $USER where it is set: it must be this account.
    (cd "$here" && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
      env HOME="$user_home" USER=nobody LOGNAME=nobody WINEPREFIX="$user_prefix" "$@")
  }
else
  plain_user=$(id -un)
  as_plain_user() { env HOME="$user_home" WINEPREFIX="$user_prefix" "$@"; }
fi
user_home=$scratch/user
mkdir "$user_home"
[ "$(id -u)" -ne 0 ] || chown nobody: "$user_home"
# What it runs, where it can read it.
mkdir "$scratch/for-user"
cp "$installer" "$user_data_tool" "$scratch/for-user/"
installer=$scratch/for-user/$(basename "$installer")
user_data_tool=$scratch/for-user/$(basename "$user_data_tool")
chmod -R a+rX "$scratch/for-user"
user_prefix=$user_home/prefix
as_plain_user timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot did not make a prefix for $plain_user"
as_plain_user timeout 120 wineserver -w
as_plain_user chmod a-w "$user_prefix/drive_c/Program Files" "$user_prefix/drive_c/Program Files (x86)"
if as_plain_user touch "$user_prefix/drive_c/Program Files/probe" 2>/dev/null; then
  fail "$plain_user can write Program Files"
fi
user_dir="$user_prefix/drive_c/users/$plain_user/AppData/Local/Programs/Zelvar"
user_dir_windows="C:\\users\\$plain_user\\AppData\\Local\\Programs\\Zelvar"
user_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvar'
user_wine() { as_plain_user timeout 300 wine "$@"; }
folder_digest() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum); }

# For all users it cannot, and says so without touching anything; for itself it can.
rc=0
user_wine "$installer" /S /AllUsers || rc=$?
as_plain_user timeout 120 wineserver -w
[ "$rc" -ne 0 ] || fail "an install for all users by $plain_user reported success"
[ -z "$(find "$user_prefix/drive_c" -iname '*zelvar*' -not -path '*/windows/*')" ] ||
  fail "a refused install for all users left: $(find "$user_prefix/drive_c" -iname '*zelvar*' -not -path '*/windows/*')"
user_wine "$installer" /S || fail "the installer failed for $plain_user (/S)"
as_plain_user timeout 120 wineserver -w
check_program_folder "$user_dir" yes
[ "$(shortcuts "$user_prefix" | grep -c "/users/$plain_user/")" -eq 2 ] ||
  fail "not both start-menu entries for $plain_user: $(shortcuts "$user_prefix")"
[ "$(registry_value "$user_key" InstallLocation as_plain_user)" = "$user_dir_windows" ] ||
  fail "per-user install location: $(registry_value "$user_key" InstallLocation as_plain_user)"
[ "$(registry_value "$user_key" QuietUninstallString as_plain_user)" = "\"$user_dir_windows\\Uninstall.exe\" /S /CurrentUser" ] ||
  fail "per-user quiet uninstall string: $(registry_value "$user_key" QuietUninstallString as_plain_user)"
if as_plain_user timeout 60 wine reg query "$machine_key" >/dev/null 2>&1; then fail "a per-user install wrote $machine_key"; fi
stays_up "$user_dir" "the program installed for $plain_user" as_plain_user
user_data write "$user_dir_windows" as_plain_user >/dev/null
[ ! -e "$user_dir/login.zlv" ] || fail "login.zlv was written into the program's folder"
[ -f "$user_prefix/drive_c/users/$plain_user/AppData/Local/Zelvar/login.zlv" ] || fail "login.zlv is not in %LOCALAPPDATA%\\Zelvar"
echo "installed for $plain_user without the right to write Program Files: refused for all users, installed in %LOCALAPPDATA%\\Programs\\Zelvar"
took "per-user silent install"

# The wizard of the newer version, driven on the virtual display as a user would: the upgrade
# question answered 是, then 取消 on the next page. Wine gives a new window the keyboard; the
# wizard's own buttons are clicked where they stand, relative to its size.
wizard_title="Zelvar 归属地查询 $newer_version 安装"
windows_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | LC_ALL=C sort -n || true; }
wait_windows() { # title count seconds
  local _
  for _ in $(seq 1 $(($3 * 10))); do
    [ "$(windows_named "$1" | grep -c .)" -eq "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
click_at() { # title x y: the point in thousandths of the first window's width and height
  local window WIDTH HEIGHT
  window=$(windows_named "$1" | head -n 1)
  [ -n "$window" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool mousemove --window "$window" $((WIDTH * $2 / 1000)) $((HEIGHT * $3 / 1000)) click 1
}
press_until() { # title count key: presses key until count windows of that title are up
  local _
  for _ in 1 2 3 4 5; do
    xdotool key "$3"
    wait_windows "$1" "$2" 4 && return 0
  done
  return 1
}
cancel_button=(900 933) # 取消, the last button of the row at the bottom
next_button=(727 933)   # 下一步, 安装, 完成, 关闭
before=$(folder_digest "$user_dir")
user_wine "$newer_installer" >"$scratch/wizard.log" 2>&1 &
wizard=$!
wait_windows "$wizard_title" 1 60 || fail "the wizard of $newer_version did not open"
sleep 2
press_until "$wizard_title" 2 Return || fail "no question about the installed version"
xdotool key Return # 是: upgrade
wait_windows "$wizard_title" 1 20 || fail "the question about the installed version stayed"
sleep 1
for _ in 1 2 3 4 5; do
  click_at "$wizard_title" "${cancel_button[@]}"
  wait_windows "$wizard_title" 2 4 && break
done
wait_windows "$wizard_title" 2 1 || fail "取消 asked nothing"
xdotool key Return # 是: leave the wizard
cancelled=0
wait "$wizard" || cancelled=$?
[ "$cancelled" -ne 0 ] || fail "a cancelled wizard reported success"
as_plain_user timeout 120 wineserver -w
[ "$(registry_value "$user_key" DisplayVersion as_plain_user)" = "$version" ] ||
  fail "after a cancelled upgrade the installed version is $(registry_value "$user_key" DisplayVersion as_plain_user)"
[ "$(folder_digest "$user_dir")" = "$before" ] || fail "a cancelled upgrade changed the installed files"
[ -n "$(shortcuts "$user_prefix")" ] || fail "a cancelled upgrade removed the start-menu entries"
stays_up "$user_dir" "the program after a cancelled upgrade" as_plain_user
echo "cancelled upgrade (是, then 取消, exit code $cancelled): version $version, its files and entries as they were; it starts"
took "cancelled upgrade"

# A silent upgrade in place, then the older version refused over it.
user_wine "$newer_installer" /S || fail "the silent upgrade to $newer_version failed"
as_plain_user timeout 120 wineserver -w
[ "$(registry_value "$user_key" DisplayVersion as_plain_user)" = "$newer_version" ] ||
  fail "after the upgrade the installed version is $(registry_value "$user_key" DisplayVersion as_plain_user)"
[ "$(registry_value "$user_key" InstallLocation as_plain_user)" = "$user_dir_windows" ] || fail "the upgrade moved the program"
check_program_folder "$user_dir" yes
check_signatures "$user_dir/Uninstall.exe"
[ "$(user_data read "$user_dir_windows" as_plain_user)" = "$kept_data" ] ||
  fail "the upgrade lost the user's data: $(user_data read "$user_dir_windows" as_plain_user)"
stays_up "$user_dir" "the upgraded program" as_plain_user
before=$(folder_digest "$user_dir")
rc=0
user_wine "$installer" /S || rc=$?
as_plain_user timeout 120 wineserver -w
[ "$rc" -ne 0 ] || fail "a silent downgrade to $version reported success"
[ "$(registry_value "$user_key" DisplayVersion as_plain_user)" = "$newer_version" ] || fail "a silent downgrade went ahead"
[ "$(folder_digest "$user_dir")" = "$before" ] || fail "a refused downgrade changed the installed files"
echo "upgraded in place to $newer_version silently, the user's data kept; the silent downgrade to $version refused (exit code $rc)"
took "upgrade and refused downgrade"

# The uninstaller from the start menu's command, its question answered 是: nothing of the
# program or of the user's data is left.
uninstall_title="卸载 Zelvar 归属地查询"
user_wine "$user_dir/Uninstall.exe" >"$scratch/uninstall.log" 2>&1 || fail "the uninstaller did not start"
wait_windows "$uninstall_title" 1 60 || fail "the uninstaller's window did not open"
sleep 2
press_until "$uninstall_title" 2 Return || fail "the uninstaller asked nothing about the user's data"
xdotool key y # 是(Y): remove them too
wait_windows "$uninstall_title" 1 20 || fail "the question about the user's data stayed"
for _ in $(seq 1 30); do
  [ -e "$user_dir" ] || break
  sleep 1
done
for _ in 1 2 3 4 5; do
  click_at "$uninstall_title" "${next_button[@]}" # 关闭
  wait_windows "$uninstall_title" 0 4 && break
done
as_plain_user timeout 120 wineserver -w
[ ! -e "$user_dir" ] || fail "left in the program's folder after uninstalling: $(cd "$user_dir" && find . | head)"
[ -z "$(shortcuts "$user_prefix")" ] || fail "start-menu entries left after uninstalling: $(shortcuts "$user_prefix")"
if as_plain_user timeout 60 wine reg query "$user_key" >/dev/null 2>&1; then fail "the uninstall key is left"; fi
# Looked at before the program's functions are asked, which make the folders again.
for folder in Local Roaming; do
  [ ! -e "$user_prefix/drive_c/users/$plain_user/AppData/$folder/Zelvar" ] ||
    fail "AppData\\$folder\\Zelvar is left: $(find "$user_prefix/drive_c/users/$plain_user/AppData/$folder/Zelvar")"
done
[ "$(user_data read "$user_dir_windows" as_plain_user)" = "$no_data" ] ||
  fail "the user's data outlived 是: $(user_data read "$user_dir_windows" as_plain_user)"
echo "uninstalled with the user's data (是): no program folder, start-menu entry, uninstall key, sign-in, password, stop record or log left"
took "uninstall with the user's data"
as_plain_user timeout 30 wineserver -k || true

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
export WINEPATH=$test_dlls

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
echo "windows: installer $(stat -c %s "$installer") bytes, portable archive $(stat -c %s "$portable") bytes"
echo "windows: $(( $(date +%s) - started )) s in all"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ] || fail "failed under Wine: ${failures[*]}"
