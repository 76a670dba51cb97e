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
# compiles as three or more units; the others share a precompiled header with
# libraries of the same Qt modules, see korvana_library_precompiled_headers);
# DEFINES stay private.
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
  else()
    # One of the headers shared by libraries (see
    # korvana_library_precompiled_headers below).
    set_property(GLOBAL APPEND PROPERTY KORVANA_SHARED_PCH_LIBRARIES ${target})
  endif()
  korvana_moc(${target})
endfunction()

# The targets whose usage requirements reach a target linking <items>:
# INTERFACE_LINK_LIBRARIES followed transitively, link-only entries left out
# (they bring no compile definitions).
function(korvana_usage_closure out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<" OR NOT TARGET ${item})
      continue()
    endif()
    get_target_property(real ${item} ALIASED_TARGET)
    if(real)
      set(item ${real})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND queue ${deps})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# korvana_library_precompiled_headers(): precompiled headers shared by the
# libraries that have none of their own (most compile as a single batch, for
# which a header of their own would cost as much as it saves). Libraries that
# reach the same Qt modules (Core; Core and Gui; Core, Gui and Widgets; with or
# without QCoro) share one, built once by a small object library, of the Qt
# and standard headers most of their sources include.
#
# GCC takes a precompiled header only where every macro it looks at is
# defined as when it was built, and with the same code generation options.
# The builder is made in this folder (the libraries' options) and links only
# the Qt modules of its group, which every library of the group links too:
# the libraries' own definitions (KORVANA_TEXT_AREA and the like, further
# QT_<MODULE>_LIB) are looked at by none of these headers. -Werror=invalid-pch
# turns a refused header into a build error rather than a silently slow build.
# A group of fewer than KORVANA_LIBRARY_PCH_MIN libraries gets none.
set(KORVANA_LIBRARY_PCH_MIN 3)
function(korvana_library_precompiled_headers)
  get_property(libs GLOBAL PROPERTY KORVANA_SHARED_PCH_LIBRARIES)
  set(keys "")
  foreach(t IN LISTS libs)
    get_target_property(links ${t} LINK_LIBRARIES)
    korvana_usage_closure(closure ${links})
    if(NOT Qt6::Core IN_LIST closure)
      continue()
    endif()
    # A library whose other packages bring compile flags or definitions of
    # their own (GLib's -pthread for the gazetteer) compiles without.
    set(foreign OFF)
    foreach(c IN LISTS closure)
      if(NOT c MATCHES "^(Qt6|QCoro6)::")
        get_target_property(options ${c} INTERFACE_COMPILE_OPTIONS)
        get_target_property(definitions ${c} INTERFACE_COMPILE_DEFINITIONS)
        if(options OR definitions)
          set(foreign ON)
        endif()
      endif()
    endforeach()
    if(foreign)
      continue()
    endif()
    set(key core)
    if(Qt6::Gui IN_LIST closure)
      string(APPEND key _gui)
      if(Qt6::Widgets IN_LIST closure)
        string(APPEND key _widgets)
      endif()
    endif()
    if(QCoro6::Core IN_LIST closure)
      string(APPEND key _qcoro)
    endif()
    list(APPEND keys ${key})
    list(APPEND "members_${key}" ${t})
  endforeach()
  list(REMOVE_DUPLICATES keys)
  set(donor_source ${CMAKE_CURRENT_BINARY_DIR}/library_pch.cpp)
  file(CONFIGURE OUTPUT ${donor_source} CONTENT "// Builds a precompiled header shared by libraries.\n")
  foreach(key IN LISTS keys)
    list(LENGTH "members_${key}" count)
    if(count LESS KORVANA_LIBRARY_PCH_MIN)
      continue()
    endif()
    set(headers <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
      <QtCore/QSet> <QtCore/QPointer> <QtCore/QDateTime> <QtCore/QUuid> <QtCore/QTimer> <QtCore/QByteArray>
      <QtCore/QUrl> <QtCore/QVariant> <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QJsonDocument>
      <algorithm> <cmath> <functional> <memory> <optional>)
    set(donor_libs Qt6::Core)
    if(key MATCHES "_gui")
      list(APPEND headers <QtGui/QColor> <QtGui/QFont> <QtGui/QFontMetricsF> <QtGui/QImage>
        <QtGui/QPainter> <QtGui/QPainterPath> <QtGui/QMouseEvent> <QtGui/QKeyEvent>)
      list(APPEND donor_libs Qt6::Gui)
    endif()
    if(key MATCHES "_widgets")
      list(APPEND headers <QtWidgets/QWidget> <QtWidgets/QLabel> <QtWidgets/QBoxLayout>
        <QtWidgets/QScrollArea> <QtWidgets/QApplication> <QtWidgets/QAbstractButton>)
      list(APPEND donor_libs Qt6::Widgets)
    endif()
    if(key MATCHES "_qcoro")
      list(APPEND headers <qcoro/qcorotask.h>)
      list(APPEND donor_libs QCoro6::Core)
    endif()
    korvana_share_precompiled_header(korvana_libpch_${key} SOURCE ${donor_source} LINKS ${donor_libs}
      HEADERS ${headers} MEMBERS ${members_${key}} PROPERTIES UNITY_BUILD OFF)
  endforeach()
endfunction()

# korvana_share_precompiled_header(<builder> SOURCE <file> LINKS <targets...>
#   HEADERS <headers...> MEMBERS <targets...> [PROPERTIES <name value>...]):
# an object library <builder>, compiled from <file> and linking <LINKS>,
# precompiles <HEADERS>; every member reuses that header.
# -Werror=invalid-pch turns a refused header into a build error rather than a
# silently slow build. Used for the libraries' and the tests' shared headers.
function(korvana_share_precompiled_header donor)
  cmake_parse_arguments(A "" "SOURCE" "LINKS;HEADERS;MEMBERS;PROPERTIES" ${ARGN})
  add_library(${donor} OBJECT ${A_SOURCE})
  target_link_libraries(${donor} PRIVATE ${A_LINKS})
  if(A_PROPERTIES)
    set_target_properties(${donor} PROPERTIES ${A_PROPERTIES})
  endif()
  target_precompile_headers(${donor} PRIVATE ${A_HEADERS})
  target_compile_options(${donor} PRIVATE -Werror=invalid-pch)
  foreach(t IN LISTS A_MEMBERS)
    target_precompile_headers(${t} REUSE_FROM ${donor})
    target_compile_options(${t} PRIVATE -Werror=invalid-pch)
  endforeach()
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
