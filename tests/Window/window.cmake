# The window layer: frames, one instance per data folder, signals.
qf_add_test(qf_window_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowFrameTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WindowLayerTests.cpp
  LIBS qf_window)
