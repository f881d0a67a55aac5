# qf_add_test(NAME SOURCES... LIBS... [QT] [GUI] [TSAN] [SERIAL] [LABELS ...])
#   One executable per test file group, registered with ctest test by test.
#   QT   links the Qt test main (QCoreApplication + manual main queue + log sink,
#        and config, data and cache folders of the process's own);
#        otherwise the plain GoogleTest main.
#   GUI  the same Qt test main with a QApplication (widgets, clipboard).
#   TSAN also builds and runs it in the ThreadSanitizer pass of scripts/test.
#   SERIAL runs its tests alone (no other test in parallel), with a 120 s
#        limit: for tests on the shared JACK server or measuring the render
#        thread, which other tests' load would disturb.
if(NOT TARGET qf-tsan-tests)
  add_custom_target(qf-tsan-tests)
endif()
# Test code is glue around the libraries, which keep -O2 so the suites run as
# fast: it builds at -O1 with line tables only, which nearly halves the code
# generation of its many assertion macros, and in unity batches.
function(qf_cheap_test_build target)
  target_compile_options(${target} PRIVATE -O1 -g1)
  if(QF_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
endfunction()

function(qf_add_test name)
  cmake_parse_arguments(T "QT;GUI;TSAN;SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  qf_cheap_test_build(${name})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE qf_test_support_gui)
  elseif(T_QT)
    target_link_libraries(${name} PRIVATE qf_test_support_qt)
  else()
    target_link_libraries(${name} PRIVATE qf_test_support)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
    add_dependencies(qf-tsan-tests ${name})
  endif()
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# qf_add_xvfb_test(TARGET)
#   Runs a test executable once more on the xcb platform inside its own Xvfb
#   server (xvfb-run -a, one 1512x944 screen), as the ctest test
#   "<TARGET>.xvfb". Skipped, saying so, where xvfb-run is not installed.
function(qf_add_xvfb_test target)
  add_test(NAME ${target}.xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-xvfb $<TARGET_FILE:${target}>)
  # One at a time: concurrent "xvfb-run -a" can race for a display number.
  set_tests_properties(${target}.xvfb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK xvfb
    ENVIRONMENT "QT_QPA_PLATFORM=xcb")
endfunction()
