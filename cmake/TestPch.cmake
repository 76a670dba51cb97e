# Precompiled headers for the test programs.
#
#   korvana_test_precompiled_headers(<test target>...)
#
# A test program is one source that spends most of its compile time in
# headers: Qt Test, the Qt modules of the library under test and a few heavy
# project headers. Tests that can reach the same headers share one
# precompiled header, built once by a small object library.
#
# Loading a precompiled header is not free: GCC maps and walks all of it, at
# about half the cost of parsing its headers, whether the test uses them or
# not. So the header holds what nearly every test of its group includes, not
# Qt Core whole: the tests include <QTest> rather than the <QtTest> module
# header, and the Qt Core classes they use one by one. (With Qt Core whole
# every test loaded some 230-290 MB where it needs little more than Qt Test's
# own part.)
#
# GCC takes a precompiled header only where every macro it looks at is defined
# as when it was built. The QT_<MODULE>_LIB macros differ from test to test
# (each linked Qt module defines its own), and only Qt Test's module-dependent
# headers (qtest.h and the event helpers) look at them: those stay out, so one
# header serves every test with the same modules at hand, whatever else it
# links. -Werror=invalid-pch turns a refused header into a build error rather
# than a silently slow build. A group of fewer than KORVANA_TEST_PCH_MIN_TESTS
# tests gets none: building the header would cost more than it saves.
set(KORVANA_TEST_PCH_MIN_TESTS 4)

# The headers worth precompiling for a test that can use <features> (Gui,
# Widgets, Network, QCoro, BackendClient): the module-neutral part of Qt Test
# (with the Qt Core it needs), the Qt Core classes most tests use besides, the
# parts of the other modules most tests include, and the project's backend
# client with its coroutines where the test links it.
function(korvana_test_pch_headers out)
  set(h <QtTest/qtestcase.h> <QtTest/qsignalspy.h> <QtCore/QTemporaryDir> <QtCore/QJsonDocument>
        <QtCore/QJsonArray> <QtCore/QJsonObject> <functional> <memory> <optional>)
  if(Gui IN_LIST ARGN)
    list(APPEND h <QtGui/QColor> <QtGui/QFont> <QtGui/QImage> <QtGui/QPainter> <QtGui/QGuiApplication>)
  endif()
  if(Widgets IN_LIST ARGN)
    list(APPEND h <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QLabel>
      <QtWidgets/QBoxLayout> <QtWidgets/QLineEdit> <QtWidgets/QAbstractButton>
      <QtWidgets/QPushButton> <QtWidgets/QScrollArea> <QtWidgets/QScrollBar>)
  endif()
  if(Network IN_LIST ARGN)
    list(APPEND h <QtNetwork/QNetworkAccessManager> <QtNetwork/QNetworkReply>)
  endif()
  if(QCoro IN_LIST ARGN)
    list(APPEND h <qcoro/qcorotask.h>)
  endif()
  if(BackendClient IN_LIST ARGN)
    list(APPEND h "${PROJECT_SOURCE_DIR}/src/backend/client/BackendClient.h")
  endif()
  set(${out} ${h} PARENT_SCOPE)
endfunction()

function(korvana_test_precompiled_headers)
  # Feature name, the target whose presence gives it, and what the header's
  # builder links for it.
  set(features Gui Qt6::Gui Widgets Qt6::Widgets Network Qt6::Network QCoro QCoro6::Core
               BackendClient korvana_backend_client)
  list(LENGTH features n)
  set(keys "")
  foreach(t IN LISTS ARGN)
    get_target_property(libs ${t} LINK_LIBRARIES)
    korvana_usage_closure(closure ${libs})
    set(key core)
    set(i 0)
    while(i LESS n)
      list(GET features ${i} name)
      math(EXPR i "${i} + 1")
      list(GET features ${i} lib)
      math(EXPR i "${i} + 1")
      if(lib IN_LIST closure)
        string(APPEND key _${name})
      endif()
    endwhile()
    list(APPEND keys ${key})
    list(APPEND "members_${key}" ${t})
  endforeach()
  list(REMOVE_DUPLICATES keys)
  set(donor_source ${CMAKE_CURRENT_BINARY_DIR}/test_pch.cpp)
  file(CONFIGURE OUTPUT ${donor_source} CONTENT "// Builds a precompiled header for the tests.\n")
  foreach(key IN LISTS keys)
    list(LENGTH "members_${key}" count)
    if(count LESS KORVANA_TEST_PCH_MIN_TESTS)
      continue()
    endif()
    # The builder links only what every test of the group links too: GCC
    # refuses a header built with a macro that the compile using it lacks
    # (QT_OPENGL_LIB, say, which only the tests linking WebEngine have).
    string(REPLACE "_" ";" names "${key}")
    set(donor_libs korvana_testsupport)
    foreach(name IN LISTS names)
      list(FIND features ${name} i)
      if(NOT i EQUAL -1)
        math(EXPR i "${i} + 1")
        list(GET features ${i} lib)
        list(APPEND donor_libs ${lib})
      endif()
    endforeach()
    korvana_test_pch_headers(headers ${names})
    korvana_share_precompiled_header(korvana_testpch_${key} SOURCE ${donor_source} LINKS ${donor_libs}
      HEADERS ${headers} MEMBERS ${members_${key}} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  endforeach()
endfunction()
