#!/usr/bin/env bash
# Formats every C++ file of the repository with clang-format 14 and the root .clang-format.
# Usage: scripts/format.sh [--check]
#   --check  changes nothing; lists the files that differ from their formatted form and fails
#            when there is any.
# The version is pinned: another clang-format release formats some constructs differently, and
# the check must give the same verdict on every machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=""
case "${1:-}" in
  "") ;;
  --check) check=yes ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

# git lists the files: a fresh machine that was given a clone need not have git itself.
bash "$root/scripts/apt-install.sh" clang-format-14 git >&2
cd "$root"
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
[ "${#files[@]}" -gt 0 ] || { echo "format.sh: no C++ files found" >&2; exit 1; }

if [ -z "$check" ]; then
  clang-format-14 -i --style=file "${files[@]}"
  echo "format: ${#files[@]} files formatted"
  exit 0
fi

differ=()
for file in "${files[@]}"; do
  if ! clang-format-14 --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    differ+=("$file")
  fi
done
if [ "${#differ[@]}" -gt 0 ]; then
  printf 'format: not formatted: %s\n' "${differ[@]}" >&2
  echo "format: ${#differ[@]} of ${#files[@]} files differ; scripts/format.sh formats them" >&2
  exit 1
fi
echo "format: all ${#files[@]} files formatted"
