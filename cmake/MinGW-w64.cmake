# Cross-compiling for 64-bit Windows with MinGW-w64 (its posix threads
# flavour, which std::thread and the C++ run time's locks need); programs run
# under Wine: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# The headers and import libraries of the target; the compilers find them on
# their own, find_* calls look there and nowhere on the build machine.
set(MINGW_ROOT /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Where the C++ run-time DLLs lie, for the programs run from the build.
set(MINGW_RUNTIME_DIRS /usr/lib/gcc/${MINGW_TRIPLET}/12-posix ${MINGW_ROOT}/lib)

# Programs of the build (tests, try_run) run under wine64, in a Wine prefix of
# the build's own.
get_filename_component(_mingw_tools "${CMAKE_CURRENT_LIST_DIR}/../tools" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_mingw_tools}/wine-run.sh;--prefix;${CMAKE_BINARY_DIR}/wine-prefix")
