# Beat sync: across two deck models on fakes, then through the app model on
# fakes and heard on the real engine.
qf_add_test(qf_beat_sync_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BeatSyncTests.cpp
  LIBS qf_ui_test_support Qt6::Test)
qf_add_test(qf_app_sync_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppModelSyncTests.cpp
  LIBS qf_app_test_support Qt6::Test)
