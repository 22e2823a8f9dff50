# The Debian package that cpack builds from an install of this tree, shaped so that lintian
# finds nothing to say: stripped programs, compressed manual pages, the changelog, the
# copyright in machine-readable form, an extended description and Depends that dpkg-shlibdeps
# computes. A cross build names its target's architecture in GFX_DEBIAN_ARCHITECTURE.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gfxveil)
set(CPACK_PACKAGE_CONTACT "GFXVEIL maintainers <gfxveil@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hide RIP graphics in DOOR.SYS from BBS doors, and restore it")
set(CPACK_PACKAGE_DESCRIPTION [=[
GFXVEIL and GFXLIFT wrap a BBS door program that breaks when the caller's
graphics mode in the drop file DOOR.SYS says RIP. GFXVEIL runs before the
door: it rewrites the graphics line from RIP to GR and leaves a marker file.
GFXLIFT runs after the door and, when the marker is there, turns the line
back, so that DOOR.SYS is byte for byte what it was.

Both work in the current directory, take no arguments and always exit with
code 0; what they did is in the lines they print.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(GFX_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${GFX_DEBIAN_ARCHITECTURE})
endif()
# Static programs need no libraries at all, and a cross build could not look them up anyway.
if(NOT GFX_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# Adds the documentation files and compresses the manual pages in cpack's staging tree.
set(GFX_DEBIAN_FILES ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_GFX_DEBIAN_FILES ${GFX_DEBIAN_FILES})
set(CPACK_GFX_STATIC ${GFX_STATIC})
set(CPACK_GFX_NODE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/linux/node1.sh)
set(CPACK_GFX_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/scripts/debian-staging.cmake)
