# The waveform strip, the tiled scrolling waveform and its input, offscreen;
# the tile tests once more at pixel ratio 2.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
qf_add_test(qf_waveform_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WidgetTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/WaveStripTests.cpp
  LIBS qf_ui_widgets qf_ui_test_support Qt6::Test)
target_include_directories(qf_waveform_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_sources(qf_waveform_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ScrollingWaveformTests.cpp)
# The tiles at pixel ratio 2 (Qt's scale factor on the offscreen platform).
add_test(NAME qf_waveform_tests.scale2
  COMMAND qf_waveform_tests --gtest_filter=TiledWaveform.*:ScrollingWaveformInput.*)
set_tests_properties(qf_waveform_tests.scale2 PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")

# Both decks' waveforms in the main window, as pictures (offscreen and on Xvfb).
qf_add_test(qf_waveform_screen_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.h
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WaveformScreenTests.cpp
  LIBS qf_ui_widgets qf_ui_test_support Qt6::Test)
target_include_directories(qf_waveform_screen_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(qf_waveform_screen_tests PRIVATE QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
qf_add_xvfb_test(qf_waveform_screen_tests)
