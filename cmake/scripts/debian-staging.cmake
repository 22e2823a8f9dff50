# Run by cpack between installing into its staging tree and building the package: adds what
# a Debian package must carry beside the programs and compresses the manual pages. gzip -n
# keeps names and times out of the compressed files, so the package is reproducible.

set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
set(overrides ${root}/share/lintian/overrides)
file(MAKE_DIRECTORY ${doc} ${overrides})

function(gzip_into source target)
  execute_process(COMMAND gzip -n -9 -c ${source} OUTPUT_FILE ${target}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source}: ${failed}")
  endif()
endfunction()

file(COPY_FILE ${CPACK_GFX_DEBIAN_FILES}/copyright ${doc}/copyright)
# The door script that the manual pages show, to copy for a node.
file(MAKE_DIRECTORY ${doc}/examples)
file(COPY_FILE ${CPACK_GFX_NODE_SCRIPT} ${doc}/examples/node1.sh)
gzip_into(${CPACK_GFX_DEBIAN_FILES}/changelog ${doc}/changelog.Debian.gz)

file(READ ${CPACK_GFX_DEBIAN_FILES}/lintian-overrides text)
if(CPACK_GFX_STATIC)
  file(READ ${CPACK_GFX_DEBIAN_FILES}/lintian-overrides-static static_text)
  string(APPEND text "${static_text}")
endif()
file(WRITE ${overrides}/${CPACK_PACKAGE_NAME} "${text}")

file(GLOB pages ${root}/${CPACK_GFX_MANDIR}/man*/*.[1-9])
foreach(page IN LISTS pages)
  gzip_into(${page} ${page}.gz)
  file(REMOVE ${page})
endforeach()

# The modes Debian expects, whatever the umask of the build was.
file(GLOB_RECURSE staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(path IN LISTS staged)
  if(IS_DIRECTORY ${path} OR path MATCHES "/bin/[^/]+$")
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
