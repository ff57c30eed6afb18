#!/bin/sh
# make windows: PackMon cross-built for 64-bit Windows into build-windows/,
# with the portable zip and the setup program beside the build:
#   build-windows/PackMon-<version>-win64.zip
#   build-windows/PackMon-<version>-win64-setup.exe
#   build.sh [BUILD_DIR] [--tests]    (--tests: the Windows test programs too)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
tests=OFF
[ "${2:-}" = "--tests" ] && tests=ON
prefix=$(sh "$top/scripts/windows/prefix.sh")
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPACKMON_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/share/cmake/mingw64-toolchain.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$top/scripts/windows/wine-run.sh" \
    -DPACKMON_BUILD_TESTS=$tests -DPACKMON_BUILD_BENCH=OFF
cmake --build "$build"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="PackMon-$version-win64"
stage="$build/package/$name"
rm -rf "$build/package"
cmake --install "$build" --prefix "$stage" >/dev/null
# The zip holds one folder, PackMon-<version>-win64, as a user unpacks it.
rm -f "$build/$name.zip"
(cd "$build/package" && zip -q -r -X "../$name.zip" "$name")
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$build/$name-setup.exe" \
    -DICON="$top/packaging/windows/packmon.ico" "$top/packaging/windows/PackMon.nsi"
ls -l "$build/$name.zip" "$build/$name-setup.exe"
