# Cross build for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686-win32). As the
# 64-bit toolchain; the tests need the 32-bit Wine (wine32:i386), which the wine64 loader
# would not run: a 32-bit program given to it ends at once with exit code 0.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(GFX_MINGW_TRIPLET i686-w64-mingw32)
set(GFX_WINE /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
