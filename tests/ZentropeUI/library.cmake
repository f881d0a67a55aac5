# The library screen's model over a real file library.
qf_add_test(qf_library_model_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibraryViewModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryBrowseTests.cpp
  LIBS qf_ui_models Qt6::Test)
