# The MS-DOS build (with toolchains/msdos.cmake): the core, the MS-DOS platform layer and the two
# programs as tiny-model .COM files, written to GFX_DOS_COM_DIR.
#
# For further .COM programs, such as the DOSBox test harness:
#   gfx_add_com(<name> <sources...> [OWN_START] [MAX_BYTES <n>]) builds <name>.COM from C++
#   and .S sources with the start-up (host/msdos/start.S: checks the processor and the memory
#   block, clears .bss, then calls the program's main), the freestanding run time and the link
#   script, into GFX_DOS_COM_DIR, and beside it <name>.MEM: the paragraphs of memory the
#   program needs, counted from its PSP, and the bytes of it that are the stack's reserve, as
#   two decimal numbers on lines of their own. With OWN_START the sources bring their own
#   _start, in a section named .text.start so that it comes first. msdos_calls.h (interrupt
#   calls, far memory, the end of the process) is on the include path; link gfx_msdos_layer for
#   the core and MsDos too.
#   tests/dos/harness/CMakeLists.txt, where it exists, is added to this build.
enable_language(ASM)

set(GFX_DOS_COM_DIR "${CMAKE_BINARY_DIR}" CACHE PATH "Where the .COM programs are written")
set(GFX_COM_LINK_SCRIPT "${PROJECT_SOURCE_DIR}/host/msdos/com.ld")
# CMake finds objcopy and nm for the compiler by their names, whatever clang's version: LLVM's
# (llvm-objcopy, llvm-nm) where installed, else binutils'. Both give the same .COM.
foreach(tool CMAKE_OBJCOPY CMAKE_NM)
  if(NOT ${tool})
    message(FATAL_ERROR "No ${tool} was found for ${CMAKE_CXX_COMPILER}")
  endif()
endforeach()

add_library(gfx_com_runtime OBJECT host/msdos/interrupts.S host/msdos/runtime.cpp)
target_include_directories(gfx_com_runtime PUBLIC host/msdos)

function(gfx_add_com name)
  cmake_parse_arguments(ARG "OWN_START" "MAX_BYTES" "" ${ARGN})
  if(NOT ARG_MAX_BYTES)
    set(ARG_MAX_BYTES 65280)  # a .COM and its PSP fill one 64 KB segment at most
  endif()
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name}.elf SUFFIX "")
  target_link_libraries(${name} PRIVATE gfx_com_runtime)
  if(NOT ARG_OWN_START)
    # The start-up names the program in its refusals.
    add_library(${name}_start OBJECT ${PROJECT_SOURCE_DIR}/host/msdos/start.S)
    target_compile_definitions(${name}_start PRIVATE GFX_COM_NAME="${name}")
    target_link_libraries(${name} PRIVATE ${name}_start)
  endif()
  target_link_options(${name} PRIVATE -Wl,-T,${GFX_COM_LINK_SCRIPT}
                      -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  # The steps after the link are redone when their scripts change.
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${GFX_COM_LINK_SCRIPT}
               ${PROJECT_SOURCE_DIR}/cmake/scripts/check-com.cmake
               ${PROJECT_SOURCE_DIR}/cmake/scripts/com-memory.cmake)
  set(com ${GFX_DOS_COM_DIR}/${name}.COM)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${com}
    COMMAND ${CMAKE_COMMAND} -DCOM=${com} -DLIMIT=${ARG_MAX_BYTES}
            -P ${PROJECT_SOURCE_DIR}/cmake/scripts/check-com.cmake
    COMMAND ${CMAKE_COMMAND} -DELF=$<TARGET_FILE:${name}> -DNM=${CMAKE_NM}
            -DOUT=${GFX_DOS_COM_DIR}/${name}.MEM -P ${PROJECT_SOURCE_DIR}/cmake/scripts/com-memory.cmake
    BYPRODUCTS ${com} ${GFX_DOS_COM_DIR}/${name}.MEM
    VERBATIM)
endfunction()

# The core and the platform layer, compiled once for both programs. Nothing of it may need an
# initialiser at start-up.
add_library(gfx_msdos_layer OBJECT
  ${gfx_core_sources}
  host/msdos/dos_window.cpp
  host/msdos/dos_window_call.cpp
  host/msdos/msdos_console.cpp
  host/msdos/msdos_dos.cpp
  host/msdos/msdos_files.cpp)
target_include_directories(gfx_msdos_layer PUBLIC core host host/msdos
                           ${CMAKE_CURRENT_BINARY_DIR}/generated)
# MsDos answers a transfer inside its window without a DOS call: the core's copies of those
# would only cost room.
target_compile_definitions(gfx_msdos_layer PUBLIC GFX_TRANSFER_VIEW_RUNS_ONLY)
set(gfx_no_initialisers -Werror=global-constructors -Werror=exit-time-destructors)
target_compile_options(gfx_msdos_layer PRIVATE ${gfx_no_initialisers})

# Each program at most gfx_program_max_bytes (16 KiB, stated in CMakeLists.txt), checked as each
# is linked.
gfx_add_com(GFXVEIL gfxveil/main.cpp gfxveil/gfxveil.cpp MAX_BYTES ${gfx_program_max_bytes})
target_include_directories(GFXVEIL PRIVATE gfxveil)
gfx_add_com(GFXLIFT gfxlift/main.cpp gfxlift/gfxlift.cpp MAX_BYTES ${gfx_program_max_bytes})
target_include_directories(GFXLIFT PRIVATE gfxlift)
foreach(program GFXVEIL GFXLIFT)
  target_link_libraries(${program} PRIVATE gfx_msdos_layer)
  target_compile_options(${program} PRIVATE ${gfx_no_initialisers})
endforeach()

if(EXISTS ${PROJECT_SOURCE_DIR}/tests/dos/harness/CMakeLists.txt)
  add_subdirectory(tests/dos/harness)
endif()
