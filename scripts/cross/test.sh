#!/bin/sh
# make test-arm64 / test-armhf: the cross build's library tests under
# qemu-user (ctest, the toolchain's emulator), then its programs and package
# against real things (QemuTest.py).
#   test.sh NATIVE_BUILD ARCH
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
native=$(cd "$1" && pwd)
arch=$2
sh "$top/scripts/cross/build.sh" "$arch" --tests
# The converter the cross-built one is held against.
cmake --build "$native" --target packmon-convert >/dev/null
status=0
# qemu-user 7.2 passes neither termios2 nor TIOCGEXCL through: these three
# read back what only a kernel can say (the port still opens under qemu, with
# a warning that its rate cannot be read, as under Wine).
ctest --test-dir "$top/build-$arch" --output-on-failure -j2 \
    -E 'SerialComm\.(RunsAtExactly128000Baud|PortThatRunsAtAnotherSpeed|ClosingGivesUpTheExclusiveFlag)' || status=1
python3 "$top/tests/cross/QemuTest.py" "$native" "$top/build-$arch" "$top" || status=1
exit $status
