#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in BUILD_DIR). Extra
# arguments go to CMake's configure step, e.g. -DHALVO_FRONTEND_URL=...
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
