# Configures korvel with one dependency made unfindable at a time: each time
# the configure step fails, and its error names the Debian package to install
# on one line.
include(${CMAKE_CURRENT_LIST_DIR}/TestCommon.cmake)
korvel_fresh_work_dir()

# Each case: a name, the Debian package, then the arguments that hide the
# dependency (separated by commas), or ENV and an environment setting.
set(cases
  "pkg-config|pkg-config|-DPKG_CONFIG_EXECUTABLE=${WORK_DIR}/no-such-pkg-config"
  "ISA-L|libisal-dev|ENV|PKG_CONFIG_LIBDIR=${WORK_DIR}/no-such-folder"
  "GoogleTest|libgtest-dev|-DKORVEL_BUILD_TESTS=ON,-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 what)
  list(GET fields 1 package)
  list(GET fields 2 args)
  set(prefix)
  if(args STREQUAL "ENV")
    list(GET fields 3 setting)
    set(prefix ${CMAKE_COMMAND} -E env ${setting})
    set(args)
  else()
    string(REPLACE "," ";" args "${args}")
  endif()
  file(REMOVE_RECURSE ${WORK_DIR}/build)
  execute_process(COMMAND ${prefix} ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DKORVEL_BUILD_TESTS=OFF ${args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    message(FATAL_ERROR "${what} hidden: the configure step succeeded\n${out}\n${err}")
  endif()
  if(NOT err MATCHES "\n  [^\n]* not found: apt-get install ${package}\n")
    message(FATAL_ERROR "${what} hidden: no line naming ${package}:\n${err}")
  endif()
endforeach()
