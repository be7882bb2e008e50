# Precompiled headers: the standard library, Qt and (for the tests) GoogleTest headers that most
# units include are compiled once per kind of target and reused by every target of that kind,
# which saves most of each unit's compile time. The kinds follow what a target links, so a target
# without Qt Widgets never sees their headers:
#   core          Qt Core
#   widgets       Qt Widgets
#   core_tests    Qt Core and GoogleTest
#   widgets_tests Qt Widgets and GoogleTest
# tarn_use_precompiled_headers() is called once every target exists. Off with -DTARN_PCH=OFF
# (every unit still includes what it uses).
option(TARN_PCH "Precompile the standard, Qt and GoogleTest headers" ON)

set(tarn_pch_std <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
                 <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
                 <string> <string_view> <thread> <utility> <vector>)
set(tarn_pch_core_headers ${tarn_pch_std} <QCoreApplication> <QObject> <QPointer> <QString> <QTimer>)
set(tarn_pch_widgets_headers ${tarn_pch_core_headers} <QAction> <QApplication> <QCheckBox> <QColor> <QDialog> <QFrame>
                             <QLabel> <QMenu> <QPushButton> <QTabBar> <QTabWidget> <QVBoxLayout> <QWidget>)
set(tarn_pch_test_headers <gtest/gtest.h> <gmock/gmock.h>)

# Whether target (or a library it links, of this project) links lib, by name.
function(tarn_links target lib out)
  get_property(visited GLOBAL PROPERTY tarn_links_visited)
  if(target IN_LIST visited)
    set(${out} FALSE PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY tarn_links_visited ${target})
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    set(${out} FALSE PARENT_SCOPE)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(deps ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(deps ${target} LINK_LIBRARIES)
  endif()
  if(NOT deps)
    set(deps "")
  endif()
  foreach(dep ${deps})
    if(dep STREQUAL lib)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${dep})
      tarn_links(${dep} ${lib} found)
      if(found)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(tarn_target_links target lib out)
  set_property(GLOBAL PROPERTY tarn_links_visited "")
  tarn_links(${target} ${lib} found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The compiled targets of a folder and the folders below it.
function(tarn_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tarn_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tarn_pch_target kind libs headers)
  set(name tarn_pch_${kind})
  set(source ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers of the ${kind} targets.\n")
  add_library(${name} OBJECT ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${libs})
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

function(tarn_use_precompiled_headers)
  if(NOT TARN_PCH)
    return()
  endif()
  # Units that include no Qt header and use a name Qt's headers define as a macro (the serial
  # port's modem "signals") compile without the precompiled headers.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/Common/rs232/SerialComClass.cpp
                              DIRECTORY ${PROJECT_SOURCE_DIR}/Common/rs232 PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  # GCC 12 warns wrongly (-Warray-bounds inside std::string's own copy) on these units when they
  # are compiled with the precompiled headers, and not without them.
  foreach(unit Common/app/PcInfoReport.cpp tests/VexLibs/NumberTextTests.cpp tests/VexLibs/ProfileFileTests.cpp
               tests/VexLibs/sound/PrivateSoundServer.cpp tests/trends/TrendPlotDataTest.cpp)
    get_filename_component(folder ${PROJECT_SOURCE_DIR}/${unit} DIRECTORY)
    if(unit MATCHES "^tests/" AND NOT TARN_BUILD_TESTS)
      continue()  # a build without the test suite (the fuzzing build) has no such folder
    endif()
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${unit} DIRECTORY ${folder} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
  tarn_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(kinds)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources MATCHES "\\.cpp")
      continue()
    endif()
    tarn_target_links(${target} Qt6::Core core)
    tarn_target_links(${target} Qt6::Widgets widgets)
    tarn_target_links(${target} GTest::gtest tests)
    if(widgets)
      set(kind widgets)
    elseif(core)
      set(kind core)
    else()
      continue()
    endif()
    if(tests)
      set(kind ${kind}_tests)
    endif()
    list(APPEND kinds ${kind})
    list(APPEND users_${kind} ${target})
  endforeach()
  list(REMOVE_DUPLICATES kinds)
  foreach(kind ${kinds})
    set(libs Qt6::Core)
    set(headers ${tarn_pch_core_headers})
    if(kind MATCHES "^widgets")
      set(libs Qt6::Widgets)
      set(headers ${tarn_pch_widgets_headers})
    endif()
    if(kind MATCHES "_tests$")
      list(APPEND libs GTest::gtest GTest::gmock)
      list(APPEND headers ${tarn_pch_test_headers})
    endif()
    tarn_pch_target(${kind} "${libs}" "${headers}")
    foreach(target ${users_${kind}})
      target_precompile_headers(${target} REUSE_FROM tarn_pch_${kind})
    endforeach()
  endforeach()
endfunction()

# The test suite's own code (the test executables, their support libraries and their
# precompiled headers) compiles at -O1 without debug information: it drives the programs' code,
# which keeps the build type's flags, and at -O2 with debug information it took half of a clean
# build. A sanitizer build keeps its flags (its reports name the test code's lines).
option(TARN_FAST_TESTS "Compile the test suite's own code at -O1 without debug information" ON)
function(tarn_use_test_build_flags)
  if(NOT TARN_FAST_TESTS OR NOT TARN_BUILD_TESTS OR NOT TARN_SANITIZE STREQUAL ""
     OR NOT CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    return()
  endif()
  tarn_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
      continue()
    endif()
    tarn_target_links(${target} GTest::gtest tests)
    if(tests)
      target_compile_options(${target} PRIVATE -O1 -g0)
    endif()
  endforeach()
endfunction()
