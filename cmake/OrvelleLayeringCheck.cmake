# Run by ctest (cmake -P), for one target of the layering check: with the
# target's own compiler and include folders, each production folder's first
# header must resolve when the target may see the folder, and must not be
# found when it may not. CASE names the file that the check's configuration
# wrote for the target (compiler, include folders, folders to see or not).
include(${CASE})

# The folder's first header, as the code spells it; the public header set's
# folder `orvelle` lies in include/.
function(probe_header out folder)
  set(directory ${SOURCE_DIR}/${folder})
  if(NOT IS_DIRECTORY ${directory})
    set(directory ${SOURCE_DIR}/include/${folder})
  endif()
  file(GLOB headers RELATIVE ${directory} ${directory}/*.h)
  list(SORT headers)
  list(LENGTH headers count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${TARGET}: folder ${folder} has no header to include")
  endif()
  list(GET headers 0 first)
  set(${out} ${folder}/${first} PARENT_SCOPE)
endfunction()

# The generator expressions leave empty entries where a dependency adds none.
list(REMOVE_ITEM INCLUDES "")
set(include_flags "")
foreach(folder IN LISTS INCLUDES)
  list(APPEND include_flags -I${folder})
endforeach()

set(wrong "")
foreach(folder IN LISTS FOLDERS)
  probe_header(header ${folder})
  string(MAKE_C_IDENTIFIER "${folder}" key)
  set(probe ${WORK_DIR}/${TARGET}_${key}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(
    COMMAND ${COMPILER} -std=c++20 -E ${include_flags} ${probe} -o ${probe}.i
    RESULT_VARIABLE status
    ERROR_VARIABLE errors)
  list(FIND SEES ${folder} seen)
  if(seen GREATER_EQUAL 0)
    if(NOT status EQUAL 0)
      list(APPEND wrong "may include ${header}, but it does not build:\n${errors}")
    endif()
  elseif(status EQUAL 0)
    list(APPEND wrong "must not see ${folder}/, yet ${header} is found")
  elseif(NOT errors MATCHES "${header}")
    list(APPEND wrong "must not see ${folder}/, and fails on ${header} for another reason:\n${errors}")
  endif()
endforeach()

if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "${TARGET}:\n  ${text}")
endif()
list(JOIN SEES ", " seen_text)
message(STATUS "${TARGET} sees ${seen_text} and no other production folder")
