qf_add_test(qf_analysis_dsp_tests TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RealFFTTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SignalTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/OnsetDetectorTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/KeyDetectorTests.cpp
  LIBS qf_analysis)
