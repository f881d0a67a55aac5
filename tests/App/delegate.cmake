# The application delegate offscreen: the app model behind the main window.
if(TARGET qf_app)
  qf_add_test(qf_app_delegate_tests GUI
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppDelegateTests.cpp
    LIBS qf_app)
  target_compile_definitions(qf_app_delegate_tests PRIVATE QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
endif()
