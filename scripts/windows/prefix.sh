#!/bin/sh
# Prints the Windows prefix to build against: PACKMON_WIN_PREFIX, else the
# one `make windows-deps` makes. Unpacks a prefix given as the folder of the
# two tarballs (qt6-mingw-*.tar.xz, deps-mingw.tar.xz) into the cache once.
set -eu
cache=${PACKMON_CACHE:-$HOME/.cache/packmon}
given=${PACKMON_WIN_PREFIX:-$cache/mingw64}
if [ -f "$given/share/cmake/mingw64-toolchain.cmake" ]; then
    echo "$given"
    exit 0
fi
qt=$(ls "$given"/qt6-mingw-*.tar.xz 2>/dev/null | head -n 1)
deps="$given/deps-mingw.tar.xz"
if [ -n "$qt" ] && [ -f "$deps" ]; then
    unpacked="$cache/mingw64-$(cat "$qt" "$deps" | sha256sum | cut -c1-12)"
    if [ ! -f "$unpacked/share/cmake/mingw64-toolchain.cmake" ]; then
        rm -rf "$unpacked.part"
        mkdir -p "$unpacked.part"
        tar -C "$unpacked.part" -xJf "$qt"
        tar -C "$unpacked.part" -xJf "$deps"
        rm -rf "$unpacked"
        mv "$unpacked.part" "$unpacked"
    fi
    echo "$unpacked"
    exit 0
fi
echo "No Windows prefix in $given: run 'make windows-deps' (about an hour), or point PACKMON_WIN_PREFIX" >&2
echo "at a prefix or at the folder holding qt6-mingw-6.4.2.tar.xz and deps-mingw.tar.xz" >&2
exit 1
