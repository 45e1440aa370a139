# Cross-build for 64-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The POSIX thread model: with GCC 12 only it gives std::thread, std::mutex and
# std::condition_variable, which the copy engines and the command line use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KOV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KOV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KOV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KOV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in (libstdc++, libgcc, winpthreads): the .exe runs without extra DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
