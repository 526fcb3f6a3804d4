# Compiler settings shared by every target of the project.

if(ORVELLE_SANITIZE AND WIN32)
  message(FATAL_ERROR "Sanitizers are for the native build only")
endif()

# Warnings on every project target, as errors when ORVELLE_WERROR is on (the
# presets and CI); sanitizers when asked for.
function(orvelle_target_defaults target)
  # For the compilers only: a target's resource script goes to windres.
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wpedantic>")
  if(ORVELLE_WERROR)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:-Werror>")
  endif()
  if(ORVELLE_SANITIZE)
    target_compile_options(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=${ORVELLE_SANITIZE};-fno-omit-frame-pointer;-fno-sanitize-recover=all>")
    target_link_options(${target} PRIVATE -fsanitize=${ORVELLE_SANITIZE})
  endif()
  if(WIN32)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# A library of the project: orvelle_library(name [SHARED] SOURCES ... [DEPENDS ...]),
# static unless SHARED is given.
function(orvelle_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPENDS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  orvelle_target_defaults(${name})
endfunction()
