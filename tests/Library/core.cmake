qf_add_test(qf_library_core_tests QT
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SQLiteDatabaseTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SchemaTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MigrationFixtureTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryTrackTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RepositoryTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnalysisStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CueStoreTests.cpp
  LIBS qf_library PkgConfig::SQLITE3)
# Calls from several threads; also run under ThreadSanitizer.
qf_add_test(qf_library_thread_tests TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RepositoryThreadTests.cpp
  LIBS qf_library)
