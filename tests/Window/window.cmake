# Tests on the Qt test main with a QApplication (offscreen), merged so their
# files share a unity batch: the window layer (frames, one instance per data
# folder, signals), the desktop services and, with the application, the
# application delegate (the app model behind the main window).
set(qf_gui_sources
  ${CMAKE_CURRENT_LIST_DIR}/WindowFrameTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowLayerTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../Platform/DesktopTests.cpp)
set(qf_gui_libs qf_window qf_desktop Qt6::Test)
if(TARGET qf_app)
  list(APPEND qf_gui_sources ${CMAKE_CURRENT_LIST_DIR}/../App/AppDelegateTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../App/WindowTestHooksTests.cpp)
  list(APPEND qf_gui_libs qf_app)
endif()
qf_add_test(qf_window_gui_tests GUI SOURCES ${qf_gui_sources} LIBS ${qf_gui_libs})
if(TARGET qf_app)
  target_compile_definitions(qf_window_gui_tests PRIVATE QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens"
    QF_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
