# Included after each project() of a library that scripts/windows.sh builds
# for Windows (CMAKE_PROJECT_INCLUDE): the library's source and build folders
# appear in its binaries (__FILE__) by the library's name, wherever the cache
# is. As compile options, not a flags string, so that a path with spaces
# stays one argument.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=${PARSEMOXELURL_LIBRARY}"
                    "-ffile-prefix-map=${CMAKE_BINARY_DIR}=${PARSEMOXELURL_LIBRARY}-build")
