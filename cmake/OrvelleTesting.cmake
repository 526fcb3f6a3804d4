# GoogleTest for the suites: Debian's packaged build natively, built from the
# packaged sources for the Windows build.

if(CMAKE_CROSSCOMPILING)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(ORVELLE_GTEST gtest)
  set(ORVELLE_GTEST_MAIN gtest_main)
  set(ORVELLE_GMOCK gmock)
  include(OrvelleWine)
else()
  find_package(GTest REQUIRED)
  set(ORVELLE_GTEST GTest::gtest)
  set(ORVELLE_GTEST_MAIN GTest::gtest_main)
  set(ORVELLE_GMOCK GTest::gmock)
endif()

# Where the test programs make the folder of each of their runs (RunFolder);
# the tests that ctest runs as commands get theirs from run_folder.sh.
set(ORVELLE_TEST_OUTPUT_DIR ${PROJECT_BINARY_DIR}/test-output)
set(ORVELLE_RUN_FOLDER ${PROJECT_SOURCE_DIR}/tests/support/run_folder.sh)

# One test executable per area:
# orvelle_test(name LABELS unit [concurrency] SOURCES ... DEPENDS ... [TIMEOUT seconds]).
# The Windows build runs the same executable under Wine, labelled `wine` too.
function(orvelle_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} ${ORVELLE_GMOCK} ${ORVELLE_GTEST_MAIN})
  orvelle_target_defaults(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(CMAKE_CROSSCOMPILING)
    orvelle_wine_test(${name} COMMAND ${name} LABELS ${ARG_LABELS} TIMEOUT ${ARG_TIMEOUT})
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  # The test support makes media with ffmpeg and reads files with the outside
  # readers: the suites that use it wait for the check of those tools.
  if("orvelle_test_support" IN_LIST ARG_DEPENDS)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED test_tools)
  endif()
endfunction()

# The layering the build enforces, checked against the dependency graph:
# orvelle_layering_case(target SEES folder...) registers layering_<target>,
# which holds that, of the production folders in ORVELLE_LAYERING_FOLDERS, the
# target sees exactly those named (its own and what it links, directly or
# not): a header of each folder is included with the target's own compiler and
# include folders, and must be found or must not be.
set(ORVELLE_LAYERING_FOLDERS platform orvelle mp4 core/nal core/h264 core/h265 core/aac core framework filter module tools/mp4mux tests/support)

function(orvelle_layering_case target)
  cmake_parse_arguments(ARG "" "" "SEES" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(includes "$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>")
  else()
    set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  endif()
  set(work_dir ${CMAKE_CURRENT_BINARY_DIR}/layering)
  set(case_file ${work_dir}/${target}.cmake)
  file(GENERATE OUTPUT ${case_file} CONTENT
"set(TARGET ${target})
set(COMPILER \"${CMAKE_CXX_COMPILER}\")
set(SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
set(WORK_DIR \"${work_dir}\")
set(INCLUDES \"${includes}\")
set(FOLDERS \"${ORVELLE_LAYERING_FOLDERS}\")
set(SEES \"${ARG_SEES}\")
")
  add_test(NAME layering_${target}
    COMMAND ${CMAKE_COMMAND} -DCASE=${case_file} -P ${PROJECT_SOURCE_DIR}/cmake/OrvelleLayeringCheck.cmake)
  # The cross build's checks run with its suites, which CI runs by the label wine.
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(layering_${target} PROPERTIES LABELS wine)
  else()
    set_tests_properties(layering_${target} PROPERTIES LABELS unit)
  endif()
endfunction()
