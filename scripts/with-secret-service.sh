#!/usr/bin/env bash
# Runs a command against a private, unlocked Secret Service: its own session bus and a
# GNOME keyring in throw-away folders, so tests never touch the user's own keyring.
# Usage: scripts/with-secret-service.sh COMMAND [ARGUMENT...]
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool is missing (run scripts/install-deps.sh)" >&2
    exit 2
  fi
done

scratch="$(mktemp -d)"
cleanup() { rm -rf "$scratch" 2>/dev/null || true; }
trap cleanup EXIT
mkdir -m 700 "$scratch/runtime" "$scratch/data"

export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$scratch/data"
# Tests that write the real store check for this before they touch it.
export ZELVAR_TEST_SECRET_SERVICE=1

# The keyring daemon reads the new keyring's password from standard input; with nothing
# there it would wait for a prompt that nobody answers, and every write would fail.
# Its output (the environment it offers) is not needed: clients find it on the bus.
dbus-run-session -- bash -c '
  set -e
  echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"
' with-secret-service "$@"
