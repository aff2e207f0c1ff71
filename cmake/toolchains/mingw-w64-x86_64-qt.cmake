# The whole program for 64-bit Windows: the MinGW-w64 cross build with the Qt, libmosquitto and
# libcurl that scripts/windows-deps builds from Debian's sources. KORVANE_WINDOWS_DEPS is the
# list of their prefixes (`scripts/windows-deps --prefixes`), on the command line or in the
# environment; scripts/build-windows-qt passes it.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

if(NOT KORVANE_WINDOWS_DEPS AND DEFINED ENV{KORVANE_WINDOWS_DEPS})
    set(KORVANE_WINDOWS_DEPS "$ENV{KORVANE_WINDOWS_DEPS}")
endif()
if(NOT KORVANE_WINDOWS_DEPS)
    message(FATAL_ERROR "KORVANE_WINDOWS_DEPS is not set: run scripts/windows-deps and pass "
                        "-DKORVANE_WINDOWS_DEPS=\"$(scripts/windows-deps --prefixes | paste -sd';')\"")
endif()
string(REPLACE ":" ";" KORVANE_WINDOWS_DEPS "${KORVANE_WINDOWS_DEPS}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVANE_WINDOWS_DEPS)
list(APPEND CMAKE_FIND_ROOT_PATH ${KORVANE_WINDOWS_DEPS})
list(APPEND CMAKE_PREFIX_PATH ${KORVANE_WINDOWS_DEPS})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
list(REMOVE_DUPLICATES CMAKE_PREFIX_PATH)
# Qt's programs that run at build time (moc, rcc, uic) are Debian's own of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Qt's DLLs share one C++ runtime with the program: libstdc++, libgcc and winpthreads go beside
# it as DLLs (scripts/package-windows) instead of into every module.
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
set(KORVANE_WITH_QT ON CACHE BOOL "The window, with the Qt for Windows of scripts/windows-deps" FORCE)
