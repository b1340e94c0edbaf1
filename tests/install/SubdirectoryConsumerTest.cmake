# Builds tests/consumer/subdirectory, which adds korvel's source folder with
# add_subdirectory, while GoogleTest cannot be found: a subproject builds no
# tests. The consumer's mean of rain_1 to rain_3 must be the file that the
# built korvel writes for that window. Only the library and the consumer are
# compiled, without optimisation, to keep the test short.
include(${CMAKE_CURRENT_LIST_DIR}/TestCommon.cmake)
korvel_fresh_work_dir()
korvel_run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/subdirectory -B ${WORK_DIR}/app -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} -DKORVEL_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
korvel_run(${CMAKE_COMMAND} --build ${WORK_DIR}/app --target app --parallel 2)

set(series ${SOURCE_DIR}/examples/series/rain_)
korvel_run(${KORVEL} ${series} 1 3 .asc 3 ${WORK_DIR}/tool_ .asc)
korvel_run(${WORK_DIR}/app/app ${series} 1 3 .asc ${WORK_DIR}/app_mean.asc OUTPUT_VARIABLE said)
korvel_expect_equal("The consumer's version line" "${said}" "korvel ${VERSION} (${VERSION})\n")
korvel_expect_same_file(${WORK_DIR}/app_mean.asc ${WORK_DIR}/tool_2.asc)
