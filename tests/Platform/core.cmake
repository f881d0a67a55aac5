qf_add_test(qf_core_tests QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/CoreTests.cpp LIBS qf_core)
qf_add_test(qf_dsp_tests TSAN SOURCES ${CMAKE_CURRENT_LIST_DIR}/FFTTests.cpp LIBS qf_dsp)
