# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-thread
# variant, which has std::thread and std::mutex):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QE_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${QE_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump for Windows binaries")

set(CMAKE_FIND_ROOT_PATH /usr/${QE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
