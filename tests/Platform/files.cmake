qf_add_test(qf_files_tests QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/FilesTests.cpp LIBS qf_files)
