# Unity builds of the test suite: the units of each test executable and test support library are
# compiled in batches, a batch as one unit that includes them in turn. Each test unit pulls in much
# the same headers (GoogleTest, Qt, the parts under test) and instantiates much the same templates,
# which a batch parses and emits once instead of once per unit. The test units therefore keep their
# helpers' names apart (each file's own namespace where names would meet). Off with
# -DTARN_UNITY=OFF (every unit then compiles on its own, as an editor or a single-file check does).
option(TARN_UNITY "Compile the test suite in unity batches" ON)
set(TARN_UNITY_BATCH 8 CACHE STRING "Units per unity batch of a test target")

function(tarn_use_unity_builds)
  if(NOT TARN_UNITY OR NOT TARN_BUILD_TESTS)
    return()
  endif()
  tarn_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$" OR target MATCHES "^tarn_pch_")
      continue()
    endif()
    tarn_target_links(${target} GTest::gtest tests)
    if(NOT tests)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARN_UNITY_BATCH})
    # A unit kept off the precompiled headers stays out of the batches too, which use them.
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      get_source_file_property(skip ${source} TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
      if(skip)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
