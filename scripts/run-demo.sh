#!/usr/bin/env bash
# Installs what is needed, builds, starts the stand-in service on loopback and opens Zelvar.
# Sign in with the demo account: 13800138000 / zelvar-demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build

bash "$root/scripts/install-deps.sh"
ZELVAR_BUILD_TARGETS="zelvar zelvar-standin" bash "$root/scripts/build.sh" "$build"

unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
log=$(mktemp)
"$build/zelvar-standin" --cert "$build/certs/server.pem" --key "$build/certs/server.key" \
  --port 8443 >"$log" 2>&1 &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 1 50); do
  grep -q listening "$log" && break
  kill -0 "$standin" 2>/dev/null || { cat "$log"; echo "the stand-in service did not start" >&2; exit 1; }
  sleep 0.1
done
cat "$log"
echo "Demo account: 13800138000 / zelvar-demo"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running under Xvfb (nothing will be visible)." >&2
  xvfb-run -a "$build/zelvar"
else
  "$build/zelvar"
fi
