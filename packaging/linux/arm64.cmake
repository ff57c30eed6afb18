# make package ARCH=arm64: 64-bit Raspberry Pi OS and Debian arm64.
set(PACKMON_CROSS_TRIPLET aarch64-linux-gnu)
set(PACKMON_CROSS_PROCESSOR aarch64)
set(PACKMON_CROSS_QEMU qemu-aarch64)
set(PACKMON_CROSS_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/CrossLinux.cmake)
