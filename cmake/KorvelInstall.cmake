# Install rules: the tool, its man page, bash completion and README (the
# "tool" component), and the library with its headers and CMake package (the
# "dev" component). Paths follow GNUInstallDirs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KORVEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvel
    CACHE STRING "Where korvel's CMake package files are installed, under the prefix")

install(TARGETS korvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/docs/korvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/docs/korvel.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME korvel COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)

install(TARGETS korvellib EXPORT korvelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The public include tree, folder by folder.
foreach(header IN LISTS KORVEL_PUBLIC_HEADERS)
  file(RELATIVE_PATH relative ${KORVEL_INCLUDE_ROOT} ${header})
  get_filename_component(folder ${relative} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder} COMPONENT dev)
endforeach()

install(EXPORT korvelTargets NAMESPACE korvel:: DESTINATION ${KORVEL_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/korvelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/korvelConfig.cmake INSTALL_DESTINATION ${KORVEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvelConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvelConfig.cmake ${PROJECT_BINARY_DIR}/korvelConfigVersion.cmake
        DESTINATION ${KORVEL_INSTALL_CMAKEDIR} COMPONENT dev)
