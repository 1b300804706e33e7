# Cross build for Windows x64 with the MinGW-w64 compilers of Debian or Ubuntu
# (g++-mingw-w64-x86-64). The "posix" compiler variant is the one whose standard library has
# std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QORTS_MINGW_TRIPLE x86_64-w64-mingw32 CACHE STRING "Target triple of the MinGW-w64 tools")
set(CMAKE_C_COMPILER ${QORTS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QORTS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QORTS_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QORTS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
