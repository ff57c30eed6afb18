#!/bin/sh
# make windows-deps: Qt 6.4.2 and the C libraries cross-built for Windows
# (x86_64-w64-mingw32) from Debian's own source packages, into
# ~/.cache/packmon/mingw64, the prefix `make windows` uses when
# PACKMON_WIN_PREFIX is not set. About an hour on two cores the first time;
# nothing to do once the prefix is there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cache=${PACKMON_CACHE:-$HOME/.cache/packmon}
prefix=${PACKMON_WIN_PREFIX:-$cache/mingw64}
stamp="$prefix/.packmon-prefix"
if [ -f "$stamp" ] && cmp -s "$stamp" "$here/build-prefix.sh"; then
    echo "windows-deps: $prefix is up to date"
    exit 0
fi
mkdir -p "$cache/winbuild" "$cache/tarballs"
WORK="$cache/winbuild" OUT="$cache/tarballs" bash "$here/build-prefix.sh"
rm -rf "$prefix"
mkdir -p "$prefix"
tar -C "$prefix" -xJf "$cache/tarballs/qt6-mingw-6.4.2.tar.xz"
tar -C "$prefix" -xJf "$cache/tarballs/deps-mingw.tar.xz"
cp "$here/build-prefix.sh" "$stamp"
echo "windows-deps: the prefix is in $prefix"
