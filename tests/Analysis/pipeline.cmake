qf_add_test(qf_analysis_levels_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaveformAnalyzerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LoudnessTests.cpp
  LIBS qf_analysis)
qf_add_test(qf_analysis_pipeline_tests SHARDS 3
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PipelineTests.cpp
  LIBS qf_analysis_io)
qf_add_test(qf_analysis_pipeline_parallel_tests TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PipelineParallelTests.cpp
  LIBS qf_analysis_io)
