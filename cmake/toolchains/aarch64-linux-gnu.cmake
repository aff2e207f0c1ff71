# Cross build for 64-bit ARM Linux (a Raspberry Pi 4 or 5, any arm64 box with Debian 12) with
# Debian's multiarch: the cross compiler from crossbuild-essential-arm64, the arm64 development
# packages in /usr/lib/aarch64-linux-gnu beside the amd64 ones, and the amd64 Qt tools (moc,
# rcc, uic) from qt6-base-dev-tools. scripts/setup-arm64 installs them all.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(arm64_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${arm64_triple}-gcc)
set(CMAKE_CXX_COMPILER ${arm64_triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${arm64_triple})

# Multiarch puts both architectures under one /usr: the root is /, and only the target's
# library folder is searched for libraries (CMAKE_LIBRARY_ARCHITECTURE picks it); programs are
# the build machine's own.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the arm64 .pc files and the architecture-independent ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${arm64_triple}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Qt's code generators run on the build machine: Debian's amd64 moc, rcc and uic
# (qt6-base-dev-tools, in /usr/lib/qt6/libexec) with their CMake files, which Qt looks for in
# the host path.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# ctest (and scripts/test-arm64) runs the arm64 programs with qemu's user-mode emulator; the
# arm64 loader and libraries are where multiarch put them, so no separate root is needed.
find_program(KORVANE_QEMU_AARCH64 qemu-aarch64-static)
if(KORVANE_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_QEMU_AARCH64})
endif()
