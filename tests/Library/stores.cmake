qf_add_test(qf_library_store_tests QT
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SmartRulesTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrateStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RemovalTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HistoryAndSetsTests.cpp
  LIBS qf_library PkgConfig::SQLITE3)

qf_add_test(qf_library_edit_tests QT
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TagEditTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MergeTests.cpp
  LIBS qf_library PkgConfig::SQLITE3)
