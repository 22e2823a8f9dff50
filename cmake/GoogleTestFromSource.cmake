# GoogleTest built inside this tree from the sources Debian's libgtest-dev ships, for a cross
# build, which cannot link the build machine's libgtest. Its own CMakeLists provides the
# GTest::gtest and GTest::gtest_main targets that find_package(GTest) would.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GFX_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its sources are not ours to fix; GCC 12 finds a false -Wrestrict in them.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)
