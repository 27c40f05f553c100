# One folder = one static library, its sources found by glob so that adding a file needs no
# edit of a shared build file; tests/ beside it becomes one test binary run by ctest.
set(PALMETRA_PCH_HEADERS
  <QString> <QStringList> <QByteArray> <QDate> <QDateTime> <QVariant> <QList> <QHash> <QMap>
  <QFile> <QDir> <QFileInfo> <QTextStream> <QObject>
  <memory> <functional> <vector> <string> <optional> <stdexcept>)
set(PALMETRA_TEST_PCH_HEADERS ${PALMETRA_PCH_HEADERS} <gtest/gtest.h>)

# One precompiled header for all the libraries and one for all the test binaries: the first
# target builds it and the others reuse it (a header per target filled the disk, ~170 MB each in
# the sanitizer build). A target whose flags make it invalid only compiles without it.
function(palmetra_pch target property headers)
  get_property(base GLOBAL PROPERTY ${property})
  if(base)
    target_precompile_headers(${target} REUSE_FROM ${base})
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY ${property} ${target})
  endif()
endfunction()

# The test binaries' header is built by a target of its own: each test binary names its own data
# folder on the command line, and a header built with another value of it would not be used.
if(PALMETRA_TESTS)
  set(_pch_src ${CMAKE_BINARY_DIR}/palmetra_test_pch.cpp)
  if(NOT EXISTS ${_pch_src})
    file(WRITE ${_pch_src} "")
  endif()
  add_library(palmetra_test_pch OBJECT ${_pch_src})
  target_include_directories(palmetra_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(palmetra_test_pch PRIVATE Qt6::Core Qt6::Network Qt6::SerialPort GTest::gtest)
  target_precompile_headers(palmetra_test_pch PRIVATE ${PALMETRA_TEST_PCH_HEADERS})
  set_property(GLOBAL PROPERTY PALMETRA_PCH_TEST palmetra_test_pch)
endif()

# palmetra_module(<name> [DEPS libs...] [TEST_DEPS libs...] [TEST_ENV VAR=value...]
#                 [SUBDIRS dirs...] [TEST_TIMEOUT seconds] [NO_TESTS] [GUI_TESTS])
# GUI_TESTS gives the test binary a QApplication (offscreen) instead of a QCoreApplication.
# SUBDIRS adds the sources of subfolders (e.g. drivers/) to the same library; their tests, if
# any, sit in <subdir>/tests/ and join the folder's one test binary.
function(palmetra_module name)
  cmake_parse_arguments(M "NO_TESTS;GUI_TESTS" "TEST_TIMEOUT" "DEPS;TEST_DEPS;TEST_ENV;SUBDIRS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(_test_globs ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  foreach(sub ${M_SUBDIRS})
    file(GLOB _sub_srcs CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.h)
    list(APPEND srcs ${_sub_srcs})
    list(APPEND _test_globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/tests/*.h)
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  palmetra_pch(${name} PALMETRA_PCH_LIB "${PALMETRA_PCH_HEADERS}")

  if(PALMETRA_TESTS AND NOT M_NO_TESTS)
    file(GLOB tsrcs CONFIGURE_DEPENDS ${_test_globs})
    if(tsrcs)
      add_executable(${name}_tests ${tsrcs})
      target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock)
      if(M_GUI_TESTS)
        target_link_libraries(${name}_tests PRIVATE palmetra_gui_test_main)
      else()
        target_link_libraries(${name}_tests PRIVATE palmetra_test_main)
      endif()
      palmetra_pch(${name}_tests PALMETRA_PCH_TEST "${PALMETRA_TEST_PCH_HEADERS}")
      target_compile_definitions(${name}_tests PRIVATE
        PALMETRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        PALMETRA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      if(NOT M_TEST_TIMEOUT)
        set(M_TEST_TIMEOUT 300)
      endif()
      add_test(NAME ${name} COMMAND ${name}_tests)
      set_tests_properties(${name} PROPERTIES TIMEOUT ${M_TEST_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;${M_TEST_ENV}")
    endif()
  endif()
endfunction()

# palmetra_dated_test(<name> <test target> <gtest filter> <timeout> <"YYYY-MM-DD hh:mm:ss">)
# Tests that sell through the real road and write that day's fiscal files hold their period: the
# entry runs under libfaketime from the given moment (time passes normally from there, so the
# waits hold), whatever day the suite runs on.
find_file(PALMETRA_FAKETIME_LIB libfaketimeMT.so.1 PATHS /usr/lib/x86_64-linux-gnu/faketime NO_DEFAULT_PATH)
function(palmetra_dated_test name target filter timeout moment)
  if(NOT PALMETRA_FAKETIME_LIB)
    message(SEND_ERROR "libfaketime is missing (scripts/deps installs the faketime package): ${name} needs it")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${target})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0;GTEST_FILTER=${filter};LD_PRELOAD=${PALMETRA_FAKETIME_LIB};FAKETIME=@${moment};FAKETIME_DONT_FAKE_MONOTONIC=1")
endfunction()
