# Helpers that keep a library or a test down to a couple of lines.
#
#   korvana_library(<name> [DIRS <subdir>...] [QT <module>...] [DEPS <target>...]
#                   [PCH <header>...] [DEFINES <definition>...] [EXCLUDE <file>...]
#                   [TEXT_AREAS <area>...])
#
# makes the static library korvana_<name> from the *.cpp / *.h of the current
# folder (and of the listed subfolders), linking the given Qt modules and
# libraries. Every library includes from src/ ("store/Store.h"). PCH lists the
# few headers worth precompiling for this library only (used where the library
# compiles as three or more units); DEFINES stay private.
# TEXT_AREAS names the translation tables (translations/<lang>/<area>.ts) the
# library's texts are looked up in first; by default the library's name without
# a leading "shots_" and a trailing "_widgets" (shots_table_widgets -> table).

# korvana_moc(<target>): the meta-object code of the target's own sources,
# made by moc from each header (moc_<name>.cpp) or source (<name>.moc) that
# declares a Q_OBJECT, Q_GADGET or Q_NAMESPACE, in place of AUTOMOC (off for
# the whole build). AUTOMOC hands moc the target's whole include path, and
# moc then reads every Qt header a header includes: over a second per header
# on a cold build (some two hundred of them), for the same output. moc reads
# the project's own headers here (where it learns which argument types are
# QObject pointers), no Qt headers; its dependency file names the headers it
# read. A moc file no source of the target includes is compiled on its own.
function(korvana_moc target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  get_target_property(incdirs ${target} INCLUDE_DIRECTORIES)
  set(mocdir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  set(included "")
  foreach(s IN LISTS srcs)
    if(s MATCHES "\\.cpp$")
      file(STRINGS ${s} lines REGEX "^#include \"(moc_[^\"]+\\.cpp|[^\"]+\\.moc)\"")
      foreach(l IN LISTS lines)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" name "${l}")
        list(APPEND included ${name})
      endforeach()
    endif()
  endforeach()
  set(args "")
  foreach(d IN LISTS incdirs)
    list(APPEND args "-I${d}")
  endforeach()
  foreach(s IN LISTS srcs)
    if(NOT IS_ABSOLUTE ${s})
      set(s ${srcdir}/${s})
    endif()
    file(STRINGS ${s} marks REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_GADGET_EXPORT|Q_NAMESPACE|Q_NAMESPACE_EXPORT)([^A-Za-z0-9_]|$)")
    if(NOT marks)
      continue()
    endif()
    get_filename_component(name ${s} NAME_WE)
    if(s MATCHES "\\.h$")
      set(out moc_${name}.cpp)
    else()
      set(out ${name}.moc)
    endif()
    add_custom_command(OUTPUT ${mocdir}/${out}
      COMMAND Qt6::moc ${args} --output-dep-file --dep-file-path ${mocdir}/${out}.d -o ${mocdir}/${out} ${s}
      DEPENDS ${s} Qt6::moc DEPFILE ${mocdir}/${out}.d
      COMMENT "moc ${out}" VERBATIM)
    target_sources(${target} PRIVATE ${mocdir}/${out})
    if(out IN_LIST included OR out MATCHES "\\.moc$")
      set_source_files_properties(${mocdir}/${out} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${mocdir})
endfunction()

function(korvana_library name)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "" "DIRS;QT;DEPS;PCH;DEFINES;EXCLUDE;TEXT_AREAS")
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(d IN LISTS A_DIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.h)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  foreach(f IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  set(target korvana_${name})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  list(TRANSFORM A_QT PREPEND Qt6::)
  target_link_libraries(${target} PUBLIC ${A_DEPS} ${A_QT})
  if(A_DEFINES)
    target_compile_definitions(${target} PRIVATE ${A_DEFINES})
  endif()
  if(NOT A_TEXT_AREAS)
    string(REGEX REPLACE "^shots_" "" A_TEXT_AREAS "${name}")
    string(REGEX REPLACE "_widgets$" "" A_TEXT_AREAS "${A_TEXT_AREAS}")
  endif()
  list(JOIN A_TEXT_AREAS " " areas)
  target_compile_definitions(${target} PRIVATE "KORVANA_TEXT_AREA=\"${areas}\"")
  # A precompiled header costs about as much to build as a whole batch of
  # sources: it pays only for a library compiled as three or more units.
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  list(LENGTH cpp units)
  if(CMAKE_UNITY_BUILD)
    math(EXPR units "(${units} + ${CMAKE_UNITY_BUILD_BATCH_SIZE} - 1) / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
  endif()
  if(A_PCH AND units GREATER_EQUAL 3)
    target_precompile_headers(${target} PRIVATE ${A_PCH})
  endif()
  korvana_moc(${target})
endfunction()

# Fails the configuration when a target of one of the current folder's
# subfolders links a target of a subfolder added after it: the libraries'
# dependencies follow the order of the add_subdirectory() calls, bottom up,
# as their includes do (cmake/LayerCheck.cmake).
function(korvana_check_layer_links)
  get_directory_property(subdirs SUBDIRECTORIES)
  set(index 0)
  set(targets "")
  foreach(dir IN LISTS subdirs)
    get_directory_property(made DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS made)
      set(layer_${t} ${index})
      set(folder_${t} ${dir})
      list(APPEND targets ${t})
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set(upward "")
  foreach(t IN LISTS targets)
    get_target_property(links ${t} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(l IN LISTS links)
      if(DEFINED layer_${l} AND layer_${l} GREATER layer_${t})
        file(RELATIVE_PATH from ${CMAKE_CURRENT_SOURCE_DIR} ${folder_${t}})
        file(RELATIVE_PATH to ${CMAKE_CURRENT_SOURCE_DIR} ${folder_${l}})
        string(APPEND upward "\n  ${t} (${from}) links ${l} (${to}), which is added after it")
      endif()
    endforeach()
  endforeach()
  if(upward)
    message(FATAL_ERROR "Libraries linking up the order of ${CMAKE_CURRENT_LIST_FILE}:${upward}")
  endif()
endfunction()
