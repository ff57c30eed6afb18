# make package ARCH=armhf: 32-bit Raspberry Pi OS and Debian armhf.
set(PACKMON_CROSS_TRIPLET arm-linux-gnueabihf)
set(PACKMON_CROSS_PROCESSOR arm)
set(PACKMON_CROSS_QEMU qemu-arm)
set(PACKMON_CROSS_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/CrossLinux.cmake)
