# The deck panel, its clock and tempo column, and the mixer, offscreen, on the
# recording fake deck and a stand-in app model, and the mixer on the app model.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
qf_add_test(qf_deck_view_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViewTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.h
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckPanelViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TempoSectionViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MixerViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViewScreenTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MixerAppTests.cpp
  LIBS qf_ui_widgets qf_app_test_support Qt6::Test)
target_include_directories(qf_deck_view_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(qf_deck_view_tests PRIVATE QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
