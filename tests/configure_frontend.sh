#!/usr/bin/env bash
# Configures the project with front-end addresses given in the engine's
# form, in another spelling, and invalid: the first two must configure
# (the second brought to the engine's form), the invalid ones must stop
# with the reason. Usage: configure_frontend.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
configure() {
  cmake -S "$source_dir" -B "$work/build" -DHALVO_BUILD_TESTS=OFF -DHALVO_BUILD_BENCH=OFF \
    "-DHALVO_FRONTEND_URL=$1" > "$work/out.txt" 2>&1
}
fail() { echo "FAIL: $*"; cat "$work/out.txt"; exit 1; }

configure "https://Bücher.Example:443/" || fail "an IDN address did not configure"
grep -q 'is https://xn--bcher-kva.example/ as the web engine reads it' "$work/out.txt" ||
  fail "the IDN address was not brought to its ASCII form"
grep -rq 'HALVO_FRONTEND_URL=\\"https://xn--bcher-kva.example/\\"' "$work/build/CMakeFiles" ||
  grep -rq 'HALVO_FRONTEND_URL="https://xn--bcher-kva.example/"' "$work/build/CMakeFiles" ||
  fail "the program is not compiled with the normalised address"

for bad in "http://app.example.com/" "https://app.example.com/app/" "https://a%00b/" "https://[::1/"; do
  if configure "$bad"; then fail "'$bad' configured"; fi
  grep -qF "HALVO_FRONTEND_URL '$bad'" "$work/out.txt" || fail "no reason given for '$bad'"
done
if configure ""; then fail "an empty address configured"; fi
grep -q "HALVO_FRONTEND_URL is not set" "$work/out.txt" || fail "no reason given for an empty address"
echo "front-end addresses: checked and normalised at configure time"
rm -rf "$work"
