qf_add_test(qf_analysis_tempo_tests TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TempoEstimatorTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LiveTempoEstimatorTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TempoStyleTests.cpp
  LIBS qf_analysis)
