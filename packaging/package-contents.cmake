# Run by CPack between staging the installation and packing it: what a Debian package holds
# beyond `make install`, its binaries stripped of debugging data and the package's changelog.
if(NOT CPACK_PARLANCE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "A package is built from a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
          "(`make deb` makes one), not with ${CPACK_PARLANCE_INSTALL_PREFIX}")
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}")

# As Debian's own packages: shared libraries keep the symbols they export, executables none.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${root}/*")
foreach(file IN LISTS staged)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  set(strip_options --remove-section=.comment --remove-section=.note)
  if(file MATCHES "\\.so(\\.[0-9]+)*$")
    list(APPEND strip_options --strip-unneeded)
  endif()
  execute_process(COMMAND "${CPACK_PARLANCE_STRIP}" ${strip_options} "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(changelog "${root}${CPACK_PARLANCE_INSTALL_PREFIX}/${CPACK_PARLANCE_DOC_DIR}/changelog.gz")
execute_process(COMMAND "${CPACK_PARLANCE_GZIP}" -9nc "${CPACK_PARLANCE_CHANGELOG}"
                OUTPUT_FILE "${changelog}" COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${changelog}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
