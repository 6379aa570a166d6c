#!/usr/bin/env bash
# Installs the Debian packages the program, its tests and its benchmarks
# need (npm for the type checks of the page API). Safe to run again:
# apt-get skips what is installed.
set -euo pipefail
packages=(
  build-essential cmake pkg-config clang
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libicu-dev nodejs
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick libxtst-dev hunspell-en-us curl
  python3 python3-xlib python3-gi dbus openssl ca-certificates
  dbus-daemon at-spi2-core gir1.2-atspi-2.0
  desktop-file-utils appstream dpkg-dev unicode-data xdg-utils
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 googletest
)
missing=()
# Debian's nodejs comes without npm; other builds of Node.js (which conflict
# with Debian's npm package) bring their own.
command -v npm >/dev/null 2>&1 || missing+=(npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
