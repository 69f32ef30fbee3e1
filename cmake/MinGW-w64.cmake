# Cross-builds the Windows x64 plug-in on Linux with Debian's MinGW-w64 (posix threads variant,
# so std::thread works in the tools and tests).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARAVINE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSARAVINE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARAVINE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARAVINE_MINGW_TRIPLE}-windres)

# Libraries cross-built for the plug-in (libpng, libjpeg) live in their own prefix.
set(TESSARAVINE_WINDOWS_DEPS "" CACHE PATH "Prefix of the libraries cross-built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARAVINE_MINGW_TRIPLE} ${TESSARAVINE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake package is the host's (its juceaide runs here, on Linux), in the host's multiarch
# folder, which a cross build does not search by itself.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
file(GLOB TESSARAVINE_HOST_PACKAGE_DIRS /usr/lib/*-linux-gnu/cmake)
list(APPEND CMAKE_PREFIX_PATH ${TESSARAVINE_HOST_PACKAGE_DIRS})

# Tests of the Windows build run under Wine.
find_program(TESSARAVINE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TESSARAVINE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSARAVINE_WINE})
endif()
