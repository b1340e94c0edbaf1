# The README's Quick start as a new user meets it on a fresh clone: exactly
# two commands, of which the first, run in a copy of the source tree,
# configures without GoogleTest, builds the tool alone and runs it on the
# bundled series; the second builds and runs every test (that one is what
# .ci/run does, so it is not run again here).
include(${CMAKE_CURRENT_LIST_DIR}/TestCommon.cmake)
korvel_fresh_work_dir()

file(READ ${SOURCE_DIR}/README.md readme)
if(NOT readme MATCHES "\n## Quick start\n+```sh\n([^`]*)```")
  message(FATAL_ERROR "README.md has no sh block under '## Quick start'")
endif()
string(REGEX REPLACE "\n$" "" block "${CMAKE_MATCH_1}")
string(REPLACE "\n" ";" commands "${block}")
list(LENGTH commands count)
korvel_expect_equal("Commands in the Quick start" "${count}" "2")
list(GET commands 0 first)
list(GET commands 1 second)
foreach(part "-DKORVEL_BUILD_TESTS=ON" "ctest --test-dir build")
  string(FIND "${second}" "${part}" at)
  if(at LESS 0)
    message(FATAL_ERROR "The second Quick start command does not hold '${part}': ${second}")
  endif()
endforeach()

# A fresh clone: the tracked folders, without any build folder.
set(clone ${WORK_DIR}/clone)
foreach(item CMakeLists.txt LICENSE README.md cmake driver grid files ops util examples docs tests bench fuzz)
  file(COPY ${SOURCE_DIR}/${item} DESTINATION ${clone})
endforeach()

# Run with two compile jobs instead of as many as make likes, so as not to
# crowd the tests that run beside this one.
string(REPLACE " -j " " -j 2 " first_here "${first}")
execute_process(COMMAND sh -c "${first_here}" WORKING_DIRECTORY ${clone}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The first Quick start command failed (${status}): ${first}\n${out}\n${err}")
endif()
# Its last lines are korvel's.
string(FIND "${out}" "Loading map files 1 2 3 4 5 6 7 8 \nCalculating moving averages\nSaving results 2 3 4 5 6 7 \n" at)
if(at LESS 0)
  message(FATAL_ERROR "The first Quick start command did not run korvel on the series:\n${out}")
endif()
foreach(n 2 3 4 5 6 7)
  if(NOT EXISTS ${clone}/build/avg_${n}.asc)
    message(FATAL_ERROR "The first Quick start command did not write build/avg_${n}.asc")
  endif()
endforeach()
# It built the tool and nothing of the tests, and never looked for GoogleTest.
file(READ ${clone}/build/CMakeCache.txt cache)
if(cache MATCHES "GTEST_|GTest_DIR")
  message(FATAL_ERROR "The first Quick start command looked for GoogleTest")
endif()
if(EXISTS ${clone}/build/korvel_tests)
  message(FATAL_ERROR "The first Quick start command built the tests")
endif()
