# Installs the finished build into a fresh prefix, checks what lands where,
# then builds tests/consumer/package against the installed CMake package and
# runs it on the bundled example series: its mean of rain_1 to rain_3 must be
# the file that the installed korvel writes for that window.
include(${CMAKE_CURRENT_LIST_DIR}/TestCommon.cmake)
korvel_fresh_work_dir()
set(prefix ${WORK_DIR}/prefix)
korvel_run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected
  ${BINDIR}/korvel
  ${LIBDIR}/libkorvellib.a
  ${CMAKEDIR}/korvelConfig.cmake
  ${CMAKEDIR}/korvelConfigVersion.cmake
  ${CMAKEDIR}/korvelTargets.cmake
  ${INCLUDEDIR}/korvel/Version.h
  ${MANDIR}/man1/korvel.1
  ${DATADIR}/bash-completion/completions/korvel
  ${DOCDIR}/README.md
  ${DOCDIR}/LICENSE)
foreach(path IN LISTS expected)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "Not installed: ${path}")
  endif()
endforeach()
# The Debian packages' own files are not installed by a plain install.
foreach(path ${MANDIR}/man1/korvel.1.gz ${DOCDIR}/copyright)
  if(EXISTS ${prefix}/${path})
    message(FATAL_ERROR "Installed by a plain install: ${path}")
  endif()
endforeach()

# The include tree holds every header of the library's folders under its
# folder, and each includes the others as "korvel/...".
set(folders grid files ops util)
set(sources)
foreach(folder IN LISTS folders)
  file(GLOB names RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h)
  list(APPEND sources ${names})
endforeach()
list(APPEND sources Version.h)
list(SORT sources)
file(GLOB_RECURSE installed RELATIVE ${prefix}/${INCLUDEDIR}/korvel ${prefix}/${INCLUDEDIR}/*)
list(SORT installed)
korvel_expect_equal("Headers under ${INCLUDEDIR}/korvel" "${installed}" "${sources}")
foreach(header IN LISTS installed)
  file(STRINGS ${prefix}/${INCLUDEDIR}/korvel/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "\"korvel/")
      message(FATAL_ERROR "${header} includes a header outside <korvel/...>: ${line}")
    endif()
  endforeach()
endforeach()

korvel_run(${prefix}/${BINDIR}/korvel --version OUTPUT_VARIABLE version)
korvel_expect_equal("korvel --version" "${version}" "korvel ${VERSION}\n")

set(series ${SOURCE_DIR}/examples/series/rain_)
korvel_run(${prefix}/${BINDIR}/korvel ${series} 1 3 .asc 3 ${WORK_DIR}/tool_ .asc)

korvel_run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/package -B ${WORK_DIR}/app -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  OUTPUT_VARIABLE configured)
if(NOT configured MATCHES "korvel ${VERSION} from ([^\n]*)")
  message(FATAL_ERROR "The consumer found no korvel package:\n${configured}")
endif()
korvel_expect_equal("The package the consumer found" "${CMAKE_MATCH_1}" "${prefix}/${CMAKEDIR}")
korvel_run(${CMAKE_COMMAND} --build ${WORK_DIR}/app)

korvel_run(${WORK_DIR}/app/app ${series} 1 3 .asc ${WORK_DIR}/app_mean.asc OUTPUT_VARIABLE said)
korvel_expect_equal("The consumer's version line" "${said}" "korvel ${VERSION} (${VERSION})\n")
korvel_expect_same_file(${WORK_DIR}/app_mean.asc ${WORK_DIR}/tool_2.asc)
