include(GoogleTest)

# parlance_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [PROPERTIES ...] [GUI] [DESKTOP])
#   GUI         the test main creates a QApplication instead of a QCoreApplication
#   DESKTOP     the test uses the shared virtual desktop (focus, clipboard, audio) and never
#               runs beside another DESKTOP test
#   PROPERTIES  more ctest properties for every test of the executable (e.g. FIXTURES_REQUIRED)
function(parlance_add_test name)
  cmake_parse_arguments(ARG "GUI;DESKTOP" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE parlance_gui_test_main)
  else()
    target_link_libraries(${name} PRIVATE parlance_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  set(properties LABELS "${labels}")
  if(ARG_DESKTOP)
    list(APPEND properties RESOURCE_LOCK desktop)
  endif()
  list(APPEND properties ${ARG_PROPERTIES})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${properties})
endfunction()

# parlance_add_bench(<name> SOURCES ... [LIBS ...]): built by the `bench` target and run by it.
function(parlance_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY PARLANCE_BENCHMARKS ${name})
endfunction()
