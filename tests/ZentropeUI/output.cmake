# The output device pass (its pure decision, then the hub on the real engine
# over the fake catalog and scripted backend) and mix recording.
qf_add_test(qf_app_output_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OutputFallbackTests.cpp ${CMAKE_CURRENT_LIST_DIR}/AppOutputTests.cpp
  LIBS qf_app_test_support Qt6::Test)
qf_add_test(qf_app_recording_tests SHARDS 2 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppRecordingTests.cpp
  LIBS qf_app_test_support qf_desktop Qt6::Test Qt6::Widgets)
