# Painted controls, meters, the frame canvas and the wheel catcher.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
qf_add_test(qf_ui_widget_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WidgetTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/ControlsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LevelMeterViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FrameCanvasTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/OpenPanelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WatchPanelTests.cpp
  LIBS qf_ui_widgets Qt6::Test)
