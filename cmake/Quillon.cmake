# Shared build rules: one static library per source folder, precompiled headers
# per library, one GoogleTest executable per test folder.

set(QUILLON_SRC ${PROJECT_SOURCE_DIR}/src)

# The headers every library leans on; kept to Qt Core and the standard library
# so that the precompiled header stays cheap. One precompiled header serves
# every library (and one, with GoogleTest, every test executable): a header
# of its own per library cost more to build than it saved in most of them.
set(QUILLON_COMMON_PCH
  <QString> <QByteArray> <QStringList> <QJsonObject> <QJsonValue> <QJsonArray>
  <QDir> <QFile> <QFileInfo> <QDateTime> <QTimeZone> <QRegularExpression>
  <algorithm> <functional> <memory> <optional> <vector> <map> <mutex>)

# The target that builds the libraries' precompiled header. It is compiled
# with the libraries' own definitions, or the header would go unused.
function(quillon_add_pch_target)
  add_library(quillon_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(quillon_pch PUBLIC Qt6::Core)
  target_compile_definitions(quillon_pch PUBLIC QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY)
  target_precompile_headers(quillon_pch PRIVATE ${QUILLON_COMMON_PCH})
  set_target_properties(quillon_pch PROPERTIES AUTOMOC OFF)
endfunction()

# Adds every child folder that has a CMakeLists.txt, except those named.
function(quillon_add_child_folders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(NOT child IN_LIST ARGN AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Runs moc for a target only when one of its files declares a Qt meta-object:
# a handful of files do, and moc's scan and its empty compile for every other
# target cost as much as compiling a library. A file that gains its first
# Q_OBJECT needs cmake to run again (a new file does that by itself).
function(quillon_automoc target)
  get_target_property(srcs ${target} SOURCES)
  foreach(src IN LISTS srcs)
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(EXISTS ${src})
      file(STRINGS ${src} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
      if(hits)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
        return()
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# quillon_library(<name> [DEPS ...] [EXCLUDE regex ...])
# Builds every .cpp below the current folder into the static library quillon_<name>.
function(quillon_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE;PCH" ${ARGN})
  if(A_PCH)
    message(FATAL_ERROR "quillon_${name}: the libraries share one precompiled header; "
                        "add a header every library uses to QUILLON_COMMON_PCH instead")
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(quillon_${name} STATIC ${srcs})
  target_include_directories(quillon_${name} PUBLIC ${QUILLON_SRC})
  target_link_libraries(quillon_${name} PUBLIC Qt6::Core ${A_DEPS})
  target_compile_definitions(quillon_${name} PUBLIC QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY
    QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_precompile_headers(quillon_${name} REUSE_FROM quillon_pch)
  quillon_automoc(quillon_${name})
endfunction()

# quillon_test(<name> [GUI] [DEPS ...] [ENVIRONMENT ...] [WRAPPER cmd...] [LABELS ...])
# One GoogleTest executable from every .cpp in the current folder; each test case
# becomes its own ctest entry. WRAPPER runs the whole executable once under a
# helper (a private D-Bus, keyring or sound server) instead of per-case discovery.
function(quillon_test name)
  cmake_parse_arguments(A "GUI" "TIMEOUT" "DEPS;ENVIRONMENT;WRAPPER;LABELS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(exe test_${name})
  add_executable(${exe} ${srcs})
  set(support quillon_testsupport)
  if(A_GUI)
    set(support quillon_testsupport_gui)
  endif()
  target_link_libraries(${exe} PRIVATE ${support} ${A_DEPS})
  target_precompile_headers(${exe} REUSE_FROM quillon_testsupport)
  quillon_automoc(${exe})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(env QT_QPA_PLATFORM=offscreen QUILLON_TEST=1 ${A_ENVIRONMENT})
  if(A_WRAPPER)
    add_test(NAME ${name} COMMAND ${A_WRAPPER} $<TARGET_FILE:${exe}>)
    # A wrapped executable runs all its cases in one go, often minutes of real
    # time: with the time limit as its cost, ctest starts the longest first
    # instead of leaving one of them for the end of a fresh clone's run.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${A_TIMEOUT}
      COST ${A_TIMEOUT} LABELS "${A_LABELS}")
  else()
    # The properties reach the discovered tests as one flat list, in which the
    # environment's items split apart: a label goes first so it survives.
    set(props)
    if(A_LABELS)
      list(APPEND props LABELS ${A_LABELS})
    endif()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${props} ENVIRONMENT "${env}" TIMEOUT ${A_TIMEOUT})
  endif()
endfunction()
