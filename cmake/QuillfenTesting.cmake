# qf_add_test(NAME SOURCES... LIBS... [QT] [GUI] [TSAN] [SERIAL] [ISOLATED] [SHARDS n]
#             [APART entry filter] [LABELS ...])
#   One executable per test file group. ctest runs each executable whole, as
#   one test (or as n shards, GoogleTest's own sharding, for the long ones):
#   starting a Qt test process costs more than most of its tests, so one
#   process per test made the suite several times slower. With
#   -DQF_CTEST_PER_TEST=ON every test is registered on its own instead.
#   ISOLATED registers this executable's tests one by one in any case, for
#        tests that leave a process unfit for the next (libjack keeps state
#        of a server a test has killed).
#   QT   links the Qt test main (QCoreApplication + manual main queue + log sink,
#        and config, data and cache folders of the process's own);
#        otherwise the plain GoogleTest main.
#   GUI  the same Qt test main with a QApplication (widgets, clipboard).
#   APART runs the tests the GoogleTest filter names as a ctest entry of their
#        own, left out of the shards: for one test as long as a whole shard.
#   TSAN also builds and runs it in the ThreadSanitizer pass of scripts/test.
#   SERIAL runs its tests alone (no other test in parallel), with a 120 s
#        limit: for tests on the shared JACK server or measuring the render
#        thread, which other tests' load would disturb.
option(QF_CTEST_PER_TEST "Register every GoogleTest test with ctest on its own" OFF)
if(NOT TARGET qf-tsan-tests)
  add_custom_target(qf-tsan-tests)
endif()
# Test code is glue around the libraries, which keep -O2 so the suites run as
# fast. It builds at -O1, which nearly halves the code generation of its many
# assertion macros, and at -O0 in the sanitizer trees, where instrumenting
# optimised code costs more again.
function(qf_cheap_test_build target)
  if(QF_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

function(qf_add_test name)
  cmake_parse_arguments(T "QT;GUI;TSAN;SERIAL;ISOLATED" "SHARDS" "SOURCES;LIBS;LABELS;APART" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  qf_cheap_test_build(${name})
  # A test executable's files share their headers more than a library's, so
  # they batch by sixteen: a batch costs about as much to parse as the files
  # in it cost to compile.
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE 16)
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
  set(env "QT_QPA_PLATFORM=offscreen")
  if(QF_CTEST_PER_TEST OR T_ISOLATED)
    set(props ENVIRONMENT "${env}")
    if(labels)
      list(APPEND props LABELS "${labels}")
    endif()
    if(T_SERIAL)
      # Highest cost: they run first, alone, on a JACK server no other test
      # has used yet (the order they were always run in).
      list(APPEND props RUN_SERIAL TRUE TIMEOUT 120 COST 10000)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    return()
  endif()
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  set(apart_env "")
  if(T_APART)
    list(GET T_APART 0 apart_name)
    list(GET T_APART 1 apart_filter)
    add_test(NAME ${apart_name} COMMAND ${name} --gtest_filter=${apart_filter})
    # Started first (ctest runs the costliest first), so it is not the last
    # thing left running on a machine of two cores.
    set_tests_properties(${apart_name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 1500 COST 1000)
    if(labels)
      set_tests_properties(${apart_name} PROPERTIES LABELS "${labels}")
    endif()
    set(apart_env GTEST_FILTER=-${apart_filter})
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test ${name})
    set(test_env ${env} ${apart_env})
    if(T_SHARDS GREATER 1)
      set(test ${name}.${shard})
      list(APPEND test_env GTEST_TOTAL_SHARDS=${T_SHARDS} GTEST_SHARD_INDEX=${shard})
    endif()
    add_test(NAME ${test} COMMAND ${name})
    # A whole executable runs many tests: its limit is the suite's, not one test's.
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${test_env}" TIMEOUT 1500)
    if(labels)
      set_tests_properties(${test} PROPERTIES LABELS "${labels}")
    endif()
    if(T_SERIAL)
      set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE COST 10000)
    endif()
  endforeach()
endfunction()

# qf_add_xvfb_test(TARGET [NAME name] [FILTER pattern])
#   Runs a test executable once more on the xcb platform inside its own Xvfb
#   server (xvfb-run -a, one 1512x944 screen), as the ctest test NAME
#   (default "<TARGET>.xvfb"). FILTER, a GoogleTest filter, runs only the
#   tests meant for a real X screen when they share an executable with others.
#   Skipped, saying so, where xvfb-run is not installed.
function(qf_add_xvfb_test target)
  cmake_parse_arguments(X "" "NAME;FILTER" "" ${ARGN})
  if(NOT X_NAME)
    set(X_NAME ${target}.xvfb)
  endif()
  set(args "")
  if(X_FILTER)
    set(args --gtest_filter=${X_FILTER})
  endif()
  add_test(NAME ${X_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-xvfb $<TARGET_FILE:${target}> ${args})
  # One at a time: concurrent "xvfb-run -a" can race for a display number.
  # Two slots of ctest's parallel level: the program and the X server both run.
  # Started early, as they run one after another beside the rest.
  set_tests_properties(${X_NAME} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK xvfb PROCESSORS 2
    COST 100 ENVIRONMENT "QT_QPA_PLATFORM=xcb")
endfunction()
