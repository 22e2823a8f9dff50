# Prints the size of each .COM and fails when one is over the limit.
# cmake -DCOMS=<a,b> -DDIR=<folder> -DLIMIT=<bytes> -P report-com-sizes.cmake
string(REPLACE "," ";" COMS "${COMS}")
foreach(com ${COMS})
  file(SIZE "${DIR}/${com}" size)
  message(STATUS "${com}: ${size} bytes (limit ${LIMIT})")
  if(size GREATER LIMIT)
    message(FATAL_ERROR "${com} is over the limit")
  endif()
endforeach()
