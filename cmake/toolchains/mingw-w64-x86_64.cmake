# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64-win32).
# The programs and tests are linked statically, so that an .exe imports only KERNEL32 and msvcrt
# and needs no DLL beside it. Built tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GFX_MINGW_TRIPLET x86_64-w64-mingw32)
set(GFX_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
