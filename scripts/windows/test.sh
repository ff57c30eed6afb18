#!/bin/sh
# make test-windows: the Windows test programs under Wine (ctest), then the
# Windows programs against the Linux side of real things (WineTest.py):
# a pty as a COM port, the Linux converter's bytes, Xvfb, the setup program.
#   test.sh LINUX_BUILD WINDOWS_BUILD
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
# The converter the Windows one is held against.
cmake --build "$linux" --target packmon-convert >/dev/null
export PACKMON_WINEPREFIX="$windows/wine-units" WINEDEBUG=-all
export WINEPREFIX="$PACKMON_WINEPREFIX"
[ -f "$WINEPREFIX/system.reg" ] || wine wineboot -i >/dev/null 2>&1
# One server for every test program, so that none pays for starting it.
wineserver -p >/dev/null 2>&1 &
# Wine's own processes (services, devices) start with the first program of
# a server and keep its output open as long as the server lives: started
# here, they hold no pipe that ctest waits on, as a test listing's did.
wine wineboot >/dev/null 2>&1 || true
status=0
# A program Wine once fails to start (no output at all, seen once in many
# runs on two busy cores) gets one more try; a test that fails fails twice.
ctest --test-dir "$windows" --output-on-failure -j2 --repeat until-pass:2 || status=1
wineserver -k || true
python3 "$top/tests/windows/WineTest.py" "$linux" "$windows" "$top" || status=1
exit $status
