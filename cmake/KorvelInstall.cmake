# Install rules: the tool, its man page, bash completion, README and licence
# (the "tool" and "plain" components), and the library with its headers and
# CMake package (the "dev" component). Paths follow GNUInstallDirs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KORVEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvel
    CACHE STRING "Where korvel's CMake package files are installed, under the prefix")

install(TARGETS korvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/docs/korvel.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME korvel COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)

# The man page and the licence differ between a plain install and the Debian
# packages. A plain install ("cmake --install") puts the page as it is and
# the licence as LICENSE (the "plain" component, which cpack leaves out).
install(FILES ${PROJECT_SOURCE_DIR}/docs/korvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT plain)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT plain)
# The packages follow Debian's policy: the man page compressed with
# "gzip -9n" (no name or time stamp, so that builds are reproducible), and the
# licence as each package's copyright file. These components are installed
# only when named, as cpack names them (KorvelPackaging.cmake).
find_program(KORVEL_GZIP gzip)
mark_as_advanced(KORVEL_GZIP)
if(KORVEL_GZIP)
  set(KORVEL_MAN_GZ ${PROJECT_BINARY_DIR}/korvel.1.gz)
  install(CODE "execute_process(COMMAND \"${KORVEL_GZIP}\" -9n -c \"${PROJECT_SOURCE_DIR}/docs/korvel.1\"
                  OUTPUT_FILE \"${KORVEL_MAN_GZ}\" RESULT_VARIABLE status)
                if(NOT status EQUAL 0)
                  message(FATAL_ERROR \"gzip could not compress the man page: \${status}\")
                endif()"
          COMPONENT tool-deb EXCLUDE_FROM_ALL)
  install(FILES ${KORVEL_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool-deb EXCLUDE_FROM_ALL)
else()
  message(STATUS "gzip not found: the Debian package will hold the man page uncompressed (Debian: apt-get install gzip)")
  install(FILES ${PROJECT_SOURCE_DIR}/docs/korvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT tool-deb EXCLUDE_FROM_ALL)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvel RENAME copyright
        COMPONENT tool-deb EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libkorvel-dev RENAME copyright
        COMPONENT dev-deb EXCLUDE_FROM_ALL)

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
