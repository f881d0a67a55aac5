# The main view and its parts, on the offscreen platform, with a fake app model.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
qf_add_test(qf_ui_view_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FakeMainViewHost.h
          ${CMAKE_CURRENT_LIST_DIR}/MainViewTests.cpp
  LIBS qf_ui_widgets Qt6::Test)
