# The app model hub on fakes: the scripted output device and catalog, fake
# engine decks, manual timers and a frame clock of its own.
add_library(qf_app_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/AppTestSupport.cpp)
target_include_directories(qf_app_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qf_app_test_support PUBLIC qf_ui_test_support qf_ui_models)
qf_add_test(qf_app_model_tests SHARDS 4 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppMixerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryLinkTests.cpp
  LIBS qf_app_test_support Qt6::Test)

# Launch arguments: parsing and what the hub does with them.
qf_add_test(qf_app_launch_args_tests SHARDS 2 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppLaunchTests.cpp
  LIBS qf_app_test_support Qt6::Test)

# Keyboard shortcuts: the key table and the hub's application filter.
qf_add_test(qf_keyboard_shortcut_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyboardShortcutTests.cpp
  LIBS qf_app_test_support Qt6::Test)

# Keyboard shortcuts routed through a real widget window.
qf_add_test(qf_keyboard_routing_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyboardRoutingTests.cpp
  LIBS qf_app_test_support Qt6::Test Qt6::Widgets)

qf_add_test(qf_app_session_tests SHARDS 3 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppSessionTests.cpp ${CMAKE_CURRENT_LIST_DIR}/AppRestoreTests.cpp
  LIBS qf_app_test_support Qt6::Test)
qf_add_test(qf_app_watch_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppWatchTests.cpp
  LIBS qf_app_test_support Qt6::Test)

# Hot-cue and beat-grid edits of a deck stored by the real library model,
# with undo, through the hub's wiring.
qf_add_test(qf_deck_library_edit_tests SHARDS 2 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeckLibraryEditTests.cpp
  LIBS qf_app_test_support Qt6::Test)

# A real crash, 20 times: the child is the app model headless, autosaving
# until the test kills it.
add_executable(qf_session_crash_child ${CMAKE_CURRENT_LIST_DIR}/SessionCrashChild.cpp)
target_link_libraries(qf_session_crash_child PRIVATE qf_ui_models)
qf_add_test(qf_session_crash_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppSessionCrashTests.cpp
  LIBS qf_ui_models)
target_compile_definitions(qf_session_crash_tests PRIVATE QF_SESSION_CRASH_CHILD="$<TARGET_FILE:qf_session_crash_child>")
add_dependencies(qf_session_crash_tests qf_session_crash_child)
