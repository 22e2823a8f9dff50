# Both Windows programs say what they are: a version resource (product, version, description,
# licence) and an application manifest, made from what the project states once elsewhere: the
# version in project(), each program's description in its manual page, the licence's name and
# copyright line in LICENSE. The PE headers name the oldest Windows that the imports allow.
enable_language(RC)

set(GFX_RC_PRODUCT "GFXVEIL/GFXLIFT")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE GFX_LICENSE_NAME LIMIT_COUNT 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE GFX_LICENSE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set(GFX_RC_COPYRIGHT "${GFX_LICENSE_COPYRIGHT}. ${GFX_LICENSE_NAME}, see LICENSE.TXT")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(GFX_RC_ARCHITECTURE amd64)
  # The first 64-bit Windows for x64 (XP x64, Server 2003 SP1) is NT 5.2.
  set(GFX_WINDOWS_MINIMUM 5.2)
else()
  set(GFX_RC_ARCHITECTURE x86)
  # Windows 2000 (NT 5.0): GetFileSizeEx and SetFilePointerEx are no older.
  set(GFX_WINDOWS_MINIMUM 5.0)
endif()
string(REPLACE "." ";" GFX_WINDOWS_MINIMUM_PARTS ${GFX_WINDOWS_MINIMUM})
list(GET GFX_WINDOWS_MINIMUM_PARTS 0 GFX_WINDOWS_MINIMUM_MAJOR)
list(GET GFX_WINDOWS_MINIMUM_PARTS 1 GFX_WINDOWS_MINIMUM_MINOR)

foreach(GFX_RC_PROGRAM gfxveil gfxlift)
  # The manual page's NAME line, "gfxveil \- hide ...", gives "Hide ...".
  file(STRINGS ${PROJECT_SOURCE_DIR}/man/${GFX_RC_PROGRAM}.1.in GFX_RC_NAME_LINE
       REGEX "^${GFX_RC_PROGRAM} \\\\- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^${GFX_RC_PROGRAM} \\\\- " "" GFX_RC_DESCRIPTION "${GFX_RC_NAME_LINE}")
  string(SUBSTRING "${GFX_RC_DESCRIPTION}" 0 1 GFX_RC_FIRST)
  string(SUBSTRING "${GFX_RC_DESCRIPTION}" 1 -1 GFX_RC_REST)
  string(TOUPPER "${GFX_RC_FIRST}" GFX_RC_FIRST)
  set(GFX_RC_DESCRIPTION "${GFX_RC_FIRST}${GFX_RC_REST}")
  if(GFX_RC_DESCRIPTION STREQUAL "")
    message(FATAL_ERROR "man/${GFX_RC_PROGRAM}.1.in has no NAME line to describe the program")
  endif()
  set(GFX_RC_FILE_NAME ${GFX_RC_PROGRAM}.exe)
  set(GFX_RC_MANIFEST ${PROJECT_BINARY_DIR}/resources/${GFX_RC_PROGRAM}.manifest)
  configure_file(host/windows/program.manifest.in ${GFX_RC_MANIFEST} @ONLY)
  configure_file(host/windows/program.rc.in ${PROJECT_BINARY_DIR}/resources/${GFX_RC_PROGRAM}.rc
                 @ONLY)
  target_sources(${GFX_RC_PROGRAM} PRIVATE ${PROJECT_BINARY_DIR}/resources/${GFX_RC_PROGRAM}.rc)
  # windres does not see the manifest as an input of the .rc.
  set_source_files_properties(${PROJECT_BINARY_DIR}/resources/${GFX_RC_PROGRAM}.rc
                              PROPERTIES OBJECT_DEPENDS ${GFX_RC_MANIFEST})
  target_link_options(${GFX_RC_PROGRAM} PRIVATE
    -Wl,--major-os-version,${GFX_WINDOWS_MINIMUM_MAJOR}
    -Wl,--minor-os-version,${GFX_WINDOWS_MINIMUM_MINOR}
    -Wl,--major-subsystem-version,${GFX_WINDOWS_MINIMUM_MAJOR}
    -Wl,--minor-subsystem-version,${GFX_WINDOWS_MINIMUM_MINOR})
endforeach()
