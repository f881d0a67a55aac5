qf_add_test(qf_library_watch_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WatchTests.cpp
  LIBS qf_library qf_files)
