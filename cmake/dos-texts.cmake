# Writes the distribution's texts with DOS line ends (CR LF) and the version filled in.
# cmake -DFROM=<folder> -DTO=<folder> -DVERSION=<x.y> -P dos-texts.cmake
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY "${TO}")
foreach(name FILE_ID.DIZ GFXVEIL.DOC NODE1.BAT)
  file(READ "${FROM}/${name}" text)
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${TO}/${name}" "${text}")
endforeach()
