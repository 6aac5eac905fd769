#!/usr/bin/env bash
# Runs a command against a private, unlocked Secret Service: its own session bus and a
# GNOME keyring in throw-away folders, so tests never touch the user's own keyring.
# Usage: scripts/with-secret-service.sh COMMAND [ARGUMENT...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/services.sh
source "$root/scripts/lib/services.sh"

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 2
fi
zelvar_services_trap
zelvar_start_secret_service
rc=0
"$@" || rc=$?
exit "$rc"
