# Automix in motion: the arithmetic of the run.
qf_add_test(qf_automix_math_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutomixMathTests.cpp
  LIBS qf_ui_models)

# Automix on the app model with fake decks, in virtual time.
add_library(qf_automix_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/AutomixScenario.cpp)
target_include_directories(qf_automix_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qf_automix_test_support PUBLIC qf_app_test_support)
qf_add_test(qf_automix_motion_tests SHARDS 4 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutomixPlayingTests.cpp ${CMAKE_CURRENT_LIST_DIR}/AutomixMixingTests.cpp
  LIBS qf_automix_test_support Qt6::Test)

# Automatic bridge tracks, with the recording fake bridge maker.
qf_add_test(qf_automix_bridge_tests SHARDS 3 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutomixBridgeTests.cpp
  LIBS qf_automix_test_support Qt6::Test)

# The app's driver timer inside a menu's event loop.
qf_add_test(qf_automix_driver_timer_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutomixDriverTimerTests.cpp
  LIBS qf_app_test_support Qt6::Widgets Qt6::Test)
