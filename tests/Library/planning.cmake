# Mix planning values: key relations and ratings, next-track ranking, the set
# planner, duplicate finding and the automix settings.
qf_add_test(qf_library_planning_tests QT
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TransitionPlanningTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DuplicateFinderTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AutomixSettingsTests.cpp
  LIBS qf_library)
