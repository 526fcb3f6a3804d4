# GoogleTest for the suites: Debian's packaged build natively, built from the
# packaged sources for the Windows build.

if(CMAKE_CROSSCOMPILING)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(ORVELLE_GTEST_MAIN gtest_main)
  set(ORVELLE_GMOCK gmock)
  include(OrvelleWine)
else()
  find_package(GTest REQUIRED)
  set(ORVELLE_GTEST_MAIN GTest::gtest_main)
  set(ORVELLE_GMOCK GTest::gmock)
endif()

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
endfunction()
