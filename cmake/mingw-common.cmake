# What both MinGW-w64 cross builds share; the toolchain file sets CMAKE_SYSTEM_PROCESSOR and
# QV_MINGW_PREFIX first. The -posix compilers are named explicitly so that the result does not
# depend on which thread model the system's alternatives point at; winpthreads is linked
# statically (QV_WINDOWS_LINK in CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_CXX_COMPILER NAMES ${QV_MINGW_PREFIX}-g++-posix ${QV_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QV_MINGW_PREFIX}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${QV_MINGW_PREFIX}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${QV_MINGW_PREFIX}-ranlib REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${QV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
