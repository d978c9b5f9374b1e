# Shared build rules: one static library per source folder, precompiled headers
# per library, one GoogleTest executable per test folder.

set(QUILLON_SRC ${PROJECT_SOURCE_DIR}/src)

# The headers every library leans on; kept to Qt Core and the standard library
# so that the precompiled header stays cheap.
set(QUILLON_COMMON_PCH
  <QString> <QByteArray> <QStringList> <QJsonObject> <QJsonValue> <QJsonArray>
  <functional> <memory> <optional> <vector> <map> <mutex>)

# Adds every child folder that has a CMakeLists.txt, except those named.
function(quillon_add_child_folders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(NOT child IN_LIST ARGN AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# quillon_library(<name> [DEPS ...] [PCH ...])
# Builds every .cpp below the current folder into the static library quillon_<name>.
function(quillon_library name)
  cmake_parse_arguments(A "" "" "DEPS;PCH;EXCLUDE" ${ARGN})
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
  if(A_PCH)
    target_precompile_headers(quillon_${name} PRIVATE ${QUILLON_COMMON_PCH} ${A_PCH})
  else()
    target_precompile_headers(quillon_${name} PRIVATE ${QUILLON_COMMON_PCH})
  endif()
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
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(env QT_QPA_PLATFORM=offscreen QUILLON_TEST=1 ${A_ENVIRONMENT})
  if(A_WRAPPER)
    add_test(NAME ${name} COMMAND ${A_WRAPPER} $<TARGET_FILE:${exe}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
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
