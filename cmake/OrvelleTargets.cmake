# Compiler settings and include folders shared by every target of the project.

if(ORVELLE_SANITIZE AND WIN32)
  message(FATAL_ERROR "Sanitizers are for the native build only")
endif()

# The layering the build enforces. A header is spelled from the repository root
# ("core/mux_entry.h"), but no target sees the root itself: each folder has an
# include root of its own in the build tree, a directory that holds only a link
# named after the folder (include-roots/core/core -> <source>/core). A library
# exports its folder's root, so `#include "core/..."` resolves only in the
# targets that link orvelle_core. Every target sees its own folder; a target
# under tests/ sees the whole tests tree, since the areas share their fixtures.
function(orvelle_folder_include_root out folder)
  string(REPLACE "/" "-" key "${folder}")
  set(root ${PROJECT_BINARY_DIR}/include-roots/${key})
  cmake_path(GET folder PARENT_PATH parent)
  file(MAKE_DIRECTORY ${root}/${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The folder a target's headers are spelled from: its source folder relative to
# the repository root, or `tests` for anything below tests/.
function(orvelle_target_folder out target)
  get_target_property(source_dir ${target} SOURCE_DIR)
  cmake_path(RELATIVE_PATH source_dir BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE folder)
  if(folder MATCHES "^tests(/|$)")
    set(folder tests)
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

function(orvelle_own_includes target)
  orvelle_target_folder(folder ${target})
  orvelle_folder_include_root(root ${folder})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
    target_include_directories(${target} PUBLIC ${root})
  else()
    target_include_directories(${target} PRIVATE ${root})
  endif()
endfunction()

# Warnings on every project target, as errors when ORVELLE_WERROR is on (the
# presets and CI); sanitizers when asked for; the target's own include folder.
function(orvelle_target_defaults target)
  orvelle_own_includes(${target})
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

# A library of the project: orvelle_library(name [SHARED | INTERFACE] [SOURCES ...] [DEPENDS ...]),
# static unless SHARED or INTERFACE (headers only) is given. It sees, and passes
# on, its own folder and those of what it depends on.
function(orvelle_library name)
  cmake_parse_arguments(ARG "SHARED;INTERFACE" "" "SOURCES;DEPENDS" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    orvelle_own_includes(${name})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  orvelle_target_defaults(${name})
endfunction()
