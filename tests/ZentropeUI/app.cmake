# The app model hub on the app harness's fakes (qf_app_test_support), one
# QCoreApplication process: construction, wiring and ticks, the mixer and
# crossfader, library links, loading and importing, launch arguments, the
# keyboard shortcut table and filter, the session and its restore, folder
# watching, hot-cue and beat-grid edits stored by the real library model,
# bridges into sets, the Bridges model, beat sync, the output device pass (its pure decision,
# then the hub on the real engine), mix recording, the MIDI controllers and the
# sampler; last, a real crash of
# the headless app model, 20 times, in a child the test kills.
# The crash test is one long test (20 real crashes): an entry of its own, so
# the shard that drew it is not twice as long as the rest.
qf_add_test(qf_app_qt_tests SHARDS 9 QT APART qf_session_crash_tests SessionCrash.*
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppMixerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryLinkTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppModelLoadingTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppLaunchTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/KeyboardShortcutTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppSessionTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppRestoreTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppWatchTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/DeckLibraryEditTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppBridgeTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Bridges/BridgeViewModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppModelSyncTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppOutputTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppRecordingTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppControllerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppSamplerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/OutputFallbackTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/AppSessionCrashTests.cpp
  LIBS qf_app_test_support qf_desktop Qt6::Test Qt6::Widgets)
# The controller hub's test access header.
target_include_directories(qf_app_qt_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../Controller)
target_compile_definitions(qf_app_qt_tests PRIVATE QF_SESSION_CRASH_CHILD="$<TARGET_FILE:qf_session_crash_child>")
add_dependencies(qf_app_qt_tests qf_session_crash_child)
