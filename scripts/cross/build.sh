#!/bin/sh
# make package ARCH=arm64|armhf: PackMon cross-built with Debian's multiarch
# into build-<arch>/, and its Debian package beside the build:
#   build-arm64/packmon_<version>_arm64.deb
#   build.sh ARCH [--tests]    (--tests: the test programs too, for qemu)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
arch=${1:-}
sh "$top/scripts/install-deps.sh" cross "$arch"
build="$top/build-$arch"
tests=OFF
[ "${2:-}" = "--tests" ] && tests=ON
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPACKMON_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$top/packaging/linux/$arch.cmake" \
    -DPACKMON_BUILD_TESTS=$tests -DPACKMON_BUILD_BENCH=OFF
cmake --build "$build"
# dpkg-shlibdeps finds the libraries the package needs in /usr/lib/<triplet>
# of the architecture it is told.
(cd "$build" && DEB_HOST_ARCH=$arch cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/packmon_${version}_$arch.deb"
dpkg-deb -f "$deb" Package Version Architecture Depends
ls -l "$deb"
