#!/usr/bin/env bash
# Makes a test certificate authority and a certificate for localhost signed
# by it, in the folder given, and adds the authority to the system's trust
# store so the web engine accepts the test servers without any exception.
# Reuses what it made before. Needs root for the trust store.
set -euo pipefail
dir=${1:?usage: make_test_ca.sh DIR}
mkdir -p "$dir"
cd "$dir"
if [ ! -s server.crt ] || ! openssl x509 -checkend 3600 -noout -in server.crt >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Halvo Connect test CA" \
    -keyout ca.key -out ca.crt -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > server.ext
  openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 \
    -extfile server.ext -out server.crt 2>/dev/null
fi
store=/usr/local/share/ca-certificates/halvo-connect-test-ca.crt
if ! cmp -s ca.crt "$store"; then
  install -m 0644 ca.crt "$store"
  update-ca-certificates >/dev/null 2>&1
fi
