# The real main view on the app model (AppHarness fakes) with every view
# installed, offscreen: slots, controls reaching the models, screenshots.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
qf_add_test(qf_main_view_app_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.h
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MainViewAppTests.cpp
  LIBS qf_ui_widgets qf_app_test_support Qt6::Test)
target_include_directories(qf_main_view_app_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(qf_main_view_app_tests PRIVATE QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
