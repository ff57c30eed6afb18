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
# Listing a program's tests, Wine has been seen to hang at the program's
# exit after printing the whole list, now and then on two busy cores: the
# list is taken within 50 s, once more after a hang, and printed whole.
case " $* " in
*" --gtest_list_tests "*)
    for try in 1 2; do
        list=$(timeout 50 wine "$@") && { printf '%s\n' "$list"; exit 0; } || status=$?
        [ "$status" -eq 124 ] || { printf '%s\n' "$list"; exit "$status"; }
    done
    exit 124
    ;;
esac
exec wine "$@"
