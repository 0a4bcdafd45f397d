#!/bin/sh
# Runs a Windows program under Wine with the display set to DPI dots per inch (Wine's
# LogPixels), and sets it back afterwards.
#   at_dpi.sh WINE_RUN PREFIX DPI PROGRAM [ARGUMENTS...]
wine_run=$1
prefix=$2
dpi=$3
shift 3
key='HKCU\Control Panel\Desktop'
"$wine_run" "$prefix" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 || exit 1
"$wine_run" "$prefix" "$@"
status=$?
"$wine_run" "$prefix" reg delete "$key" /v LogPixels /f >/dev/null 2>&1
exit $status
