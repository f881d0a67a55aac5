qf_add_test(qf_settings_tests QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsTests.cpp LIBS qf_settings)
qf_add_test(qf_tasks_tests QT TSAN SOURCES ${CMAKE_CURRENT_LIST_DIR}/TasksTests.cpp LIBS qf_tasks qf_desktop)
