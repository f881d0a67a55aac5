# Support libraries and child programs of the UI tests. Tests are merged
# into a few executables by what they include, so their files share unity
# batches; each group below says what it holds.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)

# The deck model's doubles: a recording fake engine deck, the manual poll
# timer, the library stand-in and the harness, for every test of a model
# that drives decks.
add_library(qf_ui_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/FakeDeck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/DeckTestSupport.cpp)
qf_cheap_test_build(qf_ui_test_support)
target_include_directories(qf_ui_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qf_ui_test_support PUBLIC qf_ui_models)

# The app model hub on fakes: the scripted output device and catalog, fake
# engine decks, manual timers and a frame clock of its own.
add_library(qf_app_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/AppTestSupport.cpp)
target_include_directories(qf_app_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qf_app_test_support PUBLIC qf_ui_test_support qf_ui_models)

# Automix heard on the real engine: the harness pumps the null output by
# hand on one manual clock and records every block and transition.
add_library(qf_automix_sound_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/AutomixSoundHarness.cpp)
target_include_directories(qf_automix_sound_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qf_automix_sound_support PUBLIC qf_app_test_support GTest::gtest)

# Automix on the app model with fake decks, in virtual time.
add_library(qf_automix_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/AutomixScenario.cpp)
target_include_directories(qf_automix_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qf_automix_test_support PUBLIC qf_app_test_support)

# A real crash, 20 times: the child is the app model headless, autosaving
# until the test kills it.
add_executable(qf_session_crash_child ${CMAKE_CURRENT_LIST_DIR}/AppModel/SessionCrashChild.cpp)
target_link_libraries(qf_session_crash_child PRIVATE qf_ui_models)

# The theme store's writer: the child its crash test kills.
add_executable(qf_theme_store_writer ${CMAKE_CURRENT_LIST_DIR}/Foundation/ThemeStoreWriter.cpp)
target_link_libraries(qf_theme_store_writer PRIVATE qf_ui_models)
