# Tests of a Windows build run under Wine, in a prefix of their own in the build tree. A fixture
# creates the prefix when it is missing and starts a persistent wineserver before the tests,
# and stops it after them: with a server already running each program starts in a few
# hundredths of a second instead of half a second, and Wine's helper processes, started by the
# fixture's warm-up run, hold no pipe of ctest's open.
set(GFX_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 GFX_WINE)
# The shell checks source the programs' texts from GFX_TEXTS.
set(GFX_WINE_ENVIRONMENT WINEPREFIX=${GFX_WINE_PREFIX} WINEDEBUG=-all GFX_TEXTS=${GFX_TEST_TEXTS_SH})
set(GFX_WINE_SESSION ${CMAKE_CURRENT_LIST_DIR}/wine_session.sh)

# The warm-up runs a program that only lists its tests.
add_test(NAME wine_start
         COMMAND ${GFX_WINE_SESSION} start ${GFX_WINE_PREFIX} ${GFX_WINE}
                 $<TARGET_FILE:messages_test> --gtest_list_tests)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
add_test(NAME wine_stop COMMAND ${GFX_WINE_SESSION} stop ${GFX_WINE_PREFIX} ${GFX_WINE})
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

# A GoogleTest program as one test, run by the emulator in the fixture's prefix. Its cases are
# not listed one by one: listing them at build time would start Wine outside the fixture.
# gfx_wine_test(name [shards]): with shards, as that many tests (name/1 ...), each running its
# share of the cases by GoogleTest's own sharding, so that a long program spreads over the cores.
function(gfx_wine_test name)
  if(ARGC EQUAL 1)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine
                                            ENVIRONMENT "${GFX_WINE_ENVIRONMENT}")
    return()
  endif()
  math(EXPR last "${ARGV1} - 1")
  foreach(shard RANGE ${last})
    math(EXPR number "${shard} + 1")
    add_test(NAME ${name}/${number} COMMAND ${name})
    set_tests_properties(${name}/${number} PROPERTIES
      FIXTURES_REQUIRED wine
      ENVIRONMENT "${GFX_WINE_ENVIRONMENT};GTEST_TOTAL_SHARDS=${ARGV1};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# The Win32 layer's own answers, asked directly.
add_executable(windows_dos_test ${CMAKE_CURRENT_LIST_DIR}/windows_dos_test.cpp)
target_link_libraries(windows_dos_test PRIVATE gfxhost GTest::gtest_main)
gfx_wine_test(windows_dos_test)

# Both programs once, GFXVEIL then GFXLIFT, on the sample DOOR.SYS.
add_test(NAME wine_round_trip
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/round_trip.sh ${GFX_WINE} $<TARGET_FILE:gfxveil>
                 $<TARGET_FILE:gfxlift> ${PROJECT_SOURCE_DIR}/samples/DOOR.SYS)
set_tests_properties(wine_round_trip PROPERTIES FIXTURES_REQUIRED wine
                                                ENVIRONMENT "${GFX_WINE_ENVIRONMENT}")

# GFXVEIL killed at random times on a DOOR.SYS of one page, which README.TXT calls safe.
add_test(NAME wine_killed_veil
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_killed_veil.sh ${GFX_WINE} $<TARGET_FILE:gfxveil>
                 ${PROJECT_SOURCE_DIR}/samples/DOOR.SYS 100)
set_tests_properties(wine_killed_veil PROPERTIES FIXTURES_REQUIRED wine
                                                 ENVIRONMENT "${GFX_WINE_ENVIRONMENT}")

# Each .exe stands alone, with nothing to install beside it, and loads on the oldest Windows
# that the zip's README.TXT states. This one needs no Wine.
add_test(NAME windows_imports
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_imports.sh ${CMAKE_OBJDUMP}
                 ${PROJECT_SOURCE_DIR}/packaging/windows/README.TXT
                 $<TARGET_FILE:gfxveil> $<TARGET_FILE:gfxlift>)
# Each 32-bit .exe runs on the processor that README.TXT states, and needs it; each 64-bit one
# on any x86-64 processor. No Wine.
add_test(NAME windows_instructions
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_instructions.sh ${CMAKE_OBJDUMP}
                 ${PROJECT_SOURCE_DIR}/packaging/windows/README.TXT
                 $<TARGET_FILE:gfxveil> $<TARGET_FILE:gfxlift>)
# Each .exe says what it is, in its version resource and its application manifest. No Wine.
add_test(NAME windows_resources
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_resources.sh ${CMAKE_RC_COMPILER} ${CMAKE_OBJDUMP}
                 ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}
                 $<TARGET_FILE:gfxveil> $<TARGET_FILE:gfxlift>)

# Holds a file without sharing, as another Windows program may hold DOOR.SYS.
add_executable(hold_file ${CMAKE_CURRENT_LIST_DIR}/hold_file.cpp)
target_link_options(hold_file PRIVATE -municode)

# The node batch file that ships, run by Wine's command interpreter around a stub door.
add_executable(stub_door ${CMAKE_CURRENT_LIST_DIR}/stub_door.cpp)
add_test(NAME node_batch
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_node_batch.sh ${GFX_WINE} $<TARGET_FILE:gfxveil>
                 $<TARGET_FILE:gfxlift> $<TARGET_FILE:stub_door> ${PROJECT_SOURCE_DIR})
# It and wine_zip_install below use C:\BBS of the prefix, one at a time.
set_tests_properties(node_batch PROPERTIES FIXTURES_REQUIRED wine
                                           ENVIRONMENT "${GFX_WINE_ENVIRONMENT}" TIMEOUT 300
                                           RESOURCE_LOCK wine_drive_c_bbs)

# The zip as a release ships it, packed by the dist target.
add_test(NAME windows_dist
         COMMAND sh -c "\"$1\" --build \"$2\" --target dist && \"$3\" \"$2\"/dist/*.zip" sh
                 ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_LIST_DIR}/check_dist.sh)
set_tests_properties(windows_dist PROPERTIES FIXTURES_SETUP windows_zip)

# That zip installed as its README.TXT says, and its node batch file run as it ships.
add_test(NAME wine_zip_install
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_zip_install.sh ${GFX_WINE} ${GFX_DIST_ZIP}
                 $<TARGET_FILE:stub_door> ${PROJECT_SOURCE_DIR}/samples/DOOR.SYS)
set_tests_properties(wine_zip_install PROPERTIES FIXTURES_REQUIRED "wine;windows_zip"
                                                 ENVIRONMENT "${GFX_WINE_ENVIRONMENT}"
                                                 RESOURCE_LOCK wine_drive_c_bbs)

# The end-to-end tests, built for this machine by a project of their own, run the .exe files.
include(ExternalProject)
set(GFX_E2E_UNDER_WINE ${PROJECT_BINARY_DIR}/e2e-under-wine)
set(GFX_E2E_PROGRAMS gfxveil_e2e_test gfxlift_e2e_test host_faults_e2e_test host_rules_e2e_test
                     pty_e2e_test buffers_e2e_test)
string(REPLACE ";" "|" GFX_E2E_PROGRAM_LIST "${GFX_E2E_PROGRAMS}")
ExternalProject_Add(gfx_e2e_under_wine
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/e2e_under_wine
  BINARY_DIR ${GFX_E2E_UNDER_WINE}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DGFX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
             -DGFX_WINE=${GFX_WINE} -DGFXVEIL_EXE=$<TARGET_FILE:gfxveil>
             -DGFXLIFT_EXE=$<TARGET_FILE:gfxlift> -DGFX_HOLD_FILE_EXE=$<TARGET_FILE:hold_file>
             -DGFX_E2E_PROGRAMS=${GFX_E2E_PROGRAM_LIST}
             -DGFX_TEXT_VERSION=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
  LIST_SEPARATOR |
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS gfxveil gfxlift hold_file)
# Each program is one test here, so each writes its cases' results, skips with their reasons
# included, to gtest-results/<program>.xml, where CI lists the skips of the whole run.
foreach(name ${GFX_E2E_PROGRAMS})
  add_test(NAME ${name} COMMAND ${GFX_E2E_UNDER_WINE}/${name})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "${GFX_WINE_ENVIRONMENT};GTEST_OUTPUT=xml:${PROJECT_BINARY_DIR}/gtest-results/")
endforeach()
