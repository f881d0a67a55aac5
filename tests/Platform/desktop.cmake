qf_add_test(qf_desktop_tests GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopTests.cpp LIBS qf_desktop)
