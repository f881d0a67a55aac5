# Automix: the controller on its own (options, queue, status text, measures),
# then its run through the app model on fakes, and heard on the real engine.
qf_add_test(qf_automix_controller_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutomixControllerTests.cpp
  LIBS qf_ui_test_support Qt6::Test)
qf_add_test(qf_automix_run_tests SHARDS 3 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutomixRunTests.cpp
  LIBS qf_app_test_support Qt6::Test)
# Heard on the real engine: the harness pumps the null output by hand on one
# manual clock and records every block and transition.
add_library(qf_automix_sound_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/AutomixSoundHarness.cpp)
target_include_directories(qf_automix_sound_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qf_automix_sound_support PUBLIC qf_app_test_support GTest::gtest)
qf_add_test(qf_automix_sound_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutomixSoundTests.cpp ${CMAKE_CURRENT_LIST_DIR}/AutomixQueueSoundTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AutomixBridgeSoundTests.cpp
  LIBS qf_automix_sound_support qf_bridge_maker_test_support Qt6::Test)
