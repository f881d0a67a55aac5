# The automix planner: audible range, mix points, style resolution, plans and
# the per-style automation frames.
qf_add_test(qf_library_automix_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AutomixPlannerTests.cpp
  LIBS qf_library)
