qf_add_test(qf_settings_tests QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsTests.cpp LIBS qf_settings)
qf_add_test(qf_tasks_tests QT TSAN SOURCES ${CMAKE_CURRENT_LIST_DIR}/TasksTests.cpp LIBS qf_tasks qf_desktop)

# Processes that end while pool jobs run.
add_executable(qf_tasks_exit_child ${CMAKE_CURRENT_LIST_DIR}/TasksExitChild.cpp)
target_link_libraries(qf_tasks_exit_child PRIVATE qf_tasks)
target_compile_definitions(qf_tasks_tests PRIVATE QF_TASKS_EXIT_CHILD="$<TARGET_FILE:qf_tasks_exit_child>")
add_dependencies(qf_tasks_tests qf_tasks_exit_child)
