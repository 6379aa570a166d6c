#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, in a prefix of its
# own (made on first use, about ten seconds), with no debugger or .NET/HTML
# installer dialogs that could wait for a user, and Wine's own chatter off.
set -euo pipefail
: "${WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/halvo-connect/wine}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
export WINEARCH=win64
# Debian's wine package puts wine on PATH; its wine64 package alone keeps
# the loader in /usr/lib/wine, off PATH.
wine=""
for candidate in "$(command -v wine || true)" "$(command -v wine64 || true)" /usr/lib/wine/wine64; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
done
if [ -z "$wine" ]; then
  echo "wine-run.sh: Wine is not installed (scripts/install-deps.sh installs it)" >&2
  exit 127
fi
wineserver=""
for candidate in "$(command -v wineserver || true)" /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wineserver=$candidate; break; fi
done
# `wine-run.sh --wineserver ARGS` runs the prefix's server instead (-k ends it).
if [ "${1:-}" = "--wineserver" ]; then
  shift
  [ -n "$wineserver" ] || { echo "wine-run.sh: wineserver not found" >&2; exit 127; }
  exec "$wineserver" "$@"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Two runs may make the prefix at the same time (ctest -j): one does.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { "$wine" wineboot --init >/dev/null 2>&1 || true; [ -z "$wineserver" ] || "$wineserver" -w || true; }
  flock -u 9
fi
exec "$wine" "$@"
