# The dos preset, on the build machine. The .COM programs come from a sub-build of this same
# source tree with the MS-DOS toolchain (toolchains/msdos.cmake, msdos-programs.cmake); this build
# runs their tests in DOSBox and packs the distribution.
#
# Interface for the DOSBox tests, tests/dos/CMakeLists.txt, added here where it exists:
#   GFX_DOS_COM_DIR  the folder (build/dos) that holds GFXVEIL.COM, GFXLIFT.COM and every
#                    other .COM of the sub-build, such as the harness from tests/dos/harness/
#   dos_programs     the target that builds them all; tests depend on it
#   GFX_DOS_DIST_DIR the folder of the distribution's texts as they ship (NODE1.BAT among them),
#                    made by the target dist
# `cmake --build --preset dos --target dist` makes GFXVEIL.ZIP (packaging/msdos/ holds its texts).
include(ExternalProject)
enable_testing()

set(GFX_DOS_COM_DIR "${CMAKE_BINARY_DIR}")
set(gfx_programs ${GFX_DOS_COM_DIR}/GFXVEIL.COM ${GFX_DOS_COM_DIR}/GFXLIFT.COM)
# What each needs of its memory block, in paragraphs, from the link script.
set(gfx_memory_needs ${GFX_DOS_COM_DIR}/GFXVEIL.MEM ${GFX_DOS_COM_DIR}/GFXLIFT.MEM)
ExternalProject_Add(msdos_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/msdos
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/msdos.cmake
             -DCMAKE_BUILD_TYPE=MinSizeRel
             -DGFX_BUILD_TESTS=OFF
             -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
             -DGFX_DOS_COM_DIR=${GFX_DOS_COM_DIR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${gfx_programs} ${gfx_memory_needs}
  USES_TERMINAL_BUILD ON)
add_custom_target(dos_programs ALL DEPENDS msdos_build)

# The start-up of each program runs on an 8086 up to its processor check.
find_program(GFX_OBJDUMP NAMES objdump REQUIRED)
add_test(NAME dos_start_runs_on_8086
         COMMAND ${PROJECT_SOURCE_DIR}/tests/dos/check_8086_start.sh ${GFX_OBJDUMP}
                 ${CMAKE_BINARY_DIR}/msdos/GFXVEIL.elf ${CMAKE_BINARY_DIR}/msdos/GFXLIFT.elf)

# The distribution for a BBS file area: both programs, FILE_ID.DIZ, GFXVEIL.DOC, the node batch
# NODE1.BAT and the licence, with DOS line ends.
find_program(GFX_ZIP zip REQUIRED)
set(dist_dir ${CMAKE_BINARY_DIR}/dist)
set(GFX_DOS_DIST_DIR ${dist_dir})
set(dist_texts ${dist_dir}/FILE_ID.DIZ ${dist_dir}/GFXVEIL.DOC ${dist_dir}/NODE1.BAT
    ${dist_dir}/LICENSE.TXT)
set(dist_zip ${CMAKE_BINARY_DIR}/GFXVEIL.ZIP)
add_custom_command(
  OUTPUT ${dist_texts}
  COMMAND ${CMAKE_COMMAND} -DFROM=${PROJECT_SOURCE_DIR}/packaging/msdos -DTO=${dist_dir}
          -DVERSION=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} -DCOM_DIR=${GFX_DOS_COM_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/scripts/dos-texts.cmake
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/LICENSE -DTARGET=${dist_dir}/LICENSE.TXT
          -P ${PROJECT_SOURCE_DIR}/cmake/scripts/crlf-copy.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/msdos/FILE_ID.DIZ
          ${PROJECT_SOURCE_DIR}/packaging/msdos/GFXVEIL.DOC
          ${PROJECT_SOURCE_DIR}/packaging/msdos/NODE1.BAT ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/cmake/scripts/dos-texts.cmake
          dos_programs msdos_build ${gfx_programs} ${gfx_memory_needs}
  VERBATIM)
add_custom_command(
  OUTPUT ${dist_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${dist_zip}
  COMMAND ${GFX_ZIP} -q -j -X -D ${dist_zip} ${gfx_programs} ${dist_texts}
  DEPENDS ${dist_texts} dos_programs msdos_build ${gfx_programs}
  VERBATIM)
add_custom_target(dist ALL DEPENDS ${dist_zip})
add_test(NAME dos_distribution
         COMMAND ${PROJECT_SOURCE_DIR}/tests/package/check_dos_dist.sh ${dist_zip} ${dist_dir})

if(EXISTS ${PROJECT_SOURCE_DIR}/tests/dos/CMakeLists.txt)
  add_subdirectory(tests/dos)
endif()
