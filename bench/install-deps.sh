#!/usr/bin/env bash
# Installs what the benchmarks need besides the build: Google Benchmark, the JSON and HTTP
# peers they are measured against (nlohmann-json, RapidJSON, python3-requests, curl).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/apt-install.sh" \
  libbenchmark-dev nlohmann-json3-dev rapidjson-dev python3 python3-requests curl
