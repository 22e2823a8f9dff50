# What both MinGW-w64 toolchain files share; GFX_MINGW_TRIPLET and GFX_WINE are set first.
# The win32 thread model: the posix one links its threading library (libwinpthread) into every
# program, even one without threads, and that library imports GetTickCount64, which no Windows
# before Vista has, so the programs would not load on XP.
set(CMAKE_C_COMPILER ${GFX_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${GFX_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${GFX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GFX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${GFX_WINE})
