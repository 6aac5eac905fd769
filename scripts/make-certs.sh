#!/usr/bin/env bash
# Makes the stand-in's TLS material in DIR: a CA (ca.pem), a server certificate for
# localhost/127.0.0.1 signed by it (server.pem, server.key), and a second, untrusted CA
# with its own server certificate (untrusted-server.pem, untrusted-server.key) for tests.
set -euo pipefail
dir=${1:?usage: make-certs.sh DIR}
mkdir -p "$dir"
cd "$dir"

make_ca() { # name
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Zelvar test $1" \
    -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
make_server() { # ca-name out-name
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$2.key" -out "$2.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$2.ext"
  openssl x509 -req -in "$2.csr" -CA "$1.pem" -CAkey "$1.key" -CAcreateserial \
    -days 3650 -extfile "$2.ext" -out "$2.pem" 2>/dev/null
  rm -f "$2.csr" "$2.ext"
}

make_ca ca
make_server ca server
make_ca untrusted-ca
make_server untrusted-ca untrusted-server
chmod 600 ./*.key
echo "certificates made in $dir"
