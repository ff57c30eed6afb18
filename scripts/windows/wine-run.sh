#!/bin/sh
# Runs a Windows program under Wine for ctest and the Windows tests: one
# Wine prefix of our own (PACKMON_WINEPREFIX, else ~/.cache/packmon/wine),
# made on first use, Wine's own chatter off, the exit code passed through.
set -eu
export WINEPREFIX="${PACKMON_WINEPREFIX:-$HOME/.cache/packmon/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1
fi
exec wine "$@"
