# Cross build for 64-bit Windows with Debian's MinGW-w64 (the -posix compilers: their
# C++ runtime has std::thread and std::mutex, which Qt needs).
# SDV_WIN_PREFIX names the folder of the static Qt (and SQLite) for MinGW.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
if(NOT SDV_WIN_PREFIX AND DEFINED ENV{SDV_WIN_PREFIX})
  set(SDV_WIN_PREFIX "$ENV{SDV_WIN_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${SDV_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C and C++ runtimes and winpthread go into each program: nothing of MinGW is shipped.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
