# The library screen's model over a real file library.
qf_add_test(qf_library_model_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibraryViewModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryBrowseTests.cpp
  LIBS qf_ui_models Qt6::Test)

# Sets, crates, history and merging of the library model (a QApplication for
# the clipboard; the save panel, trash and clipboard are real or recorded).
qf_add_test(qf_library_collections_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibrarySetsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryCratesTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryHistoryTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryMergeTests.cpp
  LIBS qf_ui_models Qt6::Test)

# The analysis queue and automatic cues, and the import pipeline, with a
# file-work double; the end-to-end import runs the real analyser.
qf_add_test(qf_library_analysis_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibraryAnalysisTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FakeFileWork.h
  LIBS qf_ui_models Qt6::Test)
qf_add_test(qf_library_import_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibraryImportTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FakeFileWork.h
  LIBS qf_ui_models Qt6::Test)
qf_add_test(qf_library_watch_control_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibraryWatchTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FakeFileWork.h
  LIBS qf_ui_models qf_files Qt6::Test)
# Tempo, grid, cue, tag, rating, colour and removal edits with undo.
qf_add_test(qf_library_edits_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibraryEditsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryTagEditsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryEditsSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/LibraryCollectionsSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/FakeFileWork.h
  LIBS qf_ui_models Qt6::Test)
