# Automix: the controller on its own (options, queue, status text, measures),
# then its run through the app model on fakes, and heard on the real engine.
qf_add_test(qf_automix_controller_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutomixControllerTests.cpp
  LIBS qf_ui_test_support Qt6::Test)
qf_add_test(qf_automix_run_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutomixRunTests.cpp
  LIBS qf_app_test_support Qt6::Test)
qf_add_test(qf_automix_sound_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutomixSoundTests.cpp ${CMAKE_CURRENT_LIST_DIR}/AutomixQueueSoundTests.cpp
  LIBS qf_app_test_support Qt6::Test)
