# Checks a finished .COM: a flat image, not an ELF file (which DOS would run as code and hang
# on), and no larger than its limit; prints its size, so that each build shows it.
# cmake -DCOM=<file> -DLIMIT=<bytes> -P check-com.cmake
file(SIZE "${COM}" size)
file(READ "${COM}" head LIMIT 4 HEX)
if(head STREQUAL "7f454c46")
  message(FATAL_ERROR "${COM} is an ELF file, not a flat .COM image")
endif()
get_filename_component(name "${COM}" NAME)
message(STATUS "${name}: ${size} bytes (limit ${LIMIT})")
if(size EQUAL 0 OR size GREATER LIMIT)
  message(FATAL_ERROR "${COM} is ${size} bytes; the limit is ${LIMIT}")
endif()
