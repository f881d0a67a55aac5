# The library browser: the cells' values, dates and thumbnails (models), the
# panel and the track table (offscreen), and the panel's screenshot.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
qf_add_test(qf_library_cell_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TrackCellsTests.cpp
  LIBS qf_ui_models Qt6::Test)

qf_add_test(qf_library_panel_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryTableSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/LibraryPanelTests.cpp
  LIBS qf_ui_widgets Qt6::Test)

qf_add_test(qf_library_screen_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.h
          ${CMAKE_CURRENT_LIST_DIR}/Screenshot.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryTableSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/LibraryPanelScreenTests.cpp
  LIBS qf_ui_widgets Qt6::Test)
target_include_directories(qf_library_screen_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(qf_library_screen_tests PRIVATE QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
qf_add_xvfb_test(qf_library_screen_tests)
