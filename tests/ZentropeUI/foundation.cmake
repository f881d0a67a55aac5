qf_add_test(qf_ui_foundation_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UiTestMain.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HexColorTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ThemeTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TimeFormatTests.cpp
  LIBS qf_ui_models)
qf_add_test(qf_ui_frameclock_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UiTestMain.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FrameClockTests.cpp
  LIBS qf_ui_models)
