#!/usr/bin/env bash
# Signs Windows programs and DLLs in place (Authenticode, SHA-256) with Debian's osslsigncode,
# with the certificate the environment names; with none named it changes nothing. The build
# runs it on zelvar.exe and its DLLs before they are packed, on the uninstaller inside the
# installer, and on the installer itself.
#   ZELVAR_SIGN_PFX            the code-signing certificate and its key, a .pfx (PKCS #12) file
#   ZELVAR_SIGN_PASSWORD_FILE  a file whose first line is the .pfx's password (none: no password)
#   ZELVAR_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server; off unless set, as it needs the
#                              network (a signature with a time stamp stays valid after the
#                              certificate expires)
# Certificates never come from the repository. Usage: scripts/windows/sign.sh FILE...
set -euo pipefail
[ -n "${ZELVAR_SIGN_PFX:-}" ] || exit 0
[ -f "$ZELVAR_SIGN_PFX" ] || { echo "sign.sh: ZELVAR_SIGN_PFX names no file: $ZELVAR_SIGN_PFX" >&2; exit 1; }
options=(-pkcs12 "$ZELVAR_SIGN_PFX" -h sha256 -n "Zelvar 归属地查询")
if [ -n "${ZELVAR_SIGN_PASSWORD_FILE:-}" ]; then
  [ -f "$ZELVAR_SIGN_PASSWORD_FILE" ] || { echo "sign.sh: no password file $ZELVAR_SIGN_PASSWORD_FILE" >&2; exit 1; }
  options+=(-readpass "$ZELVAR_SIGN_PASSWORD_FILE")
fi
if [ -n "${ZELVAR_SIGN_TIMESTAMP_URL:-}" ]; then
  options+=(-ts "$ZELVAR_SIGN_TIMESTAMP_URL")
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for file in "$@"; do
  signed="$file.signing"
  # The signed copy replaces the file only once it is whole.
  if ! osslsigncode sign "${options[@]}" -in "$file" -out "$signed" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$signed"
    echo "sign.sh: could not sign $file" >&2
    exit 1
  fi
  mv -f "$signed" "$file"
done
