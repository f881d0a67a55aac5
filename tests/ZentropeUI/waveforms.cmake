# The waveform strip, the tiled scrolling waveform and its input, offscreen;
# the tile tests once more at pixel ratio 2.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
qf_add_test(qf_waveform_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WidgetTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/WaveStripTests.cpp
  LIBS qf_ui_widgets qf_ui_test_support Qt6::Test)
target_include_directories(qf_waveform_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
