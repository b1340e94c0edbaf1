# Helpers of the install and consumer test scripts (cmake -P).

# korvel_run(COMMAND...) runs a command and stops the test with its output
# when it fails. With OUTPUT_VARIABLE var, its standard output is kept in var.
function(korvel_run)
  cmake_parse_arguments(run "" "OUTPUT_VARIABLE;WORKING_DIRECTORY" "" ${ARGN})
  if(NOT run_WORKING_DIRECTORY)
    set(run_WORKING_DIRECTORY ${WORK_DIR})
  endif()
  execute_process(COMMAND ${run_UNPARSED_ARGUMENTS}
    WORKING_DIRECTORY ${run_WORKING_DIRECTORY}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN run_UNPARSED_ARGUMENTS " " shown)
    message(FATAL_ERROR "Failed (${status}): ${shown}\n${out}\n${err}")
  endif()
  if(run_OUTPUT_VARIABLE)
    set(${run_OUTPUT_VARIABLE} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# korvel_expect_equal(WHAT ACTUAL EXPECTED)
function(korvel_expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n  got      '${actual}'\n  expected '${expected}'")
  endif()
endfunction()

# korvel_expect_same_file(A B): the two files hold the same bytes.
function(korvel_expect_same_file a b)
  file(READ ${a} text_a HEX)
  file(READ ${b} text_b HEX)
  if(NOT text_a STREQUAL text_b)
    file(READ ${a} shown_a)
    file(READ ${b} shown_b)
    message(FATAL_ERROR "${a} and ${b} differ:\n${shown_a}\n---\n${shown_b}")
  endif()
endfunction()

# korvel_fresh_work_dir(): an empty WORK_DIR.
macro(korvel_fresh_work_dir)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})
endmacro()
