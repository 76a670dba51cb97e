# Checks that every include under a source tree points down the library
# order: a source may include headers of its own library and of libraries
# listed before it in the tree's CMakeLists.txt (its add_subdirectory()
# lines, bottom up), never of one listed after it.
#
#   cmake -DSOURCE_DIR=<src> -P LayerCheck.cmake
#
# A file belongs to the library of its nearest folder in that list
# (src/ui/theme/Theme.h to "ui"). Only quoted includes that name a file of
# the tree count, from the tree's root ("shots/table/CellText.h") or from the
# including file's folder; system, Qt and generated headers are left alone.
# Each include that points upwards is reported; any makes the script fail.

if(NOT SOURCE_DIR OR NOT EXISTS "${SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "LayerCheck: SOURCE_DIR must name a folder with a CMakeLists.txt")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

file(STRINGS "${SOURCE_DIR}/CMakeLists.txt" lines REGEX "^[ \t]*add_subdirectory[ \t]*\\(")
set(layers "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t]*add_subdirectory[ \t]*\\([ \t]*([^ \t)]+).*$" "\\1" dir "${line}")
  list(APPEND layers "${dir}")
endforeach()
list(LENGTH layers layer_count)
if(layer_count EQUAL 0)
  message(FATAL_ERROR "LayerCheck: no add_subdirectory() in ${SOURCE_DIR}/CMakeLists.txt")
endif()

# The library of a path relative to the tree (its nearest listed folder) and
# that library's place in the order; "" and -1 outside every library.
function(layer_of path out_layer out_index)
  get_filename_component(dir "${path}" DIRECTORY)
  while(NOT dir STREQUAL "")
    list(FIND layers "${dir}" index)
    if(index GREATER -1)
      set(${out_layer} "${dir}" PARENT_SCOPE)
      set(${out_index} ${index} PARENT_SCOPE)
      return()
    endif()
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
  set(${out_layer} "" PARENT_SCOPE)
  set(${out_index} -1 PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp")
list(SORT sources)
set(upward 0)
set(checked 0)
foreach(source IN LISTS sources)
  layer_of("${source}" own own_index)
  if(own_index EQUAL -1)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  get_filename_component(source_dir "${source}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${source}" includes ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(EXISTS "${SOURCE_DIR}/${header}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${header}")
      set(target "${header}")
    elseif(EXISTS "${SOURCE_DIR}/${source_dir}/${header}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${source_dir}/${header}")
      get_filename_component(target "${SOURCE_DIR}/${source_dir}/${header}" ABSOLUTE)
      file(RELATIVE_PATH target "${SOURCE_DIR}" "${target}")
    else()
      continue()
    endif()
    layer_of("${target}" theirs their_index)
    if(their_index GREATER own_index)
      message("${source}: includes \"${header}\" of ${theirs}, which comes after ${own} in the library order")
      math(EXPR upward "${upward} + 1")
    endif()
  endforeach()
endforeach()

if(upward GREATER 0)
  message(FATAL_ERROR "LayerCheck: ${upward} include(s) point up the library order of ${SOURCE_DIR}/CMakeLists.txt")
endif()
message(STATUS "LayerCheck: ${checked} sources of ${layer_count} libraries include only downwards")
