#!/bin/sh
# Runs a Windows program under Wine, for CTest (the build's cross-compiling
# emulator): the Wine prefix given first, created on first use, no dialogs, no
# debug output, no Mono or Gecko installers.
#   wine-run.sh <prefix> <program.exe> [arguments...]
#   wine-run.sh <prefix> --start | --stop   makes the prefix and keeps one wine
#                                            server running for the whole run, or ends it
set -e
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# The 64-bit loader: on PATH as wine64 on some systems, in /usr/lib/wine on Debian 12,
# else the wine wrapper.
wine=
for candidate in "$(command -v wine64 || true)" /usr/lib/wine/wine64 /usr/bin/wine64 \
                 "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine=$candidate
    break
  fi
done
if [ -z "$wine" ]; then
  echo "wine-run.sh: no wine64 or wine found" >&2
  exit 127
fi
server=
for candidate in "$(command -v wineserver || true)" /usr/lib/wine/wineserver64 \
                 /usr/lib/wine/wineserver; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    server=$candidate
    break
  fi
done

case "${1:-}" in
  --start)
    # The persistent server first, so that the services wineboot starts stay up for
    # every program of the run.
    mkdir -p "$prefix"
    "$server" --persistent
    "$wine" wineboot --init >/dev/null 2>&1
    exit 0
    ;;
  --stop)
    "$server" --kill 2>/dev/null || true
    exit 0
    ;;
esac
exec "$wine" "$@"
