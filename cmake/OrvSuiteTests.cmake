# Lists the cases of a GoogleTest program and writes one CTest test per test suite: the suite's
# cases run in one process, in their usual order. Run by CTest (through the include file that
# orv_test writes) whenever the program is newer than the list it wrote last.
#
# A process per case spent most of a small case's time starting the sanitized program and
# checking it for leaks at its exit; a process per suite starts a sixth as many. Cases of one
# suite therefore must not lean on a fresh process: what a case leaves behind, the next one sees.
#
# Variables: TARGET (the program's name, the prefix of the test names), EXECUTABLE,
# WORKING_DIRECTORY, TIMEOUT (seconds the listing may take), PROPERTIES (CTest properties of every
# test, as a list of names and values) and CTEST_FILE (the file written).

# Writes the tests file in one go: a listing cut short must not leave half a list behind.
function(orv_write_suite_tests content)
  file(WRITE "${CTEST_FILE}.new" "${content}")
  file(RENAME "${CTEST_FILE}.new" "${CTEST_FILE}")
endfunction()

execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}" TIMEOUT ${TIMEOUT}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)

# A program that cannot list its cases gets a test that fails with the program's own words,
# so the run shows the fault instead of silently running nothing of it.
if(NOT rc EQUAL 0)
  orv_write_suite_tests(
    "add_test([==[${TARGET}.ListingTheCases]==] [==[${EXECUTABLE}]==] --gtest_list_tests)\n"
    "set_tests_properties([==[${TARGET}.ListingTheCases]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
  return()
endif()

# The listing has a line per suite ("Suite." or "Prefix/Suite/0.", perhaps followed by a comment
# naming the type parameter) and an indented line per case under it.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

set(props "")
foreach(p IN LISTS PROPERTIES)
  string(APPEND props " [==[${p}]==]")
endforeach()
set(content "")
foreach(suite IN LISTS suites)
  set(name "${TARGET}.${suite}")
  # The suite counts as skipped only when every one of its cases was (GoogleTest then names them
  # all); a suite with one case skipped and the others run passes or fails by those others.
  set(n ${count_${suite}})
  set(skip "\\[  SKIPPED \\] ${n} tests?, listed below")
  string(APPEND content
    "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==] --gtest_also_run_disabled_tests)\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " SKIP_REGULAR_EXPRESSION [==[${skip}]==]${props})\n")
endforeach()
orv_write_suite_tests("${content}")
