# Automix in motion: the arithmetic of the run.
qf_add_test(qf_automix_math_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutomixMathTests.cpp
  LIBS qf_ui_models)
