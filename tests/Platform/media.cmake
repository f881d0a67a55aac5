qf_add_test(qf_media_tests TSAN SOURCES ${CMAKE_CURRENT_LIST_DIR}/MediaTests.cpp LIBS qf_media)
