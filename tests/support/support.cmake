# The support library that every kind of test shares: the programs' texts, the transcripts and
# reports they write, DOOR.SYS files and the model of what the programs make of them, and the
# file and batch helpers. Included by each build that has tests (tests/, tests/dos/ and the
# end-to-end build under Wine), it makes
#   gfx_test_support          the library, with its include folders;
#   GFX_TEST_TEXTS_SH         texts.sh, the same texts for the shell checks to source.
# The texts come from the project's version, here GFX_TEXT_VERSION where the including build
# has no project version of its own, and the report pieces from the core's message table:
# gfxcore where the build has it, else core/messages.cpp built into the library.
set(gfx_support_dir ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(gfx_support_source ${gfx_support_dir}/../.. ABSOLUTE)
if(NOT DEFINED GFX_TEXT_VERSION)
  set(GFX_TEXT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
endif()

# What the programs print besides the message table: their banners and their lines about
# DOOR.SYS, written once here for the C++ tests and the shell checks alike.
set(GFX_TEXT_VEIL_BANNER
    "GFXVEIL ${GFX_TEXT_VERSION} - hides RIP graphics in DOOR.SYS before a door runs")
set(GFX_TEXT_LIFT_BANNER
    "GFXLIFT ${GFX_TEXT_VERSION} - restores RIP graphics in DOOR.SYS after a door")
set(GFX_TEXT_CHANGING "RIP graphics enabled, DOOR.SYS being changed!")
set(GFX_TEXT_NOT_CHANGING "RIP graphics not enabled, DOOR.SYS not changed.")
set(GFX_TEXT_CHANGED "DOOR.SYS was changed, RIP graphics being re-enabled!")
set(GFX_TEXT_NOT_CHANGED "DOOR.SYS was not changed, exiting...")

set(gfx_support_generated ${CMAKE_BINARY_DIR}/test-support)
configure_file(${gfx_support_dir}/program_texts.h.in ${gfx_support_generated}/program_texts.h
               @ONLY)
configure_file(${gfx_support_dir}/texts.sh.in ${gfx_support_generated}/texts.sh @ONLY)
set(GFX_TEST_TEXTS_SH ${gfx_support_generated}/texts.sh)

add_library(gfx_test_support STATIC ${gfx_support_dir}/transcripts.cpp
                                    ${gfx_support_dir}/test_files.cpp)
target_include_directories(gfx_test_support PUBLIC ${gfx_support_dir} ${gfx_support_generated})
if(TARGET gfxcore)
  target_link_libraries(gfx_test_support PUBLIC gfxcore)
else()
  target_sources(gfx_test_support PRIVATE ${gfx_support_source}/core/messages.cpp)
  target_include_directories(gfx_test_support PUBLIC ${gfx_support_source}/core)
endif()
