# Run by "cmake --install", with libdir and includedir relative to the install prefix, the template, the file to write,
# and the project's description and version: writes norq.pc with the prefix's folders and installs it.
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
cmake_path(ABSOLUTE_PATH libdir BASE_DIRECTORY "${prefix}" NORMALIZE)
cmake_path(ABSOLUTE_PATH includedir BASE_DIRECTORY "${prefix}" NORMALIZE)
set(destination "${libdir}/pkgconfig")

# pkg-config splits a flag at each space that no backslash escapes, and prints the backslash, so that the shell of a
# Makefile's recipe reads each flag whole.
string(REPLACE " " [[\ ]] libdir "${libdir}")
string(REPLACE " " [[\ ]] includedir "${includedir}")
configure_file("${template}" "${written}" @ONLY)
file(INSTALL "${written}" DESTINATION "${destination}")
