#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests (also
# under AddressSanitizer and UndefinedBehaviorSanitizer), the type checks of
# the page API's declarations, short fuzzing runs of the parsers pages can
# reach, and the end-to-end
# tests of the real program in WebKitGTK under Xvfb. The end-to-end tests
# serve https with a test certificate authority that this script adds to
# the system's trust store (needs root or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The npm packages the type checks of the page API use (TypeScript), as the
# lock file names them: installed again when node_modules is missing or was
# installed from another package.json or package-lock.json.
if [ -f package-lock.json ]; then
  lock_sum="$(cat package.json package-lock.json | sha256sum | cut -d' ' -f1)"
  if [ ! -d node_modules ] || [ "$(cat node_modules/.halvo-lock-sum 2>/dev/null)" != "$lock_sum" ]; then
    npm ci --no-audit --no-fund
    echo "$lock_sum" > node_modules/.halvo-lock-sum
  fi
fi
# The product target is built for the demo front-end; the end-to-end tests
# use a build of their own for their local https front-end.
demo=(-DHALVO_FRONTEND_URL=http://127.0.0.1:8745/ -DHALVO_URL_SCHEME=halvo-demo)
scripts/build.sh "${demo[@]}"
BUILD_DIR=build-sanitize scripts/build.sh "${demo[@]}" -DHALVO_SANITIZE=ON -DHALVO_BUILD_BENCH=OFF
CXX=clang++ BUILD_DIR=build-fuzz scripts/build.sh -DHALVO_BUILD_FUZZ=ON
# The Windows program and its tests, cross-built with mingw-w64.
BUILD_DIR=build-windows scripts/build.sh "${demo[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DHALVO_BUILD_BENCH=OFF

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo tests/e2e/make_test_ca.sh "$PWD/build/e2e-ca"
$sudo chown -R "$(id -u):$(id -g)" build/e2e-ca

echo "== fuzzing of the parsers and the transport's handlers (short runs)"
(cd build-fuzz && ctest --output-on-failure -L fuzz)
echo "== sanitizer build: unit tests"
(cd build-sanitize && ctest --output-on-failure -L unit)
echo "== sanitizer build: the program end to end"
# The same test CA serves both builds. GTK and WebKit keep memory for the
# life of the process, so leak reports are left to the unit tests.
ln -sfn "$PWD/build/e2e-ca" build-sanitize/e2e-ca
# The tests that push the most hostile input through native code; the
# rest run once, in the main build.
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -L e2e \
   -R '^(e2e\.(hardening|bridge|events|window_events|page_api|page_holdings|image_formats|popup_windows|links|window_memory|downloads|notifications|permissions)|shell\.gtk|desktop\.gtk)$')
echo "== Windows build: unit, backend and end-to-end tests under Wine"
(cd build-windows && xvfb-run -a ctest --output-on-failure)
echo "== unit and end-to-end tests"
(cd build && ctest --output-on-failure)
