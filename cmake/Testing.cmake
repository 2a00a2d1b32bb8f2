# SPDX-License-Identifier: GPL-3.0-or-later
# quorvel_add_test(NAME <name> SOURCES <files...> LIBS <targets...> LABEL unit|gui|display)
#   unit:    headless logic, no widgets; also run in the sanitizer build.
#   gui:     widgets on Qt's offscreen platform.
#   display: needs a real X server (Xvfb, started by the test runner script).
function(quorvel_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT QUORVEL_GUI AND NOT T_LABEL STREQUAL "unit")
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    QUORVEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    QUORVEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(env "QUORVEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  if(T_LABEL STREQUAL "display")
    # DISPLAY comes from the runner (Xvfb).
    list(APPEND env "QT_QPA_PLATFORM=xcb")
  else()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${env}")
endfunction()
