qf_add_test(qf_decoding_tests QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/DecodingTests.cpp LIBS qf_engine)
qf_add_test(qf_stem_tests TSAN SOURCES ${CMAKE_CURRENT_LIST_DIR}/StemTests.cpp LIBS qf_engine)
