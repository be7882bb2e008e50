# The tests of a GoogleTest executable as CTest tests, one per test suite: a suite's tests run
# in one process, so a suite fixture (SetUpTestSuite) is set up once for all of them and each
# test pays no process start of its own. The suites are listed after every build of the
# executable (--gtest_list_tests) into a file CTest reads.
#   tarn_add_test_suites(<target> LABEL <label> [LOCK <resource>] [COST <seconds a suite takes>])
# A suite whose every test was skipped (GTEST_SKIP) counts as skipped (tests/support/TestMain.cpp
# ends with 77 then).
set(tarn_test_suites_script ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(tarn_add_test_suites target)
  cmake_parse_arguments(A "" "LABEL;LOCK;COST" "" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS ${list_file}
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
            -D TEST_LABEL=${A_LABEL} -D TEST_LOCK=${A_LOCK} -D TEST_COST=${A_COST} -D CTEST_FILE=${list_file} -P ${tarn_test_suites_script}
    VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS \"${list_file}\")\n  include(\"${list_file}\")\nelse()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
