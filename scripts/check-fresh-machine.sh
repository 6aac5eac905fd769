#!/usr/bin/env bash
# Proves the README's two commands on a machine that has nothing installed yet: a minimal
# Debian 12 root (mmdebstrap, from the mirror apt uses here), a clean clone of this checkout in
# it, then, as a new user would, `scripts/run-demo.sh --check` (ends by itself once the program
# is signed in against the stand-in) and the test command without this step.
# Usage: scripts/check-fresh-machine.sh [COMMIT]   (default: HEAD)
# The root is kept as a tarball in $ZELVAR_FRESH_CACHE (default /var/cache/zelvar-fresh), made
# again when older than a week or when the recipe below changes; each run unpacks a copy and
# removes it afterwards. Downloaded .debs are kept there too, so a run fetches only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-HEAD}
cache=${ZELVAR_FRESH_CACHE:-/var/cache/zelvar-fresh}

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=ZELVAR_FRESH_CACHE,CI bash "$0" "$@"
fi
bash "$root/scripts/apt-install.sh" mmdebstrap util-linux git

started=$(date +%s)
say() { echo "fresh machine: $*"; }

# The recipe: Debian 12's minimal variant, from the same mirror apt uses here.
mapfile -t sources < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
  sort -u | awk '$2 ~ /^bookworm(-updates|-security)?$/ { print "deb " $1 " " $2 " main" }')
if [ "${#sources[@]}" -eq 0 ]; then
  sources=("deb http://deb.debian.org/debian bookworm main"
           "deb http://deb.debian.org/debian bookworm-updates main"
           "deb http://deb.debian.org/debian-security bookworm-security main")
fi
recipe=(--variant=minbase --mode=root --format=tar bookworm)
recipe_hash=$(printf '%s\n' "${recipe[@]}" "${sources[@]}" | sha256sum | cut -c1-16)
tarball=$cache/debian12-$recipe_hash.tar

mkdir -p "$cache/apt-archives/partial"
if [ -f "$tarball" ] && [ -z "$(find "$tarball" -mtime +7)" ]; then
  say "reusing the root $tarball"
else
  say "making a minimal Debian 12 root from: ${sources[*]}"
  find "$cache" -maxdepth 1 -name 'debian12-*.tar' -delete
  mmdebstrap --quiet "${recipe[@]}" "$tarball.part" "${sources[@]}"
  mv "$tarball.part" "$tarball"
fi
made=$(date +%s)
say "root ready in $((made - started)) s"

fresh=$(mktemp -d /var/tmp/zelvar-fresh.XXXXXX)
cleanup() {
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
}
trap cleanup EXIT

rootfs=$fresh/root
mkdir "$rootfs"
tar -xf "$tarball" -C "$rootfs"
# What a machine's installer leaves that a bare root lacks: names for loopback, a resolver.
cp /etc/hosts /etc/resolv.conf "$rootfs/etc/"
git clone --quiet --no-local "$root" "$rootfs/root/zelvar"
git -C "$rootfs/root/zelvar" checkout --quiet --detach "$(git -C "$root" rev-parse "$commit")"
say "a clean clone of $(git -C "$root" rev-parse --short "$commit") is in the root"

# What the test command caches outside the repository on purpose is shared read-only, so that
# nothing is built twice; every package still comes from the project's own install scripts.
shared_caches=(/opt/zelvar-win)

# Runs one command in the root, as root in /root/zelvar, in a private mount namespace with
# /proc, /sys, /dev, a fresh /tmp and /dev/shm; its output goes to LOG and is shown on failure.
run_in_root() {
  local log=$1 command=$2 rc=0
  unshare --mount --propagation private -- bash -s "$rootfs" "$cache" "$command" "${shared_caches[@]}" \
    >"$log" 2>&1 <<'INNER' || rc=$?
set -euo pipefail
rootfs=$1 cache=$2 command=$3
shift 3
mount -t proc proc "$rootfs/proc"
mount --rbind /sys "$rootfs/sys"
mount --rbind /dev "$rootfs/dev"
mount -t tmpfs -o mode=1777 tmpfs "$rootfs/tmp"
mount -t tmpfs -o mode=1777 tmpfs "$rootfs/dev/shm"
mount --bind "$cache/apt-archives" "$rootfs/var/cache/apt/archives"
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
  cp "$log" "$cache/last-$(basename "$log")"
  if [ "$rc" -ne 0 ]; then
    echo "fresh machine: FAILED (exit status $rc): $command; its last lines:" >&2
    tail -n 60 "$log" >&2
    exit 1
  fi
}

say "running the README's first command: bash scripts/run-demo.sh --check"
run_in_root "$fresh/demo.log" "timeout 1800 bash scripts/run-demo.sh --check"
grep '^demo check:' "$fresh/demo.log"
demo_done=$(date +%s)
say "demo path: $((demo_done - made)) s"

say "running the README's second command: bash scripts/run-tests.sh"
run_in_root "$fresh/tests.log" "timeout 4000 bash scripts/run-tests.sh"
grep -E '^(100% tests passed|[0-9]+% tests passed|package checked|sanitized build)' "$fresh/tests.log" || true
tests_done=$(date +%s)
say "test path: $((tests_done - demo_done)) s"
say "passed in $((tests_done - started)) s (root $((made - started)) s, demo $((demo_done - made)) s, tests $((tests_done - demo_done)) s)"
