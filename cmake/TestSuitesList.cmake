# Run after a GoogleTest executable is built (cmake/TestSuites.cmake): writes CTEST_FILE, which
# adds one CTest test per test suite of TEST_EXECUTABLE, named after the suite.
execute_process(
  COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${TEST_WORKING_DIR}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE ${CTEST_FILE})
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# A suite line starts in the first column and ends with "." (a comment may follow, as for a
# typed suite); a test line is indented.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(properties LABELS ${TEST_LABEL} ENVIRONMENT QT_QPA_PLATFORM=offscreen SKIP_RETURN_CODE 77)
if(TEST_LOCK)
  list(APPEND properties RESOURCE_LOCK ${TEST_LOCK})
endif()
# The order of a parallel run until CTest has timed the suites itself: highest cost first, so the
# long suites do not end the run on one job.
if(TEST_COST)
  list(APPEND properties COST ${TEST_COST})
endif()
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    string(APPEND content
           "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
           "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] ${properties})\n")
  endif()
endforeach()
file(WRITE ${CTEST_FILE} "${content}")
