# GoogleTest built from source with the programs' own compiler, for a cross build that has no
# GoogleTest package of its target (MinGW-w64). Debian's googletest package puts the sources
# in /usr/src/googletest.
set(GFX_GOOGLETEST_SOURCE /usr/src/googletest/googletest
    CACHE PATH "GoogleTest sources, built with the programs' compiler")
if(NOT EXISTS ${GFX_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${GFX_GOOGLETEST_SOURCE} (Debian: googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${GFX_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its sources are not ours to fix; GCC 12 for ARM finds a false -Wrestrict in them.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)
# Without std::mutex (MinGW-w64's win32 thread model) GoogleTest takes the settings of
# tests/windows/googletest, found before its own.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("#include <mutex>\nstd::mutex m;\nint main() {}" GFX_HAVE_STD_MUTEX)
if(NOT GFX_HAVE_STD_MUTEX)
  target_include_directories(gtest BEFORE PUBLIC ${PROJECT_SOURCE_DIR}/tests/windows/googletest)
endif()
