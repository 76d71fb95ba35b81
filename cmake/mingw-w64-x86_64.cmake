# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads, so std::thread and
# std::mutex work). The runtime is linked statically: palisade-cli.exe runs without any DLL beside it.
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PALISADE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PALISADE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PALISADE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PALISADE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PALISADE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread inside the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test binaries are run through Wine (ctest and gtest_discover_tests use this).
find_program(PALISADE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PALISADE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PALISADE_WINE64})
endif()
