# Tests of the Windows build run under Wine, through scripts/wine-run.sh, in one
# prefix inside the build tree. A setup fixture makes the prefix before any test
# starts, so that tests running at once share a finished prefix, and a cleanup
# fixture ends its server afterwards.

find_program(ORVELLE_WINE wine)
find_program(ORVELLE_WINESERVER wineserver)
set(ORVELLE_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(ORVELLE_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${ORVELLE_WINE_PREFIX})

if(ORVELLE_WINE AND ORVELLE_WINESERVER)
  set(ORVELLE_WINE_TESTS ON)
  add_test(NAME wine_prefix_setup COMMAND ${ORVELLE_WINE_RUN} setup)
  set_tests_properties(wine_prefix_setup PROPERTIES LABELS wine FIXTURES_SETUP wine_prefix TIMEOUT 300)
  add_test(NAME wine_server_stop COMMAND ${ORVELLE_WINE_RUN} stop)
  set_tests_properties(wine_server_stop PROPERTIES LABELS wine FIXTURES_CLEANUP wine_prefix TIMEOUT 90)
else()
  set(ORVELLE_WINE_TESTS OFF)
  message(STATUS "Wine not found: the Windows test programs are built but not registered with ctest")
endif()

# Registers a command that runs under Wine, labelled `wine` besides LABELS:
# orvelle_wine_test(name COMMAND program-or-target [args...] [LABELS ...] [TIMEOUT seconds]
#                   [RUN_FOLDER own|shared PARENT]).
# A target name in COMMAND stands for its built file. The ctest timeout leaves
# the runner time to stop the program itself and say so. With RUN_FOLDER the
# program runs in a folder of the test run's own (run_folder.sh).
function(orvelle_wine_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND;LABELS;RUN_FOLDER" ${ARGN})
  if(NOT ARG_COMMAND)
    message(FATAL_ERROR "orvelle_wine_test(${name}) needs a COMMAND")
  endif()
  if(NOT ORVELLE_WINE_TESTS)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR program_timeout "${ARG_TIMEOUT} - 20")
  set(labels wine ${ARG_LABELS})
  list(REMOVE_DUPLICATES labels)
  list(POP_FRONT ARG_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  set(runner ${ORVELLE_WINE_RUN})
  if(ARG_RUN_FOLDER)
    set(runner ${ORVELLE_RUN_FOLDER} ${ARG_RUN_FOLDER} ${runner})
  endif()
  add_test(NAME ${name} COMMAND ${runner} run --timeout ${program_timeout} ${program} ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${ARG_TIMEOUT}
    FIXTURES_REQUIRED wine_prefix)
endfunction()
