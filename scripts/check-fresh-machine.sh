#!/usr/bin/env bash
# Proves the README's two commands on machines that have nothing installed yet: minimal Debian
# roots (mmdebstrap, from the mirror apt uses here), a clean clone of this checkout in each,
# then, as a new user would, `scripts/run-demo.sh --check` (ends by itself once the program is
# signed in against the stand-in) and the test command without this step:
#   Debian 12 (bookworm): the whole test command (benchmarks, sanitizer pass, Windows step);
#   Debian 13 (trixie):   its Linux part, `scripts/run-tests.sh --linux-only` (the build, the
#                         CTest suite, the package check with lintian).
# Usage: scripts/check-fresh-machine.sh [--release bookworm|trixie] [COMMIT]
#   (default: both releases, one after the other, and HEAD)
# Each root is kept as a tarball in $ZELVAR_FRESH_CACHE (default /var/cache/zelvar-fresh), made
# again when older than a week or when its recipe below changes; each run unpacks a copy and
# removes it afterwards. Downloaded .debs are kept there too, a folder per release, so a run
# fetches only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=ZELVAR_FRESH_CACHE,CI bash "$0" "$@"
fi

releases=(bookworm trixie)
if [ "${1:-}" = --release ]; then
  releases=("${2:?--release needs bookworm or trixie}")
  shift 2
fi
commit=$(git -C "$root" rev-parse "${1:-HEAD}")
cache=${ZELVAR_FRESH_CACHE:-/var/cache/zelvar-fresh}

bash "$root/scripts/apt-install.sh" mmdebstrap util-linux git

# What the test command caches outside the repository on purpose is shared read-only, so that
# nothing is built twice; every package still comes from the project's own install scripts.
shared_caches=(/opt/zelvar-win)

fresh=""
cleanup() {
  [ -n "$fresh" ] || return 0
  # Whatever still runs inside the root (a daemon the tests started) goes first.
  local proc
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$fresh/root" ]; then
      kill -9 "${proc#/proc/}" 2>/dev/null || true
    fi
  done
  # The mounts lived in a private mount namespace; never remove files under a live mount.
  if findmnt -rn -o TARGET | grep -q "^$fresh/"; then
    echo "fresh machine: $fresh still has mounts, left in place" >&2
  else
    rm -rf "$fresh"
  fi
  fresh=""
}
trap cleanup EXIT

# The release's sources: the Debian mirrors apt uses here, under the release's own suite names
# (the machine itself may run another release).
release_sources() {
  local release=$1 uri suite
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' | sort -u |
    while read -r uri suite; do
      case "$uri" in *debian*) ;; *) continue ;; esac
      case "$suite" in
        *-security) echo "deb $uri $release-security main" ;;
        *-updates) echo "deb $uri $release-updates main" ;;
        *-*) ;;
        *) echo "deb $uri $release main" ;;
      esac
    done | sort -u
}

# Runs one command in the root, as root in /root/zelvar, in a private mount namespace with
# /proc, /sys, /dev, a fresh /tmp and /dev/shm; its output goes to LOG and is shown on failure.
run_in_root() {
  local log=$1 command=$2 rc=0
  unshare --mount --propagation private -- bash -s "$rootfs" "$archives" "$command" "${shared_caches[@]}" \
    >"$log" 2>&1 <<'INNER' || rc=$?
set -euo pipefail
rootfs=$1 archives=$2 command=$3
shift 3
mount -t proc proc "$rootfs/proc"
mount --rbind /sys "$rootfs/sys"
mount --rbind /dev "$rootfs/dev"
mount -t tmpfs -o mode=1777 tmpfs "$rootfs/tmp"
mount -t tmpfs -o mode=1777 tmpfs "$rootfs/dev/shm"
mount --bind "$archives" "$rootfs/var/cache/apt/archives"
for dir in "$@"; do
  if [ -d "$dir" ]; then
    mkdir -p "$rootfs$dir"
    mount --bind "$dir" "$rootfs$dir"
    mount -o remount,bind,ro "$rootfs$dir"
  fi
done
exec chroot "$rootfs" /usr/bin/env -i HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CI="${CI:-}" \
  ZELVAR_SKIP_FRESH_MACHINE=1 \
  /bin/bash -c "cd /root/zelvar && $command"
INNER
  # Kept for a look afterwards: the root and its copy of the logs go away.
  cp "$log" "$cache/last-$release-$(basename "$log")"
  if [ "$rc" -ne 0 ]; then
    echo "fresh machine (Debian $version): FAILED (exit status $rc): $command; its last lines:" >&2
    tail -n 60 "$log" >&2
    exit 1
  fi
}

check_release() {
  release=$1
  local tests_command started made demo_done tests_done recipe_hash tarball
  case "$release" in
    bookworm) version=12 tests_command="timeout 4000 bash scripts/run-tests.sh" ;;
    trixie) version=13 tests_command="timeout 3000 bash scripts/run-tests.sh --linux-only" ;;
    *) echo "check-fresh-machine.sh: no recipe for '$release' (bookworm or trixie)" >&2; exit 2 ;;
  esac
  say() { echo "fresh machine (Debian $version): $*"; }
  started=$(date +%s)

  local sources
  mapfile -t sources < <(release_sources "$release")
  if [ "${#sources[@]}" -eq 0 ]; then
    sources=("deb http://deb.debian.org/debian $release main"
             "deb http://deb.debian.org/debian $release-updates main"
             "deb http://deb.debian.org/debian-security $release-security main")
  fi
  local recipe=(--variant=minbase --mode=root --format=tar "$release")
  recipe_hash=$(printf '%s\n' "${recipe[@]}" "${sources[@]}" | sha256sum | cut -c1-16)
  tarball=$cache/debian$version-$recipe_hash.tar
  archives=$cache/apt-archives-$release
  mkdir -p "$archives/partial"
  if [ -f "$tarball" ] && [ -z "$(find "$tarball" -mtime +7)" ]; then
    say "reusing the root $tarball"
  else
    say "making a minimal root from: ${sources[*]}"
    find "$cache" -maxdepth 1 -name "debian$version-*.tar" -delete
    mmdebstrap --quiet "${recipe[@]}" "$tarball.part" "${sources[@]}"
    mv "$tarball.part" "$tarball"
  fi
  made=$(date +%s)
  say "root ready in $((made - started)) s"

  fresh=$(mktemp -d /var/tmp/zelvar-fresh.XXXXXX)
  rootfs=$fresh/root
  mkdir "$rootfs"
  tar -xf "$tarball" -C "$rootfs"
  # What a machine's installer leaves that a bare root lacks: names for loopback, a resolver.
  cp /etc/hosts /etc/resolv.conf "$rootfs/etc/"
  git clone --quiet --no-local "$root" "$rootfs/root/zelvar"
  git -C "$rootfs/root/zelvar" checkout --quiet --detach "$commit"
  say "a clean clone of ${commit:0:7} is in the root"

  say "running the README's first command: bash scripts/run-demo.sh --check"
  run_in_root "$fresh/demo.log" "timeout 1800 bash scripts/run-demo.sh --check"
  grep '^demo check:' "$fresh/demo.log"
  demo_done=$(date +%s)
  say "demo path: $((demo_done - made)) s"

  say "running the test command: ${tests_command#timeout * }"
  run_in_root "$fresh/tests.log" "$tests_command"
  grep -E '^([0-9]+% tests passed|package checked|lintian:|sanitized build|windows: [0-9]+ passed)' \
    "$fresh/tests.log" || true
  tests_done=$(date +%s)
  say "test path: $((tests_done - demo_done)) s"
  say "passed in $((tests_done - started)) s (root $((made - started)) s, demo $((demo_done - made)) s, tests $((tests_done - demo_done)) s)"
  cleanup
}

for release in "${releases[@]}"; do
  check_release "$release"
done
