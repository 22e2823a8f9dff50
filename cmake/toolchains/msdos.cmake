# Toolchain for the MS-DOS programs: tiny-model .COM files for a 386 or later, built by clang++
# as 16-bit real-mode code (-m16) with no C library and no C++ exceptions, linked by ld.lld at
# origin 100h and cut to a flat binary. Arguments go in registers (-mregparm=3) and small
# results such as DOS's answers come back in them (-freg-struct-return): every part of a
# program is built here, so its calls need no other convention, and the code is shorter. With
# no SSE, the stack needs no more than 4-byte alignment; jump tables cost more than they save.
# A .COM is one whole program, linked statically with nothing loaded beside it, so the link may
# take every class hierarchy as complete: the calls through the platform interface and the
# error raiser, each with a single implementation here, become direct calls (and are inlined
# where that is shorter), and virtual functions nothing calls are dropped.
# gfx_add_com (cmake/msdos-programs.cmake) does the linking; this file sets up the compilers
# and the headers.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(GFX_MSDOS ON)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_CXX_COMPILER_TARGET i386-pc-linux-code16)
set(CMAKE_ASM_COMPILER_TARGET i386-pc-linux-code16)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The 32-bit headers of the C and C++ libraries; only their freestanding parts are used. The
# C++ headers are those of the GCC installation that clang++ itself selects, whatever its
# version (12 on Debian 12), and the 32-bit ones must be of that same version.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -v ERROR_VARIABLE gfx_compiler_info
                OUTPUT_QUIET RESULT_VARIABLE gfx_failed)
if(gfx_failed OR NOT gfx_compiler_info MATCHES "Selected GCC installation: [^\n]*/([0-9]+)[.0-9]*\n")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -v names no GCC installation, whose C++ headers the "
                      "MS-DOS build needs")
endif()
set(gfx_gcc_major ${CMAKE_MATCH_1})
set(gfx_cxx_headers /usr/include/c++/${gfx_gcc_major})
if(NOT EXISTS ${gfx_cxx_headers})
  message(FATAL_ERROR "The MS-DOS build needs the C++ headers of g++ ${gfx_gcc_major} "
                      "(${gfx_cxx_headers})")
endif()
set(GFX_I386_HEADERS "${CMAKE_CURRENT_LIST_DIR}/../../build/i386-headers"
    CACHE PATH "Where the 32-bit C and C++ headers are unpacked")
set(gfx_i386_cxx_config ${GFX_I386_HEADERS}/usr/include/x86_64-linux-gnu/c++/${gfx_gcc_major}/32)
if(NOT EXISTS "${gfx_i386_cxx_config}")
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-i386-headers.sh"
                          "${GFX_I386_HEADERS}" ${gfx_gcc_major}
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0 OR NOT EXISTS "${gfx_i386_cxx_config}")
    message(FATAL_ERROR "Could not unpack the 32-bit headers into ${GFX_I386_HEADERS}")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GFX_I386_HEADERS)

set(gfx_machine "-m16 -march=i386 -mno-mmx -mno-sse")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${gfx_cxx_headers} ${gfx_i386_cxx_config}
    ${GFX_I386_HEADERS}/usr/include/x86_64-linux-gnu /usr/include/x86_64-linux-gnu)
set(CMAKE_CXX_FLAGS_INIT "${gfx_machine} -nostdinc++ -ffreestanding -fno-exceptions -fno-rtti \
-fno-pic -fno-pie -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics \
-fno-stack-protector -ffunction-sections -fdata-sections -mregparm=3 -freg-struct-return -mstack-alignment=4 -fno-jump-tables -flto \
-fvisibility=hidden -fwhole-program-vtables -fvirtual-function-elimination")
set(CMAKE_ASM_FLAGS_INIT "${gfx_machine}")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz" CACHE STRING "Flags of the size-optimised build")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -static -Wl,--gc-sections \
-Wno-unused-command-line-argument")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
