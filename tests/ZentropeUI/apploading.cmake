# Loading and importing through the app model, on FakeDecks and the null output.
qf_add_test(qf_app_loading_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppModelLoadingTests.cpp
  LIBS qf_ui_test_support)
