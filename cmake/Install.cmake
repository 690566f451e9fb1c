include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/norq)

install(TARGETS norq_shared EXPORT norq INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/norq TYPE INCLUDE)

# The library's dependencies are all private, so the exported target is the whole package.
install(EXPORT norq NAMESPACE norq:: FILE norqConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(norqConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/norqConfigVersion.cmake DESTINATION ${package_dir})

# Relative to the file itself, so that "cmake --install --prefix" and a moved tree work. The run path lets a host start
# without LD_LIBRARY_PATH wherever the library was installed; CMake gives its own builds one by itself.
file(RELATIVE_PATH pkgconfig_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/norq.pc.in norq.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/norq.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
