include(${CMAKE_CURRENT_LIST_DIR}/TestSuites.cmake)

# One library per source folder: every .cpp/.h in the folder belongs to it.
# A folder that has no .cpp yet becomes an interface library so dependents still configure.
function(tarn_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(srcs)
    add_library(${name} STATIC ${srcs} ${hdrs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# One GoogleTest executable per test folder; every .cpp in it is part of the executable. Its
# tests run as one CTest test per test suite (cmake/TestSuites.cmake). LABEL is one of unit, gui,
# integration; LOCK names a resource the suites may not share with another test running at the
# same time; COST, for the executables whose suites take longest (programs started and closed),
# has a parallel run start them first until CTest has measured them. Widgets run on the offscreen
# platform.
function(tarn_tests name)
  cmake_parse_arguments(A "" "LABEL;LOCK;COST" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${hdrs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock tarn_test_main)
  target_compile_definitions(${name} PRIVATE TARN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  tarn_add_test_suites(${name} LABEL ${A_LABEL} LOCK ${A_LOCK} COST ${A_COST})
endfunction()
