qf_add_test(qf_media_probe_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/MediaProbeTests.cpp LIBS qf_media)
