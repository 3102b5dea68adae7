# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads:
# g++-mingw-w64-x86-64-posix), e.g.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The programs and tests are linked statically against the mingw runtime, so
# they need no mingw DLL beside them; with wine installed, ctest runs the
# tests through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SISMED_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SISMED_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SISMED_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SISMED_MINGW_TRIPLET}-windres)

# Headers and libraries of the target only: the build machine's own
# (/usr/include, /usr/lib) never leak in. Programs still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SISMED_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt 6 for Windows, built by scripts/build-qt-windows into a folder of its
# own: searched like the mingw root. Its host tools (moc, uic, rcc) are the
# build machine's (QT_HOST_PATH).
if(SISMED_QT_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${SISMED_QT_WINDOWS_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${SISMED_QT_WINDOWS_PREFIX})
  set(QT_HOST_PATH /usr CACHE PATH "Qt's host tools")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Their CMake files")
endif()

# No libgcc, libstdc++ or winpthread DLL needed beside the executables.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run through wine when it is there.
find_program(SISMED_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SISMED_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SISMED_WINE})
endif()
