# A Linux build for another architecture with Debian's multiarch: the
# cross compiler from crossbuild-essential-<arch>, the libraries from the
# :<arch> development packages in /usr/lib/<triplet>, and the host's Qt
# tools (moc, uic, rcc), which Debian's foreign Qt packages name.
# Includers set PACKMON_CROSS_TRIPLET, PACKMON_CROSS_PROCESSOR,
# PACKMON_CROSS_QEMU and PACKMON_CROSS_DEB_ARCH (the package's) first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${PACKMON_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${PACKMON_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PACKMON_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${PACKMON_CROSS_TRIPLET})

# Look for libraries and headers for the target only; programs on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PACKMON_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PACKMON_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Test programs run under qemu-user with the target's libraries from /
# (no binfmt handler is assumed).
set(CMAKE_CROSSCOMPILING_EMULATOR ${PACKMON_CROSS_QEMU} -L /)
