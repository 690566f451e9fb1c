include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/norq)

install(TARGETS norq_shared EXPORT norq INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/norq TYPE INCLUDE)

# The library's dependencies are all private, so the exported target is the whole package.
install(EXPORT norq NAMESPACE norq:: FILE norqConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(norqConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/norqConfigVersion.cmake DESTINATION ${package_dir})

# Written as it is installed, so that it names the folders of "cmake --install --prefix". The run path is the library's
# own folder: a host starts without LD_LIBRARY_PATH, also once the development files are gone. CMake gives its own
# builds one by itself.
install(CODE "
  set(libdir [[${CMAKE_INSTALL_LIBDIR}]])
  set(includedir [[${CMAKE_INSTALL_INCLUDEDIR}]])
  set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  set(template [[${PROJECT_SOURCE_DIR}/cmake/norq.pc.in]])
  set(written [[${PROJECT_BINARY_DIR}/norq.pc]])
  include([[${PROJECT_SOURCE_DIR}/cmake/InstallPkgConfig.cmake]])
")
