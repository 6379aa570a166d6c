#!/usr/bin/env bash
# Installs what is missing, builds, serves the demo front-end on
# 127.0.0.1:8745 and starts the program. With no display it runs under Xvfb,
# saves a screenshot, prints its path and closes the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
port=8745
# The program is built for the demo front-end's address, and only the
# program is built.
TARGETS=halvo-connect scripts/build.sh -DHALVO_FRONTEND_URL="http://127.0.0.1:$port/" -DHALVO_URL_SCHEME=halvo-demo

python3 scripts/serve_demo.py "$port" &
server=$!
xvfb=""
trap 'kill $server ${xvfb:+$xvfb} 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break
  sleep 0.1
done

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/halvo-connect
fi

# No display: a virtual one, a screenshot, then a polite close.
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$number_file")"
rm -f "$number_file"
build/halvo-connect &
app=$!
/usr/bin/python3 scripts/xwindow.py wait "Halvo Connect"
sleep 3  # let the page finish drawing
mkdir -p out
import -window root -crop 1024x768+0+0 out/screenshot.png
echo "Screenshot: $PWD/out/screenshot.png"
/usr/bin/python3 scripts/xwindow.py close "Halvo Connect"
wait "$app"
