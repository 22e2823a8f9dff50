# Keeps the machine and the place of a build out of what it makes, so that two builds of one
# commit in different directories give the same bytes: file names in diagnostics, assertions
# and debug information are written relative to the source and build trees.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-ffile-prefix-map=a=b GFX_HAVE_FILE_PREFIX_MAP)
if(GFX_HAVE_FILE_PREFIX_MAP)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
endif()
