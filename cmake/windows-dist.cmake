# `cmake --build --preset windows-x64 --target dist`: a zip for a Windows BBS machine with both
# programs (stripped), the Windows sysop's guide README.TXT, the licence and the sample node
# batch file, the texts with CR LF. The files are at the top of the zip, in no folder of their
# own: unpacked into the folder that the guide and NODE1.BAT name, they are in that folder.
find_program(GFX_ZIP zip REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(GFX_DIST_NAME gfxveil-${PROJECT_VERSION}-win64)
else()
  set(GFX_DIST_NAME gfxveil-${PROJECT_VERSION}-win32)
endif()
set(GFX_DIST_DIR ${PROJECT_BINARY_DIR}/dist/${GFX_DIST_NAME})
set(GFX_DIST_ZIP ${PROJECT_BINARY_DIR}/dist/${GFX_DIST_NAME}.zip)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/dist)

add_custom_command(
  OUTPUT ${GFX_DIST_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${GFX_DIST_DIR} ${GFX_DIST_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GFX_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:gfxveil> $<TARGET_FILE:gfxlift> ${GFX_DIST_DIR}
  COMMAND ${CMAKE_STRIP} ${GFX_DIST_DIR}/$<TARGET_FILE_NAME:gfxveil>
          ${GFX_DIST_DIR}/$<TARGET_FILE_NAME:gfxlift>
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/packaging/windows/README.TXT
          -DTARGET=${GFX_DIST_DIR}/README.TXT -P ${PROJECT_SOURCE_DIR}/cmake/scripts/crlf-copy.cmake
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/LICENSE
          -DTARGET=${GFX_DIST_DIR}/LICENSE.TXT -P ${PROJECT_SOURCE_DIR}/cmake/scripts/crlf-copy.cmake
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/packaging/windows/NODE1.BAT
          -DTARGET=${GFX_DIST_DIR}/NODE1.BAT -P ${PROJECT_SOURCE_DIR}/cmake/scripts/crlf-copy.cmake
  COMMAND ${CMAKE_COMMAND} -E chdir ${GFX_DIST_DIR} ${GFX_ZIP} -q -X ${GFX_DIST_ZIP}
          $<TARGET_FILE_NAME:gfxveil> $<TARGET_FILE_NAME:gfxlift> README.TXT LICENSE.TXT NODE1.BAT
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/dist
  DEPENDS gfxveil gfxlift ${PROJECT_SOURCE_DIR}/packaging/windows/README.TXT
          ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/NODE1.BAT
          ${PROJECT_SOURCE_DIR}/cmake/scripts/crlf-copy.cmake
  COMMENT "Packing ${GFX_DIST_NAME}.zip"
  VERBATIM)
add_custom_target(dist DEPENDS ${GFX_DIST_ZIP})
