# The crash-recovery session file, its store and autosave, and the per-tick
# part of play counting.
qf_add_test(qf_session_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionSnapshotTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SessionStoreTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PlayHistoryTests.cpp
  LIBS qf_ui_models)
