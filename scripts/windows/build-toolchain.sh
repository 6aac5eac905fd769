#!/usr/bin/env bash
# Builds, once per machine, what the Windows cross build needs and Debian does not package:
# Qt's qtbase for win32-g++ (shared, release, only Core, Gui, Widgets, Test, the windows
# platform plugin and the Vista style) from Debian 12's source package; libcurl with Schannel
# as its only TLS back end from Debian 13's (8.14: its Schannel reads a reply that ends with the
# connection's close at once, where 7.88's waits for the time-out, and it matches a
# certificate's IP addresses) with a patch of ours for Wine's Schannel (patches/); and
# libxlsxwriter with the zlib it needs (linked into its DLL) from Debian 12's; into a prefix
# whose name carries a hash of the recipe. Does nothing when that prefix is complete already.
# Usage: scripts/windows/build-toolchain.sh       (prints the prefix on its last line)
#   ZELVAR_WIN_TOOLCHAIN_ROOT  where the prefixes go (default /opt/zelvar-win)
#   ZELVAR_WIN_JOBS            parallel build jobs (default: the cores, at most 6)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

# The recipe: whatever changes here makes another prefix. Bump the revision when a step below
# changes what ends up in the prefix.
recipe_revision=3
qt_upstream=6.4.2
curl_upstream=8.14.1
cross=x86_64-w64-mingw32
qt_configure=(
  -release -shared -opensource -confirm-license
  -xplatform win32-g++ -qt-host-path /usr
  -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -no-feature-vulkan -no-feature-sql -no-feature-network
  -no-feature-concurrent -no-feature-printsupport -no-feature-xml -no-feature-direct2d
  -no-feature-jpeg -no-feature-gif -no-zstd -no-feature-tabletevent -no-feature-directwrite3
  -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -qt-freetype -qt-doubleconversion
)
curl_configure=(
  -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF
  -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DENABLE_UNICODE=ON
)
# Our own patches to Debian's curl source (scripts/windows/patches/curl-*.patch), part of the recipe.
curl_patches=("$root"/scripts/windows/patches/curl-*.patch)
curl_patches_digest=$(cat "${curl_patches[@]}" | sha256sum | cut -c1-16)
# libxlsxwriter, for the export of result files to Excel workbooks; zlib static inside its DLL.
zlib_upstream=1.2.13
xlsxwriter_upstream=1.1.4
xlsxwriter_configure=(
  -DBUILD_SHARED_LIBS=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DUSE_SYSTEM_MINIZIP=OFF
)
recipe_hash=$(declare -p recipe_revision qt_upstream curl_upstream cross qt_configure curl_configure \
  curl_patches_digest zlib_upstream xlsxwriter_upstream xlsxwriter_configure | sha256sum | cut -c1-16)

toolchain_root=${ZELVAR_WIN_TOOLCHAIN_ROOT:-/opt/zelvar-win}
prefix=$toolchain_root/$recipe_hash
toolchain_ready() {
  if [ -f "$prefix/complete" ]; then
    echo "toolchain: $prefix is there already (recipe $recipe_hash)"
    echo "$prefix"
    exit 0
  fi
}
# A complete prefix is used as it is, also where the folder is shared read-only.
toolchain_ready
# Two builds of one prefix at a time would remove each other's work: the second waits for the
# first and then finds the prefix complete. The lock goes with this process, however it ends.
mkdir -p "$toolchain_root"
exec 9>"$toolchain_root/.lock-$recipe_hash"
flock 9
toolchain_ready

jobs=${ZELVAR_WIN_JOBS:-$(nproc)}
[ "$jobs" -gt 6 ] && jobs=6
step_started=0
step() { step_started=$(date +%s); echo "toolchain: $*"; }
step_done() { echo "toolchain:   done in $(( $(date +%s) - step_started )) s"; }

step "installing the packages the cross build needs"
bash "$root/scripts/windows/install-deps.sh"
step_done

work=$(mktemp -d "${TMPDIR:-/tmp}/zelvar-win-toolchain.XXXXXX")
chmod 755 "$work" # apt fetches the sources as its own user
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
# A prefix without its "complete" mark is what a stopped build left: start it again.
rm -rf "$prefix"
mkdir -p "$prefix"

# The sources come from Debian's mirror through a private apt state: the deb-src entries live
# in this run's scratch folder only, so nothing of the system's apt setup changes and none is
# left behind, whatever happens. They name the same mirror and suites as the system's entries,
# and the same again for Debian 13 (trixie), whose curl the Windows build takes. Each package
# is fetched at the newest Debian revision of the upstream version the recipe names, whichever
# suite has it.
step "fetching Debian's source packages of qt6-base $qt_upstream and curl $curl_upstream"
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
mirror_entries() {
  # deb822 files: each stanza's URIs and Suites; one-line files: "deb URI SUITE COMPONENTS"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        types = uris = suites = signed = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/) types = $i
          if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris) }
          if ($i ~ /^Suites:/) { suites = $i; sub(/^Suites:[ \t]*/, "", suites) }
          if ($i ~ /^Signed-By:/) { signed = $i; sub(/^Signed-By:[ \t]*/, "", signed) }
        }
        if (types ~ /deb/ && uris ~ /debian/)
          printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n\n", uris, suites, signed
      }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" && $2 ~ /debian/ {
        uri = $2; suite = $3
        if (uri ~ /^\[/) { uri = $3; suite = $4 }
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n\n", uri, suite
      }' "$f"
  done
}
system_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
{
  mirror_entries
  # The same mirrors for trixie: bookworm-security becomes trixie-security, and so on.
  if [ -n "$system_release" ] && [ "$system_release" != trixie ]; then
    mirror_entries | sed -E "/^Suites:/ s/(^|[ \t])$system_release(-[a-z]+)?/\1trixie\2/g"
  fi
} >"$apt_dir/sources.list.d/zelvar-src.sources"
if ! grep -q '^URIs:' "$apt_dir/sources.list.d/zelvar-src.sources"; then
  echo "build-toolchain.sh: no Debian mirror found in /etc/apt/sources.list(.d)" >&2
  exit 1
fi
cat "$apt_dir/sources.list.d/zelvar-src.sources"
apt_private=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o Dir::Cache::pkgcache="" -o Dir::Cache::srcpkgcache=""
)
apt-get "${apt_private[@]}" update -q
mkdir -p "$work/src"
fetch_source() { # package upstream-version variable: unpacks it, sets the variable to its folder
  local version="" candidate folder
  for candidate in $(apt-cache "${apt_private[@]}" showsrc "$1" | sed -n 's/^Version: //p'); do
    # The upstream version, without an epoch ("1:") and with Debian's own suffixes (+dfsg, .dfsg).
    case ${candidate#*:} in "$2"-* | "$2"+* | "$2".*) ;; *) continue ;; esac
    if [ -z "$version" ] || dpkg --compare-versions "$candidate" gt "$version"; then version=$candidate; fi
  done
  if [ -z "$version" ]; then
    echo "build-toolchain.sh: the mirror has no source of $1 $2" >&2
    apt-cache "${apt_private[@]}" showsrc "$1" | grep '^Version:' >&2 || true
    exit 1
  fi
  (cd "$work/src" && apt-get "${apt_private[@]}" source -q "$1=$version" >"$work/source-$1.log" 2>&1) ||
    { tail -n 20 "$work/source-$1.log" >&2; exit 1; }
  folder=$(find "$work/src" -maxdepth 1 -type d -name "$1-$2*" | head -n 1)
  [ -n "$folder" ] || { echo "build-toolchain.sh: $1 $version unpacked into no $1-$2*" >&2; exit 1; }
  echo "toolchain:   $1 $version"
  echo "$1 $version" >>"$prefix/sources"
  printf -v "$3" '%s' "$folder"
}
fetch_source qt6-base "$qt_upstream" qt_src
fetch_source curl "$curl_upstream" curl_src
step_done

step "patching curl $curl_upstream"
for patch_file in "${curl_patches[@]}"; do
  patch -d "$curl_src" -p1 --forward --quiet <"$patch_file" ||
    { echo "build-toolchain.sh: $(basename "$patch_file") does not apply to $curl_src" >&2; exit 1; }
  echo "toolchain:   $(basename "$patch_file")"
done
step_done

# One CMake toolchain file for everything built for Windows, Qt, curl and the program.
cat >"$prefix/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cross-gcc-posix)
set(CMAKE_CXX_COMPILER $cross-g++-posix)
set(CMAKE_RC_COMPILER $cross-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$cross $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

step "building libcurl $curl_upstream with Schannel (-j $jobs)"
cmake -S "$curl_src" -B "$work/curl-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
  "${curl_configure[@]}" >"$work/curl-configure.log" 2>&1 ||
  { tail -n 40 "$work/curl-configure.log" >&2; exit 1; }
nice -n 10 cmake --build "$work/curl-build" -j "$jobs" >"$work/curl-build.log" 2>&1 ||
  { tail -n 40 "$work/curl-build.log" >&2; exit 1; }
cmake --install "$work/curl-build" >/dev/null
grep -E 'Enabled SSL backends|Features:' "$work/curl-configure.log" | sed 's/^/toolchain:   /' || true
step_done

# (Debian's qtbase source has no 3rdparty/wintab: tablet events are off. The DirectWrite 3
# font database does not link with MinGW here: off, the GDI one is the default anyway.)
# Debian's qt6-base puts its CMake packages under the multiarch folder; the cross build finds
# the host tools (moc, rcc, uic) there.
host_cmake_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake
step "configuring qtbase $qt_upstream for win32-g++"
mkdir -p "$work/qt-build"
(cd "$work/qt-build" && "$qt_src/configure" -prefix "$prefix" "${qt_configure[@]}" -- -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir") \
  >"$work/qt-configure.log" 2>&1 || { tail -n 60 "$work/qt-configure.log" >&2; exit 1; }
step_done

step "building qtbase (-j $jobs, under nice)"
nice -n 10 cmake --build "$work/qt-build" -j "$jobs" >"$work/qt-build.log" 2>&1 ||
  { grep -n -m 20 -E 'error|FAILED' "$work/qt-build.log" >&2; tail -n 40 "$work/qt-build.log" >&2; exit 1; }
cmake --install "$work/qt-build" >/dev/null
step_done

# ---- libxlsxwriter and its zlib (the export to Excel workbooks) -----------------------------
step "fetching Debian's source packages of zlib $zlib_upstream and libxlsxwriter $xlsxwriter_upstream"
fetch_source zlib "$zlib_upstream" zlib_src
fetch_source libxlsxwriter "$xlsxwriter_upstream" xlsxwriter_src
step_done

# Only zlib's static library: Debian's source leaves out win32/, which its DLL's resource needs,
# and inside libxlsxwriter's DLL nothing else has to be shipped for it.
step "building zlib $zlib_upstream, static (-j $jobs)"
cmake -S "$zlib_src" -B "$work/zlib-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" >"$work/zlib-configure.log" 2>&1 ||
  { tail -n 40 "$work/zlib-configure.log" >&2; exit 1; }
nice -n 10 cmake --build "$work/zlib-build" -j "$jobs" --target zlibstatic >"$work/zlib-build.log" 2>&1 ||
  { tail -n 40 "$work/zlib-build.log" >&2; exit 1; }
zlib_prefix=$work/zlib
mkdir -p "$zlib_prefix/include" "$zlib_prefix/lib"
cp "$zlib_src/zlib.h" "$work/zlib-build/zconf.h" "$zlib_prefix/include/"
cp "$work/zlib-build/libzlibstatic.a" "$zlib_prefix/lib/libz.a"
step_done

step "building libxlsxwriter $xlsxwriter_upstream (-j $jobs)"
cmake -S "$xlsxwriter_src" -B "$work/xlsxwriter-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DZLIB_INCLUDE_DIR="$zlib_prefix/include" -DZLIB_LIBRARY="$zlib_prefix/lib/libz.a" \
  "${xlsxwriter_configure[@]}" >"$work/xlsxwriter-configure.log" 2>&1 ||
  { tail -n 40 "$work/xlsxwriter-configure.log" >&2; exit 1; }
nice -n 10 cmake --build "$work/xlsxwriter-build" -j "$jobs" >"$work/xlsxwriter-build.log" 2>&1 ||
  { tail -n 40 "$work/xlsxwriter-build.log" >&2; exit 1; }
cmake --install "$work/xlsxwriter-build" >/dev/null
[ -f "$prefix/bin/libxlsxwriter.dll" ] || { echo "build-toolchain.sh: no libxlsxwriter.dll" >&2; exit 1; }
step_done
# ---- end of libxlsxwriter ------------------------------------------------------------------

date -u +%FT%TZ >"$prefix/complete"
echo "$prefix"
