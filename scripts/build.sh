#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in BUILD_DIR). Extra
# arguments go to CMake's configure step, e.g. -DHALVO_FRONTEND_URL=...
# TARGETS, when set, names the only targets to build (space-separated).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for t in ${TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
