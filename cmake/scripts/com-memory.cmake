# Writes the memory a .COM program needs, in paragraphs from its PSP, as the link script's
# __memory_paragraphs gives it, on the first line; on the second the bytes of it that are the
# stack's reserve (__stack_reserve), at the top. cmake -DELF=<linked ELF> -DNM=<nm> -DOUT=<file> -P com-memory.cmake
execute_process(COMMAND "${NM}" "${ELF}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${ELF}")
endif()
if(NOT symbols MATCHES "([0-9a-fA-F]+) [aA] __memory_paragraphs")
  message(FATAL_ERROR "${ELF} has no __memory_paragraphs")
endif()
math(EXPR paragraphs "0x${CMAKE_MATCH_1}")
if(NOT symbols MATCHES "([0-9a-fA-F]+) [aA] __stack_reserve")
  message(FATAL_ERROR "${ELF} has no __stack_reserve")
endif()
math(EXPR reserve "0x${CMAKE_MATCH_1}")
file(WRITE "${OUT}" "${paragraphs}\n${reserve}\n")
