# A DJ's first session on the real window: import, analyse, load, play, sync
# and mix, with the real engine pumped by hand; screenshots of every step in
# build/screens/walkthrough/.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
qf_add_test(qf_walkthrough_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.h
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WalkthroughTests.cpp
  LIBS qf_ui_widgets qf_app_test_support Qt6::Test)
target_include_directories(qf_walkthrough_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(qf_walkthrough_tests PRIVATE QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
qf_add_xvfb_test(qf_walkthrough_tests)
