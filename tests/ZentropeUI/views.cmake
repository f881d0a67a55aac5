# The main view and its parts, on the offscreen platform, with a fake app model.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
qf_add_test(qf_ui_view_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FakeMainViewHost.h
          ${CMAKE_CURRENT_LIST_DIR}/MainViewTests.cpp
  LIBS qf_ui_widgets Qt6::Test)

# Screenshots of views, offscreen and, where xvfb-run exists, on an X screen.
qf_add_test(qf_ui_screen_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.h
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MainViewScreenTests.cpp
  LIBS qf_ui_widgets Qt6::Test)
target_include_directories(qf_ui_screen_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(qf_ui_screen_tests PRIVATE QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
qf_add_xvfb_test(qf_ui_screen_tests)
