#!/usr/bin/env bash
# Installs what the benchmarks need besides the build: Google Benchmark, the JSON and HTTP
# peers they are measured against (nlohmann-json, RapidJSON, python3-requests, curl), a private
# Secret Service for the start-up with a remembered sign-in (dbus, gnome-keyring) and a real X
# server for the batch on the xcb platform (xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/apt-install.sh" \
  libbenchmark-dev nlohmann-json3-dev rapidjson-dev python3 python3-requests curl \
  dbus gnome-keyring xvfb
