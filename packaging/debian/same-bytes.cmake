# Run by CPack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS).
# CPack writes the package's three ar members (debian-binary, control.tar.*,
# data.tar.*) with the file modes its temporary files got from the builder's
# umask: 0664 under umask 002, 0644 under 022. The package is written again
# by ar in its deterministic mode: the same members, byte for byte, in the
# same order, each with mode 0644, owner 0 and time 0. Nothing inside the
# members changes, and the package is the same bytes whatever the umask.
# Then SHA256SUMS beside it lists the package's digest, which a rebuild from
# the same commit must give again; CPack prints it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(members ${package}.members)
  file(REMOVE_RECURSE ${members})
  file(MAKE_DIRECTORY ${members})
  execute_process(COMMAND ${CPACK_PARSEMOXELURL_AR} x ${package} WORKING_DIRECTORY ${members}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB control RELATIVE ${members} ${members}/control.tar.*)
  file(GLOB data RELATIVE ${members} ${members}/data.tar.*)
  file(REMOVE ${package})
  execute_process(COMMAND ${CPACK_PARSEMOXELURL_AR} rcD ${package} debian-binary ${control} ${data}
                  WORKING_DIRECTORY ${members} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${members})

  # The package is still in CPack's staging folder; it goes to the build folder.
  get_filename_component(name ${package} NAME)
  file(SHA256 ${package} digest)
  file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${digest}  ${name}\n")
  message(STATUS "SHA256SUMS: ${digest}  ${name}")
endforeach()
