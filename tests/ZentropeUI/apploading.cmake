# Loading and importing through the app model, on the app harness's fakes.
qf_add_test(qf_app_loading_tests SHARDS 2 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppModelLoadingTests.cpp
  LIBS qf_app_test_support)
