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
# Each folder's authority is trusted under a name of its own, so a second
# checkout (a clean clone for CI, say) does not take the trust away from the
# first. Authorities that expired, or whose folder is gone or holds another
# one now, leave the store. Each stored authority has a .source file beside
# it naming its folder (the store reads only *.crt files).
store_dir=/usr/local/share/ca-certificates
here=$(pwd -P)
name="halvo-connect-test-ca-$(printf '%s' "$here" | sha256sum | cut -c1-16)"
changed=0
for stored in "$store_dir"/halvo-connect-test-ca*.crt; do
  [ -e "$stored" ] || continue
  [ "$stored" = "$store_dir/$name.crt" ] && continue
  source_file="${stored%.crt}.source"
  folder=$(cat "$source_file" 2>/dev/null || true)
  if [ -z "$folder" ] || ! cmp -s "$stored" "$folder/ca.crt" ||
     ! openssl x509 -checkend 0 -noout -in "$stored" >/dev/null 2>&1; then
    rm -f "$stored" "$source_file"
    changed=1
  fi
done
if ! cmp -s ca.crt "$store_dir/$name.crt"; then
  install -m 0644 ca.crt "$store_dir/$name.crt"
  changed=1
fi
printf '%s\n' "$here" > "$store_dir/$name.source"
if [ "$changed" = 1 ]; then
  update-ca-certificates --fresh >/dev/null 2>&1
fi
