# Tests of a Windows build run under Wine, in a prefix of their own in the build tree. A fixture
# creates the prefix when it is missing and starts a persistent wineserver before the tests,
# and stops it after them: with a server already running each program starts in a few
# hundredths of a second instead of half a second, and Wine's helper processes, started by the
# fixture's warm-up run, hold no pipe of ctest's open.
set(GFX_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 GFX_WINE)
set(GFX_WINE_ENVIRONMENT WINEPREFIX=${GFX_WINE_PREFIX} WINEDEBUG=-all)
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
function(gfx_wine_test name)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine
                                          ENVIRONMENT "${GFX_WINE_ENVIRONMENT}")
endfunction()

# Both programs once, GFXVEIL then GFXLIFT, on the sample DOOR.SYS.
add_test(NAME wine_round_trip
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/round_trip.sh ${GFX_WINE} $<TARGET_FILE:gfxveil>
                 $<TARGET_FILE:gfxlift> ${PROJECT_SOURCE_DIR}/samples/DOOR.SYS)
set_tests_properties(wine_round_trip PROPERTIES FIXTURES_REQUIRED wine
                                                ENVIRONMENT "${GFX_WINE_ENVIRONMENT}")
