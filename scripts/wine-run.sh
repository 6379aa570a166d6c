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
wine=$(command -v wine || command -v wine64 || true)
if [ -z "$wine" ]; then
  echo "wine-run.sh: Wine is not installed (scripts/install-deps.sh --windows installs it)" >&2
  exit 127
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Two runs may make the prefix at the same time (ctest -j): one does.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { wineboot --init >/dev/null 2>&1 || true; wineserver -w || true; }
  flock -u 9
fi
exec "$wine" "$@"
