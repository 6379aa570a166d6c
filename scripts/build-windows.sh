#!/usr/bin/env bash
# Cross-builds the Windows program, build-windows/halvo-connect.exe, with
# mingw-w64 on Debian. The front-end address is the one argument:
#   scripts/build-windows.sh https://app.example.com/
# Installs the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 1 ]; then
  echo "usage: scripts/build-windows.sh FRONTEND_URL" >&2
  exit 2
fi
scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-windows} TARGETS=halvo-connect scripts/build.sh \
  -DHALVO_FRONTEND_URL="$1" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DHALVO_BUILD_BENCH=OFF
echo "built ${BUILD_DIR:-build-windows}/halvo-connect.exe"
